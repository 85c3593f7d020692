"""What a finished wizard does after Finish: the restart notice, a program
opened with its parameters, a web address handed to the shell; and the
splash picture before the wizard."""

import os
import time
import unittest

import winetest
from wizardtest import BRANDING_LABEL, CANCEL, NEXT, Wizard, build_setup, picture_file


def recorder():
    with open(os.path.join(winetest.WIN, "tests", "e2e", "recorder.exe"), "rb") as f:
        return f.read()


def recorded(path, timeout=60):
    """The command lines the recorder wrote to path, once it has written."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.5)
            with open(path, "rb") as f:
                return f.read().decode("latin-1").splitlines()
        time.sleep(0.3)
    raise AssertionError("nothing was opened (%s not written)" % path)


class WizardFinish(winetest.WineCase):
    def install(self, files, top=None, tables=None):
        folder = os.path.join(self.wine.path, "project")
        setup = build_setup(folder, files, top, tables)
        self.wizard = Wizard(self.wine)
        self.proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"))
        for _ in range(3):
            self.wizard.click(NEXT)
        self.wizard.click(NEXT)
        self.wizard.wait_for(lambda c: c[CANCEL].text == "Finish")
        self.wizard.click_later(CANCEL)

    def test_program_opened_with_its_parameters_after_the_restart_notice(self):
        self.install({"tools\\recorder.exe": recorder()}, {"window_title": "Hello Setup"},
                     {"finish": {"text": "Done.", "restart": True, "run": "install-folder",
                                 "command": "tools\\recorder.exe", "parameters": "/one /two"}})
        # A program follows, so the notice has OK alone and never restarts.
        self.assertEqual(self.wizard.notice_buttons(), [winetest.IDOK])
        self.wizard.answer("Hello Setup", winetest.IDOK)
        self.assertEqual(self.wine.wait(self.proc), 0)
        folder = next(os.path.join(self.wine.c_drive, p, "Hello") for p in ("Program Files (x86)", "Program Files")
                      if os.path.isdir(os.path.join(self.wine.c_drive, p, "Hello")))
        lines = recorded(os.path.join(folder, "tools", "recorded.txt"))
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].endswith("recorder.exe\" /one /two") or lines[0].endswith("recorder.exe /one /two"),
                        lines[0])

    def test_install_folder_in_the_parameters(self):
        self.install({"tools\\recorder.exe": recorder()}, {},
                     {"finish": {"run": "install-folder", "command": "tools\\recorder.exe",
                                 "parameters": "/in \"{app}\" /x {{y}"}})
        self.assertEqual(self.wine.wait(self.proc), 0)
        folder = "C:\\Program Files (x86)\\Hello"
        lines = recorded(os.path.join(self.wine.host_path(folder), "tools", "recorded.txt"))
        self.assertTrue(lines[0].endswith(' /in "%s" /x {y}' % folder), lines[0])

    def test_programs_below_the_system_folders(self):
        # The setup program is 32-bit: its Program Files and system folder
        # are the 32-bit ones of the 64-bit prefix.
        for run, folder in [("program-files", "Program Files (x86)"), ("windows-folder", "windows"),
                            ("system-folder", "windows/syswow64")]:
            with self.subTest(run=run):
                program = os.path.join(self.wine.c_drive, *folder.split("/"), "recorder.exe")
                with open(program, "wb") as f:
                    f.write(recorder())
                self.install({"a.txt": b"a"}, {}, {"finish": {"run": run, "command": "recorder.exe",
                                                              "parameters": "/from " + run}})
                self.assertEqual(self.wine.wait(self.proc), 0)
                lines = recorded(os.path.join(os.path.dirname(program), "recorded.txt"))
                self.assertTrue(lines[0].endswith("recorder.exe /from " + run) or
                                lines[0].endswith('recorder.exe" /from ' + run), lines[0])
                self.assertNotIn("\\\\", lines[0])

    def test_web_address_goes_to_the_registered_handler(self):
        log = self.register_http_handler()
        self.install({"a.txt": b"a"}, {},
                     {"finish": {"text": "", "run": "address", "command": "http://example.com/hello?from=setup"}})
        self.assertEqual(self.wine.wait(self.proc), 0)
        lines = recorded(log)
        self.assertIn("http://example.com/hello?from=setup", lines[0])

    def register_http_handler(self):
        """Makes the recorder the prefix's web browser, so that no address
        reaches the host's; gives the host path of what it records."""
        handler = self.wine.copy_in(os.path.join(winetest.WIN, "tests", "e2e", "recorder.exe"),
                                    "handler/recorder.exe")
        for view in ("/reg:32", "/reg:64"):
            self.wine.reg("add", "HKCR\\http\\shell\\open\\command", "/ve", "/t", "REG_SZ",
                          "/d", '"%s" "%%1"' % handler, "/f", view)
        return self.wine.host_path("C:\\handler\\recorded.txt")

    def test_branding_link_opens_its_address(self):
        log = self.register_http_handler()
        project = os.path.join(self.wine.path, "project")
        setup = build_setup(project, {"a.txt": b"a"},
                            {"branding_text": "Made with solosetup", "branding_link": "http://example.com/brand"})
        wizard = Wizard(self.wine)
        self.proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"))
        c = wizard.controls()
        self.assertTrue(c[BRANDING_LABEL].visible and c[BRANDING_LABEL].enabled)
        self.wine.driver("mouse", wizard.caption, str(BRANDING_LABEL), "move")
        wizard.screenshot("branding-hover")
        self.wine.driver("mouse", wizard.caption, str(BRANDING_LABEL), "up")
        self.assertEqual(recorded(log)[0].split()[-1].strip('"'), "http://example.com/brand")
        wizard.click(CANCEL)
        self.assertEqual(self.wine.wait(self.proc), 1)

    def test_splash_before_the_wizard(self):
        project = os.path.join(self.wine.path, "project")
        setup = build_setup(project, {"a.txt": b"a"}, {},
                            {"splash": {"picture": picture_file(project, "splash.bmp", 301, 201, 3),
                                        "seconds": 3}})
        wizard = Wizard(self.wine)
        setup = self.wine.copy_in(setup, "setup.exe")
        self.proc = self.wine.start(setup)
        # The splash is the window of the picture's size, centred.
        splash = wizard.wait_for_window_of_size(301, 201)
        shown = time.time()
        wizard.screenshot("splash", window=splash)
        wizard.controls(timeout=120)
        waited = time.time() - shown
        # Three seconds of splash and the pause after it come before the
        # wizard; under load Wine is slow, hence the wide upper bound.
        self.assertGreaterEqual(waited, 2.5)
        self.assertLess(waited, 30)
        wizard.click(CANCEL)
        self.assertEqual(self.wine.wait(self.proc), 1)


if __name__ == "__main__":
    unittest.main()
