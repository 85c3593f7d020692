"""Shared harness of the end-to-end tests: the real programs under Wine.

A template WINEPREFIX (64-bit, like most customers' Windows) is made once
inside the build tree and copied for every case, so that cases cannot see
each other's files or registry. Xvfb gives the programs a display; it is
started on first use and ended when the test process exits. Every Wine
command runs with a time-out, and each case ends with `wineserver -k`, so a
stray message box fails the case instead of hanging the run.

    import winetest

    class Example(winetest.WineCase):
        def test_something(self):
            setup = self.wine.copy_in(winetest.stub_path(), "setup.exe")
            proc = self.wine.start(setup, "/s")
            text = self.wine.answer_box("Error", winetest.IDOK)
            self.assertEqual(self.wine.wait(proc), 2)

The setup program is 32-bit: registry checks and fixtures go through the
32-bit view (`reg ... /reg:32`).
"""

import atexit
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO = 1, 2, 3, 4, 5, 6, 7

BUILD = os.path.abspath(os.environ.get(
    "SOLOSETUP_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build")))
SOURCE = os.path.abspath(os.environ.get(
    "SOLOSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")))
WIN = os.path.join(BUILD, "win")
E2E = os.path.join(BUILD, "e2e")
TEMPLATE = os.path.join(E2E, "prefix-template")
HOME = os.path.join(E2E, "home")

DEFAULT_TIMEOUT = 60


def stub_path():
    return os.path.join(WIN, "setup", "setup-stub.exe")


def template_path():
    return os.path.join(WIN, "uninstaller", "uninstall-template.bin")


def driver_path():
    return os.path.join(WIN, "tests", "e2e", "driver.exe")


def host_tool(name):
    return os.path.join(BUILD, "bin", name)


def windows_path(path):
    """The Windows form of a host path (Wine maps / to drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --------------------------------------------------------------- packages

def _locator_offset():
    """locatorOffset as the build generated it (cmake/common.cmake)."""
    with open(os.path.join(BUILD, "generated", "locator_offset.json")) as f:
        return json.load(f)["locatorOffset"]


LOCATOR_OFFSET = _locator_offset()


def make_package(name, project, files=None, stub=None):
    """Builds a setup program with `solosetup build` from project file text
    and {relative path: bytes} source files, in a folder of the build tree
    of its own; gives the setup program's host path."""
    folder = os.path.join(E2E, "packages", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for relative, data in (files or {}).items():
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data if isinstance(data, bytes) else data.encode())
    with open(os.path.join(folder, "project.toml"), "w") as out:
        out.write(project)
    output = os.path.join(folder, "setup.exe")
    proc = subprocess.run([host_tool("solosetup"), "build", "project.toml", "-o", output,
                           "--stub", stub or stub_path()],
                          cwd=folder, capture_output=True, timeout=120)
    if proc.returncode != 0:
        raise AssertionError("solosetup build failed: " + proc.stderr.decode("latin-1"))
    return output


def read_locator(path):
    """(configChecksum, configOffset, configSize) of a setup program."""
    import struct
    with open(path, "rb") as f:
        f.seek(LOCATOR_OFFSET)
        return struct.unpack("<III", f.read(12))


def patch_file(path, offset, data):
    """Overwrites bytes of a file in place."""
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


# ---------------------------------------------------------------- display

_xvfb = None


def _try_helper():
    """The try helper of the packager, whose Xvfb start and font copy the
    tests share. Its file name is no module name, so it is run from its
    path (under another name than __main__, so that it starts nothing)."""
    import runpy
    import types
    names = runpy.run_path(os.path.join(SOURCE, "packager", "solosetup-try.py"), run_name="solosetup_try")
    return types.SimpleNamespace(**names)


def _display():
    global _xvfb
    if _xvfb is None:
        proc, display = _try_helper().start_xvfb("-noreset")
        if not display:
            raise RuntimeError("Xvfb did not start")
        _xvfb = proc
        _xvfb.display = display
        atexit.register(_end_display)
    return _xvfb.display


def _end_display():
    if _xvfb is not None and _xvfb.poll() is None:
        _xvfb.terminate()
        try:
            _xvfb.wait(10)
        except subprocess.TimeoutExpired:
            _xvfb.kill()


# ------------------------------------------------------------------ build

_build_checked = False


def check_build():
    """Fails when the Windows programs are older than their sources. ctest
    builds nothing, while the tests are read from the sources: a test made
    after the last build would run against the programs of before and fail
    for no fault of theirs."""
    global _build_checked
    if _build_checked or not shutil.which("ninja") or not os.path.exists(os.path.join(WIN, "build.ninja")):
        return
    proc = subprocess.run(["ninja", "-C", WIN, "-n"], capture_output=True, text=True, timeout=60)
    if proc.returncode != 0 or "no work to do" not in proc.stdout:
        raise RuntimeError("the Windows programs in %s are older than their sources: build first "
                           "(cmake --build %s)" % (WIN, BUILD))
    _build_checked = True


# ----------------------------------------------------------------- prefix

# The template prefix of each architecture: 64-bit for most cases, 32-bit
# for Windows XP, which Wine reports only in a 32-bit prefix.
TEMPLATES = {"win64": TEMPLATE, "win32": TEMPLATE + "-win32"}


def _base_env(prefix, arch="win64"):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": prefix,
        "WINEARCH": arch,
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=",
        "HOME": HOME,
        "DISPLAY": _display(),
        # A UTF-8 locale: in the C locale Wine cannot make names with letters
        # beyond ASCII on the host.
        "LC_ALL": "C.UTF-8",
    })
    env.pop("WINESERVER", None)
    return env


def _kill_server(env):
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30)


def ensure_template(arch="win64"):
    """Makes the template prefix of the architecture once per build tree (a
    lock file keeps parallel test processes from making it twice)."""
    check_build()
    os.makedirs(HOME, exist_ok=True)
    template = TEMPLATES[arch]
    stamp = template + ".done"
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(stamp):
            return
        shutil.rmtree(template, ignore_errors=True)
        env = _base_env(template, arch)
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)
        subprocess.run(["wineserver", "-w"], env=env, timeout=300)
        _try_helper().add_wine_fonts(os.path.join(TEMPLATE, "drive_c"))
        open(stamp, "w").close()


# The system's own program files are the bulk of a prefix and are never
# changed by a case: they are linked, not copied. Everything else (the
# registry, .ini files, the user's folders) is a real copy.
_LINKED_FOLDERS = ("system32", "syswow64", "winsxs")
_LINKED_KINDS = (".dll", ".exe", ".drv", ".sys", ".ocx", ".acm", ".cpl", ".tlb",
                 ".ax", ".ds", ".msstyles", ".vxd", ".com", ".manifest", ".nls")


def _copy_prefix(source, target):
    windows = os.path.join(source, "drive_c", "windows")
    for folder, dirs, files in os.walk(source):
        out = os.path.join(target, os.path.relpath(folder, source))
        os.makedirs(out, exist_ok=True)
        shutil.copystat(folder, out)
        linkable = any(folder.startswith(os.path.join(windows, f)) for f in _LINKED_FOLDERS)
        for name in list(dirs):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), os.path.join(out, name))
                dirs.remove(name)
        for name in files:
            path, copy = os.path.join(folder, name), os.path.join(out, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), copy)
            elif linkable and name.lower().endswith(_LINKED_KINDS):
                os.link(path, copy)
            else:
                shutil.copy2(path, copy)


class Prefix:
    """One case's copy of the template prefix and the commands run in it.
    windows: the version Wine reports ("winxp", "win7", "win10"; None keeps
    Wine's default)."""

    def __init__(self, name, arch="win64", windows=None):
        ensure_template(arch)
        self.path = os.path.join(E2E, "cases", name)
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        _copy_prefix(TEMPLATES[arch], self.path)
        self.env = _base_env(self.path, arch)
        self.arch = arch
        self._started = []
        if windows:
            self.set_windows_version(windows)

    @property
    def program_files(self):
        """Where a 32-bit program's Program Files folder is."""
        return "C:\\Program Files" if self.arch == "win32" else "C:\\Program Files (x86)"

    @property
    def c_drive(self):
        return os.path.join(self.path, "drive_c")

    def host_path(self, windows):
        """The host path of a C: path of this prefix."""
        assert windows[:3].upper() == "C:\\", windows
        return os.path.join(self.c_drive, *[p for p in windows[3:].split("\\") if p])

    def copy_in(self, source, name):
        """Copies a file to C:\\<name>; gives its Windows path."""
        target = os.path.join(self.c_drive, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        return "C:\\" + name.replace("/", "\\")

    # Processes --------------------------------------------------------

    def start(self, program, *args, capture=False, cwd=None):
        """Starts a Windows program (path in either form) without waiting;
        with capture its output can be read from proc.stdout. cwd: a C:
        folder to start in (default C:\\)."""
        proc = subprocess.Popen(["wine", program, *args], env=self.env,
                                cwd=self.host_path(cwd or "C:\\"),
                                stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self._started.append(proc)
        return proc

    def wait(self, proc, timeout=DEFAULT_TIMEOUT):
        """The exit code of a started program; fails the case on time-out."""
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("program still running after %d s" % timeout)
        return proc.returncode

    def run(self, program, *args, timeout=DEFAULT_TIMEOUT, cwd=None):
        """Runs a Windows program to its end; gives (exit code, output)."""
        proc = self.start(program, *args, capture=True, cwd=cwd)
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("%s still running after %d s" % (program, timeout))
        return proc.returncode, out.decode("latin-1")

    def launch(self, command_line, timeout=DEFAULT_TIMEOUT):
        """Runs a program with exactly this command line (through the
        driver, since wine would quote its arguments anew); gives the exit
        code."""
        code, out = self.run(driver_path(), "launch", command_line,
                             str(timeout * 1000), timeout=timeout + 10)
        if not out.startswith("exit "):
            raise AssertionError("driver could not launch %r" % command_line)
        return code

    def watch(self, command_line, timeout=DEFAULT_TIMEOUT):
        """Runs a program with exactly this command line, like launch, and
        notes every visible top-level window it shows; gives (exit code,
        [window captions]). Fails the case when the program outlives the
        time-out (a message box nobody answers, for instance)."""
        code, lines = self.driver("watch", command_line, str(timeout * 1000), timeout=timeout + 15)
        windows = [l[7:] for l in lines if l.startswith("window ")]
        if "timeout" in lines:
            raise AssertionError("%r still running after %d s; its windows: %r"
                                 % (command_line, timeout, windows))
        if not any(l.startswith("exit ") for l in lines):
            raise AssertionError("driver could not start %r" % command_line)
        return code, windows

    def hold(self, path, seconds):
        """Keeps a file open with no sharing from another process for a
        while; returns once it is open."""
        proc = self.start(driver_path(), "hold", path, str(seconds * 1000), capture=True)
        if proc.stdout.readline().strip() != b"held":
            raise AssertionError("driver could not hold %s" % path)
        return proc

    def driver(self, *args, timeout=DEFAULT_TIMEOUT):
        """Runs the test driver; gives (exit code, output lines)."""
        code, out = self.run(driver_path(), *args, timeout=timeout)
        return code, out.splitlines()

    def answer_box(self, caption, button, timeout=30):
        """Waits for a message box, clicks `button` (0: none) and gives its
        text with real line breaks."""
        code, lines = self.driver("box", caption, str(button), str(timeout * 1000),
                                  timeout=timeout + 10)
        if code != 0:
            raise AssertionError("no message box %r" % caption)
        text = next(l for l in lines if l.startswith("text: "))[6:]
        # One pass, so that a backslash before an r or n in a path stays.
        return re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)), text)

    def box_buttons(self, caption, timeout=30):
        """The button ids of a waiting message box, without clicking."""
        code, lines = self.driver("box", caption, "0", str(timeout * 1000), timeout=timeout + 10)
        if code != 0:
            raise AssertionError("no message box %r" % caption)
        return [int(l.split()[1]) for l in lines if l.startswith("button ")]

    def kill(self):
        _kill_server(self.env)
        for proc in self._started:
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()

    # Registry ----------------------------------------------------------

    def reg(self, *args, timeout=DEFAULT_TIMEOUT):
        proc = subprocess.run(["wine", "reg", *args], env=self.env, capture_output=True,
                              timeout=timeout)
        return proc.returncode, proc.stdout.decode("latin-1")

    def reg_query(self, key, name=None):
        """A value of the 32-bit view as (type, data text), or None. name
        None reads the key's default value."""
        args = ["query", key] + (["/ve"] if name is None else ["/v", name]) + ["/reg:32"]
        code, out = self.reg(*args)
        if code != 0:
            return None
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_") and (
                    parts[0] == (name if name is not None else "(Default)")):
                return parts[1], parts[2] if len(parts) > 2 else ""
        return None

    def reg_key_exists(self, key):
        return self.reg("query", key, "/reg:32")[0] == 0

    def reg_add(self, key, name=None, kind="REG_SZ", data=None):
        """Adds a key, or a value of it, in the 32-bit view."""
        args = ["add", key]
        if name is not None or data is not None:
            args += (["/ve"] if name is None else ["/v", name]) + ["/t", kind]
            if data is not None:
                args += ["/d", str(data)]
        code, out = self.reg(*(args + ["/f", "/reg:32"]))
        if code != 0:
            raise AssertionError("reg add %s failed: %s" % (args, out))

    def reg_delete(self, key, name=None):
        args = ["delete", key] + ([] if name is None else ["/v", name])
        self.reg(*(args + ["/f", "/reg:32"]))

    def set_windows_version(self, version):
        """The version Wine reports to every program: "win10", "win7",
        "vista", "winxp", "win2k", "win98", "nt40", ..."""
        code, out = self.reg("add", "HKCU\\Software\\Wine", "/v", "Version", "/t", "REG_SZ",
                             "/d", version, "/f")
        if code != 0:
            raise AssertionError("cannot set the Windows version: " + out)

    def close(self, keep=False):
        self.kill()
        if not keep:
            shutil.rmtree(self.path, ignore_errors=True)


class WineCase(unittest.TestCase):
    """A test case with a fresh prefix per test method in self.wine."""

    def setUp(self):
        self.wine = Prefix(self.id().replace("__main__.", ""))
        self.addCleanup(self._end)

    def _end(self):
        # A failed case keeps its prefix for a look afterwards.
        result = getattr(self._outcome, "result", None)
        failed = any(getattr(test, "test_case", test) is self for test, _ in
                     getattr(result, "failures", []) + getattr(result, "errors", []))
        self.wine.close(keep=failed or bool(os.environ.get("SOLOSETUP_KEEP_PREFIX")))
