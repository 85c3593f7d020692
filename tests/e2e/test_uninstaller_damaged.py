"""The uninstaller with a log it cannot wholly read, or cannot use."""

import unittest

import uninstall_image as u
import winetest
from uninstall_case import FOLDER, PRODUCT, Installation, UninstallerCase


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

    def test_install_folder_that_cannot_be_entered_keeps_its_files(self):
        self.inst = Installation(self.wine)
        log = u.log(PRODUCT, "C:\\Gone", self.inst.files, self.inst.group, self.inst.links,
                    self.inst.records)
        self.inst.write(self.inst.uninstaller, u.uninstaller_with(log))
        self.inst.write("C:\\Gone")  # a file, not a folder
        _, completion = self.run_uninstaller(winetest.IDYES, notice=True)
        self.assertEqual(self.notice, "The files in C:\\Gone were left: the folder could not be "
                                      "opened.")
        self.assertEqual(completion, "Hello has been successfully removed from your computer.")
        self.assertTrue(self.inst.exists("C:\\Gone"))
        self.assertTrue(self.inst.exists(FOLDER + "\\app.exe"))
        for link in self.inst.links:
            self.assertFalse(self.inst.exists(link), link)
        self.assertEqual(self.inst.registry(), (("REG_SZ", "mine"), None, None, None, False))

    def test_refusals_remove_nothing(self):
        self.inst = Installation(self.wine)
        before = self.inst.tree()
        long_name = "N" * 160
        cases = [
            ("product name of 160 characters",
             u.log(long_name, FOLDER, self.inst.files, "", [], []), None,
             "Nothing was removed: the product name is too long."),
            ("temporary folder of 300 characters", self.inst.log, "C:\\" + "t" * 297,
             "Nothing was removed: the path of the temporary folder is too long."),
        ]
        for name, log, tmp, expected in cases:
            with self.subTest(name):
                self.inst.write(self.inst.uninstaller, u.uninstaller_with(log))
                if tmp:
                    self.wine.reg("add", "HKCU\\Environment", "/v", "TMP", "/t", "REG_SZ",
                                  "/d", tmp, "/f")
                    self.wait_for_server()
                first = self.wine.start(self.inst.uninstaller)
                self.assertEqual(self.wine.answer_box("Error", winetest.IDOK), expected)
                self.assertEqual(self.wine.wait(first), 0)
                self.wait_for_server()
                self.assertEqual(self.inst.tree(), before)

    @staticmethod
    def inst_log_of_two_files():
        return u.log(PRODUCT, FOLDER, ["a.txt", "b.txt"], "", [], [])


if __name__ == "__main__":
    unittest.main()
