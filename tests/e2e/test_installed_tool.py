"""The tool as a vendor has it: `cmake --install` into a folder of its own,
then used from another folder. --version names the installed stub, build
shows its progress on a terminal (and -q keeps quiet), and try installs,
reports and uninstalls under Wine without touching the user's own prefix
or home folder."""

import hashlib
import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

import winetest

INSTALLED = os.path.join(winetest.E2E, "installed")
PREFIX = os.path.join(INSTALLED, "prefix")
TOOL = os.path.join(PREFIX, "bin", "solosetup")

# A product whose program, opened by the finished page, makes a file beside
# itself: what a program does at its first run, and what the uninstaller
# rightly keeps.
FIRST_RUN = "@echo off\r\necho made > \"%~dp0made-at-first-run.txt\"\r\n"
FIRST_RUN_PROJECT = """product_name = "First Run"
window_title = "First Run Setup"
[install_folder]
relative = "First Run"
[[files]]
source = "first.cmd"
[finish]
run = "install-folder"
command = "first.cmd"
"""


def setUpModule():
    winetest.check_build()
    shutil.rmtree(INSTALLED, ignore_errors=True)
    subprocess.run(["cmake", "--install", winetest.BUILD, "--prefix", PREFIX], check=True,
                   capture_output=True, timeout=300)


class InstalledTool(unittest.TestCase):

    def setUp(self):
        # Another folder than the build tree, with a home folder and a Wine
        # prefix setting of its own that try must leave alone.
        self.work = tempfile.mkdtemp(prefix="solosetup-installed-", dir=INSTALLED)
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ, HOME=self.home, WINEPREFIX=os.path.join(self.work, "users-prefix"))
        self.addCleanup(shutil.rmtree, self.work, True)

    def tool(self, *args, env=None, timeout=120):
        return subprocess.run([TOOL, *args], cwd=self.work, env=env or self.env, capture_output=True,
                              text=True, timeout=timeout)

    def sample(self):
        shutil.copytree(os.path.join(winetest.SOURCE, "examples", "hello"), os.path.join(self.work, "hello"))
        built = self.tool("build", "hello/hello.toml", "-o", "out/hello-setup.exe", "-q")
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assertEqual(built.stdout + built.stderr, "")
        return "out/hello-setup.exe"

    def test_version_names_the_installed_stub(self):
        stub = os.path.join(PREFIX, "share", "solosetup", "setup-stub.exe")
        with open(stub, "rb") as f:
            data = f.read()
        out = self.tool("--version")
        self.assertEqual(out.returncode, 0)
        self.assertRegex(out.stdout, r"^solosetup \d+\.\d+\.\d+\n")
        self.assertIn("setup stub: %s, %d bytes, SHA-256 %s" % (stub, len(data), hashlib.sha256(data).hexdigest()),
                      out.stdout)

    def test_build_shows_progress_on_a_terminal_and_q_keeps_quiet(self):
        self.sample()
        total = sum(os.path.getsize(os.path.join(self.work, "hello", p))
                    for p in ("files/hello.cmd", "files/docs/readme.txt", "licence.txt"))
        for quiet in (False, True):
            master, slave = pty.openpty()
            args = [TOOL, "build", "hello/hello.toml", "-o", "t.exe"] + (["-q"] if quiet else [])
            proc = subprocess.Popen(args, cwd=self.work, env=self.env, stdout=subprocess.PIPE, stderr=slave)
            os.close(slave)
            seen = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            out, _ = proc.communicate(timeout=60)
            os.close(master)
            self.assertEqual(proc.returncode, 0)
            if quiet:
                self.assertEqual((seen, out), (b"", b""))
            else:
                self.assertIn(b"compressing %d of %d bytes (100%%)" % (total, total), seen)
                self.assertRegex(out.decode(), r"^t\.exe: 3 files, 3 chunks, %d bytes of files in \d+ bytes\n$" % total)

    def test_try_passes_the_sample_and_leaves_home_and_prefix_alone(self):
        setup = self.sample()
        out = self.tool("try", setup, "--report", "report.json", timeout=900)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        for line in ("C:\\Program Files (x86)\\Hello\\hello.cmd  (", "C:\\Program Files (x86)\\Hello\\docs\\readme.txt  (",
                     "hello.lnk -> C:\\Program Files (x86)\\Hello\\hello.cmd", "HKCU\\Software\\Hello\\Version = 1.0",
                     "Installed files against the package: all 3 equal", "Left behind: nothing", "Result: passed"):
            self.assertIn(line, out.stdout)
        with open(os.path.join(self.work, "report.json")) as f:
            report = json.load(f)
        self.assertEqual((report["result"], report["installExitCode"], report["left"]),
                         ("passed", 0, {"files": [], "registry": []}))
        self.assertEqual(os.listdir(self.home), [])
        self.assertFalse(os.path.exists(self.env["WINEPREFIX"]))

    def test_try_names_a_file_left_behind_and_photographs_each_page(self):
        for name, text in (("first.cmd", FIRST_RUN), ("first.toml", FIRST_RUN_PROJECT)):
            with open(os.path.join(self.work, name), "w", newline="") as f:
                f.write(text)
        built = self.tool("build", "first.toml", "-q")
        self.assertEqual(built.returncode, 0, built.stderr)
        out = self.tool("try", "first-setup.exe", "--wizard", "--screens", "shots", timeout=900)
        self.assertEqual(out.returncode, 1, out.stdout + out.stderr)
        left = out.stdout[out.stdout.index("Left behind:"):]
        self.assertIn("C:\\Program Files (x86)\\First Run\\made-at-first-run.txt", left)
        self.assertIn("Result: FAILED", out.stdout)
        shots = sorted(os.listdir(os.path.join(self.work, "shots")))
        self.assertEqual([s[3:] for s in shots if s[:2] in ("01", "02")],
                         ["welcome-to-the-first-run-setup-wizard.png", "destination-location.png"])
        self.assertEqual(shots[-1][3:], "completing-setup-wizard.png")
        with open(os.path.join(self.work, "shots", shots[0]), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(os.listdir(self.home), [])

    def test_init_writes_a_project_that_builds(self):
        shutil.copytree(os.path.join(winetest.SOURCE, "examples", "hello", "files"), os.path.join(self.work, "Hello World"))
        shutil.copy(winetest.driver_path(), os.path.join(self.work, "Hello World", "hello.exe"))
        out = self.tool("init", "Hello World")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout, "Hello World.toml: 3 files below Hello World, a shortcut to hello.exe\n")
        built = self.tool("build", "Hello World.toml", "-q")
        self.assertEqual(built.returncode, 0, built.stderr)
        listed = json.loads(self.tool("list", "--json", "Hello World-setup.exe").stdout)
        self.assertEqual((listed["productName"], listed["groupPath"], [f["relativePath"] for f in listed["files"]],
                          [s["targetPath"] for s in listed["shortcuts"]]),
                         ("Hello World", "Hello World", ["docs\\readme.txt", "hello.cmd", "hello.exe"], ["hello.exe"]))

    def test_try_without_wine_names_the_packages(self):
        setup = self.sample()
        bare = os.path.join(self.work, "bin")
        os.makedirs(bare)
        # The interpreter itself: a launcher on PATH (pyenv) may be a script.
        os.symlink(os.path.realpath(sys.executable), os.path.join(bare, "python3"))
        out = self.tool("try", setup, env=dict(self.env, PATH=bare))
        self.assertEqual(out.returncode, 1)
        self.assertIn("Wine is not installed", out.stderr)
        self.assertIn("apt-get install wine wine32:i386 wine64 xvfb", out.stderr)
        # Without Python the tool itself says what is missing.
        os.unlink(os.path.join(bare, "python3"))
        out = self.tool("try", setup, env=dict(self.env, PATH=bare))
        self.assertEqual(out.returncode, 1)
        self.assertIn("Debian package python3", out.stderr)


if __name__ == "__main__":
    unittest.main()
