"""Dialog resource 1 of the setup program, read back from the built stub:
the plain template form, its frame, font and each of its 21 controls."""

import struct
import unittest

import pefile

import winetest

WS_POPUP, WS_CHILD, WS_VISIBLE, WS_DISABLED = 0x80000000, 0x40000000, 0x10000000, 0x08000000
WS_CAPTION, WS_SYSMENU, WS_BORDER, WS_VSCROLL, WS_TABSTOP = 0xC00000, 0x80000, 0x800000, 0x200000, 0x10000
DS_MODALFRAME, DS_SETFONT, DS_CENTER = 0x80, 0x40, 0x800
SS_LEFT, SS_LEFTNOWORDWRAP, SS_ETCHEDFRAME, SS_SUNKEN = 0, 0xC, 0x12, 0x1000
ES_MULTILINE, ES_AUTOHSCROLL = 0x4, 0x80
BS_PUSHBUTTON, BS_GROUPBOX, BS_CENTER = 0, 7, 0x300
PBS_SMOOTH = 1

LINE = SS_ETCHEDFRAME | SS_SUNKEN
PUSH = BS_PUSHBUTTON | BS_CENTER | WS_TABSTOP
HIDDEN, SHOWN = 0, WS_VISIBLE

# id, class, text, x, y, width, height, style without WS_CHILD
CONTROLS = [
    (1, "static", "", 0, 37, 332, 1, LINE | HIDDEN),
    (2, "static", "", 0, 187, 332, 1, LINE | SHOWN),
    (3, "static", "", 121, 20, 203, 30, SS_LEFT | HIDDEN),
    (4, "static", "", 121, 51, 203, 105, SS_LEFT | HIDDEN),
    (5, "static", "", 14, 169, 303, 11, SS_LEFT | HIDDEN),
    (6, "static", "", 121, 169, 203, 11, SS_LEFT | HIDDEN),
    (7, "static", "", 12, 4, 302, 12, SS_LEFT | HIDDEN),
    (8, "static", "", 20, 16, 294, 16, SS_LEFT | HIDDEN),
    (9, "static", "", 14, 52, 303, 100, SS_LEFT | HIDDEN),
    (10, "static", "", 4, 182, 43, 8, SS_LEFT | WS_DISABLED | HIDDEN),
    (11, "static", "Press Page Down to see the rest of the agreement.", 14, 47, 303, 14, SS_LEFT | HIDDEN),
    (12, "edit", "", 14, 62, 304, 99, ES_MULTILINE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | HIDDEN),
    (13, "static", "", 14, 52, 303, 20, SS_LEFT | HIDDEN),
    (14, "msctls_progress32", "", 14, 76, 303, 13, PBS_SMOOTH | HIDDEN),
    (141, "static", "", 14, 62, 303, 10, SS_LEFTNOWORDWRAP | HIDDEN),
    (15, "button", "Cancel", 267, 196, 50, 14, PUSH | SHOWN),
    (16, "button", "", 202, 196, 50, 14, PUSH | SHOWN),
    (17, "button", "< Back", 151, 196, 50, 14, PUSH | HIDDEN),
    (18, "button", "Destination Folder", 8, 111, 315, 32, BS_GROUPBOX | HIDDEN),
    (19, "button", "Browse...", 261, 122, 50, 14, PUSH | HIDDEN),
    (20, "edit", "", 18, 123, 232, 12, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP | HIDDEN),
]

ORDINAL_CLASSES = {0x80: "button", 0x81: "edit", 0x82: "static"}


class Reader:
    def __init__(self, data):
        self.data, self.p = data, 0

    def take(self, form):
        values = struct.unpack_from("<" + form, self.data, self.p)
        self.p += struct.calcsize("<" + form)
        return values

    def text(self):
        chars = []
        while True:
            (c,) = self.take("H")
            if c == 0:
                return "".join(chars)
            chars.append(chr(c))

    def name(self):
        (first,) = struct.unpack_from("<H", self.data, self.p)
        if first == 0xFFFF:
            return self.take("HH")[1]
        return self.text()

    def align(self):
        self.p = (self.p + 3) & ~3


def dialog_one():
    pe = pefile.PE(winetest.stub_path())
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != 5:
            continue
        for entry in kind.directory.entries:
            if entry.id == 1:
                lang = entry.directory.entries[0].data.struct
                return pe.get_data(lang.OffsetToData, lang.Size)
    raise AssertionError("no dialog resource 1")


class DialogTemplate(unittest.TestCase):
    def setUp(self):
        self.r = Reader(dialog_one())

    def test_template_and_controls(self):
        r = self.r
        (first,) = struct.unpack_from("<I", r.data, 0)
        self.assertNotEqual(first, 0xFFFF0001, "extended template")
        style, exstyle, count, x, y, cx, cy = r.take("IIHhhhh")
        self.assertEqual(style, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
                         | DS_SETFONT | DS_CENTER)
        self.assertEqual((exstyle, count, x, y, cx, cy), (0, 21, 0, 0, 331, 219))
        self.assertEqual(r.name(), "")  # no menu
        self.assertEqual(r.name(), "")  # default class
        self.assertEqual(r.text(), "")  # caption filled at start
        (points,) = r.take("H")
        self.assertEqual((points, r.text()), (8, "MS Sans Serif"))
        for expected in CONTROLS:
            r.align()
            style, exstyle, x, y, cx, cy, ident = r.take("IIhhhhH")
            cls = r.name()
            cls = ORDINAL_CLASSES.get(cls, cls) if isinstance(cls, int) else cls.lower()
            text = r.name()
            (extra,) = r.take("H")
            r.p += extra
            with self.subTest(control=expected[0]):
                self.assertEqual(style & WS_CHILD, WS_CHILD)
                self.assertEqual((ident, cls, text, x, y, cx, cy, style & ~WS_CHILD, exstyle),
                                 expected + (0,))


if __name__ == "__main__":
    unittest.main()
