"""The wizard under Wine, page by page: texts and control states against
the page table, Back and Next, folder validation, and cancelling before and
during the installation."""

import os
import time
import unittest

import winetest
from wizardtest import (BACK, BRANDING_LABEL, BROWSE, CANCEL, FILE_LABEL, FOLDER_EDIT,
                        FOLDER_GROUP, FOOTER_LINE, HEADER_LINE, HEADER_SUBTITLE, HEADER_TITLE,
                        HINT_TEXT, LICENCE_BOX, LICENCE_HINT, NEXT, PAGE_TEXT, PICTURE_BODY,
                        PICTURE_HINT, PICTURE_TITLE, PLAIN_BODY, PROGRESS_BAR, Wizard, build_setup,
                        picture_file)

WELCOME = "Thank you for choosing Hello.\r\n\r\nClose other programs before you go on."
LICENCE = "LICENCE\r\n\r\nYou may use Hello freely."
FINISH = "Hello is ready.\r\nStart it from the desktop."
HEADER = {FOOTER_LINE, HEADER_LINE, HEADER_TITLE, HEADER_SUBTITLE, BRANDING_LABEL, CANCEL}

# page: title, subtitle, hint (None: hidden), Next caption, shown controls,
# Next enabled, Back enabled
PAGES = {
    "welcome": ("Welcome to the Hello Setup Wizard", "This program will install Hello on your computer",
                "", "Next >", HEADER | {HINT_TEXT, PLAIN_BODY, NEXT}, True, True),
    "licence": ("License Agreement", "Please review the licence terms before installing Hello.",
                "If you accept all the terms of the agreement, click 'I Agree' to continue.", "I Agree",
                HEADER | {HINT_TEXT, NEXT, BACK, LICENCE_HINT, LICENCE_BOX}, True, True),
    "destination": ("Destination Location", "Choose the folder in which to install Hello.",
                    "Click 'Next' to continue...", "Next >",
                    HEADER | {HINT_TEXT, NEXT, BACK, FOLDER_GROUP, PAGE_TEXT, FOLDER_EDIT, BROWSE}, True, True),
    "ready": ("Start Installation", "You are now ready to install Hello.",
              "Click 'Back' to reenter the installation information or 'Cancel' to exit the wizard",
              "Install", HEADER | {HINT_TEXT, NEXT, BACK, PAGE_TEXT}, True, True),
    "installing": ("Installing", "Please wait while Hello Setup is being installed", None, "Install",
                   HEADER | {NEXT, BACK, PAGE_TEXT, PROGRESS_BAR, FILE_LABEL}, False, False),
}
PAGE_TEXTS = {
    "destination": "Setup will install Hello in the following folder.\r\n"
                   "To install in a different folder, click 'Browse' and select another folder.",
    "ready": "Click 'Install' to begin the installation.",
    "installing": "Copying File:",
}


def shown(controls):
    return {i for i, c in controls.items() if c.visible}


def installed(wine):
    """The host path of the install folder (32-bit Program Files)."""
    for name in ("Program Files (x86)", "Program Files"):
        path = os.path.join(wine.c_drive, name, "Hello")
        if os.path.isdir(path):
            return path
    return None


def big_files(count=48, size=3 << 20):
    # Random bytes do not compress: the installation takes long enough to
    # be interrupted, even with the chunks decoded on four threads.
    return {"data\\part%02d.bin" % i: os.urandom(size) for i in range(count)}


class WizardPages(winetest.WineCase):
    def start(self, files, top=None, tables=None):
        folder = os.path.join(self.wine.path, "project")
        setup = build_setup(folder, files, top, tables)
        self.wizard = Wizard(self.wine)
        self.proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"))
        return self.wizard

    def check_page(self, controls, page, branding=True):
        title, subtitle, hint, next_caption, visible, next_on, back_on = PAGES[page]
        if not branding:
            visible = visible - {BRANDING_LABEL}
        with self.subTest(page=page):
            self.assertEqual(controls[HEADER_TITLE].text, title)
            self.assertEqual(controls[HEADER_SUBTITLE].text, subtitle)
            if hint is not None:
                self.assertEqual(controls[HINT_TEXT].text, hint)
            self.assertEqual(controls[NEXT].text, next_caption)
            self.assertEqual(controls[CANCEL].text, "Cancel")
            self.assertEqual(shown(controls), visible)
            self.assertEqual(controls[NEXT].enabled, next_on)
            self.assertEqual(controls[BACK].enabled, back_on)
            if page in PAGE_TEXTS:
                self.assertEqual(controls[PAGE_TEXT].text, PAGE_TEXTS[page])

    def test_every_page_in_the_header_layout(self):
        w = self.start({"readme.txt": b"Hello\r\n", "bin\\hello.exe": b"MZ" + bytes(3000)},
                       {"welcome_text": WELCOME, "licence_text": LICENCE, "branding_text": "Hello Corp",
                        "branding_link": "http://example.com/"},
                       {"banner": {"picture": picture_file(os.path.join(self.wine.path, "project"),
                                                           "banner.bmp", 150, 57, 0), "align": "right"},
                        "finish": {"text": FINISH, "restart": True}})
        c = w.controls()
        self.check_page(c, "welcome")
        self.assertEqual(c[PLAIN_BODY].text, WELCOME)
        self.assertTrue(c[BRANDING_LABEL].enabled)
        self.assertEqual(c[BRANDING_LABEL].text, "Hello Corp")
        w.screenshot("header-welcome")
        # Escape reaches the dialog as command 2, which does nothing.
        self.wine.driver("press", w.caption, str(NEXT), "0x1B")
        time.sleep(1)
        self.check_page(w.controls(), "welcome")

        w.click(NEXT)
        c = w.controls()
        self.check_page(c, "licence")
        self.assertEqual(c[LICENCE_BOX].text, LICENCE)
        w.keys(LICENCE_BOX, "changed")  # undone at once
        self.assertEqual(w.controls()[LICENCE_BOX].text, LICENCE)
        w.screenshot("header-licence")

        w.click(BACK)
        c = w.controls()
        self.check_page(c, "welcome")
        self.assertEqual(c[HINT_TEXT].text, "")

        w.click(NEXT)
        w.click(NEXT)
        c = w.controls()
        self.check_page(c, "destination")
        folder = c[FOLDER_EDIT].text
        self.assertTrue(folder.endswith("\\Hello"), folder)
        self.assertTrue(c[BROWSE].enabled)
        w.screenshot("header-destination")
        # The folder picker opens centred over the wizard, 44 pixels below
        # its client area's top; cancelling it changes nothing.
        w.click_later(BROWSE)
        picker, _ = w.where("Browse for Folder")
        _, client = w.where(w.caption)
        _, picker_client = w.where("Browse for Folder")
        width, picker_width = client[2] - client[0], picker_client[2] - picker_client[0]
        self.assertEqual(picker[:2], [client[0] + (width - picker_width) // 2, client[1] + 44])
        w.screenshot("browse", caption="Browse for Folder")
        w.answer("Browse for Folder", winetest.IDCANCEL)
        self.assertEqual(w.controls()[FOLDER_EDIT].text, folder)
        for text, valid in [("Q:\\App", False), ("App", False), ("..\\App", False), ("D:/Program", False),
                            ("C:", False), ("C:\\A?B", False), ("\\\\server\\share\\App", True),
                            ("C:\\", True), (folder, True)]:
            w.type(FOLDER_EDIT, text)
            self.assertEqual(w.controls()[NEXT].enabled, valid, text)

        # Back re-enables Next; coming back validates again.
        w.type(FOLDER_EDIT, "App")
        w.click(BACK)
        c = w.controls()
        self.check_page(c, "licence")
        w.click(NEXT)
        self.assertFalse(w.controls()[NEXT].enabled)
        # A valid folder whose paths would pass 259 characters ("bin\hello.exe"
        # with its temporary ending takes 18 of them) is refused on Next.
        for length, taken in ((241, False), (240, True)):
            w.type(FOLDER_EDIT, "C:\\" + "f" * (length - 3))
            self.assertTrue(w.controls()[NEXT].enabled)
            if taken:
                w.click(NEXT)
                self.check_page(w.controls(), "ready")
                w.click(BACK)
                continue
            w.click_later(NEXT)
            self.assertEqual(w.answer("Error", winetest.IDOK),
                             "The install folder is too long:\r\nC:\\" + "f" * (length - 3) +
                             "\r\n\r\nEvery path of this installation must fit in 259 characters, so its "
                             "folder can have at most 240 characters.")
            self.check_page(w.controls(), "destination")
        w.type(FOLDER_EDIT, folder)

        w.click(NEXT)
        self.check_page(w.controls(), "ready")
        w.screenshot("header-ready")
        w.click(BACK)
        self.check_page(w.controls(), "destination")
        w.click(NEXT)

        w.click(NEXT)
        c = w.finished_page()
        self.assertEqual(c[HEADER_TITLE].text, "Completing setup wizard")
        self.assertEqual(c[HEADER_SUBTITLE].text, "Hello has been successfully installed")
        self.assertEqual(c[HINT_TEXT].text, "Click 'Finish' to exit this installation.")
        self.assertEqual(c[PLAIN_BODY].text, FINISH)
        self.assertEqual(shown(c), HEADER | {HINT_TEXT, PLAIN_BODY})
        w.screenshot("header-finished")

        # Finish: the restart notice with Yes and No; No ends the setup.
        w.click_later(CANCEL)
        self.assertEqual(w.notice_buttons(), [winetest.IDYES, winetest.IDNO])
        text = w.answer("Hello Setup", winetest.IDNO)
        self.assertTrue(text.startswith("This system must be restarted to complete the installation."))
        self.assertEqual(self.wine.wait(self.proc), 0)
        folder = installed(self.wine)
        self.assertEqual(open(os.path.join(folder, "readme.txt"), "rb").read(), b"Hello\r\n")
        self.assertTrue(os.path.exists(os.path.join(folder, "Uninstall.exe")))

    def test_picture_layout_without_licence(self):
        project = os.path.join(self.wine.path, "project")
        w = self.start({"readme.txt": b"x"}, {"welcome_text": WELCOME},
                       {"wizard": {"picture": picture_file(project, "wizard.bmp", 164, 314, 1)},
                        "banner": {"picture": picture_file(project, "banner.bmp", 100, 57, 2, top_down=True),
                                   "align": "centre"},
                        "finish": {"text": FINISH}})
        c = w.controls()
        self.assertEqual(shown(c), {FOOTER_LINE, PICTURE_TITLE, PICTURE_BODY, PICTURE_HINT, CANCEL, NEXT})
        self.assertEqual(c[PICTURE_TITLE].text, "Welcome to the Hello Setup Wizard")
        self.assertEqual(c[PICTURE_BODY].text, WELCOME)
        self.assertEqual(c[PICTURE_HINT].text, "Click Next to continue, or Cancel to exit Setup...")
        w.screenshot("picture-welcome")

        w.click(NEXT)  # no licence: straight to the destination
        c = w.controls()
        self.assertEqual(c[HEADER_TITLE].text, "Destination Location")
        self.assertEqual(shown(c), PAGES["destination"][4] - {BRANDING_LABEL})
        w.screenshot("picture-destination")
        w.click(BACK)  # and straight back to the welcome page
        c = w.controls()
        self.assertFalse(c[BACK].visible)
        self.assertTrue(c[PICTURE_TITLE].visible)
        w.click(NEXT)
        w.click(NEXT)
        w.click(NEXT)
        c = w.finished_page()
        self.assertEqual(shown(c), {FOOTER_LINE, PICTURE_TITLE, PICTURE_BODY, PICTURE_HINT, CANCEL})
        self.assertEqual(c[PICTURE_TITLE].text, "Hello has been successfully installed")
        self.assertEqual(c[PICTURE_HINT].text, "Click 'Finish' to exit this installation.")
        self.assertEqual(c[PICTURE_BODY].text, FINISH)
        w.screenshot("picture-finished")
        # The close box on the finished page is Finish.
        self.wine.driver("close", w.caption)
        self.assertEqual(self.wine.wait(self.proc), 0)

    def test_hidden_header_texts(self):
        w = self.start({"a.txt": b"a"}, {"licence_text": LICENCE, "header_text_color": "hidden"})
        for step in range(4):
            c = w.controls()
            self.assertFalse(c[HEADER_TITLE].visible or c[HEADER_SUBTITLE].visible, step)
            self.assertEqual((c[HEADER_TITLE].text, c[HEADER_SUBTITLE].text), ("", ""))
            if step == 1:
                w.screenshot("hidden-header-licence")
            w.click(NEXT)
        c = w.finished_page()
        self.assertEqual((c[HEADER_TITLE].text, c[HEADER_SUBTITLE].text), ("", ""))
        w.click(CANCEL)
        self.assertEqual(self.wine.wait(self.proc), 0)

    def test_cancel_before_the_installation_writes_nothing(self):
        w = self.start({"a.txt": b"a"}, {"licence_text": LICENCE})
        w.click(NEXT)
        w.click(NEXT)
        self.assertEqual(w.controls()[HEADER_TITLE].text, "Destination Location")
        w.click(CANCEL)  # no question before the installation
        self.assertEqual(self.wine.wait(self.proc), 1)
        self.assertIsNone(installed(self.wine))

        self.proc = self.wine.start("C:\\setup.exe")
        w.controls()
        self.wine.driver("close", w.caption)  # the close box is Cancel
        self.assertEqual(self.wine.wait(self.proc), 1)
        self.assertIsNone(installed(self.wine))

    def interrupt(self, w):
        """Starts the installation and asks to quit while it runs; gives
        the files of the data folder and the file label seen while the
        question is open."""
        for _ in range(3):
            w.click(NEXT)
        w.click(NEXT)
        c = w.wait_for(lambda c: c[FILE_LABEL].text != "")
        self.check_page(c, "installing", branding=False)
        w.screenshot("header-installing")
        w.click_later(CANCEL)
        text = w.answer("Warning", 0)
        self.assertEqual(text, "Setup is not complete.\r\nAre you sure want to quit the setup?")
        w.screenshot("quit-question", caption="Warning")
        # Held: nothing moves while the question is open.
        label = w.controls()[FILE_LABEL].text
        files = sorted(os.listdir(os.path.join(installed(self.wine), "data")))
        time.sleep(3)
        self.assertEqual(w.controls()[FILE_LABEL].text, label)
        self.assertEqual(sorted(os.listdir(os.path.join(installed(self.wine), "data"))), files)
        return files, label

    def test_cancel_during_the_installation_no_goes_on(self):
        files = big_files()
        w = self.start(files)
        self.interrupt(w)
        w.answer("Warning", winetest.IDNO)
        c = w.finished_page(timeout=300)
        self.assertEqual(c[HEADER_TITLE].text, "Completing setup wizard")
        w.click(CANCEL)
        self.assertEqual(self.wine.wait(self.proc), 0)
        self.assertEqual(len(os.listdir(os.path.join(installed(self.wine), "data"))), len(files))

    def test_cancel_during_the_installation_yes_leaves_what_was_written(self):
        files = big_files()
        w = self.start(files)
        written, label = self.interrupt(w)
        w.answer("Warning", winetest.IDYES)
        self.assertEqual(self.wine.wait(self.proc), 1)
        folder = installed(self.wine)
        # The files already in place stay; the one being written (the one on
        # the label, written in place of none, so under its own name) goes.
        current = label.rsplit("\\", 1)[-1]
        self.assertIn(current, written)
        left = sorted(os.listdir(os.path.join(folder, "data")))
        self.assertEqual(left, [f for f in written if f != current])
        self.assertLess(len(left), len(files))
        self.assertTrue(os.path.exists(os.path.join(folder, "Uninstall.exe")))


if __name__ == "__main__":
    unittest.main()
