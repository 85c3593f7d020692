"""64-bit products and per-user installations under Wine: where the 32-bit
setup program puts a 64-bit product's files, registry values and entry on
64-bit Windows, where a per-user product goes without elevation, and that
each uninstaller removes exactly that again. Every run is watched by the
test driver for top-level windows."""

import glob
import os
import re
import subprocess
import unittest

import pefile

import uninstall_case
import winetest

UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
RUN_ONCE = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
FILES = {"app.txt": "the program\r\n", "docs/readme.txt": "read me\r\n"}


def project(name, architecture=None, per_user=False, base=None, registry=()):
    lines = ["product_name = \"%s\"" % name]
    if architecture:
        lines.append("architecture = \"%s\"" % architecture)
    if per_user:
        lines.append("per_user = true")
    lines.append("[install_folder]")
    if base:
        lines.append("base = \"%s\"" % base)
    lines.append("relative = \"%s\"" % name)
    for source in FILES:
        lines += ["[[files]]", "source = \"%s\"" % source, "target = \"%s\"" % source]
    for hive, key, value, data in registry:
        lines += ["[[registry]]", "hive = \"%s\"" % hive, "key = \"%s\"" % key.replace("\\", "\\\\"),
                  "name = \"%s\"" % value, "data = \"%s\"" % data]
    return "\n".join(lines) + "\n"


def package(label, *args, **kw):
    return winetest.make_package("x64-" + label, project(*args, **kw), FILES)


def manifest(path):
    """The execution level the program's manifest asks for."""
    pe = pefile.PE(path)
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == 24:
            entry = kind.directory.entries[0].directory.entries[0].data.struct
            text = pe.get_data(entry.OffsetToData, entry.Size).decode("utf-8")
            start = text.index("requestedExecutionLevel level=\"") + 31
            return text[start:text.index("\"", start)]
    raise AssertionError("no manifest in " + path)


class X64AndPerUser(winetest.WineCase):

    def run_quiet(self, command):
        code, windows = self.wine.watch(command)
        self.assertEqual(windows, [])
        return code

    def install(self, setup):
        self.wine.copy_in(setup, "setup.exe")
        self.assertEqual(self.run_quiet("C:\\setup.exe /s /q"), 0)

    def uninstall(self, uninstaller):
        self.assertEqual(self.run_quiet('"%s" /s' % uninstaller), 0)
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=90)

    def query(self, key, name, view=64):
        """A value's data in the registry view of a 64-bit program (64) or
        of a 32-bit one (32), or None when it is not there."""
        code, out = self.wine.reg("query", key, "/v", name, "/reg:%d" % view)
        if code != 0:
            return None
        for line in out.splitlines():
            m = re.match(r"\s*(.*?) {4}REG_\w+ {4}(.*)$", line)
            if m and m.group(1) == name:
                return m.group(2)
        return None

    def key_exists(self, key, view=64):
        return self.wine.reg("query", key, "/reg:%d" % view)[0] == 0

    def test_a_64_bit_product_goes_where_64_bit_programs_look(self):
        self.install(package("machine", "X64 Tool", "x64",
                             registry=[("HKLM", "Software\\Solo\\X64", "Name", "wide")]))
        folder = "C:\\Program Files\\X64 Tool"
        for name in ("app.txt", "docs\\readme.txt", "Uninstall.exe"):
            self.assertTrue(os.path.exists(self.wine.host_path(folder + "\\" + name)), name)
        self.assertFalse(os.path.exists(self.wine.host_path("C:\\Program Files (x86)\\X64 Tool")))
        # The values and the entry in the 64-bit view only.
        self.assertEqual(self.query("HKLM\\Software\\Solo\\X64", "Name"), "wide")
        self.assertIsNone(self.query("HKLM\\Software\\Solo\\X64", "Name", 32))
        entry = "HKLM\\" + UNINSTALL + "X64 Tool"
        self.assertEqual(self.query(entry, "UninstallString"), '"%s\\Uninstall.exe"' % folder)
        self.assertIsNone(self.query(entry, "UninstallString", 32))

        self.uninstall(folder + "\\Uninstall.exe")
        self.assertFalse(os.path.exists(self.wine.host_path(folder + "\\app.txt")))
        self.assertFalse(os.path.exists(self.wine.host_path(folder + "\\docs")))
        self.assertIsNone(self.query("HKLM\\Software\\Solo\\X64", "Name"))
        self.assertFalse(self.key_exists("HKLM\\Software\\Solo\\X64"))
        self.assertFalse(self.key_exists(entry))

    def test_the_system_base_is_the_64_bit_system_folder(self):
        self.install(package("system", "X64 Driver", "x64", base="system"))
        windows = os.path.join(self.wine.c_drive, "windows")
        self.assertTrue(os.path.exists(os.path.join(windows, "system32", "X64 Driver", "app.txt")))
        self.assertFalse(os.path.exists(os.path.join(windows, "syswow64", "X64 Driver")))
        self.assertTrue(self.key_exists("HKLM\\" + UNINSTALL + "X64 Driver"))
        # The 32-bit driver reaches the 64-bit folder by its alias; the
        # uninstaller's log names the folder itself.
        self.uninstall("C:\\windows\\sysnative\\X64 Driver\\Uninstall.exe")
        self.assertFalse(os.path.exists(os.path.join(windows, "system32", "X64 Driver", "app.txt")))
        self.assertFalse(self.key_exists("HKLM\\" + UNINSTALL + "X64 Driver"))

    def test_per_user_products_need_no_rights_and_remove_themselves_at_the_next_logon(self):
        for architecture in ("x86", "x64"):
            with self.subTest(architecture):
                name = "Mine " + architecture
                setup = package("user-" + architecture, name, architecture, per_user=True,
                                registry=[("HKCU", "Software\\Solo\\" + name, "Path", "{app}")])
                self.assertEqual(manifest(setup), "asInvoker")
                self.install(setup)
                found = glob.glob(os.path.join(self.wine.c_drive, "users", "*", "AppData", "Local",
                                               "Programs", name, "app.txt"))
                self.assertEqual(len(found), 1, found)
                host = os.path.dirname(found[0])
                folder = "C:\\" + os.path.relpath(host, self.wine.c_drive).replace("/", "\\")
                # The carried uninstaller starts without elevation too.
                self.assertEqual(manifest(os.path.join(host, "Uninstall.exe")), "asInvoker")
                entry = UNINSTALL + name
                self.assertEqual(self.query("HKCU\\" + entry, "InstallLocation"), folder)
                self.assertIsNone(self.query("HKLM\\" + entry, "InstallLocation"))
                self.assertIsNone(self.query("HKLM\\" + entry, "InstallLocation", 32))
                self.assertEqual(self.query("HKCU\\Software\\Solo\\" + name, "Path"), folder)

                self.uninstall(folder + "\\Uninstall.exe")
                # Read before any Wine command, whose server would carry a
                # pending deletion out.
                self.assertEqual(uninstall_case.pending_deletions(self.wine), [])
                self.assertEqual(sorted(os.listdir(host)), ["Uninstall.exe"])
                self.assertFalse(self.key_exists("HKCU\\" + entry))
                self.assertIsNone(self.query("HKCU\\Software\\Solo\\" + name, "Path"))
                # Its own file and folder go at the next logon, not at a
                # restart that would need administrator rights.
                self.assertEqual(self.query(RUN_ONCE, "Uninstall " + name),
                                 '"C:\\windows\\system32\\cmd.exe" /c del /f /q "%s\\Uninstall.exe" & rd "%s"'
                                 % (folder, folder))

    def test_asked_from_the_list_it_removes_everything_and_its_copy_at_the_next_logon(self):
        name = "Mine asked"
        self.install(package("user-asked", name, per_user=True))
        found = glob.glob(os.path.join(self.wine.c_drive, "users", "*", "AppData", "Local", "Programs", name))
        self.assertEqual(len(found), 1, found)
        user = os.path.relpath(found[0], self.wine.c_drive).split(os.sep)[1]
        folder = "C:\\" + os.path.relpath(found[0], self.wine.c_drive).replace("/", "\\")
        first = self.wine.start(folder + "\\Uninstall.exe")
        # The first process starts the temporary copy, which asks.
        self.assertEqual(self.wine.wait(first), 0)
        self.wine.answer_box("Uninstall " + name, winetest.IDYES)
        self.wine.answer_box("Uninstall Complete", winetest.IDOK)
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=90)
        # Read before any Wine command, whose server would carry a pending
        # deletion out.
        self.assertEqual(uninstall_case.pending_deletions(self.wine), [])
        self.assertFalse(os.path.exists(found[0]))
        self.assertFalse(self.key_exists("HKCU\\" + UNINSTALL + name))
        copy = "C:\\users\\%s\\Temp\\Uninstall.exe" % user
        self.assertEqual(self.query(RUN_ONCE, "Uninstall " + name),
                         '"C:\\windows\\system32\\cmd.exe" /c del /f /q "%s"' % copy)

    def test_a_setup_program_for_all_users_still_asks_for_elevation(self):
        setup = package("elevated", "Plain Tool")
        self.assertEqual(manifest(setup), "requireAdministrator")


class X64On32BitWindows(unittest.TestCase):

    def setUp(self):
        self.wine = winetest.Prefix(self.id().replace("__main__.", ""), arch="win32")
        self.addCleanup(self.wine.close)

    def test_a_64_bit_product_is_refused_with_3(self):
        self.wine.copy_in(package("refused", "Refused Tool", "x64"), "setup.exe")
        code, windows = self.wine.watch("C:\\setup.exe /s /q")
        self.assertEqual((code, windows), (3, []))
        self.assertFalse(os.path.exists(self.wine.host_path("C:\\Program Files\\Refused Tool")))
        # Asked without /q, the same refusal is a message.
        proc = self.wine.start("C:\\setup.exe")
        text = self.wine.answer_box("Error", winetest.IDOK)
        self.assertEqual(text, "Refused Tool is a 64-bit program and needs a 64-bit version of Windows.")
        self.assertEqual(self.wine.wait(proc), 3)


if __name__ == "__main__":
    unittest.main()
