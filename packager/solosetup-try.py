#!/usr/bin/env python3
"""solosetup try: a setup program installed, looked at and uninstalled under
Wine, in a throwaway prefix, so that a vendor can check it without Windows.

`solosetup try` starts this helper with the paths of the tool and of the
Windows test driver in the environment (SOLOSETUP_TOOL, SOLOSETUP_DRIVER).
Everything happens below one temporary folder: the 64-bit Wine prefix, the
home folder Wine links the user's folders to, Xvfb's screen. The user's own
Wine prefix and home folder are never touched.

Exit code 0 only when the installation ended with 0, every installed file
equals the package's and the uninstallation left nothing behind but the
removals Windows does at the next restart; 1 otherwise; 2 when the setup
program is damaged.
"""

import argparse
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

DEBIAN_PACKAGES = ("dpkg --add-architecture i386 && apt-get update && "
                   "apt-get install wine wine32:i386 wine64 xvfb")
IDOK, IDCANCEL, IDABORT, IDYES, IDNO = 1, 2, 3, 6, 7
# Boxes during an installation mean something went wrong: the answers that
# end it. The uninstaller asks once (Yes) and reports the end (OK).
INSTALL_ANSWERS = (IDNO, IDCANCEL, IDABORT, IDOK)
UNINSTALL_ANSWERS = (IDYES, IDOK)
TIMEOUT = 600

# Wizard controls (ids of the dialog).
PICTURE_TITLE, HEADER_TITLE, CANCEL, NEXT = 3, 7, 15, 16

# Below HKLM\Software, or Software\Wow6432Node for a 32-bit program.
UNINSTALL_KEY = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
SESSION_KEY = "System\\CurrentControlSet\\Control\\Session Manager"


class TryError(Exception):
    def __init__(self, message, code=1):
        super().__init__(message)
        self.code = code


def say(text=""):
    print(text, flush=True)


# ------------------------------------------------------------------ tools

def tool(*args, check=True):
    proc = subprocess.run([os.environ["SOLOSETUP_TOOL"], *args], capture_output=True, text=True,
                          errors="replace", timeout=TIMEOUT)
    if check and proc.returncode != 0:
        raise TryError(proc.stderr.strip() or "solosetup %s failed" % args[0], proc.returncode)
    return proc


def need_programs(wizard):
    missing = [p for p in ("wine", "wineserver", "wineboot") if not shutil.which(p)]
    if missing:
        raise TryError("Wine is not installed (%s not found). On Debian or Ubuntu, as root: %s"
                       % (", ".join(missing), DEBIAN_PACKAGES))
    if not shutil.which("Xvfb"):
        raise TryError("Xvfb is not installed: the setup program's windows%s need a screen of their own. "
                       "On Debian or Ubuntu, as root: apt-get install xvfb"
                       % (" and the screenshots of --wizard" if wizard else ""))


# ---------------------------------------------------------------- display

def add_wine_fonts(drive):
    """Wine's own Marlett, which draws the title bar's buttons, copied into
    the prefix's font folder: Debian's Wine does not find it in its data
    folder, and without it the close box shows an "r"."""
    source = "/usr/share/wine/fonts/marlett.ttf"
    folder = os.path.join(drive, "windows", "Fonts")
    if os.path.isfile(source) and os.path.isdir(folder):
        shutil.copyfile(source, os.path.join(folder, "marlett.ttf"))


def start_xvfb(*options):
    """An Xvfb on a free display: (process, ":N"), or (process, None) when
    it did not start. The end-to-end tests start theirs the same way."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", *options],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.time() + 30
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return proc, (":" + number.decode().strip()) if number.strip() else None


class Screen:
    """An Xvfb of our own, whose framebuffer is a file we can photograph."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)
        self.proc, self.display = start_xvfb("-fbdir", folder)
        if not self.display:
            self.close()
            raise TryError("Xvfb did not start")

    def photograph(self, rect, path):
        """Writes the part `rect` (left, top, right, bottom) of the screen
        as a PNG file."""
        with open(os.path.join(self.folder, "Xvfb_screen0"), "rb") as f:
            data = f.read()
        fields = struct.unpack(">25I", data[:100])
        header_size, width, height = fields[0], fields[4], fields[5]
        bits, line, colours = fields[11], fields[12], fields[19]
        if bits != 32:
            raise TryError("the screen has %d bits per pixel; 32 expected" % bits)
        pixels = header_size + colours * 12
        left, top = max(rect[0], 0), max(rect[1], 0)
        right, bottom = min(rect[2], width), min(rect[3], height)
        rows = bytearray()
        for y in range(top, bottom):
            row = data[pixels + y * line + left * 4: pixels + y * line + right * 4]
            rgb = bytearray(len(row) // 4 * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            rows += b"\0" + rgb
        write_png(path, right - left, bottom - top, bytes(rows))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# ----------------------------------------------------------------- prefix

class Prefix:
    """A fresh 64-bit prefix below the temporary folder."""

    def __init__(self, top, display):
        self.path = os.path.join(top, "prefix")
        home = os.path.join(top, "home")
        os.makedirs(home)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("WINE", "XDG_"))}
        self.env.update({
            "WINEPREFIX": self.path, "WINEARCH": "win64", "WINEDEBUG": "-all",
            # No add-on prompt, no menu entries on the host.
            "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=",
            "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"), "DISPLAY": display,
        })
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        self.settle()
        if not os.path.isdir(self.drive):
            raise TryError("Wine could not make a prefix in " + self.path)
        # Wine links the user's folders (Desktop, Documents, ...) to the
        # home folder, all to the same one when it has none of them: made
        # real folders of the prefix, each shows what lands in it.
        users = os.path.join(self.drive, "users")
        for user in os.listdir(users):
            for folder, dirs, _ in os.walk(os.path.join(users, user)):
                for d in dirs:
                    path = os.path.join(folder, d)
                    if os.path.islink(path):
                        os.unlink(path)
                        os.mkdir(path)
        add_wine_fonts(self.drive)
        # Windows drawn by Wine itself, so that a screenshot shows the frame.
        self.wine("reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
                  "/d", "N", "/f")
        self.settle()

    @property
    def drive(self):
        return os.path.join(self.path, "drive_c")

    def wine(self, *args, timeout=TIMEOUT):
        """(exit code, output) of a Windows program; (None, "") when it did
        not end in time (a loaded machine makes Wine slow: callers ask again
        or give up)."""
        try:
            proc = subprocess.run(["wine", *args], env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, ""
        return proc.returncode, proc.stdout.decode("latin-1")

    def start(self, *args):
        return subprocess.Popen(["wine", *args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, start_new_session=True)

    def settle(self):
        """Waits until every program of the prefix has ended and the
        registry is on disk."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=TIMEOUT)

    def kill(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)

    def host_path(self, windows):
        """The host path of a C: path, by the names as they are on disk."""
        if windows[:3].upper() != "C:\\":
            return None
        path = self.drive
        for part in [p for p in windows[3:].split("\\") if p]:
            names = {n.lower(): n for n in os.listdir(path)} if os.path.isdir(path) else {}
            path = os.path.join(path, names.get(part.lower(), part))
        return path

    def windows_path(self, host):
        return "C:\\" + os.path.relpath(host, self.drive).replace("/", "\\")

    def driver(self, *args, timeout=TIMEOUT):
        code, out = self.wine(os.environ["SOLOSETUP_DRIVER"], *args, timeout=timeout + 30)
        return code, out.splitlines()

    def answered(self, command_line, answers):
        """Runs a command line until it and what it started have ended,
        answering each message box; gives (exit code, [(caption, text)])."""
        code, lines = self.driver("answer", ",".join(map(str, answers)), command_line,
                                  str(TIMEOUT * 1000))
        boxes = []
        for line in lines:
            if line.startswith("box "):
                caption, text, _ = (unescape(p) for p in line[4:].rsplit("|", 2))
                boxes.append((caption, text))
        if not any(line.startswith("exit ") for line in lines):
            raise TryError("%s did not end within %d seconds" % (command_line, TIMEOUT))
        self.settle()
        return code, boxes

    # What is there -------------------------------------------------------

    def files(self):
        """{Windows path: size} of every file of drive C:, and the folders
        (size None)."""
        found = {}
        for folder, dirs, names in os.walk(self.drive):
            for d in dirs:
                found[self.windows_path(os.path.join(folder, d))] = None
            for n in names:
                path = os.path.join(folder, n)
                if not os.path.islink(path):
                    found[self.windows_path(path)] = os.path.getsize(path)
        return found

    def registry(self):
        """{(key, value name): data} as the saved registry holds it."""
        values = {}
        for name, root in (("system.reg", "HKLM"), ("user.reg", "HKCU")):
            path = os.path.join(self.path, name)
            if not os.path.exists(path):
                continue
            key = None
            with open(path, encoding="latin-1") as f:
                for line in f:
                    line = line.rstrip("\n")
                    m = re.match(r"^\[(.*)\] \d+", line)
                    if m:
                        key = root + "\\" + m.group(1).replace("\\\\", "\\")
                        values[(key, None)] = ""
                    elif key and (line.startswith('"') or line.startswith("@=")):
                        m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
                        if m:
                            name_ = None if m.group(1) == "@" else m.group(2).replace("\\\\", "\\")
                            values[(key, name_ or "")] = m.group(3)
        return values


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)), text)


# Keys Wine itself rewrites whenever a program runs; not the setup program's.
NOISE = re.compile(r"^HK(LM|CU)\\(Software\\(Wow6432Node\\)?(Wine|Microsoft\\(Cryptography|"
                   r"Internet Explorer|Windows NT\\CurrentVersion\\(Fonts|Perflib)|Windows\\CurrentVersion\\"
                   r"Explorer))|System\\(CurrentControlSet\\(Control\\(Class|DeviceClasses|Video)|Enum|"
                   r"Services)|MountedDevices)|Console)"
                   r"(\\|$)", re.IGNORECASE)
NOISE_FILES = re.compile(r"^C:\\(windows|users\\[^\\]+\\Temp|users\\[^\\]+\\AppData\\Local\\Temp)(\\|$)",
                         re.IGNORECASE)


def changed_registry(before, after):
    """Values and keys added or changed, without Wine's own."""
    return sorted((((k, n), v) for (k, n), v in after.items()
                   if before.get((k, n)) != v and not NOISE.search(k)),
                  key=lambda item: (item[0][0].lower(), item[0][1] is not None, item[0][1] or ""))


def reg_text(data):
    """A saved registry value in words."""
    if data.startswith('"'):
        return re.sub(r'\\(.)', r"\1", data[1:-1])
    m = re.match(r"dword:([0-9a-f]{8})", data)
    if m:
        return "dword %d" % int(m.group(1), 16)
    m = re.match(r'str\(2\):(".*")', data)
    if m:
        return "expand-string " + m.group(1)
    return data


def read_link(path):
    """The target of a .lnk file (its local base path) or of a .pif file
    (the program's path)."""
    with open(path, "rb") as f:
        data = f.read()
    if path.lower().endswith(".pif"):
        return data[0x24:0x24 + 63].split(b"\0")[0].decode("latin-1") if len(data) > 0x63 else None
    if len(data) < 0x4C or data[:4] != b"\x4c\0\0\0":
        return None
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 1:  # a target id list comes first
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if not flags & 2 or at + 28 > len(data):
        return None
    info_flags = struct.unpack_from("<I", data, at + 8)[0]
    base = struct.unpack_from("<I", data, at + 16)[0]
    if not info_flags & 1:
        return None
    end = data.index(b"\0", at + base)
    return data[at + base:end].decode("latin-1")


# --------------------------------------------------------------- the walk

def walk_wizard(prefix, screen, setup, caption, folder):
    """Runs the wizard, Next on every page, a screenshot of each into
    folder; gives the exit code."""
    os.makedirs(folder, exist_ok=True)
    # What the finished page opens (a program, a document) is ended some
    # seconds after the setup program, so that the uninstallation can run.
    proc = prefix.start(os.environ["SOLOSETUP_DRIVER"], "answer", "%d,%d" % (IDNO, IDOK),
                        '"%s"' % setup, str(TIMEOUT * 1000), "15000")
    shots, last = [], None
    deadline = time.time() + TIMEOUT
    while time.time() < deadline and proc.poll() is None:
        code, lines = prefix.driver("controls", caption, "5000", timeout=60)
        if code != 0:
            time.sleep(0.3)
            continue
        controls = {}
        for line in lines:
            m = re.match(r"control (\d+) \S+ visible=(\d) enabled=(\d) text=(.*)$", line)
            if m:
                controls[int(m.group(1))] = (m.group(2) == "1", m.group(3) == "1", unescape(m.group(4)))
        title = next((controls[i][2] for i in (HEADER_TITLE, PICTURE_TITLE)
                      if i in controls and controls[i][0] and controls[i][2]), "page")
        if title != last:
            time.sleep(0.6)  # let the page finish painting
            code, lines = prefix.driver("where", caption, "5000", timeout=60)
            rect = next((list(map(int, l.split()[1:])) for l in lines if l.startswith("window ")), None)
            if rect:
                name = "%02d-%s.png" % (len(shots) + 1, re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-"))
                screen.photograph(rect, os.path.join(folder, name))
                shots.append(name)
            last = title
        cancel, nxt = controls.get(CANCEL), controls.get(NEXT)
        if cancel and cancel[2] == "Finish" and cancel[0]:
            prefix.driver("click", caption, str(CANCEL), "5000", timeout=60)
            break
        if nxt and nxt[0] and nxt[1]:
            prefix.driver("click", caption, str(NEXT), "5000", timeout=60)
        else:
            time.sleep(0.3)
    out, _ = proc.communicate(timeout=TIMEOUT)
    m = re.search(r"^exit (\d+)", out.decode("latin-1"), re.MULTILINE)
    prefix.settle()
    return (int(m.group(1)) if m else 1), shots


def compare_files(plan, extracted, install_host):
    """Files of the plan that are missing or differ from the package's."""
    problems = []
    for entry in plan["files"]:
        relative = entry["relativePath"]
        wanted = os.path.join(extracted, *relative.split("\\"))
        found = None
        if install_host:
            found = install_host
            for part in relative.split("\\"):
                names = {n.lower(): n for n in os.listdir(found)} if os.path.isdir(found) else {}
                found = os.path.join(found, names.get(part.lower(), part))
        if not found or not os.path.isfile(found):
            problems.append("missing: " + relative)
            continue
        with open(wanted, "rb") as a, open(found, "rb") as b:
            if a.read() != b.read():
                problems.append("differs from the package: " + relative)
    return problems


def try_setup(args):
    setup = os.path.abspath(args.setup)
    if not os.path.isfile(setup):
        raise TryError(args.setup + ": no such file")
    verify = tool("verify", setup, check=False)
    if verify.returncode != 0:
        raise TryError((verify.stderr or verify.stdout).strip(), verify.returncode)
    plan = json.loads(tool("list", "--json", setup).stdout)
    need_programs(args.wizard)

    top = tempfile.mkdtemp(prefix="solosetup-try-")
    screen = prefix = None
    report = {"setup": setup, "installed": {}, "left": {}}
    try:
        extracted = os.path.join(top, "package")
        tool("extract", setup, "-d", extracted)
        say("Making a Wine prefix in %s ..." % top)
        screen = Screen(os.path.join(top, "screen"))
        prefix = Prefix(top, screen.display)
        files_before, reg_before = prefix.files(), prefix.registry()
        windows_setup = "Z:" + setup.replace("/", "\\")

        if args.wizard:
            folder = os.path.abspath(args.screens or
                                     os.path.splitext(os.path.basename(setup))[0] + "-screens")
            say("Walking the wizard of %s ..." % os.path.basename(setup))
            code, shots = walk_wizard(prefix, screen, windows_setup, plan["windowTitle"], folder)
            say("%d screenshots in %s: %s" % (len(shots), folder, ", ".join(shots)))
            report["screenshots"] = [os.path.join(folder, s) for s in shots]
            boxes = []
        else:
            # /q keeps every window and box away; the driver still answers
            # what might come, so that nothing can hang.
            say("Installing %s with /s /q ..." % os.path.basename(setup))
            code, boxes = prefix.answered('"%s" /s /q' % windows_setup, INSTALL_ANSWERS)
        report["installExitCode"] = code
        say("The setup program ended with exit code %d." % code)
        for caption, text in boxes:
            say("  It showed a message box \"%s\": %s" % (caption, text.replace("\r\n", " ")))
        report["installBoxes"] = [{"caption": c, "text": t} for c, t in boxes]

        files_after, reg_after = prefix.files(), prefix.registry()
        added = {p: s for p, s in files_after.items() if p not in files_before and not NOISE_FILES.match(p)}
        values = changed_registry(reg_before, reg_after)
        say("\nFolders and files it made:")
        for path in sorted(added, key=str.lower):
            say("  %s%s" % (path, "\\" if added[path] is None else "  (%d bytes)" % added[path]))
        report["installed"]["files"] = [{"path": p, "size": s} for p, s in sorted(added.items())]
        links = []
        for path in sorted(added, key=str.lower):
            if added[path] is not None and path.lower().endswith((".lnk", ".pif")):
                links.append({"shortcut": path, "target": read_link(prefix.host_path(path))})
        say("\nShortcuts:")
        for link in links:
            say("  %s -> %s" % (link["shortcut"], link["target"]))
        report["installed"]["shortcuts"] = links
        entry_key = None
        say("\nRegistry values it set:")
        for (key, name), data in values:
            if name is None:
                continue
            if UNINSTALL_KEY.lower() in key.lower():
                entry_key = key
            say("  %s\\%s = %s" % (key, name or "(default)", reg_text(data)))
        report["installed"]["registry"] = [{"key": k, "name": n, "data": reg_text(d)} for (k, n), d in values
                                           if n is not None]
        entry = {n: reg_text(d) for (k, n), d in values if k == entry_key and n}
        say("\nUninstall entry: %s" % (entry_key or "none"))
        for name, data in sorted(entry.items()):
            say("  %s = %s" % (name, data))
        report["installed"]["uninstallEntry"] = {"key": entry_key, "values": entry}

        uninstall = entry.get("UninstallString", "")
        program = uninstall.strip('"')
        install_folder = program.rsplit("\\", 1)[0] if program else None
        # The uninstaller's silent form when the entry names one.
        uninstall = entry.get("QuietUninstallString", uninstall)
        problems = compare_files(plan, extracted, prefix.host_path(install_folder) if install_folder else None)
        say("\nInstalled files against the package: %s" % ("all %d equal" % len(plan["files"])
                                                            if not problems else "; ".join(problems)))
        report["fileProblems"] = problems

        left = {"files": [], "registry": []}
        if uninstall:
            say("\nUninstalling with %s ..." % uninstall)
            ucode, uboxes = prefix.answered(uninstall, UNINSTALL_ANSWERS)
            say("The uninstaller ended with exit code %d." % ucode)
            report["uninstallExitCode"] = ucode
            for caption, text in uboxes:
                say("  It asked \"%s\": %s" % (caption, text.replace("\r\n", " ")))
            report["uninstallBoxes"] = [{"caption": c, "text": t} for c, t in uboxes]
            reg_end = prefix.registry()
            pending = pending_removals(reg_end)
            files_end = prefix.files()
            left["files"] = sorted((p for p in files_end if p not in files_before and not NOISE_FILES.match(p)
                                    and p.lower() not in pending), key=str.lower)
            left["registry"] = ["%s\\%s" % (k, n or "(default)") if n is not None else k
                                for (k, n), _ in changed_registry(reg_before, reg_end)
                                if not (k.endswith(SESSION_KEY) and n == "PendingFileRenameOperations")]
            report["pendingRemovals"] = sorted(pending)
            say("Left behind: %s" % ("nothing" if not left["files"] and not left["registry"] else ""))
            for item in left["files"] + left["registry"]:
                say("  " + item)
            if pending:
                say("Removed at the next restart: " + ", ".join(sorted(pending)))
        else:
            say("\nNo uninstall entry: nothing to uninstall with.")
        report["left"] = left

        ok = (code == 0 and not problems and uninstall and not left["files"] and not left["registry"])
        report["result"] = "passed" if ok else "failed"
        say("\nResult: %s" % ("passed" if ok else "FAILED"))
        return 0 if ok else 1, report
    finally:
        if prefix:
            prefix.kill()
        if screen:
            screen.close()
        if args.keep:
            say("The prefix is kept in %s" % top)
        else:
            shutil.rmtree(top, ignore_errors=True)


def pending_removals(values):
    """Files (lower-case Windows paths) due for deletion at the next restart."""
    data = next((d for (k, n), d in values.items()
                 if k.endswith(SESSION_KEY) and n == "PendingFileRenameOperations"), None)
    if not data:
        return set()
    m = re.match(r'str\(7\):"(.*)"$', data)
    if not m:
        return set()
    text = m.group(1).replace("\\\\", "\x01").replace("\\0", "\0").replace("\x01", "\\")
    parts = text.split("\0")
    removals = set()
    for i in range(0, len(parts) - 1, 2):
        if parts[i] and not parts[i + 1]:
            path = parts[i][4:] if parts[i].startswith("\\??\\") else parts[i]
            removals.add(path.lower())
    return removals


def main():
    parser = argparse.ArgumentParser(prog="solosetup try")
    parser.add_argument("setup")
    parser.add_argument("--wizard", action="store_true")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--report")
    parser.add_argument("--screens")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        code, report = try_setup(args)
    except TryError as e:
        print("solosetup: %s" % e, file=sys.stderr)
        return e.code
    if args.report:
        with open(args.report, "w") as f:
            json.dump(report, f, indent=2)
    return code


if __name__ == "__main__":
    sys.exit(main())
