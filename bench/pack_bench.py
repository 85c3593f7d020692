#!/usr/bin/env python3
"""Packing benchmark: `solosetup build` against `lbzip2 -9` and `pbzip2 -9`
of a tar of the same files (and `bzip2 -9` at one thread), side by side in
one run.

For each payload and thread count (1, 4 and every core for the mixed
payloads; every core for the others) the peers take turns RUNS times, the
order rotating from run to run, each run under /usr/bin/time -v; the
medians of the wall times with their spread, the CPU time, the cores kept
busy (CPU time / wall time) and the peak memory are printed, then the
ratios solosetup / peer: wall time (the median of the per-run ratios, and
their spread), CPU time and peak memory, with the load average the machine
had around the runs. Then the sizes: the setup program (default search and
--best) against the tar.bz2 and against `bzip2 -9` of each file summed,
with what the shared chunks of identical files save and what the encoder
saves on its own. A summary table of every ratio closes the run.

Payloads, made once and kept in BUILD/bench-pack/:
  mixed       this machine's libraries, documentation and manual pages
              (compressed ones unpacked), a third of each, in name order
  log         log-like text made up from a fixed seed
  compressed  files that are compressed already (.gz, .xz, .png, .jar, ...)
"""
import argparse
import gzip
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

MB = 1024 * 1024


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def files_under(roots, accept):
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                if accept(path):
                    yield path


FORBIDDEN = set('<>:"|?*\\') | {chr(c) for c in range(32)}
DEVICES = {"con", "prn", "aux", "nul"} | {f"{d}{i}" for d in ("com", "lpt") for i in range(1, 10)}


def windows_name(rel, taken):
    """`rel` with every part made a name Windows takes, and unique without
    regard to case among the names in `taken`."""
    parts = []
    for part in rel.split("/"):
        part = "".join("_" if c in FORBIDDEN else c for c in part).rstrip(". ") or "_"
        if part.split(".")[0].lower() in DEVICES:
            part = "_" + part
        parts.append(part)
    name = "/".join(parts)
    base, n = name, 1
    while name.lower() in taken:
        name, n = f"{base}~{n}", n + 1
    taken.add(name.lower())
    return name


def copy_until(sources, target_dir, limit, unpack_gz):
    """Copies files of `sources` below target_dir until `limit` bytes."""
    total = 0
    taken = set()
    for path in sources:
        if total >= limit:
            break
        try:
            if unpack_gz and path.endswith(".gz"):
                with gzip.open(path, "rb") as f:
                    data = f.read()
                rel = path[len("/usr/"):-3]
            else:
                size = os.path.getsize(path)
                if size == 0 or size >= 8 * MB:
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                rel = path[len("/usr/"):]
        except (OSError, EOFError, gzip.BadGzipFile):
            continue
        if not data:
            continue
        out = os.path.join(target_dir, windows_name(rel, taken))
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "wb") as f:
            f.write(data)
        total += len(data)
    return total


def make_mixed(target, megabytes):
    limit = megabytes * MB
    plain = lambda p: not p.endswith((".gz", ".xz", ".bz2", ".zst"))
    libs = files_under(["/usr/lib/x86_64-linux-gnu"], plain)
    docs = files_under(["/usr/share/doc"], lambda p: plain(p) or p.endswith(".gz"))
    man = files_under(["/usr/share/man"], lambda p: plain(p) or p.endswith(".gz"))
    got = copy_until(man, target, limit // 3, True)
    got += copy_until(docs, target, (limit - got) // 2, True)
    copy_until(libs, target, limit - got, False)


def make_log(target, megabytes):
    """Log files of many sizes: timestamps that rise, a few hosts and
    services, repeated message shapes with changing numbers."""
    rng = random.Random(17)
    services = ["sshd", "cron", "kernel", "nginx", "postgres", "systemd", "dhclient", "app-server"]
    shapes = [
        "Accepted publickey for {user} from 10.{a}.{b}.{c} port {port} ssh2",
        "GET /api/v2/items/{id}?page={page} HTTP/1.1 200 {size} {ms}ms",
        "connection received: host=10.{a}.{b}.{c} port={port}",
        "checkpoint complete: wrote {id} buffers ({pct}.{b}%); {size} WAL file(s) added",
        "Started Session {id} of user {user}.",
        "worker {page} finished job {id} in {ms} ms (queue depth {pct})",
        "WARNING: slow query took {ms} ms: SELECT * FROM orders WHERE id = {id}",
        "eth0: link up, 1000 Mbps, full duplex, lpa 0x{port:04X}",
    ]
    limit = megabytes * MB
    total, index, clock = 0, 0, 1_760_000_000.0
    while total < limit:
        size = min(int(rng.lognormvariate(10.5, 1.6)) + 200, 6 * MB, limit - total)
        lines, length = [], 0
        host = f"host-{rng.randrange(40):02d}"
        while length < size:
            clock += rng.expovariate(20.0)
            t = time.gmtime(clock)
            msg = rng.choice(shapes).format(
                user=f"user{rng.randrange(60)}", a=rng.randrange(4), b=rng.randrange(256), c=rng.randrange(256),
                port=rng.randrange(1024, 65535), id=rng.randrange(1, 10**6), page=rng.randrange(1, 40),
                size=rng.randrange(100, 90000), ms=rng.randrange(1, 3000), pct=rng.randrange(100))
            line = (f"{time.strftime('%Y-%m-%dT%H:%M:%S', t)}.{int(clock * 1000) % 1000:03d}Z {host} "
                    f"{rng.choice(services)}[{rng.randrange(100, 40000)}]: {msg}\n")
            lines.append(line)
            length += len(line)
        out = os.path.join(target, f"log/{index // 100:03d}/service-{index:05d}.log")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        data = "".join(lines).encode()
        with open(out, "wb") as f:
            f.write(data)
        total += len(data)
        index += 1


def make_compressed(target, megabytes):
    kinds = (".gz", ".xz", ".bz2", ".zst", ".png", ".jpg", ".jar", ".zip", ".woff", ".woff2")
    copy_until(files_under(["/usr"], lambda p: p.endswith(kinds)), target, megabytes * MB, False)


MAKERS = {"mixed": make_mixed, "log": make_log, "compressed": make_compressed}


def payload(work, kind, megabytes):
    base = os.path.join(work, f"{kind}-{megabytes}")
    done = os.path.join(base, ".made")
    if not os.path.exists(done):
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(os.path.join(base, "payload"))
        MAKERS[kind](os.path.join(base, "payload"), megabytes)
        subprocess.run(["tar", "-C", base, "-cf", os.path.join(base, "payload.tar"), "payload"], check=True)
        with open(os.path.join(base, "bench.toml"), "w") as f:
            f.write('product_name = "Benchmark"\n[install_folder]\nrelative = "Benchmark"\n'
                    '[[files]]\nsource = "payload/**/*"\ntarget = "app"\n')
        with open(done, "w") as f:
            f.write("")
    return base


def timed(command, stdout=subprocess.DEVNULL):
    """Runs under /usr/bin/time -v: wall s, cpu s, peak MiB, load before."""
    before = load()
    t0 = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=stdout, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - t0
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{proc.stderr}")
    fields = {}
    for line in proc.stderr.splitlines():
        key, _, value = line.strip().rpartition(": ")
        fields[key] = value
    cpu = float(fields["User time (seconds)"]) + float(fields["System time (seconds)"])
    peak = int(fields["Maximum resident set size (kbytes)"]) / 1024
    return wall, cpu, peak, before


def spread(values):
    return f"{min(values):.2f}-{max(values):.2f}"


def ours_command(build, base, threads, exe, extra=()):
    stub = os.path.join(build, "win", "setup", "setup-stub.exe")
    return ([os.path.join(build, "bin", "solosetup"), "build", os.path.join(base, "bench.toml"), "-o", exe,
             "-j", str(threads), "-q"] + (["--stub", stub] if os.path.exists(stub) else []) + list(extra))


SUMMARY = []


def time_peers(build, base, label, threads, runs):
    """Every peer at `threads` threads, RUNS times in turns; gives the
    setup program built."""
    # One folder per thread count: the setup program's name goes into its
    # version information, so the name must be the same for a comparison.
    os.makedirs(os.path.join(base, f"j{threads}"), exist_ok=True)
    exe = os.path.join(base, f"j{threads}", "setup.exe")
    tar = os.path.join(base, "payload.tar")
    peers = [("solosetup build", ours_command(build, base, threads, exe), None),
             (f"lbzip2 -9 -n{threads}", ["lbzip2", "-9", f"-n{threads}", "-c", tar], "payload.tar.bz2"),
             (f"pbzip2 -9 -p{threads}", ["pbzip2", "-9", f"-p{threads}", "-c", tar], "payload.pbzip2.bz2")]
    if threads == 1:
        peers.append(("bzip2 -9", ["bzip2", "-9", "-c", tar], "payload.bzip2.bz2"))
    peers = [p for p in peers if shutil.which(p[1][0]) or p[1][0].startswith("/")]
    rows = {name: [] for name, _, _ in peers}
    loads = [load()]
    for run in range(runs):
        # Take turns, the order rotating, so that no peer always runs on
        # the warmer (or the busier) machine.
        order = peers[run % len(peers):] + peers[:run % len(peers)]
        for name, command, out in order:
            if out is None:
                # The peers' outputs are emptied by their opening, before
                # their time starts; ours would be replaced within its time,
                # freeing the last run's blocks (15 ms at 100 MB).
                if os.path.exists(exe):
                    os.remove(exe)
                rows[name].append(timed(command))
            else:
                with open(os.path.join(base, out), "wb") as f:
                    rows[name].append(timed(command, stdout=f))
        loads.append(load())
    med = lambda rs, i: statistics.median(r[i] for r in rs)
    all_loads = loads + [r[3] for rs in rows.values() for r in rs]
    print(f"  {threads:2d} thread(s), {runs} runs, load average {min(all_loads):.1f}-{max(all_loads):.1f}:")
    for name, _, _ in peers:
        rs = rows[name]
        print(f"    {name:18s} wall {med(rs, 0):7.2f} s ({spread([r[0] for r in rs])})  "
              f"cpu {med(rs, 1):7.2f} s  cores busy {med(rs, 1) / med(rs, 0):5.1f}  peak {med(rs, 2):6.0f} MiB")
    ours = rows["solosetup build"]
    for name, _, _ in peers[1:]:
        theirs = rows[name]
        ratios = [a[0] / b[0] for a, b in zip(ours, theirs)]
        wall, cpu, peak = statistics.median(ratios), med(ours, 1) / med(theirs, 1), med(ours, 2) / med(theirs, 2)
        print(f"    solosetup / {name:18s} wall {wall:.2f} ({spread(ratios)}), cpu {cpu:.2f}, peak {peak:.2f}")
        SUMMARY.append((label, threads, name.split()[0], wall, spread(ratios), cpu, peak,
                        f"{min(all_loads):.1f}-{max(all_loads):.1f}"))
    return exe


def sizes(build, base, exe, cores, best=None):
    solosetup = os.path.join(build, "bin", "solosetup")
    info = json.loads(subprocess.check_output([solosetup, "list", "--json", exe]))
    config = info["locator"]["configOffset"]
    offsets = sorted({f["dataOffset"] for f in info["files"] if f["dataOffset"]})
    # Chunk runs lie back to back before the configuration: each run's size
    # is the distance to the next one.
    run_size = {o: (offsets[i + 1] if i + 1 < len(offsets) else config) - o for i, o in enumerate(offsets)}
    stored = sum(run_size.values())
    unshared = sum(run_size[f["dataOffset"]] for f in info["files"] if f["dataOffset"])
    # bzip2 -9 of each file alone, summed.
    paths = [os.path.join(d, n) for d, _, ns in os.walk(os.path.join(base, "payload")) for n in ns]
    script = 'for f; do bzip2 -9 -c "$f" | wc -c; done'
    out = subprocess.run(["xargs", "-0", "-P", str(cores), "-n", "32", "sh", "-c", script, "sh"],
                         input="\0".join(paths).encode(), stdout=subprocess.PIPE, check=True).stdout
    per_file = sum(int(x) for x in out.split())
    setup = os.path.getsize(exe)
    tarbz2 = os.path.getsize(os.path.join(base, "payload.tar.bz2"))
    pct = lambda a, b: f"{100.0 * (a - b) / b:+.2f}%"
    print(f"  setup program {setup} bytes: {pct(setup, per_file)} against bzip2 -9 of each file summed "
          f"({per_file}), {pct(setup, tarbz2)} against the tar.bz2 ({tarbz2})")
    print(f"    encoder: chunks as if no file shared any, {unshared} bytes, {pct(unshared, per_file)} against "
          f"bzip2 -9 per file")
    print(f"    shared chunks: {stored} bytes stored, {pct(stored, unshared)} against storing every file's own")
    if best:
        exe_best, wall_best, wall_default = best
        size = os.path.getsize(exe_best)
        print(f"  with --best: {size} bytes, {pct(size, per_file)} against bzip2 -9 of each file summed, "
              f"{pct(size, setup)} against the default; wall {wall_best:.2f} s against {wall_default:.2f} s "
              f"({wall_best / wall_default:.2f}), {cores} threads")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--sizes", default="100,400", help="mixed payload sizes in MB")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--kinds", default="mixed,log,compressed")
    ap.add_argument("--threads", default="", help="thread counts of the mixed payloads (default: 1,4,all cores)")
    ap.add_argument("--other-size", type=int, default=100, help="MB of the log and compressed payloads")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.join(build, "bench-pack")
    cores = os.cpu_count()
    counts = [int(t) for t in args.threads.split(",")] if args.threads else sorted({1, min(4, cores), cores})
    print(f"== packing: solosetup build against lbzip2 -9 and pbzip2 -9 of a tar of the same files, {cores} cores, "
          f"load average {load():.1f}")
    for kind in args.kinds.split(","):
        megabytes = [int(s) for s in args.sizes.split(",")] if kind == "mixed" else [args.other_size]
        for mb in megabytes:
            base = payload(work, kind, mb)
            files = sum(len(ns) for _, _, ns in os.walk(os.path.join(base, "payload")))
            total = sum(os.path.getsize(os.path.join(d, n))
                        for d, _, ns in os.walk(os.path.join(base, "payload")) for n in ns)
            print(f"{kind} {mb} MB: {total} bytes in {files} files")
            label = f"{kind} {mb} MB"
            exes = [time_peers(build, base, label, threads, args.runs)
                    for threads in (counts if kind == "mixed" else [cores])]
            if len(exes) > 1:
                same = all(open(e, "rb").read() == open(exes[0], "rb").read() for e in exes)
                print(f"  setup programs built at {', '.join(map(str, counts))} threads are "
                      f"{'identical' if same else 'DIFFERENT'}")
            best = None
            if kind == "mixed":
                os.makedirs(os.path.join(base, "best"), exist_ok=True)
                exe_best = os.path.join(base, "best", "setup.exe")
                wall_best = timed(ours_command(build, base, cores, exe_best, ["--best"]))[0]
                wall_default = timed(ours_command(build, base, cores, exes[-1]))[0]
                best = (exe_best, wall_best, wall_default)
            sizes(build, base, exes[-1], cores, best)
    print(f"== packing summary: solosetup / peer (wall <= 1.00 is the goal; peak memory <= 2.00), "
          f"load average now {load():.1f}")
    print(f"  {'payload':16s} {'threads':>7s}  {'peer':7s} {'wall':>5s} {'spread':>10s} {'cpu':>5s} {'peak':>5s}  load")
    for label, threads, peer, wall, spr, cpu, peak, loads in SUMMARY:
        print(f"  {label:16s} {threads:7d}  {peer:7s} {wall:5.2f} {spr:>10s} {cpu:5.2f} {peak:5.2f}  {loads}")


if __name__ == "__main__":
    main()
