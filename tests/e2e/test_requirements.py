"""The requirement checks under Wine, with its Windows version and the .NET
Framework keys set up per case. Every check runs in silent mode too: a
requirement not met shows its message and ends with exit code 3."""

import os
import unittest

import winetest
from winetest import IDOK, IDYES, IDNO

OS_TEXT = ("This program does not support your operating system.\r\n"
           "Please refer to the system requirements in the program's documentation.")
DOTNET_TEXT = ("This installation requires the .NET Framework version %s and above.\r\n"
               "Please install the .NET Framework and run this setup again.")
OFFER = "\r\n\r\nWould you like to install it now?"
NDP = "HKLM\\Software\\Microsoft\\NET Framework Setup\\NDP"
POLICY = "HKLM\\Software\\Microsoft\\.NET Framework\\Policy\\v1.0"


def package(name, requirements):
    return winetest.make_package(
        name,
        'product_name = "Viewer"\n'
        '[install_folder]\nrelative = "Viewer"\n'
        '[requirements]\n' + requirements + '\n'
        '[[files]]\nsource = "readme.txt"\ntarget = "readme.txt"\n',
        {"readme.txt": "hello\r\n"})


class Requirements(winetest.WineCase):
    def expect(self, setup, message, answer=IDOK):
        """Runs setup /s; with a message expected, answers it and checks the
        code 3, otherwise checks that no requirement stopped it."""
        proc = self.wine.start(setup, "/s")
        if message is None:
            self.assertNotEqual(self.wine.wait(proc), 3)
            return
        self.assertEqual(self.wine.answer_box("Error", answer), message)
        self.assertEqual(self.wine.wait(proc), 3)

    def test_operating_system(self):
        cases = [  # Wine's version, oldest accepted, refused?
            ("win7", "xp", False),     # 7 >= 4
            ("win7", "8", True),       # 3 < 4
            ("win7", "7", False),
            ("win10", "10", False),    # not rated
            ("win2k", "2000", False),  # 8 >= 8
            ("win2k", "xp", True),     # 7 < 8
            ("vista", "7", True),
        ]
        for wanted in sorted({c[1] for c in cases}):
            setattr(self, "setup_" + wanted, self.wine.copy_in(
                package("os-" + wanted, 'windows = "%s"' % wanted), "os-%s.exe" % wanted))
        for version, wanted, refused in cases:
            with self.subTest(version=version, wanted=wanted):
                self.wine.set_windows_version(version)
                self.expect(getattr(self, "setup_" + wanted), OS_TEXT if refused else None)

    def test_dotnet_bands(self):
        cases = [  # oldest accepted, registry set-up, refused?
            ("4.7", {"release": 528040}, False),
            ("4.7", {"release": 528039}, False),
            ("4.7", {"release": 460797}, True),
            ("4.6", {"release": 393294}, True),
            ("4.5", {"release": 393294}, False),
            ("3.5", {"subkeys": ["v2.0", "v3.5"]}, False),
            ("3.5", {"subkeys": ["v1.1", "v2.0"]}, True),     # the last one in order decides
            ("4.0", {"subkeys": ["v2.0", "v4.0"]}, False),
            ("4.0", {"subkeys": ["v3.5"]}, True),
            ("1.0", {"policy": True}, False),
            ("1.0", {}, True),
        ]
        setups = {}
        for wanted in {c[0] for c in cases}:
            setups[wanted] = self.wine.copy_in(
                package("dotnet-" + wanted, 'dotnet = "%s"' % wanted), "dotnet-%s.exe" % wanted)
        for wanted, machine, refused in cases:
            with self.subTest(wanted=wanted, machine=machine):
                self.wine.reg_delete(NDP)
                self.wine.reg_delete(POLICY)
                if "release" in machine:
                    self.wine.reg_add(NDP + "\\v4\\Full", "Release", "REG_DWORD", machine["release"])
                for name in machine.get("subkeys", []):
                    self.wine.reg_add(NDP + "\\" + name)
                if machine.get("policy"):
                    self.wine.reg_add(POLICY)
                self.expect(setups[wanted], DOTNET_TEXT % wanted if refused else None)

    def test_dotnet_installer_offer(self):
        marker = os.path.join(self.wine.c_drive, "offered.txt")
        with open(os.path.join(self.wine.c_drive, "dotnet.bat"), "w") as bat:
            bat.write("echo started > C:\\offered.txt\r\n")
        setup = self.wine.copy_in(
            package("dotnet-offer", 'dotnet = "4.0"\ndotnet_installer = "C:\\\\dotnet.bat"'), "setup.exe")
        self.expect(setup, DOTNET_TEXT % "4.0" + OFFER, IDNO)
        self.assertFalse(os.path.exists(marker))
        self.expect(setup, DOTNET_TEXT % "4.0" + OFFER, IDYES)
        for _ in range(100):  # opened without waiting for it
            if os.path.exists(marker):
                break
            import time
            time.sleep(0.1)
        self.assertTrue(os.path.exists(marker))

    def test_administrator(self):
        # Wine's account database answers for the prefix's user with the
        # privilege level 0 (guest), so the check refuses it: the message and
        # the code are seen here. The other answers (an administrator, no
        # answer and the token's membership) are covered on the host.
        admin_text = ("You must be a user with administrative rights to install Viewer.\r\n"
                      "Please log in as an Administrator.")
        setup = self.wine.copy_in(package("admin", "administrator = true"), "setup.exe")
        self.expect(setup, admin_text)
        # Without the library the check passes.
        self.wine.kill()
        self.wine.env["WINEDLLOVERRIDES"] += ";netapi32="
        self.expect(setup, None)

if __name__ == "__main__":
    unittest.main()
