"""The uninstaller for scripts under Wine: "Uninstall.exe /s" removes an
installation without a question or message, from its own place, and says
in its exit code how it went. Every run is watched by the test driver for
top-level windows."""

import os
import subprocess
import unittest

import uninstall_case
import uninstall_image as u
from test_quiet_runs import LOG, QuietCase, package


class QuietUninstall(QuietCase):

    def install(self):
        self.wine.copy_in(package("uninstall"), "setup.exe")
        self.folder = "C:\\Quiet Tool"
        self.assertEqual(self.quiet("/s /q " + self.folder), 0)
        self.assertIn(self.folder, self.uninstall_entries())
        self.uninstaller = self.folder + "\\Uninstall.exe"

    def uninstall(self, arguments="/s /log=\"%s\"" % LOG):
        code, windows = self.wine.watch('"%s" %s' % (self.uninstaller, arguments))
        self.assertEqual(windows, [])
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=90)
        return code

    def test_removes_everything_but_what_goes_at_the_restart(self):
        self.install()
        self.assertEqual(self.uninstall(), 0)
        # Read before any Wine command: the next start of its server carries
        # the pending removals out.
        pending = [p.lower() for p in uninstall_case.pending_deletions(self.wine)]
        self.assertEqual(pending, ["\\??\\" + self.uninstaller.lower(), "\\??\\" + self.folder.lower()])
        left = sorted(os.listdir(self.wine.host_path(self.folder)))
        self.assertEqual(left, ["Uninstall.exe"])
        self.assertNotIn(self.folder, self.uninstall_entries())
        self.assertIsNone(self.wine.reg_query("HKCU\\Software\\Vendor\\Tool", "Path"))
        log = self.log()
        self.assertEqual(log[0], "start: uninstaller " + self.uninstaller)
        for step in ("removed: %s\\app.exe" % self.folder, "removed: %s\\docs\\readme.txt" % self.folder,
                     "removed at the next restart: " + self.uninstaller,
                     "removed at the next restart: " + self.folder, "end: exit code 0"):
            self.assertIn(step, log)
        # The registry queries started the server again, which carried the
        # removals out.
        self.assertFalse(os.path.exists(self.wine.host_path(self.folder)))

    def test_a_file_in_use_is_left_and_named(self):
        self.install()
        held = self.folder + "\\app.exe"
        self.wine.hold(held, 15)
        self.assertEqual(self.uninstall(), 5)
        self.assertTrue(os.path.exists(self.wine.host_path(held)))
        self.assertFalse(os.path.exists(self.wine.host_path(self.folder + "\\docs")))
        self.assertTrue(any(s.startswith("could not be removed (error ") and s.endswith(held)
                            for s in self.log()), self.log())
        self.assertNotIn(self.folder, self.uninstall_entries())

    def test_a_damaged_log_removes_what_it_still_lists(self):
        inst = uninstall_case.Installation(self.wine, files=("a.txt", "b.txt"))
        log = inst.log
        inst.write(inst.uninstaller, u.uninstaller_with(log[:log.index(b"b.txt\0") + 3]))
        inst.write(uninstall_case.FOLDER + "\\a.txt")
        inst.write(uninstall_case.FOLDER + "\\b.txt")
        self.uninstaller = inst.uninstaller
        self.assertEqual(self.uninstall(), 2)
        self.assertFalse(inst.exists(uninstall_case.FOLDER + "\\a.txt"))
        self.assertTrue(inst.exists(uninstall_case.FOLDER + "\\b.txt"))
        self.assertEqual(self.log()[-1], "end: exit code 2")
        # A log that cannot be read at all removes nothing, with the same
        # code. (The first run's own file is due for removal at the next
        # start of Wine's server: this one has another name.)
        self.uninstaller = uninstall_case.FOLDER + "\\Unreadable.exe"
        inst.write(self.uninstaller, u.uninstaller_with(b"Hel"))
        self.assertEqual(self.uninstall(), 2)
        self.assertTrue(inst.exists(uninstall_case.FOLDER + "\\b.txt"))

    def test_unusable_command_lines(self):
        self.install()
        for arguments in ("/s C:\\Elsewhere", "/s /log=", '/s /log="C:\\no such folder\\u.log"'):
            with self.subTest(arguments):
                self.assertEqual(self.uninstall(arguments), 6)
                self.assertTrue(os.path.exists(self.wine.host_path(self.folder + "\\app.exe")))


if __name__ == "__main__":
    unittest.main()
