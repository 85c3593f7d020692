"""Start-up of the setup program under Wine: the package check, the
single-instance lock, the integrity question, the requirement checks, the
command line and the exit codes that tell a script what happened."""

import os
import shutil
import struct
import subprocess
import unittest
import zlib

import winetest
from winetest import IDOK, IDYES, IDNO

DAMAGED = "Installer corrupted or incomplete."
QUESTION = DAMAGED + "\r\nAre you sure that you want to continue installation?"
OS_TEXT = ("This program does not support your operating system.\r\n"
           "Please refer to the system requirements in the program's documentation.")
FOLDER = "C:\\Program Files (x86)\\Tools\\Viewer"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Viewer"


def project(requirements="", top=""):
    return ('product_name = "Viewer"\n' + top +
            '[install_folder]\nbase = "program-files"\nrelative = "Tools\\\\Viewer"\n'
            '[requirements]\n' + requirements + '\n'
            '[[files]]\nsource = "readme.txt"\ntarget = "readme.txt"\n')


def package(name, requirements="", top=""):
    return winetest.make_package(name, project(requirements, top), {"readme.txt": "hello\r\n"})


def work_folder(name):
    folder = os.path.join(winetest.E2E, "packages", name)
    os.makedirs(folder, exist_ok=True)
    return folder


def stored_configuration(folder, decoded):
    """The configuration as a package stores it: its decoded size, then the
    stream without the ten bytes the loader stands in for."""
    plain, stream = os.path.join(folder, "config"), os.path.join(folder, "config.stream")
    with open(plain, "wb") as f:
        f.write(decoded)
    subprocess.run([winetest.host_tool("solosetup"), "stream", "encode", plain, stream],
                   check=True, timeout=60)
    with open(stream, "rb") as f:
        return struct.pack("<I", len(decoded)) + f.read()[10:]


def decoded_configuration(folder, stored):
    loader_input, plain = os.path.join(folder, "config.in"), os.path.join(folder, "config")
    with open(loader_input, "wb") as f:
        f.write(b"\0" * 6 + stored)
    subprocess.run([winetest.host_tool("solosetup"), "stream", "decode", loader_input, plain],
                   check=True, timeout=60)
    with open(plain, "rb") as f:
        return f.read()


def setup_with_configuration(folder, image, stored):
    """image (stub and chunks) with `stored` appended as its configuration and
    a locator whose checksum agrees."""
    image = bytearray(image)
    image[winetest.LOCATOR_OFFSET:winetest.LOCATOR_OFFSET + 12] = struct.pack(
        "<III", zlib.adler32(stored), len(image), len(stored))
    setup = os.path.join(folder, "setup.exe")
    with open(setup, "wb") as f:
        f.write(bytes(image) + stored)
    return setup


class DamagedPackage(winetest.WineCase):
    def test_stub_without_package_ends_with_2(self):
        setup = self.wine.copy_in(winetest.stub_path(), "setup.exe")
        proc = self.wine.start(setup, "/s")
        self.assertEqual(self.wine.answer_box("Error", IDOK), DAMAGED)
        self.assertEqual(self.wine.wait(proc), 2)

    def test_cut_package_ends_with_2(self):
        source = package("cut")
        cut = source + ".cut"
        with open(source, "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:-100])  # the configuration stream runs past the end
        proc = self.wine.start(self.wine.copy_in(cut, "setup.exe"), "/s")
        self.assertEqual(self.wine.answer_box("Error", IDOK), DAMAGED)
        self.assertEqual(self.wine.wait(proc), 2)

    def test_configuration_cut_short_ends_with_2(self):
        # A sound stream (its checksum agrees) whose configuration ends in the
        # middle of the head: the setup refuses it instead of reading on.
        folder = work_folder("short-head")
        with open(winetest.stub_path(), "rb") as f:
            image = f.read()
        stored = stored_configuration(folder, b"\0" * 14)  # three empty pictures, then nothing
        setup = setup_with_configuration(folder, image, stored)
        proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"), "/s")
        self.assertEqual(self.wine.answer_box("Error", IDOK), DAMAGED)
        self.assertEqual(self.wine.wait(proc), 2)

    def test_plan_naming_a_chunk_outside_the_file_ends_with_2(self):
        # A sound configuration (its checksum agrees) whose file entry points
        # past the end of the file: refused before any folder is made.
        source = package("chunk-outside")
        folder = work_folder("chunk-outside")
        checksum, offset, size = winetest.read_locator(source)
        with open(source, "rb") as f:
            image = f.read()
        config = bytearray(decoded_configuration(folder, image[offset:offset + size]))
        entry = config.index(b"readme.txt\0") + len(b"readme.txt\0")
        config[entry:entry + 4] = struct.pack("<I", len(image) + 4096)
        setup = setup_with_configuration(folder, image[:offset], stored_configuration(folder, bytes(config)))
        proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"), "/s")
        self.assertEqual(self.wine.answer_box("Error", IDOK), DAMAGED)
        self.assertEqual(self.wine.wait(proc), 2)
        self.assertFalse(os.path.exists(self.wine.host_path(FOLDER)))

    def test_plan_with_a_path_outside_its_folder_ends_with_2(self):
        # Sound configurations (their checksums agree) whose plan names a path
        # that would lead outside its folder, or one file twice: refused as
        # damaged before any folder, file or registry value is made.
        source = winetest.make_package(
            "paths", project(top='program_group = "Viewer Group"\n') +
            '[[files]]\nsource = "second.txt"\n[[shortcuts]]\nlocation = "desktop"\ntarget = "second.txt"\n',
            {"readme.txt": "hello\r\n", "second.txt": "second\r\n"})
        folder = work_folder("paths")
        checksum, offset, size = winetest.read_locator(source)
        with open(source, "rb") as f:
            image = f.read()
        config = decoded_configuration(folder, image[offset:offset + size])
        shortcut = config.rindex(b"second.txt\0")
        cases = [
            ("a file that climbs out", b"readme.txt\0", b"..\\..\\x.txt\0"),
            ("a file that climbs out from a folder", b"readme.txt\0", b"sub\\..\\..\\x.txt\0"),
            ("a rooted file", b"readme.txt\0", b"\\x.txt\0"),
            ("a file on a drive", b"readme.txt\0", b"C:\\x.txt\0"),
            ("a file by its long form", b"readme.txt\0", b"\\\\?\\C:\\x.txt\0"),
            ("one file twice", b"second.txt\0", b"README.TXT\0"),
            ("an install folder that climbs out", b"Tools\\Viewer\0", b"..\\..\\x\0"),
            ("a group that climbs out", b"Viewer Group\0\0", b"..\\..\\x\0\0"),
        ]
        for name, old, new in cases:
            with self.subTest(name):
                changed = config.replace(old, new, 1)
                self.assertNotEqual(changed, config)
                self._refused(folder, image[:offset], changed)
        with self.subTest("a shortcut target outside"):
            changed = config[:shortcut] + b"..\\..\\x.txt\0" + config[shortcut + len(b"second.txt\0"):]
            self._refused(folder, image[:offset], changed)
        drive = self.wine.c_drive
        self.assertFalse(os.path.exists(os.path.join(drive, "x.txt")))
        self.assertFalse(os.path.exists(self.wine.host_path("C:\\Program Files (x86)\\x.txt")))
        self.assertFalse(self.wine.reg_key_exists(UNINSTALL_KEY))

    def _refused(self, folder, image, config):
        setup = setup_with_configuration(folder, image, stored_configuration(folder, config))
        proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"), "/s")
        self.assertEqual(self.wine.answer_box("Error", IDOK), DAMAGED)
        self.assertEqual(self.wine.wait(proc), 2)
        self.assertFalse(os.path.exists(self.wine.host_path(FOLDER)))

    def test_damaged_stream_asks_and_no_writes_nothing(self):
        setup = package("damaged-no")
        checksum, offset, size = winetest.read_locator(setup)
        with open(setup, "rb") as f:
            f.seek(offset + size // 2)
            byte = f.read(1)[0]
        winetest.patch_file(setup, offset + size // 2, bytes([byte ^ 0x40]))
        proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"), "/s")
        self.assertEqual(self.wine.answer_box("Error", IDNO), QUESTION)
        self.assertEqual(self.wine.wait(proc), 2)
        self.assertFalse(os.path.exists(self.wine.host_path(FOLDER)))
        self.assertFalse(self.wine.reg_key_exists(UNINSTALL_KEY))

    def test_damaged_stream_yes_then_decoding_fails(self):
        setup = package("damaged-yes")
        checksum, offset, size = winetest.read_locator(setup)
        winetest.patch_file(setup, offset + 12, b"\xff\xff\xff\xff")
        proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"), "/s")
        self.assertEqual(self.wine.answer_box("Error", IDYES), QUESTION)
        self.assertEqual(self.wine.answer_box("Error", IDOK), DAMAGED)
        self.assertEqual(self.wine.wait(proc), 2)

    def test_wrong_checksum_yes_goes_on(self):
        # The stream itself is sound, only its checksum disagrees: after Yes
        # the setup goes on to its requirement checks (here one that fails).
        setup = package("checksum-yes", 'windows = "10"')
        checksum, offset, size = winetest.read_locator(setup)
        winetest.patch_file(setup, winetest.LOCATOR_OFFSET, struct.pack("<I", checksum ^ 1))
        self.wine.set_windows_version("win7")
        proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"), "/s")
        self.assertEqual(self.wine.answer_box("Error", IDYES), QUESTION)
        self.assertEqual(self.wine.answer_box("Error", IDOK), OS_TEXT)
        self.assertEqual(self.wine.wait(proc), 3)


class SingleInstance(winetest.WineCase):
    def test_second_start_ends_silently_with_4(self):
        # A backslash in the lock's name (from the locator's checksum bytes)
        # must not keep the lock from working.
        setup = package("lock")
        checksum, offset, size = winetest.read_locator(setup)
        raw = bytearray(struct.pack("<I", checksum))
        position = 0 if raw[0] != 0x5C else 1
        raw[position] = 0x5C
        winetest.patch_file(setup, winetest.LOCATOR_OFFSET, bytes(raw))
        first = self.wine.copy_in(setup, "setup.exe")
        proc = self.wine.start(first, "/s")
        self.assertEqual(self.wine.box_buttons("Error"), [IDYES, IDNO])  # the first holds the lock
        code, _ = self.wine.run(first, "/s", timeout=30)
        self.assertEqual(code, 4)
        self.wine.answer_box("Error", IDNO)
        self.assertEqual(self.wine.wait(proc), 2)

    def test_other_package_runs_beside(self):
        setup = package("lock-a", 'windows = "10"')
        other = package("lock-b", 'windows = "10"', 'program_group = "Other"\n')
        self.assertNotEqual(winetest.read_locator(setup)[:2], winetest.read_locator(other)[:2])
        self.wine.set_windows_version("win7")
        first = self.wine.start(self.wine.copy_in(setup, "a.exe"), "/s")
        self.wine.box_buttons("Error")
        second = self.wine.start(self.wine.copy_in(other, "b.exe"), "/s")
        self.wine.answer_box("Error", IDOK)
        self.wine.answer_box("Error", IDOK)
        self.assertEqual(self.wine.wait(first), 3)
        self.assertEqual(self.wine.wait(second), 3)


class CommandLine(winetest.WineCase):
    def test_folder_too_long_ends_with_6(self):
        setup = self.wine.copy_in(package("long-folder"), "setup.exe")
        proc = self.wine.start(setup, "/s", "C:\\" + "f" * 1100)
        text = self.wine.answer_box("Error", IDOK)
        self.assertIn("too long", text)
        self.assertEqual(self.wine.wait(proc), 6)
        self.assertFalse(self.wine.reg_key_exists(UNINSTALL_KEY))

    def test_folder_leaving_too_little_room_ends_with_6_before_anything_is_written(self):
        # "readme.txt" with its temporary ending: 15 characters, so a folder
        # may have 243 of the 259.
        setup = self.wine.copy_in(package("long-folder"), "setup.exe")
        for length, code in ((244, 6), (243, 0)):
            folder = "C:\\" + "f" * (length - 3)
            proc = self.wine.start(setup, "/s", folder)
            if code:
                text = self.wine.answer_box("Error", IDOK)
                self.assertEqual(text, "The install folder is too long:\r\n" + folder + "\r\n\r\nEvery path of "
                                 "this installation must fit in 259 characters, so its folder can have at most "
                                 "243 characters.")
            self.assertEqual(self.wine.wait(proc), code, length)
            self.assertEqual(os.path.exists(self.wine.host_path(folder)), code == 0)
            self.assertEqual(self.wine.reg_key_exists(UNINSTALL_KEY), code == 0)

    def test_relative_folder_becomes_absolute(self):
        # The uninstaller works from the temporary folder: the log must name
        # the folder absolutely, whatever the command line said.
        os.makedirs(os.path.join(self.wine.c_drive, "work"))
        setup = self.wine.copy_in(package("relative"), "setup.exe")
        code, _ = self.wine.run(setup, "/s", "apps\\viewer", cwd="C:\\work")
        self.assertEqual(code, 0)
        self.assertTrue(os.path.isfile(self.wine.host_path("C:\\work\\apps\\viewer\\readme.txt")))
        self.assertEqual(self.wine.reg_query(UNINSTALL_KEY, "UninstallString"),
                         ("REG_SZ", '"C:\\work\\apps\\viewer\\Uninstall.exe"'))


class InstallFolder(winetest.WineCase):
    def test_configured_folder_too_long_ends_with_5(self):
        relative = "Tools\\\\" + "v" * 230
        setup = self.wine.copy_in(winetest.make_package(
            "long-configured", project().replace("Tools\\\\Viewer", relative), {"readme.txt": "hello\r\n"}),
            "setup.exe")
        proc = self.wine.start(setup, "/s")
        self.assertIn("must fit in 259 characters", self.wine.answer_box("Error", IDOK))
        self.assertEqual(self.wine.wait(proc), 5)
        self.assertFalse(os.path.exists(self.wine.host_path("C:\\Program Files (x86)\\Tools")))
        self.assertFalse(self.wine.reg_key_exists(UNINSTALL_KEY))

    def test_unreadable_base_gives_a_folder_on_the_current_drive(self):
        # Without "ProgramFilesDir" the base stays empty and the folder reads
        # "\Tools\Viewer"; it is made absolute on the drive the setup started on.
        self.wine.reg_delete("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir")
        setup = self.wine.copy_in(package("no-base"), "setup.exe")
        code, _ = self.wine.run(setup, "/s")
        self.assertEqual(code, 0)
        self.assertTrue(os.path.isfile(self.wine.host_path("C:\\Tools\\Viewer\\readme.txt")))
        self.assertEqual(self.wine.reg_query(UNINSTALL_KEY, "UninstallString"),
                         ("REG_SZ", '"C:\\Tools\\Viewer\\Uninstall.exe"'))


if __name__ == "__main__":
    unittest.main()
