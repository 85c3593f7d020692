"""Names with letters of the project's code page (Windows-1252 here): the
folder and files are made under those names, listed so in the uninstall
log, and removed again by the uninstaller. The runner gives Wine a UTF-8
locale, in which it can make such names on the host."""

import os
import subprocess
import unittest

import winetest

PRODUCT = "Caf\u00e9 Tools"
FOLDER = "C:\\Programme \u00c4\u00d6\u00dc\\Caf\u00e9"
FILES = {"\u00fcbersicht.txt": b"one\r\n", "D\u00e9j\u00e0 vu\\na\u00efve \u00e6\u00f8\u00e5.txt": b"two\r\n"}

PROJECT = '''product_name = "%s"
[install_folder]
base = "program-files"
relative = "Caf\u00e9"
''' % PRODUCT


def project():
    text = PROJECT
    for i, target in enumerate(FILES):
        text += '[[files]]\nsource = "f%d.txt"\ntarget = "%s"\n' % (i, target.replace("\\", "\\\\"))
    return text


class CodePageNames(winetest.WineCase):

    def test_folder_and_files_with_letters_of_the_code_page(self):
        sources = {"f%d.txt" % i: data for i, data in enumerate(FILES.values())}
        setup = self.wine.copy_in(winetest.make_package("code-page", project(), sources), "setup.exe")
        # The folder goes on the command line through the driver, in the
        # system code page; the host sees it in UTF-8.
        self.assertEqual(self.wine.launch('"%s" /s %s' % (setup, FOLDER)), 0)
        for target, data in FILES.items():
            path = self.wine.host_path(FOLDER + "\\" + target)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, target)
        with open(self.wine.host_path(FOLDER + "\\Uninstall.exe"), "rb") as f:
            image = f.read()
        for target in FILES:
            self.assertIn(target.encode("cp1252") + b"\0", image)
        self.assertIn(FOLDER.encode("cp1252") + b"\0", image)

        first = self.wine.start(FOLDER + "\\Uninstall.exe")
        self.assertEqual(self.wine.wait(first), 0)
        self.wine.answer_box("Uninstall " + PRODUCT, winetest.IDYES)
        self.wine.answer_box("Uninstall Complete", winetest.IDOK)
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=90)
        self.assertFalse(os.path.exists(self.wine.host_path(FOLDER)))


if __name__ == "__main__":
    unittest.main()
