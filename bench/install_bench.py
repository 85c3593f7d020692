#!/usr/bin/env python3
"""Install benchmark: the silent install (`setup.exe /s /q FOLDER`) of one
package under Wine, with the setup program's decoders ahead of the install
worker (one per core, at most 4) and with the single in-line decoder,
side by side in one run.

The same payload is packed twice, once on each stub the Windows tree
builds: setup-stub.exe (the decoders ahead) and setup-stub-one-decoder.exe
(the same program built with SOLOSETUP_DECODERS=1). The two setup programs
take turns RUNS times, who goes first alternating, in one Wine prefix whose
server is kept running, each into a fresh folder. Printed: per setup
program the median wall time with its spread and the median CPU time of the
Wine process (the server's is not counted); the ratio ahead / one decoder
of each run's pair (median and spread, goal <= 0.65); the load average
around the runs. Every installed file of the first run of each is compared
with the payload, outside the timing.

Payload: the *mixed* one of bench/pack_bench.py (this machine's manual
pages, documentation and libraries), made once and kept in BUILD/bench-pack/.
"""
import argparse
import filecmp
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pack_bench  # noqa: E402  the payloads

STUBS = {"decoders ahead": "setup-stub.exe", "one decoder": "setup-stub-one-decoder.exe"}
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Benchmark"


def wine_env(work):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": os.path.join(work, "prefix"),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=",
        "HOME": os.path.join(work, "home"),
        "LC_ALL": "C.UTF-8",
    })
    env.pop("DISPLAY", None)  # /q shows nothing
    return env


def quiet(command, env, timeout=600):
    return subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=timeout).returncode


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def install(env, setup, folder_host, folder_windows):
    """One silent install into a folder that does not exist; wall and CPU
    seconds of the Wine process."""
    shutil.rmtree(folder_host, ignore_errors=True)
    quiet(["wine", "reg", "delete", UNINSTALL_KEY, "/f", "/reg:32"], env)
    cpu0 = children_cpu()
    t0 = time.monotonic()
    code = quiet(["wine", setup, "/s", "/q", folder_windows], env)
    wall = time.monotonic() - t0
    cpu = children_cpu() - cpu0
    if code != 0:
        sys.exit(f"{setup} /s /q ended with {code}")
    return wall, cpu


def same_tree(payload, installed):
    """Whether every payload file was installed with the same bytes."""
    for folder, _, names in os.walk(payload):
        for name in names:
            source = os.path.join(folder, name)
            target = os.path.join(installed, os.path.relpath(source, payload))
            if not os.path.isfile(target) or not filecmp.cmp(source, target, shallow=False):
                return False
    return True


def spread(values):
    return f"{min(values):.2f}-{max(values):.2f}"


def bench_kind(build, work, env, kind, megabytes, runs):
    base = pack_bench.payload(os.path.join(build, "bench-pack"), kind, megabytes)
    payload = os.path.join(base, "payload")
    files = sum(len(ns) for _, _, ns in os.walk(payload))
    total = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(payload) for n in ns)
    setups = {}
    for name, stub in STUBS.items():
        setups[name] = os.path.join(work, f"setup-{kind}-{name.replace(' ', '-')}.exe")
        subprocess.run([os.path.join(build, "bin", "solosetup"), "build", os.path.join(base, "bench.toml"), "-q",
                        "-o", setups[name], "--stub", os.path.join(build, "win", "setup", stub)], check=True)
    largest = max(len(ns) for _, _, ns in os.walk(payload))
    print(f"{kind} {megabytes} MB: {total} bytes in {files} files, at most {largest} in one folder; "
          f"setup program {os.path.getsize(setups['decoders ahead'])} bytes")
    drive = os.path.join(env["WINEPREFIX"], "drive_c")
    times = {name: [] for name in setups}
    loads = [pack_bench.load()]
    for run in range(runs):
        order = list(setups) if run % 2 == 0 else list(reversed(list(setups)))
        for name in order:
            folder = f"bench-{name.replace(' ', '-')}"
            times[name].append(install(env, setups[name], os.path.join(drive, folder), "C:\\" + folder))
            if run == 0 and not same_tree(payload, os.path.join(drive, folder, "app")):
                sys.exit(f"{kind}, {name}: the installed files differ from the payload")
        loads.append(pack_bench.load())
    for name, rows in times.items():
        walls = [r[0] for r in rows]
        print(f"  {name:15s} wall {statistics.median(walls):6.2f} s ({spread(walls)})  "
              f"cpu {statistics.median(r[1] for r in rows):6.2f} s  "
              f"{total / 1e6 / statistics.median(walls):6.1f} MB/s installed")
    ratios = [a[0] / b[0] for a, b in zip(times["decoders ahead"], times["one decoder"])]
    print(f"  ratio decoders ahead / one decoder: wall {statistics.median(ratios):.2f} ({spread(ratios)})  "
          f"(<= 0.65 is the goal)")
    print(f"  load average {min(loads):.1f}-{max(loads):.1f} (1 minute, before and after each pair of runs); "
          f"the installed files of the first runs are the payload's")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--size", type=int, default=100, help="MB of each payload")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--kinds", default="mixed,log,compressed")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if not all(os.path.exists(os.path.join(build, "win", "setup", s)) for s in STUBS.values()) \
            or not shutil.which("wine"):
        print("== install: the Windows tree or Wine is missing, no install figures")
        return
    work = os.path.join(build, "bench-install")
    os.makedirs(os.path.join(work, "home"), exist_ok=True)
    env = wine_env(work)
    # One prefix for all runs, made once; its server stays up between runs,
    # so that no run pays for starting it.
    quiet(["wineboot", "-i"], env)
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        quiet(["wine", "cmd", "/c", "exit"], env)
        cores = os.cpu_count()
        print(f"== install: setup.exe /s /q under Wine, {cores} cores: the decoders ahead "
              f"({min(cores, 4)} threads) against one decoder, {args.runs} runs taking turns")
        for kind in args.kinds.split(","):
            bench_kind(build, work, env, kind, args.size, args.runs)
    finally:
        quiet(["wineserver", "-k"], env)
        server.wait(30)


if __name__ == "__main__":
    main()
