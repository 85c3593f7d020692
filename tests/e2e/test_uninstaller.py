"""The uninstaller removes an installation by its log, under Wine."""

import os
import unittest

import uninstall_image as u
import winetest
from uninstall_case import FOLDER, PRODUCT, SESSION, Installation, UninstallerCase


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

    def test_what_the_user_added_stays(self):
        self.inst = Installation(self.wine)
        self.inst.write(FOLDER + "\\docs\\notes.txt")
        self.wine.reg_add("HKCU\\Software\\Vendor\\Hello\\Mine")
        self.run_uninstaller(winetest.IDYES)
        # A created key that now holds a key of the user's keeps it; only the
        # installation's value goes.
        self.assertTrue(self.wine.reg_key_exists("HKCU\\Software\\Vendor\\Hello\\Mine"))
        self.assertNotEqual(self.wine.reg_query("HKCU\\Software\\Vendor\\Hello"),
                            ("REG_SZ", "default"))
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

    def test_temp_when_tmp_is_unset_and_own_place_without_either(self):
        self.inst = Installation(self.wine)
        system_env = "HKLM\\" + SESSION + "\\Environment"
        for key in ("HKCU\\Environment", system_env):
            self.wine.reg("delete", key, "/v", "TMP", "/f")
        self.wine.reg("add", "HKCU\\Environment", "/v", "TEMP", "/t", "REG_SZ",
                      "/d", "C:\\scratch", "/f")
        os.makedirs(self.wine.host_path("C:\\scratch"))
        self.wait_for_server()
        self.run_uninstaller(winetest.IDNO)
        self.assertEqual(self.pending_deletions(), ["\\??\\C:\\scratch\\Uninstall.exe"])
        # Neither set: the installed file asks and works itself.
        for key in ("HKCU\\Environment", system_env):
            self.wine.reg("delete", key, "/v", "TEMP", "/f")
        self.wait_for_server()
        proc = self.wine.start(self.inst.uninstaller)
        self.wine.answer_box("Uninstall " + PRODUCT, winetest.IDYES)
        self.wine.answer_box("Uninstall Complete", winetest.IDOK)
        self.assertEqual(self.wine.wait(proc), 0)
        self.wait_for_server()
        self.assertEqual(self.pending_deletions(), ["\\??\\" + self.inst.uninstaller])
        self.assertFalse(self.inst.exists(FOLDER + "\\app.exe"))

    def test_partial_installation(self):
        # Ended with Abort after the second file had been logged but before
        # it was written: the log has its end markers and nothing more.
        self.inst = Installation(self.wine, files=("one.txt", "sub\\two.txt"), group="",
                                 finished=False)
        os.remove(self.wine.host_path(FOLDER + "\\sub\\two.txt"))
        _, completion = self.run_uninstaller(winetest.IDYES)
        self.assertEqual(completion, "Hello has been successfully removed from your computer.")
        self.assertFalse(self.inst.exists(FOLDER))


if __name__ == "__main__":
    unittest.main()
