"""The silent road on the Windows versions the programs support, as Wine
reports them: Windows XP (in a 32-bit prefix), 7 and 10. On each, the
requirement check passes, `/s` installs the files, the program group with
its shortcut, a registry value and the uninstall entry, and the installed
"Uninstall.exe" removes them again; the paths that depend on the version
(the requirement codes, the shell folders, the uninstaller's group) run on
each."""

import os
import subprocess
import unittest

import winetest

PROJECT = r'''product_name = "Versions"
program_group = "Versions Group"
[requirements]
windows = "xp"
[install_folder]
base = "program-files"
relative = "Versions"
[[files]]
source = "app.exe"
target = "app.exe"
[[files]]
source = "readme.txt"
target = "docs\\readme.txt"
[[shortcuts]]
location = "program-group"
target = "app.exe"
[[registry]]
hive = "HKCU"
key = "Software\\Versions"
name = "Installed"
data = "yes"
'''
FILES = {"app.exe": b"not a program", "readme.txt": b"read me\r\n"}
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Versions"

# Wine's name of the version, the prefix's architecture.
VERSIONS = [("winxp", "win32"), ("win7", "win64"), ("win10", "win64")]


def links_named(wine, name):
    found = []
    for folder, _, files in os.walk(os.path.join(wine.c_drive, "users")):
        found += [os.path.join(folder, f) for f in files if f.lower() == name]
    return found


class WindowsVersions(unittest.TestCase):
    def test_silent_install_and_uninstall_on_each_version(self):
        setup = winetest.make_package("windows-versions", PROJECT, FILES)
        for windows, arch in VERSIONS:
            with self.subTest(windows):
                wine = winetest.Prefix("windows-versions-" + windows, arch=arch, windows=windows)
                failed = True
                try:
                    folder = wine.program_files + "\\Versions"
                    code = wine.wait(wine.start(wine.copy_in(setup, "setup.exe"), "/s"), timeout=120)
                    self.assertEqual(code, 0)
                    with open(wine.host_path(folder + "\\docs\\readme.txt"), "rb") as f:
                        self.assertEqual(f.read(), b"read me\r\n")
                    self.assertTrue(os.path.exists(wine.host_path(folder + "\\Uninstall.exe")))
                    links = links_named(wine, "app.lnk")
                    self.assertEqual(len(links), 1)
                    self.assertEqual(os.path.basename(os.path.dirname(links[0])), "Versions Group")
                    self.assertEqual(wine.reg_query("HKCU\\Software\\Versions", "Installed"), ("REG_SZ", "yes"))
                    self.assertTrue(wine.reg_key_exists(UNINSTALL_KEY))

                    self.assertEqual(wine.wait(wine.start(folder + "\\Uninstall.exe")), 0)
                    wine.answer_box("Uninstall Versions", winetest.IDYES)
                    self.assertEqual(wine.answer_box("Uninstall Complete", winetest.IDOK),
                                     "Versions has been successfully removed from your computer.")
                    subprocess.run(["wineserver", "-w"], env=wine.env, timeout=90)
                    self.assertFalse(os.path.exists(wine.host_path(folder)))
                    self.assertEqual(links_named(wine, "app.lnk"), [])
                    self.assertFalse(os.path.exists(os.path.dirname(links[0])))
                    self.assertIsNone(wine.reg_query("HKCU\\Software\\Versions", "Installed"))
                    self.assertFalse(wine.reg_key_exists(UNINSTALL_KEY))
                    failed = False
                finally:
                    wine.close(keep=failed or bool(os.environ.get("SOLOSETUP_KEEP_PREFIX")))


if __name__ == "__main__":
    unittest.main()
