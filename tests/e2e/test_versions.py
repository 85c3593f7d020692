"""Products with versions under Wine: the full entry in the list of
installed programs, the install folder in values and shortcut parameters,
named shortcuts, and a malformed extension record refused before anything
is written."""

import json
import os
import struct
import subprocess
import unittest

import test_setup_start as start
import winetest

PRODUCT = "Northwind Notes"
APP_ID = "northwind.notes"
UNINSTALL = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
DAMAGED = "Installer corrupted or incomplete."


def toml(value):
    return json.dumps(value)


def program():
    with open(winetest.driver_path(), "rb") as f:
        return f.read()


def project(version="2.2", extra="", files=("notes.exe",), registry=(), shortcuts=()):
    lines = ["product_name = %s" % toml(PRODUCT), "app_id = %s" % toml(APP_ID)]
    if version:
        lines.append("version = %s" % toml(version))
    lines += [extra, "[install_folder]", 'base = "program-files"', 'relative = "Northwind\\\\Notes"']
    for name in files:
        lines += ["[[files]]", "source = %s" % toml(name)]
    for location, target, more in shortcuts:
        lines += ["[[shortcuts]]", "location = %s" % toml(location), "target = %s" % toml(target), more]
    for hive, key, name, data in registry:
        lines += ["[[registry]]", "hive = %s" % toml(hive), "key = %s" % toml(key),
                  "name = %s" % toml(name), "data = %s" % toml(data)]
    return "\n".join(lines) + "\n"


def sources(names):
    return {name: (program() if name.endswith(".exe") else ("%s\r\n" % name).encode()) for name in names}


def lnkinfo(path):
    return subprocess.run(["lnkinfo", path], capture_output=True, timeout=60).stdout.decode("latin-1")


class EntryAndLinks(winetest.WineCase):

    def test_entry_values_named_shortcut_and_folder_in_values(self):
        setup = winetest.make_package("versions-entry", project(
            extra="\n".join(['publisher = "Northwind Traders"', 'url = "https://example.com/notes"',
                             'support_url = "https://example.com/help"']),
            files=("notes.exe", "readme.txt"),
            shortcuts=[("desktop", "notes.exe",
                        'name = "Northwind Notes"\nparameters = "/open \\"{app}\\\\readme.txt\\""\n'
                        'description = "Notes for the team"\nicon = "Uninstall.exe"\nicon_index = 1'),
                       ("start-menu", "readme.txt", "")],
            registry=[("HKCU", "Software\\Northwind\\Notes", "Path", "{app}\\notes.exe"),
                      ("HKCU", "Software\\Northwind\\Notes", "Class", "{00021401-0000-0000-C000-000000000046}"),
                      ("HKCU", "Software\\Northwind\\Notes", "Braces", "{{app}} is {app}")]),
            sources(["notes.exe", "readme.txt"]))
        folder = "C:\\Northwind Notes"
        for stale in ("Northwind Notes.lnk", "notes.lnk"):
            if os.path.exists(os.path.join(winetest.HOME, stale)):
                os.remove(os.path.join(winetest.HOME, stale))
        self.assertEqual(self.wine.launch('"%s" /s %s' % (self.wine.copy_in(setup, "setup.exe"), folder)), 0)

        key = UNINSTALL + APP_ID
        size = (len(program()) + len(b"readme.txt\r\n") + 1023) // 1024
        expected = {
            "DisplayName": ("REG_SZ", PRODUCT),
            "UninstallString": ("REG_SZ", '"%s\\Uninstall.exe"' % folder),
            "QuietUninstallString": ("REG_SZ", '"%s\\Uninstall.exe" /s' % folder),
            "DisplayIcon": ("REG_SZ", folder + "\\Uninstall.exe"),
            "InstallLocation": ("REG_SZ", folder),
            "EstimatedSize": ("REG_DWORD", hex(size)),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
            "DisplayVersion": ("REG_SZ", "2.2"),
            "Publisher": ("REG_SZ", "Northwind Traders"),
            "URLInfoAbout": ("REG_SZ", "https://example.com/notes"),
            "HelpLink": ("REG_SZ", "https://example.com/help"),
        }
        for name, value in expected.items():
            self.assertEqual(self.wine.reg_query(key, name), value, name)
        self.assertFalse(self.wine.reg_key_exists(UNINSTALL + PRODUCT))

        values = "HKCU\\Software\\Northwind\\Notes"
        self.assertEqual(self.wine.reg_query(values, "Path"), ("REG_SZ", folder + "\\notes.exe"))
        self.assertEqual(self.wine.reg_query(values, "Class"),
                         ("REG_SZ", "{00021401-0000-0000-C000-000000000046}"))
        self.assertEqual(self.wine.reg_query(values, "Braces"), ("REG_SZ", "{app}} is " + folder))

        # The prefix's desktop is the shared home of the e2e tree.
        named = os.path.join(winetest.HOME, "Northwind Notes.lnk")
        self.assertFalse(os.path.exists(os.path.join(winetest.HOME, "notes.lnk")))
        info = lnkinfo(named)
        for field in ("Local path\t\t\t: %s\\notes.exe" % folder,
                      "Description\t\t\t: Notes for the team",
                      'Command line arguments\t\t: /open "%s\\readme.txt"' % folder,
                      "Icon location\t\t\t: %s\\Uninstall.exe" % folder,
                      "Icon index\t\t\t: 1"):
            self.assertIn(field, info)
        # The unnamed one keeps its target's name and gets nothing more.
        users = os.path.join(self.wine.c_drive, "users")
        user = next(d for d in sorted(os.listdir(users)) if d != "Public")
        menu = os.path.join(users, user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu")
        plain = lnkinfo(os.path.join(menu, "readme.lnk"))
        self.assertIn("Local path\t\t\t: %s\\readme.txt" % folder, plain)
        self.assertNotIn("Command line arguments", plain)
        self.assertNotIn("Description", plain)

    def test_malformed_extension_record_is_refused_before_anything_is_written(self):
        setup = winetest.make_package("versions-malformed", project(), sources(["notes.exe"]))
        folder = start.work_folder("versions-malformed")
        checksum, offset, size = winetest.read_locator(setup)
        with open(setup, "rb") as f:
            image = f.read()
        config = bytearray(start.decoded_configuration(folder, image[offset:offset + size]))
        # The record: version 1, the fields' length, the app id field first,
        # then the version field.
        fields = (3 + len(APP_ID) + 1) + (3 + len("2.2") + 1)
        record = config.index(b"\x01" + struct.pack("<I", fields) + b"\x01" +
                              struct.pack("<H", len(APP_ID) + 1) + APP_ID.encode())
        config[record] = 2  # a version to come
        damaged = start.setup_with_configuration(folder, image[:offset],
                                                 start.stored_configuration(folder, bytes(config)))
        proc = self.wine.start(self.wine.copy_in(damaged, "setup.exe"), "/s", "C:\\Refused")
        self.assertEqual(self.wine.answer_box("Error", winetest.IDOK), DAMAGED)
        self.assertEqual(self.wine.wait(proc), 2)
        self.assertFalse(os.path.exists(self.wine.host_path("C:\\Refused")))
        self.assertFalse(self.wine.reg_key_exists(UNINSTALL + APP_ID))


class Upgrades(winetest.WineCase):

    def install(self, name, text, files, *args):
        setup = winetest.make_package(name, text, sources(files))
        return self.wine.start(self.wine.copy_in(setup, name + ".exe"), *args)

    def install_into(self, name, text, files, folder):
        setup = self.wine.copy_in(winetest.make_package(name, text, sources(files)), name + ".exe")
        return self.wine.launch('"%s" /s %s' % (setup, folder))

    def home(self):
        users = os.path.join(self.wine.c_drive, "users")
        user = next(d for d in sorted(os.listdir(users)) if d != "Public")
        return "C:\\users\\%s" % user

    def test_version_two_replaces_version_one_and_the_uninstall_removes_everything(self):
        folder = "C:\\Custom Place\\Notes"
        values = "HKCU\\Software\\Northwind\\Notes"
        menu = self.home() + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\"
        one = project("2.1", files=("notes.exe", "old.txt"), shortcuts=[("start-menu", "old.txt", "")],
                      registry=[("HKCU", "Software\\Northwind\\Notes", "Old", "one"),
                                ("HKCU", "Software\\Northwind\\Notes", "Path", "{app}\\notes.exe")])
        two = project("2.2", files=("notes.exe", "new.txt"), shortcuts=[("start-menu", "new.txt", "")],
                      registry=[("HKCU", "Software\\Northwind\\Notes", "New", "two"),
                                ("HKCU", "Software\\Northwind\\Notes", "Path", "{app}\\notes.exe")])
        self.assertEqual(self.install_into("one", one, ("notes.exe", "old.txt"), folder), 0)
        self.assertTrue(os.path.exists(self.wine.host_path(folder + "\\old.txt")))
        self.assertTrue(os.path.exists(self.wine.host_path(menu + "old.lnk")))
        with open(self.wine.host_path(folder + "\\mine.txt"), "w") as f:
            f.write("the user's own")

        # /s without a folder installs where version 2.1 is.
        self.assertEqual(self.wine.wait(self.install("two", two, ("notes.exe", "new.txt"), "/s")), 0)
        for gone in (folder + "\\old.txt", menu + "old.lnk"):
            self.assertFalse(os.path.exists(self.wine.host_path(gone)), gone)
        for kept in (folder + "\\notes.exe", folder + "\\new.txt", folder + "\\mine.txt", menu + "new.lnk"):
            self.assertTrue(os.path.exists(self.wine.host_path(kept)), kept)
        self.assertIsNone(self.wine.reg_query(values, "Old"))
        self.assertEqual(self.wine.reg_query(values, "New"), ("REG_SZ", "two"))
        self.assertEqual(self.wine.reg_query(values, "Path"), ("REG_SZ", folder + "\\notes.exe"))
        key = UNINSTALL + APP_ID
        size = (len(program()) + len(b"new.txt\r\n") + 1023) // 1024
        self.assertEqual(self.wine.reg_query(key, "DisplayVersion"), ("REG_SZ", "2.2"))
        self.assertEqual(self.wine.reg_query(key, "InstallLocation"), ("REG_SZ", folder))
        self.assertEqual(self.wine.reg_query(key, "EstimatedSize"), ("REG_DWORD", hex(size)))
        code, out = self.wine.reg("query", UNINSTALL[:-1], "/reg:32")
        self.assertEqual(out.lower().count("\\uninstall\\northwind"), 1, out)

        # The older version is refused, and changes nothing.
        proc = self.install("one-again", one, ("notes.exe", "old.txt"), "/s")
        self.assertEqual(self.wine.answer_box("Error", winetest.IDOK),
                         "A newer version of Northwind Notes is already installed.")
        self.assertEqual(self.wine.wait(proc), 3)
        self.assertEqual(self.wine.reg_query(key, "DisplayVersion"), ("REG_SZ", "2.2"))
        self.assertFalse(os.path.exists(self.wine.host_path(folder + "\\old.txt")))

        # The uninstall takes what both versions made, the key 2.1 created too.
        os.remove(self.wine.host_path(folder + "\\mine.txt"))
        first = self.wine.start(folder + "\\Uninstall.exe")
        self.assertEqual(self.wine.wait(first), 0)
        self.wine.answer_box("Uninstall " + PRODUCT, winetest.IDYES)
        self.assertIn("successfully removed", self.wine.answer_box("Uninstall Complete", winetest.IDOK))
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=90)
        self.assertFalse(os.path.exists(self.wine.host_path(folder)))
        self.assertFalse(os.path.exists(self.wine.host_path(menu + "new.lnk")))
        self.assertFalse(self.wine.reg_key_exists(values))
        self.assertFalse(self.wine.reg_key_exists(key))

    def test_an_older_version_that_may_downgrade_replaces_the_newer_one(self):
        newer = project("2.10", files=("notes.exe", "b.txt"))
        older = project("2.9", extra="allow_downgrade = true", files=("notes.exe", "a.txt"))
        self.assertEqual(self.install_into("newer", newer, ("notes.exe", "b.txt"), "C:\\Notes"), 0)
        self.assertEqual(self.wine.wait(self.install("older", older, ("notes.exe", "a.txt"), "/s")), 0)
        self.assertEqual(self.wine.reg_query(UNINSTALL + APP_ID, "DisplayVersion"), ("REG_SZ", "2.9"))
        self.assertTrue(os.path.exists(self.wine.host_path("C:\\Notes\\a.txt")))
        self.assertFalse(os.path.exists(self.wine.host_path("C:\\Notes\\b.txt")))

    def test_destination_page_proposes_the_folder_of_an_entry_without_install_location(self):
        import wizardtest
        one = project("2.1")
        self.assertEqual(self.install_into("one", one, ("notes.exe",), "C:\\Older\\Notes"), 0)
        # As an installation made before the entry had InstallLocation.
        self.wine.reg_delete(UNINSTALL + APP_ID, "InstallLocation")
        self.assertIsNone(self.wine.reg_query(UNINSTALL + APP_ID, "InstallLocation"))
        proc = self.install("two", project("2.2"), ("notes.exe",))
        w = wizardtest.Wizard(self.wine, PRODUCT + " Setup")
        w.controls()
        w.click(wizardtest.NEXT)
        c = w.wait_for(lambda c: c[wizardtest.FOLDER_EDIT].visible)
        self.assertEqual(c[wizardtest.FOLDER_EDIT].text, "C:\\Older\\Notes")
        w.click(wizardtest.CANCEL)
        self.assertEqual(self.wine.wait(proc), 1)


if __name__ == "__main__":
    unittest.main()
