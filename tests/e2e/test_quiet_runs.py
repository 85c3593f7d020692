"""Setup runs for scripts under Wine: "/s /q" shows no window and ends with
an exit code that says what happened, and "/log=FILE" writes every step.
Every run is watched by the test driver, which notes each top-level window
the program shows, and has a time-out."""

import os
import random
import re
import shutil
import subprocess
import tempfile
import unittest

import uninstall_image as u
import winetest
import wizardtest

PRODUCT = "Caf\u00e9 Tool"  # beyond ASCII (Windows-1252 in the package): the log is UTF-8
UNINSTALL = "HKLM\\" + u.UNINSTALL_KEY.rstrip("\\")
SETUP = "C:\\setup.exe"
LOG = "C:\\logs here\\run.log"
INTEGRITY = "File integrity check has failed. Do you want to continue?"

FILES = {"app.exe": b"MZ" + bytes(200), "docs\\readme.txt": b"Read me.\r\n" * 40}


def project(files=FILES, requirements="", shortcuts=True):
    lines = ['product_name = "%s"' % PRODUCT, 'program_group = "Vendor\\\\Tool"',
             '[install_folder]', 'relative = "Tool"']
    if requirements:
        lines += ["[requirements]", requirements]
    for i, target in enumerate(files):
        lines += ["[[files]]", 'source = "f%d.dat"' % i, 'target = "%s"' % target.replace("\\", "\\\\")]
    if shortcuts:
        lines += ["[[shortcuts]]", 'location = "program-group"', 'target = "app.exe"']
    lines += ["[[registry]]", 'hive = "HKCU"', 'key = "Software\\\\Vendor\\\\Tool"', 'name = "Path"',
              'type = "string"', 'data = "x"']
    return "\n".join(lines) + "\n", {"f%d.dat" % i: data for i, data in enumerate(files.values())}


def package(name, **kw):
    text, files = project(**kw)
    return winetest.make_package("quiet-" + name, text, files)


def steps(log_text):
    """The log's lines without their date and time."""
    lines = log_text.split("\r\n")
    assert lines[-1] == "", "the log ends with a line break"
    for line in lines[:-1]:
        assert re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ", line), line
    return [line[20:] for line in lines[:-1]]


class QuietCase(winetest.WineCase):

    def uninstall_entries(self):
        """Every uninstall entry's values as `reg query` lists them (Wine's
        reg cannot be given the product's name, which is beyond ASCII)."""
        return self.wine.reg("query", UNINSTALL, "/s", "/reg:32")[1]

    def setUp(self):
        super().setUp()
        self.make_log_folder()

    def make_log_folder(self):
        os.makedirs(self.wine.host_path("C:\\logs here"), exist_ok=True)

    def fresh_prefix(self, name):
        """A new prefix for one of several cases in a test."""
        self.wine.close()
        self.wine = winetest.Prefix(self.id() + "-" + name)
        self.make_log_folder()

    def log(self, path=LOG):
        with open(self.wine.host_path(path), "rb") as f:
            return steps(f.read().decode("utf-8"))

    def quiet(self, arguments, timeout=winetest.DEFAULT_TIMEOUT):
        """Runs the setup program with these arguments: exit code, after a
        check that no window appeared."""
        code, windows = self.wine.watch('"%s" %s' % (SETUP, arguments), timeout)
        self.assertEqual(windows, [], arguments)
        return code


class QuietInstall(QuietCase):

    def test_a_sound_package_logs_every_step(self):
        folder = "C:\\Program Files\\Quiet App"
        for switches in ("/s /q", "/s"):
            with self.subTest(switches=switches):
                self.fresh_prefix(switches[-1])
                self.wine.copy_in(package("sound"), "setup.exe")
                line = '%s /log="%s" "%s"' % (switches, LOG, folder)
                self.assertEqual(self.quiet(line), 0)
                for target, data in FILES.items():
                    with open(self.wine.host_path(folder + "\\" + target), "rb") as f:
                        self.assertEqual(f.read(), data)
                self.assertRegex(self.uninstall_entries(),
                                 r'QuietUninstallString\s+REG_SZ\s+%s' % re.escape('"%s\\Uninstall.exe" /s' % folder))
                log = self.log()
                self.assertEqual(log[0], "start: setup program " + SETUP)
                self.assertEqual(log[1], 'command line: "%s" %s' % (SETUP, line))
                self.assertTrue(log[2].startswith("Windows "), log[2])
                self.assertEqual(log[3], "product: " + PRODUCT)
                self.assertEqual(log[4], "install folder: " + folder)
                expected = [
                    "folder made: " + folder,
                    "file: %s\\app.exe, 202 bytes, check passed" % folder,
                    "folder made: %s\\docs" % folder,
                    "file: %s\\docs\\readme.txt, 400 bytes, check passed" % folder,
                    "registry value: HKCU\\Software\\Vendor\\Tool, Path",
                    "uninstall entry: %s\\%s" % (UNINSTALL, PRODUCT),
                    "end: exit code 0 (completed)",
                ]
                for step in expected:
                    self.assertIn(step, log)
                self.assertEqual(log[-1], expected[-1])
                made = [s for s in log if s.startswith(("shortcut: ", "folder made: "))]
                self.assertTrue(any(s.startswith("shortcut: ") and s.endswith(
                    "\\Programs\\Vendor\\Tool\\app.pif to %s\\app.exe" % folder) for s in made), made)
                self.assertTrue(any(s.startswith("file: %s\\Uninstall.exe, " % folder) for s in log))
                self.assertFalse(any(s.startswith(("question", "message")) for s in log))

    def test_every_question_takes_the_answer_that_stops_safely(self):
        sound = package("sound")
        damaged_config = damage(sound, "config")
        damaged_file = damage(sound, "file")
        requirement = package("windows10", requirements='windows = "10"')
        folder = "C:\\Target"
        # Name, setup program, set-up, expected exit code, logged question or
        # message, its answer ("" for a notice), what stays absent.
        cases = [
            ("configuration damaged", damaged_config, None, 2,
             "question: Installer corrupted or incomplete. "
             "Are you sure that you want to continue installation?", "No", folder),
            ("file damaged", damaged_file, None, 2,
             "question: %s\\app.exe %s" % (folder, INTEGRITY), "No", folder + "\\docs"),
            ("folder cannot be made", sound, "file-at-folder", 5,
             "question: Unable to create the directory: " + folder, "Cancel", folder + "\\app.exe"),
            ("file cannot be created", sound, "folder-at-file", 5,
             "question: Error creatig file: %s\\app.exe" % folder, "Abort", folder + "\\docs"),
            ("requirement not met", requirement, "win7", 3,
             "message: This program does not support your operating system. "
             "Please refer to the system requirements in the program's documentation.", "", folder),
        ]
        for name, setup, arrange, code, text, answer, absent in cases:
            with self.subTest(name):
                self.fresh_prefix(name.replace(" ", "-"))
                self.wine.copy_in(setup, "setup.exe")
                if arrange == "file-at-folder":
                    with open(self.wine.host_path(folder), "w") as f:
                        f.write("a file where the folder should be")
                elif arrange == "folder-at-file":
                    os.makedirs(self.wine.host_path(folder + "\\app.exe"))
                elif arrange == "win7":
                    self.wine.set_windows_version("win7")
                self.assertEqual(self.quiet('/s /q /log="%s" %s' % (LOG, folder)), code)
                log = self.log()
                self.assertIn(text, log)
                after = log[log.index(text) + 1]
                self.assertEqual(after, "answer: %s (quiet run, not shown)" % answer if answer
                                 else "message not shown (quiet run)")
                self.assertEqual(log[-1][:len("end: exit code 0")], "end: exit code %d" % code)
                self.assertFalse(os.path.exists(self.wine.host_path(absent)), absent)
                self.assertNotIn(folder, self.uninstall_entries())

    def test_a_net_framework_installer_is_not_offered(self):
        recorder = os.path.join(winetest.WIN, "tests", "e2e", "recorder.exe")
        setup = package("dotnet", requirements='dotnet = "4.7"\ndotnet_installer = "C:\\\\recorder.exe"')
        self.wine.copy_in(recorder, "recorder.exe")
        self.wine.copy_in(setup, "setup.exe")
        self.assertEqual(self.quiet('/s /q /log="%s"' % LOG), 3)
        log = self.log()
        self.assertIn("answer: No (quiet run, not shown)", log)
        self.assertIn("requirement .NET Framework: not met", log)
        self.assertFalse(os.path.exists(self.wine.host_path("C:\\recorded.txt")))

    def test_another_copy_running(self):
        # The first copy waits at its integrity question.
        self.wine.copy_in(damage(package("sound"), "config"), "setup.exe")
        first = self.wine.start(SETUP, "/s")
        self.wine.box_buttons("Error")
        self.assertEqual(self.quiet("/s /q"), 4)
        self.wine.answer_box("Error", winetest.IDNO)
        self.assertEqual(self.wine.wait(first), 2)

    def test_unusable_command_lines_and_logs(self):
        self.wine.copy_in(package("sound"), "setup.exe")
        cases = [
            ('/s /q /log="C:\\no such folder\\run.log"', None),
            ('/s /q /log=', None),
            ('/s /q /log="C:\\logs here\\x.log', None),
            ('/s /q /log="%s" ""' % LOG, LOG),
        ]
        for arguments, log in cases:
            with self.subTest(arguments):
                self.assertEqual(self.quiet(arguments), 6)
                self.assertFalse(os.path.exists(self.wine.host_path("C:\\Program Files (x86)\\Tool")))
                self.assertFalse(os.path.exists(self.wine.host_path("C:\\Program Files\\Tool")))
                if log:
                    self.assertTrue(self.log()[-1].startswith("end: exit code 6"))

    def small_drive(self):
        """A 1 MiB tmpfs as drive S: (256 pages of 4 KiB; folders take
        none); its host path. The mount point is a folder of this case's
        own outside every prefix, so that no other case or test run can
        mount on it or empty it by removing a prefix; the drive is
        unmounted when the case ends, passed or failed."""
        mount = tempfile.mkdtemp(prefix="solosetup-small-drive-")
        proc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount],
                              capture_output=True)
        if proc.returncode != 0:
            os.rmdir(mount)
            self.skipTest("a tmpfs cannot be mounted here: " + proc.stderr.decode("latin-1"))
        self.addCleanup(self.unmount, self.wine, mount)
        os.symlink(mount, os.path.join(self.wine.path, "dosdevices", "s:"))
        return mount

    @staticmethod
    def unmount(prefix, mount):
        # The prefix's programs go first, so that none holds the drive; a
        # drive still busy is let go lazily, and the folder's removal then
        # fails the case rather than leaving a mount behind unseen.
        prefix.kill()
        if subprocess.run(["umount", mount], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", mount], capture_output=True)
        os.rmdir(mount)

    @staticmethod
    def drive_state(mount):
        """What the small drive holds and its free pages, for a failure's
        message."""
        names = ["%s %d" % (os.path.relpath(os.path.join(folder, n), mount),
                            os.path.getsize(os.path.join(folder, n)))
                 for folder, _, files in os.walk(mount) for n in files]
        return "drive: %s; %d of %d pages free" % (names, os.statvfs(mount).f_bfree, os.statvfs(mount).f_blocks)

    def test_a_drive_too_small_for_the_package(self):
        mount = self.small_drive()
        big = {"big.bin": random.Random(3).randbytes(3 << 20), "after.txt": b"after"}
        self.wine.copy_in(package("big", files=big, shortcuts=False), "setup.exe")
        self.assertEqual(self.quiet('/s /q /log="%s" S:\\App' % LOG, timeout=90), 5)
        log = self.log()
        self.assertIn("question: Error writing file: S:\\App\\big.bin", log)
        self.assertIn("answer: Abort (quiet run, not shown)", log)
        self.assertFalse(os.path.exists(os.path.join(mount, "App", "after.txt")))

    def test_a_drive_with_no_room_left_for_the_uninstaller(self):
        # The files take 255 of the drive's 256 pages, so "Uninstall.exe"
        # (three pages) cannot be written whole: a quiet run answers Abort,
        # and the installation takes back everything it made.
        mount = self.small_drive()
        files = {"app.exe": FILES["app.exe"], "big.bin": random.Random(4).randbytes(254 * 4096)}
        self.wine.copy_in(package("full", files=files), "setup.exe")
        self.assertEqual(self.quiet('/s /q /log="%s" S:\\App' % LOG, timeout=90), 5)
        log = self.log()
        self.assertIn("file: S:\\App\\big.bin, %d bytes, check passed" % (254 * 4096), log,
                      self.drive_state(mount))
        self.assertIn("question: Error writing file: S:\\App\\Uninstall.exe", log)
        self.assertIn("message: The installation of %s has ended without a whole uninstaller, so what it "
                      "installed has been removed. Files that replaced older ones stay as the new version."
                      % PRODUCT, log)
        self.assertEqual(log[-1], "end: exit code 5 (a folder or file could not be created or written)")
        self.assertEqual(os.listdir(mount), [])
        made = [s.split(": ", 1)[1] for s in log if s.startswith("folder made: ")]
        made += [s.split(": ", 1)[1].split(" to ")[0] for s in log if s.startswith("shortcut: ")]
        self.assertTrue(any(m.endswith("\\Programs\\Vendor\\Tool") for m in made), made)
        for path in made:
            if path.upper().startswith("C:\\"):
                self.assertFalse(os.path.exists(self.wine.host_path(path)), path)
        self.assertNotIn(PRODUCT, self.uninstall_entries())
        self.assertNotEqual(self.wine.reg("query", "HKCU\\Software\\Vendor")[0], 0)
        self.assertEqual(self.wine.reg("query", "HKCU\\Software")[0], 0)

    def test_a_logged_wizard_run(self):
        # Wine quotes an argument with spaces as a whole, as most launchers do.
        setup = wizardtest.build_setup(os.path.join(self.wine.path, "project"), {"a.txt": b"a"})
        wizard = wizardtest.Wizard(self.wine)
        proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"), "/log=" + LOG)
        for _ in range(4):
            wizard.click(wizardtest.NEXT)
        wizard.wait_for(lambda c: c[wizardtest.CANCEL].text == "Finish")
        wizard.click_later(wizardtest.CANCEL)
        self.assertEqual(self.wine.wait(proc), 0)
        log = self.log()
        self.assertTrue(log[1].endswith(' "/log=%s"' % LOG), log[1])
        self.assertTrue(any(s.startswith("file: ") and s.endswith("\\a.txt, 1 bytes, check passed")
                            for s in log), log)
        self.assertEqual(log[-1], "end: exit code 0 (completed)")

    def test_an_upgrade_logs_what_it_removes_and_a_downgrade_is_refused_quietly(self):
        def versioned(version, files):
            text = ('product_name = "Upgraded"\napp_id = "quiet.upgraded"\nversion = "%s"\n'
                    '[install_folder]\nrelative = "Upgraded"\n' % version)
            text += "".join('[[files]]\nsource = "%s"\n' % name for name in files)
            return winetest.make_package("quiet-upgrade-" + version, text, {n: n.encode() for n in files})
        one = versioned("1.0", ("keep.txt", "old.txt"))
        two = versioned("2.0", ("keep.txt", "new.txt"))
        folder = "C:\\Upgraded"
        self.wine.copy_in(one, "setup.exe")
        self.assertEqual(self.quiet("/s /q " + folder), 0)
        self.wine.copy_in(two, "setup.exe")
        self.assertEqual(self.quiet('/s /q /log="%s"' % LOG), 0)
        log = self.log()
        self.assertIn('installed before: "%s\\Uninstall.exe", version 1.0' % folder, log)
        self.assertIn("removed: %s\\old.txt" % folder, log)
        self.assertNotIn("removed: %s\\keep.txt" % folder, log)
        self.assertFalse(os.path.exists(self.wine.host_path(folder + "\\old.txt")))
        self.wine.copy_in(one, "setup.exe")
        self.assertEqual(self.quiet('/s /q /log="%s"' % LOG), 3)
        log = self.log()
        self.assertIn("message: A newer version of Upgraded is already installed.", log)
        self.assertEqual(log[log.index("message: A newer version of Upgraded is already installed.") + 1],
                         "message not shown (quiet run)")

    def test_help(self):
        self.wine.copy_in(package("sound"), "setup.exe")
        for switch in ("/?", "/h", "/help"):
            with self.subTest(switch):
                proc = self.wine.start(SETUP, switch)
                text = self.wine.answer_box("Setup", winetest.IDOK)
                self.assertIn("/log=FILE", text)
                self.assertIn("7\tcompleted, but some files were not written", text)
                self.assertEqual(self.wine.wait(proc), 0)
        self.assertFalse(os.path.exists(self.wine.host_path("C:\\Program Files (x86)\\Tool")))


def damage(setup, where):
    """A copy of a setup program with one byte of its configuration stream
    or of its first file's data changed."""
    import json
    copy = setup[:-4] + "-" + where + ".exe"
    shutil.copyfile(setup, copy)
    if where == "config":
        _, offset, size = winetest.read_locator(copy)
        at = offset + size // 2
    else:
        listed = json.loads(subprocess.run([winetest.host_tool("solosetup"), "list", copy, "--json"],
                                           check=True, capture_output=True, timeout=60).stdout)
        at = listed["files"][0]["dataOffset"] + 20
    with open(copy, "r+b") as f:
        f.seek(at)
        byte = f.read(1)
        f.seek(at)
        f.write(bytes([byte[0] ^ 0x55]))
    return copy


if __name__ == "__main__":
    unittest.main()
