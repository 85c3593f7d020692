"""The uninstaller under Wine: "Uninstall.exe" made from the built template
with a log written here, beside the files, links, group and keys that the
log lists, as an installation leaves them.

Wine keeps the operations due at the next restart in its registry and
carries them out when its server starts again, which is how these cases see
both the scheduling and the deletion itself.
"""

import os
import re
import subprocess
import unittest

import uninstall_image as u
import winetest

PRODUCT = "Hello"
FOLDER = "C:\\Hello Tool"
SESSION = "System\\CurrentControlSet\\Control\\Session Manager"


class Installation:
    """What an installation of PRODUCT leaves in a prefix, and its log."""

    def __init__(self, wine, files=("app.exe", "docs\\manual\\Help.HLP", "docs\\readme.txt"),
                 group="Vendor\\Hello", finished=True):
        self.wine = wine
        users = os.path.join(wine.c_drive, "users")
        self.user = next(d for d in sorted(os.listdir(users)) if d != "Public")
        self.roaming = "C:\\users\\%s\\AppData\\Roaming" % self.user
        self.programs = self.roaming + "\\Microsoft\\Windows\\Start Menu\\Programs"
        self.temp = "C:\\users\\%s\\Temp" % self.user
        self.files = list(files)
        self.group = group
        self.links = [self.roaming + "\\Microsoft\\Windows\\Start Menu\\Hello.lnk"]
        if group:
            self.links.append(self.programs + "\\" + group + "\\Hello.lnk")
        for f in self.files:
            self.write(FOLDER + "\\" + f)
            if f.lower().endswith(".hlp"):
                self.write(FOLDER + "\\" + f[:-4] + ".GID")  # left by the help viewer
        for link in self.links:
            self.write(link)
        if group:
            os.makedirs(wine.host_path(self.programs + "\\" + group), exist_ok=True)
        self.records = []
        if finished:
            wine.reg_add("HKCU\\Software\\Vendor", "Keep", data="mine")
            wine.reg_add("HKCU\\Software\\Vendor", "Path", data=FOLDER)
            wine.reg_add("HKCU\\Software\\Vendor\\Hello", None, data="default")
            wine.reg_add("HKLM\\Software\\Hello", "Version", "REG_DWORD", 3)
            key = "HKLM\\" + u.UNINSTALL_KEY + PRODUCT
            wine.reg_add(key, "DisplayName", data=PRODUCT)
            wine.reg_add(key, "UninstallString", data='"%s\\Uninstall.exe"' % FOLDER)
            self.records = [(u.KEY_OPENED, u.HKCU, "Software\\Vendor", "Path"),
                            (u.KEY_CREATED, u.HKCU, "Software\\Vendor\\Hello", None),
                            (u.KEY_CREATED, u.HKLM, "Software\\Hello", "Version")]
        self.log = u.log(PRODUCT, FOLDER, self.files, group, self.links if finished else [],
                         self.records, finished)
        self.uninstaller = FOLDER + "\\Uninstall.exe"
        self.write(self.uninstaller, u.uninstaller_with(self.log))

    def write(self, path, data=b"x"):
        host = self.wine.host_path(path)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(data)

    def exists(self, path):
        return os.path.exists(self.wine.host_path(path))

    def tree(self):
        """Every file and folder below C: that the installation touched."""
        found = set()
        for top in (FOLDER, self.programs, self.roaming + "\\Microsoft\\Windows\\Start Menu"):
            for root, dirs, names in os.walk(self.wine.host_path(top)):
                found.update(os.path.join(root, n) for n in dirs + names)
        return found

    def registry(self):
        w = self.wine
        return (w.reg_query("HKCU\\Software\\Vendor", "Keep"),
                w.reg_query("HKCU\\Software\\Vendor", "Path"),
                w.reg_query("HKCU\\Software\\Vendor\\Hello"),
                w.reg_query("HKLM\\Software\\Hello", "Version"),
                w.reg_key_exists("HKLM\\" + u.UNINSTALL_KEY + PRODUCT))


class UninstallerCase(winetest.WineCase):

    def run_uninstaller(self, answer, marker=False, expect_completion=True):
        """Runs the installed "Uninstall.exe" (with the "U" marker when
        asked), answers its question and gives (question, completion text);
        returns once every Wine process has ended and the registry is on
        disk."""
        if marker:
            self.wine.start(winetest.driver_path(), "launch", '"%s" U' % self.inst.uninstaller,
                            "60000")
        else:
            first = self.wine.start(self.inst.uninstaller)
            # The first process only starts the temporary copy and ends.
            self.assertEqual(self.wine.wait(first), 0)
        question = self.wine.answer_box("Uninstall " + PRODUCT, answer)
        completion = None
        if answer == winetest.IDYES and expect_completion:
            completion = self.wine.answer_box("Uninstall Complete", winetest.IDOK)
        self.wait_for_server()
        return question, completion

    def wait_for_server(self):
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=90)

    def pending_deletions(self):
        """The files due for deletion at the next restart, read from the
        saved registry (any Wine command would carry them out first)."""
        with open(os.path.join(self.wine.path, "system.reg"), encoding="latin-1") as f:
            saved = f.read()
        m = re.search(r'"PendingFileRenameOperations"=str\(7\):"((?:[^"\\]|\\.)*)"', saved)
        if not m:
            return []
        value = m.group(1).replace("\\\\", "\x01").replace("\\0", "\0").replace("\x01", "\\")
        parts = value.split("\0")
        # Pairs of (file, new name); deletions have an empty new name.
        return [parts[i] for i in range(0, len(parts) - 1, 2) if parts[i] and not parts[i + 1]]

    def temp_copy(self):
        return self.inst.temp + "\\Uninstall.exe"


class Removal(UninstallerCase):

    def test_yes_removes_everything_the_log_lists(self):
        self.inst = Installation(self.wine)
        os.makedirs(self.wine.host_path(self.inst.programs + "\\Vendor\\Other"))
        question, completion = self.run_uninstaller(winetest.IDYES)
        self.assertEqual(question, "This program will remove Hello and all of its components "
                                   "from your computer.\r\nDo you wish to proceed?")
        self.assertEqual(completion, "Hello has been successfully removed from your computer.")
        self.assertFalse(self.inst.exists(FOLDER))
        for link in self.inst.links:
            self.assertFalse(self.inst.exists(link), link)
        # The group goes; its parent stays, since another group lives there.
        self.assertFalse(self.inst.exists(self.inst.programs + "\\Vendor\\Hello"))
        self.assertTrue(self.inst.exists(self.inst.programs + "\\Vendor\\Other"))
        self.assertEqual(self.pending_deletions(), ["\\??\\" + self.temp_copy()])
        self.assertTrue(self.inst.exists(self.temp_copy()))
        # A key that was there before keeps all but the logged value.
        self.assertEqual(self.inst.registry(), (("REG_SZ", "mine"), None, None, None, False))
        self.assertFalse(self.wine.reg_key_exists("HKCU\\Software\\Vendor\\Hello"))
        self.assertFalse(self.wine.reg_key_exists("HKLM\\Software\\Hello"))
        # Wine has started again, as after a restart: the copy is gone too.
        self.assertFalse(self.inst.exists(self.temp_copy()))

    def test_no_changes_nothing(self):
        self.inst = Installation(self.wine)
        before_tree, before_keys = self.inst.tree(), self.inst.registry()
        self.run_uninstaller(winetest.IDNO)
        self.assertEqual(self.inst.tree(), before_tree)
        # Only the temporary copy is due to go.
        self.assertEqual(self.pending_deletions(), ["\\??\\" + self.temp_copy()])
        self.assertEqual(self.inst.registry(), before_keys)

    def test_a_file_the_user_added_keeps_the_folder(self):
        self.inst = Installation(self.wine)
        self.inst.write(FOLDER + "\\docs\\notes.txt")
        self.run_uninstaller(winetest.IDYES)
        left = sorted(os.path.relpath(p, self.wine.host_path(FOLDER)) for p in self.inst.tree()
                      if p.startswith(self.wine.host_path(FOLDER)))
        self.assertEqual(left, ["docs", os.path.join("docs", "notes.txt")])

    def test_marker_works_from_its_own_place(self):
        self.inst = Installation(self.wine)
        self.run_uninstaller(winetest.IDYES, marker=True)
        self.assertFalse(self.inst.exists(self.temp_copy()))
        # The running file cannot go now, so its folder stays for the restart.
        self.assertTrue(self.inst.exists(self.inst.uninstaller))
        self.assertFalse(self.inst.exists(FOLDER + "\\app.exe"))
        self.assertFalse(self.inst.exists(FOLDER + "\\docs"))
        self.assertEqual(self.pending_deletions(), ["\\??\\" + self.inst.uninstaller])
        self.assertEqual(self.inst.registry(), (("REG_SZ", "mine"), None, None, None, False))
        self.assertFalse(self.inst.exists(self.inst.uninstaller))

    def test_marker_and_no_schedules_nothing(self):
        self.inst = Installation(self.wine)
        before = self.inst.tree()
        self.run_uninstaller(winetest.IDNO, marker=True)
        self.assertEqual(self.pending_deletions(), [])
        self.assertEqual(self.inst.tree(), before)

    def test_temporary_folder_ending_in_a_backslash(self):
        self.inst = Installation(self.wine)
        self.wine.reg("add", "HKCU\\Environment", "/v", "TMP", "/t", "REG_SZ",
                      "/d", "C:\\scratch\\", "/f")
        os.makedirs(self.wine.host_path("C:\\scratch"))
        self.wait_for_server()
        self.run_uninstaller(winetest.IDNO)
        self.assertEqual(self.pending_deletions(), ["\\??\\C:\\scratch\\Uninstall.exe"])

    def test_partial_installation(self):
        # Ended with Abort after the second file had been logged but before
        # it was written: the log has its end markers and nothing more.
        self.inst = Installation(self.wine, files=("one.txt", "sub\\two.txt"), group="",
                                 finished=False)
        os.remove(self.wine.host_path(FOLDER + "\\sub\\two.txt"))
        _, completion = self.run_uninstaller(winetest.IDYES)
        self.assertEqual(completion, "Hello has been successfully removed from your computer.")
        self.assertFalse(self.inst.exists(FOLDER))


class DamagedLog(UninstallerCase):

    def install_with_log(self, log):
        self.inst = Installation(self.wine)
        self.inst.write(self.inst.uninstaller, u.uninstaller_with(log))

    def test_log_cut_short_removes_only_what_it_holds(self):
        full = self.inst_log_of_two_files()
        cut = full[:full.index(b"b.txt\0") + 3]
        self.install_with_log(cut)
        self.inst.write(FOLDER + "\\a.txt")
        self.inst.write(FOLDER + "\\b.txt")
        _, completion = self.run_uninstaller(winetest.IDYES)
        self.assertEqual(completion, "Hello has been removed from your computer, except what its "
                                     "damaged uninstall log no longer lists.")
        self.assertFalse(self.inst.exists(FOLDER + "\\a.txt"))
        self.assertTrue(self.inst.exists(FOLDER + "\\b.txt"))
        for link in self.inst.links:
            self.assertTrue(self.inst.exists(link), link)
        self.assertEqual(self.inst.registry()[:4], (("REG_SZ", "mine"), ("REG_SZ", FOLDER),
                                                    ("REG_SZ", "default"), ("REG_DWORD", "0x3")))

    def test_unreadable_log_removes_nothing(self):
        self.install_with_log(b"Hel")
        before = self.inst.tree()
        first = self.wine.start(self.inst.uninstaller)
        self.assertEqual(self.wine.wait(first), 0)
        text = self.wine.answer_box("Error", winetest.IDOK)
        self.assertEqual(text, "Nothing was removed: the uninstall log is missing or damaged.")
        self.wait_for_server()
        self.assertEqual(self.inst.tree(), before)

    @staticmethod
    def inst_log_of_two_files():
        return u.log(PRODUCT, FOLDER, ["a.txt", "b.txt"], "", [], [])


if __name__ == "__main__":
    unittest.main()
