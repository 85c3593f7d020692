"""Installations under Wine, silent (/s and /s <folder>) and one quit in the
wizard: what gets installed, the uninstaller with its log, and the questions
about folders and files."""

import datetime
import json
import os
import random
import shutil
import struct
import subprocess
import time
import unittest

import pefile

import uninstall_image
import winetest
import wizardtest
from winetest import IDABORT, IDCANCEL, IDIGNORE, IDNO, IDRETRY, IDYES

PRODUCT = "Hello Product"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT
INTEGRITY = "\r\n\r\nFile integrity check has failed. Do you want to continue?"


def dos_program():
    """A DOS program: an MZ header whose offset at 0x3C finds no PE mark."""
    head = bytearray(128)
    head[0:2] = b"MZ"
    head[0x3C:0x40] = struct.pack("<I", 0x40)
    head[0x40:0x42] = b"NE"
    return bytes(head)


# Target, content. Random bytes do not compress, so 2.5 MiB makes three chunks.
FILES = [
    ("empty.txt", b""),
    ("big.bin", random.Random(7).randbytes(2_500_000)),
    ("docs\\manual\\readme.txt", b"Read me.\r\n" * 300),
    ("bin\\tool.exe", None),  # a real PE program, filled in from the driver
    ("dos\\old.com", b"\xcd\x20"),
    ("dos\\legacy.exe", dos_program()),
]

# Location, target, link name.
SHORTCUTS = [
    ("desktop", "bin\\tool.exe", "tool.lnk"),
    ("start-menu", "docs\\manual\\readme.txt", "readme.lnk"),
    ("startup", "dos\\old.com", "old.pif"),
    ("program-group", "dos\\legacy.exe", "legacy.pif"),
    ("quick-launch", "Uninstall.exe", "Uninstall.lnk"),
]

# Hive, key, name ("" = default value), type, data, what `reg query` shows.
REGISTRY = [
    ("HKCU", "Software\\Solo\\Test", "", "string", "default text", ("REG_SZ", "default text")),
    ("HKCU", "Software\\Solo\\Test", "Count", "dword", 305419896, ("REG_DWORD", "0x12345678")),
    ("HKCU", "Software\\Solo\\Test", "Path", "expand-string", "%SystemRoot%\\x", ("REG_EXPAND_SZ", "%SystemRoot%\\x")),
    ("HKLM", "Software\\Solo\\Machine", "Name", "string", "machine value", ("REG_SZ", "machine value")),
    ("HKLM", "Software\\Solo\\Machine", "", "dword", 7, ("REG_DWORD", "0x7")),
]


def toml_text(value):
    return json.dumps(value)  # a JSON string is a TOML basic string


def file_contents():
    with open(winetest.driver_path(), "rb") as f:
        program = f.read()
    return [(t, program if c is None else c) for t, c in FILES]


def write_project(folder, files=None, shortcuts=SHORTCUTS, registry=REGISTRY, group="Vendor\\Hello"):
    files = file_contents() if files is None else files
    os.makedirs(folder, exist_ok=True)
    lines = ["product_name = %s" % toml_text(PRODUCT)]
    if group:
        lines.append("program_group = %s" % toml_text(group))
    lines += ["[install_folder]", 'base = "program-files"', "relative = %s" % toml_text(PRODUCT)]
    for i, (target, content) in enumerate(files):
        source = "f%d.dat" % i
        with open(os.path.join(folder, source), "wb") as f:
            f.write(content)
        lines += ["[[files]]", "source = %s" % toml_text(source), "target = %s" % toml_text(target)]
    for location, target, _ in shortcuts:
        lines += ["[[shortcuts]]", "location = %s" % toml_text(location), "target = %s" % toml_text(target)]
    for hive, key, name, kind, data, _ in registry:
        lines += ["[[registry]]", "hive = %s" % toml_text(hive), "key = %s" % toml_text(key),
                  "name = %s" % toml_text(name), "type = %s" % toml_text(kind),
                  "data = %s" % (data if kind == "dword" else toml_text(data))]
    path = os.path.join(folder, "project.toml")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def build_setup(folder, **project):
    """Builds a setup program with `solosetup build`; gives its host path."""
    out = os.path.join(folder, "setup.exe")
    subprocess.run([winetest.host_tool("solosetup"), "build", write_project(folder, **project),
                    "-o", out, "--stub", winetest.stub_path()],
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    return out


def listing(setup):
    out = subprocess.run([winetest.host_tool("solosetup"), "list", setup, "--json"],
                         check=True, capture_output=True, timeout=60).stdout
    return json.loads(out)


def resource(pe, kind, ident):
    """The bytes of resource kind/ident (first language) as the image declares them."""
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for item in entry.directory.entries:
            if item.id == ident:
                data = item.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


class Installation(winetest.WineCase):

    def setUp(self):
        super().setUp()
        self.work = os.path.join(winetest.E2E, "projects", self.id().split(".")[-1])
        shutil.rmtree(self.work, ignore_errors=True)

    def setup_exe(self, **project):
        return self.wine.copy_in(build_setup(self.work, **project), "setup.exe")

    def host(self, windows):
        return self.wine.host_path(windows)

    def uninstaller(self, folder):
        path = self.host(folder.rstrip("\\") + "\\Uninstall.exe")
        return path, pefile.PE(path)

    def check_uninstaller(self, folder, log):
        """The uninstaller: its RCDATA 1 is the log, its manifest the setup
        program's, and its header describes the file as it is."""
        path, pe = self.uninstaller(folder)
        size = os.path.getsize(path)
        self.assertEqual(resource(pe, 10, 1), log)
        stub = pefile.PE(winetest.stub_path())
        self.assertEqual(resource(pe, 24, 1), resource(stub, 24, 1))
        template_size = os.path.getsize(winetest.template_path())
        last = pe.sections[-1]
        with open(path, "rb") as f, open(winetest.template_path(), "rb") as t:
            code = slice(0x400, last.PointerToRawData)  # the program itself, unchanged
            self.assertEqual(f.read(template_size)[code], t.read()[code])
        manifest_end = (template_size + len(log) + 7) // 8 * 8 + len(resource(stub, 24, 1))
        self.assertEqual(size % 512, 0)
        self.assertEqual(last.PointerToRawData + last.SizeOfRawData, size)
        self.assertGreaterEqual(last.PointerToRawData + last.Misc_VirtualSize, manifest_end)
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage,
                         (last.VirtualAddress + last.Misc_VirtualSize + 0xFFF) // 0x1000 * 0x1000)
        self.assertEqual(pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].Size, last.Misc_VirtualSize)
        # Local time counted as if it were universal time.
        now = datetime.datetime.now().replace(tzinfo=datetime.timezone.utc).timestamp()
        self.assertLess(abs(pe.FILE_HEADER.TimeDateStamp - now), 2 * 86400)

    def check_runnable(self, folder, product=PRODUCT):
        """Windows loads the uninstaller, which finds its log and asks (No)."""
        proc = self.wine.start(folder.rstrip("\\") + "\\Uninstall.exe")
        text = self.wine.answer_box("Uninstall " + product, IDNO)
        self.assertIn(product + " and all of its components", text)
        self.assertEqual(self.wine.wait(proc), 0)

    def test_installs_files_shortcuts_registry_and_uninstaller(self):
        setup = self.setup_exe()
        folder = "C:\\Target Folder"
        self.assertEqual(self.wine.launch('"%s" /s %s' % (setup, folder)), 0)

        for target, content in file_contents():
            with open(self.host(folder + "\\" + target), "rb") as f:
                self.assertEqual(f.read(), content, target)

        # The shortcut paths as the log gives them: each in its shell folder.
        path, pe = self.uninstaller(folder)
        texts = resource(pe, 10, 1).split(b"\0")
        start = texts.index(b"Vendor\\Hello") + 1
        links = [t.decode("latin-1") for t in texts[start:start + len(SHORTCUTS)]]
        endings = {"desktop": "\\Desktop\\", "start-menu": "\\Start Menu\\", "startup": "\\Startup\\",
                   "program-group": "\\Programs\\Vendor\\Hello\\",
                   "quick-launch": "\\Microsoft\\Internet Explorer\\Quick Launch\\"}
        for (location, target, name), link in zip(SHORTCUTS, links):
            self.assertTrue(link.startswith("C:\\") and link.lower().endswith((endings[location] + name).lower()), link)
            if location == "quick-launch":  # a fresh prefix has no Quick Launch folder
                self.assertFalse(os.path.exists(self.host(link)))
                continue
            info = subprocess.run(["lnkinfo", self.host(link)], capture_output=True, timeout=60).stdout.decode("latin-1")
            self.assertIn((folder + "\\" + target).lower(), info.lower(), link)

        for hive, key, name, kind, data, shown in REGISTRY:
            self.assertEqual(self.wine.reg_query(hive + "\\" + key, name or None), shown, (key, name))
        self.assertEqual(self.wine.reg_query(UNINSTALL_KEY, "DisplayName"), ("REG_SZ", PRODUCT))
        self.assertEqual(self.wine.reg_query(UNINSTALL_KEY, "UninstallString"),
                         ("REG_SZ", '"%s\\Uninstall.exe"' % folder))
        self.assertEqual(self.wine.reg_query(UNINSTALL_KEY, "QuietUninstallString"),
                         ("REG_SZ", '"%s\\Uninstall.exe" /s' % folder))

        C, O, HKCU, HKLM = uninstall_image.KEY_CREATED, uninstall_image.KEY_OPENED, uninstall_image.HKCU, uninstall_image.HKLM
        log = uninstall_image.log(PRODUCT, folder, [t for t, _ in FILES], "Vendor\\Hello", links, [
            (C, HKCU, "Software\\Solo\\Test", None), (O, HKCU, "Software\\Solo\\Test", "Count"),
            (O, HKCU, "Software\\Solo\\Test", "Path"), (C, HKLM, "Software\\Solo\\Machine", "Name"),
            (O, HKLM, "Software\\Solo\\Machine", None)])
        self.check_uninstaller(folder, log)
        self.check_runnable(folder)

    def test_configured_folder_and_a_plan_without_group_shortcuts_or_values(self):
        setup = self.setup_exe(shortcuts=[], registry=[], group="")
        self.assertEqual(self.wine.launch('"%s" /s' % setup), 0)
        folder = self.wine.reg_query(UNINSTALL_KEY, "UninstallString")[1].strip('"')[:-len("\\Uninstall.exe")]
        self.assertTrue(folder.lower().endswith("\\" + PRODUCT.lower()), folder)
        for target, content in file_contents():
            with open(self.host(folder + "\\" + target), "rb") as f:
                self.assertEqual(f.read(), content, target)
        self.check_uninstaller(folder, uninstall_image.log(PRODUCT, folder, [t for t, _ in FILES]))

    def test_reinstall_into_a_folder_given_with_a_backslash(self):
        # The log keeps the folder as given; a second installation rewrites
        # the uninstaller and finds its keys there, yet logs the key the first
        # one created as created, so that the uninstall still takes it (the
        # uninstall key, too, is logged as created).
        registry = REGISTRY[3:4]
        setup = self.setup_exe(shortcuts=[], registry=registry, group="")
        folder = "C:\\Again\\"
        for _ in range(2):
            self.assertEqual(self.wine.launch('"%s" /s %s' % (setup, folder)), 0)
        self.assertEqual(self.wine.reg_query(UNINSTALL_KEY, "UninstallString"),
                         ("REG_SZ", '"%sUninstall.exe"' % folder))
        self.assertEqual(self.wine.reg_query("HKLM\\Software\\Solo\\Machine", "Name"), registry[0][5])
        log = uninstall_image.log(PRODUCT, folder, [t for t, _ in FILES], records=[
            (uninstall_image.KEY_CREATED, uninstall_image.HKLM, "Software\\Solo\\Machine", "Name")])
        self.check_uninstaller(folder, log)

    def damaged_setup(self):
        """A setup program whose big.bin has one stored byte changed."""
        path = build_setup(self.work, shortcuts=[], registry=[])
        entry = next(f for f in listing(path)["files"] if f["relativePath"] == "big.bin")
        with open(path, "r+b") as f:
            f.seek(entry["dataOffset"] + 4 + 5000)
            byte = f.read(1)
            f.seek(-1, 1)
            f.write(bytes([byte[0] ^ 0x55]))
        return self.wine.copy_in(path, "setup.exe")

    def test_damaged_file_asks_before_it_takes_the_place_of_the_old_one(self):
        for answer, code in ((IDNO, 2), (IDYES, 0)):
            with self.subTest(answer=answer):
                self.wine.close()
                self.wine = winetest.Prefix(self.id() + str(answer))
                setup = self.damaged_setup()
                folder = "C:\\Damaged"
                os.makedirs(self.host(folder))
                with open(self.host(folder + "\\big.bin"), "wb") as f:
                    f.write(b"the older, good file")
                proc = self.wine.start(setup, "/s", folder)
                text = self.wine.answer_box("Error", answer)
                self.assertEqual(text, folder + "\\big.bin" + INTEGRITY)
                self.assertEqual(self.wine.wait(proc), code)
                # No keeps the older file; Yes puts the damaged one in its place.
                with open(self.host(folder + "\\big.bin"), "rb") as f:
                    self.assertEqual(f.read() == b"the older, good file", answer == IDNO)
                self.assertFalse(os.path.exists(self.host(folder + "\\big.bin.part")))
                later = os.path.exists(self.host(folder + "\\dos\\legacy.exe"))
                self.assertEqual(later, answer == IDYES)
                registered = self.wine.reg_query(UNINSTALL_KEY, "DisplayName") is not None
                self.assertEqual(registered, answer == IDYES)
                if answer == IDNO:
                    # Ended early: the uninstaller is complete and lists what was
                    # made, which is not the file answered No.
                    made = [t for t, _ in FILES][:1]
                    log = uninstall_image.log(PRODUCT, folder, made, finished=False)
                    self.check_uninstaller(folder, log)
                    self.check_runnable(folder)

    def test_file_that_cannot_be_created(self):
        # A folder where the file should go makes its creation fail. Ignore
        # completes the installation without the file: exit code 7.
        for answer, code in ((IDABORT, 5), (IDIGNORE, 7), (IDRETRY, 0)):
            with self.subTest(answer=answer):
                self.wine.close()
                self.wine = winetest.Prefix(self.id() + str(answer))
                setup = self.setup_exe(shortcuts=[], registry=[])
                folder = "C:\\Blocked"
                blocker = self.host(folder + "\\docs\\manual\\readme.txt")
                os.makedirs(blocker)
                proc = self.wine.start(setup, "/s", folder)
                buttons = self.wine.box_buttons("Error")
                self.assertEqual(sorted(buttons), [IDABORT, IDRETRY, IDIGNORE])
                if answer == IDRETRY:
                    os.rmdir(blocker)
                text = self.wine.answer_box("Error", answer)
                self.assertEqual(text, "Error creatig file:\r\n" + folder + "\\docs\\manual\\readme.txt")
                self.assertEqual(self.wine.wait(proc), code)
                self.assertEqual(os.path.isfile(blocker), answer == IDRETRY)
                self.assertEqual(os.path.exists(self.host(folder + "\\bin\\tool.exe")), answer != IDABORT)
                path, pe = self.uninstaller(folder)
                listed = resource(pe, 10, 1).split(b"\0")
                # A file that was not written is not logged.
                self.assertEqual(b"docs\\manual\\readme.txt" in listed, answer == IDRETRY)
                self.assertFalse(os.path.exists(blocker + ".part"))

    def test_folder_that_cannot_be_made_current(self):
        for answer, code in ((IDCANCEL, 5), (IDRETRY, 0)):
            with self.subTest(answer=answer):
                self.wine.close()
                self.wine = winetest.Prefix(self.id() + str(answer))
                setup = self.setup_exe(shortcuts=[], registry=[])
                folder = "C:\\Occupied"
                with open(self.host(folder), "w") as f:
                    f.write("a file where the folder should be")
                proc = self.wine.start(setup, "/s", folder)
                self.assertEqual(sorted(self.wine.box_buttons("Error")), [IDCANCEL, IDRETRY])
                if answer == IDRETRY:
                    os.remove(self.host(folder))
                text = self.wine.answer_box("Error", answer)
                self.assertEqual(text, "Unable to create the directory:\r\n" + folder)
                self.assertEqual(self.wine.wait(proc), code)
                self.assertEqual(os.path.isdir(self.host(folder)), answer == IDRETRY)
                self.assertEqual(self.wine.reg_query(UNINSTALL_KEY, "DisplayName") is not None,
                                 answer == IDRETRY)

    def test_quitting_the_wizard_during_the_installation_completes_the_uninstaller(self):
        # Random bytes take long enough to decode that the quit comes in time.
        files = {"data\\part%02d.bin" % i: random.Random(i).randbytes(3 << 20) for i in range(16)}
        setup = wizardtest.build_setup(self.work, files)
        wizard = wizardtest.Wizard(self.wine)
        proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"))
        for _ in range(4):
            wizard.click(wizardtest.NEXT)
        # Once a later file is shown, the first is in place.
        wizard.wait_for(lambda c: c[wizardtest.FILE_LABEL].text != "" and
                        not c[wizardtest.FILE_LABEL].text.endswith("part00.bin"))
        wizard.click_later(wizardtest.CANCEL)
        self.wine.answer_box("Warning", IDYES)
        self.assertEqual(self.wine.wait(proc), 1)
        folder = next(f for f in ("C:\\Program Files (x86)\\Hello", "C:\\Program Files\\Hello")
                      if os.path.isdir(self.host(f)))
        path, pe = self.uninstaller(folder)
        logged = [t.decode() for t in resource(pe, 10, 1).split(b"\0")[2:] if t.startswith(b"data")]
        self.assertGreater(len(logged), 0)
        self.assertLess(len(logged), len(files))
        self.assertEqual(logged, list(files)[:len(logged)])
        self.check_uninstaller(folder, uninstall_image.log("Hello", folder, logged, finished=False))
        self.assertIsNone(self.wine.reg_query(UNINSTALL_KEY[:-len(PRODUCT)] + "Hello", "DisplayName"))
        self.check_runnable(folder, "Hello")


if __name__ == "__main__":
    unittest.main()
