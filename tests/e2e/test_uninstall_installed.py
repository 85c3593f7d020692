"""Install with `setup.exe /s`, then remove with the "Uninstall.exe" that the
installation left: everything it made goes, what was there before or was
added by the user stays."""

import os
import subprocess
import unittest

import winetest
from uninstall_case import pending_deletions

FOLDER = "C:\\Program Files (x86)\\Vendor\\Hello"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello"

PROJECT = r'''product_name = "Hello"
program_group = "Vendor\\Hello"
[install_folder]
base = "program-files"
relative = "Vendor\\Hello"
[[files]]
source = "app.exe"
target = "app.exe"
[[files]]
source = "help.hlp"
target = "docs\\manual\\Help.HLP"
[[files]]
source = "readme.txt"
target = "docs\\readme.txt"
[[shortcuts]]
location = "program-group"
target = "app.exe"
[[shortcuts]]
location = "start-menu"
target = "docs\\readme.txt"
[[shortcuts]]
location = "quick-launch"
target = "app.exe"
[[registry]]
hive = "HKCU"
key = "Software\\Vendor"
name = "Path"
data = "C:\\Program Files (x86)\\Vendor\\Hello"
[[registry]]
hive = "HKCU"
key = "Software\\Vendor\\Hello"
data = "default"
[[registry]]
hive = "HKLM"
key = "Software\\Hello"
name = "Version"
type = "dword"
data = 3
'''

FILES = {"app.exe": b"no header of a program", "help.hlp": b"help", "readme.txt": b"read me\r\n"}


class InstalledThenRemoved(winetest.WineCase):

    def setUp(self):
        super().setUp()
        self.setup = self.wine.copy_in(
            winetest.make_package("uninstall-installed", PROJECT, FILES), "setup.exe")
        users = os.path.join(self.wine.c_drive, "users")
        user = next(d for d in sorted(os.listdir(users)) if d != "Public")
        self.start_menu = "C:\\users\\%s\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu" % user
        self.programs = self.start_menu + "\\Programs"
        self.temp_copy = "C:\\users\\%s\\Temp\\Uninstall.exe" % user
        # A key the product shares with others, there before the installation.
        self.wine.reg_add("HKCU\\Software\\Vendor", "Keep", data="mine")

    def exists(self, path):
        return os.path.exists(self.wine.host_path(path))

    def install(self):
        self.assertEqual(self.wine.wait(self.wine.start(self.setup, "/s"), timeout=120), 0)

    def uninstall(self, answer):
        first = self.wine.start(FOLDER + "\\Uninstall.exe")
        self.assertEqual(self.wine.wait(first), 0)
        self.wine.answer_box("Uninstall Hello", answer)
        if answer == winetest.IDYES:
            self.assertEqual(self.wine.answer_box("Uninstall Complete", winetest.IDOK),
                             "Hello has been successfully removed from your computer.")
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=90)

    def made(self):
        """What the installation makes, each as present or not."""
        w = self.wine
        return {
            "app.exe": self.exists(FOLDER + "\\app.exe"),
            "help": self.exists(FOLDER + "\\docs\\manual\\Help.HLP"),
            "readme": self.exists(FOLDER + "\\docs\\readme.txt"),
            "uninstaller": self.exists(FOLDER + "\\Uninstall.exe"),
            "group link": self.exists(self.programs + "\\Vendor\\Hello\\app.lnk"),
            "group": self.exists(self.programs + "\\Vendor"),
            "menu link": self.exists(self.start_menu + "\\readme.lnk"),
            "Path": w.reg_query("HKCU\\Software\\Vendor", "Path") is not None,
            "created key": w.reg_key_exists("HKCU\\Software\\Vendor\\Hello"),
            "HKLM key": w.reg_key_exists("HKLM\\Software\\Hello"),
            "uninstall key": w.reg_key_exists(UNINSTALL_KEY),
        }

    def test_yes_removes_what_the_installation_made(self):
        self.install()
        self.assertEqual(set(self.made().values()), {True})
        self.uninstall(winetest.IDYES)
        self.assertEqual(pending_deletions(self.wine), ["\\??\\" + self.temp_copy])
        self.assertTrue(self.exists(self.temp_copy))  # until Wine starts again
        self.assertEqual(self.made(), {k: False for k in self.made()})
        self.assertFalse(self.exists(FOLDER))
        self.assertEqual(self.wine.reg_query("HKCU\\Software\\Vendor", "Keep"), ("REG_SZ", "mine"))
        self.assertFalse(self.exists(self.temp_copy))

    def test_no_leaves_the_installation(self):
        self.install()
        self.uninstall(winetest.IDNO)
        self.assertEqual(set(self.made().values()), {True})

    def test_a_file_the_user_added_stays_with_its_folder(self):
        self.install()
        with open(self.wine.host_path(FOLDER + "\\docs\\notes.txt"), "w") as f:
            f.write("mine")
        self.uninstall(winetest.IDYES)
        self.assertEqual(os.listdir(self.wine.host_path(FOLDER)), ["docs"])
        self.assertEqual(os.listdir(self.wine.host_path(FOLDER + "\\docs")), ["notes.txt"])

    def test_an_installation_ended_with_abort_is_removed_too(self):
        # A folder where the last file must go: its creation fails, Abort.
        os.makedirs(self.wine.host_path(FOLDER + "\\docs\\readme.txt"))
        proc = self.wine.start(self.setup, "/s")
        self.assertTrue(self.wine.answer_box("Error", winetest.IDABORT).startswith(
            "Error creatig file:"))
        self.assertEqual(self.wine.wait(proc), 5)
        self.assertTrue(self.exists(FOLDER + "\\app.exe"))
        self.uninstall(winetest.IDYES)
        self.assertFalse(self.exists(FOLDER + "\\app.exe"))
        self.assertFalse(self.exists(FOLDER + "\\docs\\manual"))
        self.assertFalse(self.exists(FOLDER + "\\Uninstall.exe"))
        # Only what was there before is left.
        self.assertEqual(os.listdir(self.wine.host_path(FOLDER + "\\docs")), ["readme.txt"])

    def test_a_file_held_open_and_ignored_is_neither_replaced_nor_removed(self):
        # The user's own file where the installation puts one, held open by
        # a program: it cannot be replaced; Ignore goes on without it.
        readme = self.wine.host_path(FOLDER + "\\docs\\readme.txt")
        os.makedirs(os.path.dirname(readme))
        with open(readme, "wb") as f:
            f.write(b"mine")
        holder = self.wine.start(winetest.driver_path(), "hold", FOLDER + "\\docs\\readme.txt",
                                 "120000", capture=True)
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        proc = self.wine.start(self.setup, "/s")
        self.assertEqual(self.wine.answer_box("Error", winetest.IDIGNORE),
                         "Error creatig file:\r\n" + FOLDER + "\\docs\\readme.txt")
        self.assertEqual(self.wine.wait(proc, timeout=120), 7)  # completed without a file
        holder.kill()
        holder.wait()
        holder.stdout.close()
        # No temporary copy is left beside it.
        self.assertEqual(sorted(os.listdir(os.path.dirname(readme))), ["manual", "readme.txt"])
        with open(readme, "rb") as f:
            self.assertEqual(f.read(), b"mine")
        self.uninstall(winetest.IDYES)
        self.assertFalse(self.exists(FOLDER + "\\app.exe"))
        with open(readme, "rb") as f:
            self.assertEqual(f.read(), b"mine")


if __name__ == "__main__":
    unittest.main()
