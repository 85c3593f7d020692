"""What the wizard's end-to-end tests share: a project built into a setup
program, the wizard's controls as the driver reports them, clicks, and
screenshots of the dialog into build/screens/."""

import os
import re
import struct
import subprocess
import time

import winetest

SCREENS = os.path.join(winetest.BUILD, "screens")
CAPTION = "Hello Setup"

# Control ids of the wizard dialog.
(HEADER_LINE, FOOTER_LINE, PICTURE_TITLE, PICTURE_BODY, HINT_TEXT, PICTURE_HINT, HEADER_TITLE,
 HEADER_SUBTITLE, PLAIN_BODY, BRANDING_LABEL, LICENCE_HINT, LICENCE_BOX, PAGE_TEXT,
 PROGRESS_BAR) = range(1, 15)
FILE_LABEL, CANCEL, NEXT, BACK, FOLDER_GROUP, BROWSE, FOLDER_EDIT = 141, 15, 16, 17, 18, 19, 20


def bitmap(width, height, hue, top_down=False):
    """A 24-bit bitmap file with a soft vertical gradient of one hue (0 to
    5), so that drawing shows in a screenshot and text over it stays
    readable."""
    row = (width * 3 + 3) & ~3
    base = [(0, 1, 2), (1, 2, 0), (2, 0, 1), (0, 2, 1), (1, 0, 2), (2, 1, 0)][hue % 6]
    pixels = bytearray()
    for y in range(height):
        # Stored bottom-up unless top-down: the top row is the light one.
        t = (height - 1 - y) / max(height - 1, 1) if not top_down else y / max(height - 1, 1)
        light = 255 - int(t * 40)
        colour = [light, 255 - int(t * 90), 255 - int(t * 150)]
        bgr = bytes(colour[base[i]] for i in range(3))
        line = bgr * width
        pixels += line + bytes(row - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return head + info + bytes(pixels)


def toml_text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("\r\n", "\\r\\n").replace("\n", "\\n") + '"'


def build_setup(folder, files, top=None, tables=None):
    """Writes PROJECT.toml (top-level keys, then [table] sections) with the
    given files ({target: bytes}) into folder and builds setup.exe there."""
    os.makedirs(folder, exist_ok=True)
    top = dict(top or {})
    top.setdefault("product_name", "Hello")
    tables = dict(tables or {})
    lines = []
    for key, value in top.items():
        lines.append("%s = %s" % (key, toml_text(value) if isinstance(value, str) else value))
    tables.setdefault("install_folder", {"base": "program-files", "relative": "Hello"})
    for name, table in tables.items():
        lines.append("[%s]" % name)
        for key, value in table.items():
            if isinstance(value, bool):
                value = "true" if value else "false"
            elif isinstance(value, str):
                value = toml_text(value)
            lines.append("%s = %s" % (key, value))
    for target, data in files.items():
        source = os.path.join(folder, "files", target.replace("\\", "_"))
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, "wb") as f:
            f.write(data)
        lines += ["[[files]]", "source = %s" % toml_text(os.path.relpath(source, folder)),
                  "target = %s" % toml_text(target)]
    project = os.path.join(folder, "project.toml")
    with open(project, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = os.path.join(folder, "setup.exe")
    built = subprocess.run([winetest.host_tool("solosetup"), "build", project, "-o", out,
                            "--stub", winetest.stub_path()], capture_output=True, timeout=600)
    if built.returncode != 0:
        raise AssertionError("solosetup build failed: " + built.stderr.decode("latin-1"))
    return out


def picture_file(folder, name, width, height, hue, top_down=False):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(bitmap(width, height, hue, top_down))
    return name


def unescape(text):
    """The driver's escapes undone in one pass, so that a backslash before
    an r or n in a path stays."""
    return re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)), text)


class Control:
    def __init__(self, line):
        m = re.match(r"control (\d+) (\S+) visible=(\d) enabled=(\d) text=(.*)$", line)
        self.id = int(m.group(1))
        self.cls = m.group(2)
        self.visible = m.group(3) == "1"
        self.enabled = m.group(4) == "1"
        self.text = unescape(m.group(5))


class Wizard:
    """The wizard of one running setup program, seen through the driver."""

    def __init__(self, wine, caption=CAPTION):
        self.wine = wine
        self.caption = caption
        wine.reg("add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
                 "/d", "N", "/f")

    def controls(self, timeout=60):
        code, lines = self.wine.driver("controls", self.caption, str(timeout * 1000),
                                       timeout=timeout + 60)
        if code != 0:
            raise AssertionError("no wizard window %r" % self.caption)
        return {c.id: c for c in (Control(l) for l in lines if l.startswith("control "))}

    def click(self, ident):
        code, _ = self.wine.driver("click", self.caption, str(ident))
        if code != 0:
            raise AssertionError("cannot click %d" % ident)

    def click_later(self, ident):
        """Clicks without waiting for the click's handling to end (a click
        that opens a question returns only when it is answered)."""
        return self.wine.start(winetest.driver_path(), "click", self.caption, str(ident))

    def type(self, ident, text):
        code, _ = self.wine.driver("type", self.caption, str(ident), text)
        if code != 0:
            raise AssertionError("cannot type into %d" % ident)

    def keys(self, ident, text):
        code, _ = self.wine.driver("keys", self.caption, str(ident), text)
        if code != 0:
            raise AssertionError("cannot type keys into %d" % ident)

    def where(self, caption):
        """The window and client rectangles (screen coordinates) of a window."""
        code, lines = self.wine.driver("where", caption, "30000", timeout=90)
        if code != 0:
            raise AssertionError("no window %r" % caption)
        rects = {l.split()[0]: [int(v) for v in l.split()[1:]] for l in lines}
        return rects["window"], rects["client"]

    def answer(self, caption, button, timeout=60):
        """Waits for a message box, clicks button (0: none) and gives its
        text. Wine under load starts the driver slowly, so the driver's own
        time-out ends the wait, with room to spare."""
        code, lines = self.wine.driver("box", caption, str(button), str(timeout * 1000),
                                       timeout=timeout + 60)
        if code != 0:
            raise AssertionError("no message box %r" % caption)
        return unescape(next(l for l in lines if l.startswith("text: "))[6:])

    def notice_buttons(self, timeout=90):
        """The buttons of the restart notice, which bears the wizard's
        caption: asks until the window of that caption is the notice (a
        message box's buttons have ids 1 to 7; the wizard's start at 15, and
        a box still being laid out may show others)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            code, lines = self.wine.driver("box", self.caption, "0", "5000", timeout=120)
            buttons = [int(l.split()[1]) for l in lines if l.startswith("button ")]
            if code == 0 and buttons and all(1 <= b <= 7 for b in buttons):
                return buttons
            time.sleep(0.3)
        raise AssertionError("no restart notice")

    def wait_for(self, condition, timeout=120):
        deadline = time.time() + timeout
        while True:
            controls = self.controls()
            if condition(controls):
                return controls
            if time.time() > deadline:
                raise AssertionError("the wizard did not reach the expected state")
            time.sleep(0.3)

    def finished_page(self, timeout=120):
        """The controls of the finished page, once Cancel reads Finish. The
        driver reads one control after another, so the listing in which
        Finish showed may hold texts read before the page changed; the one
        given is read wholly after it."""
        self.wait_for(lambda c: c[CANCEL].text == "Finish", timeout)
        return self.controls()

    def _windows(self):
        """(id, line) of every top-level X window."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.wine.env, capture_output=True,
                              text=True, timeout=30).stdout
        for line in tree.splitlines():
            parts = line.split()
            if len(parts) > 1 and parts[0].startswith("0x"):
                yield parts[0], line

    def wait_for_window_of_size(self, width, height, timeout=120):
        size = " %dx%d+" % (width, height)
        deadline = time.time() + timeout
        while time.time() < deadline:
            for ident, line in self._windows():
                if size in line:
                    return ident
            time.sleep(0.1)
        raise AssertionError("no window of %dx%d" % (width, height))

    def screenshot(self, name, caption=None, window=None):
        """Saves a window (by X id, else by caption) as build/screens/<name>.png."""
        os.makedirs(SCREENS, exist_ok=True)
        if window is None:
            time.sleep(0.6)  # let the page finish painting
            wanted = '"%s"' % (caption or self.caption)
            window = next((i for i, line in self._windows() if wanted in line), None)
            if window is None:
                raise AssertionError("no window %s to photograph" % wanted)
        subprocess.run(["import", "-window", window, os.path.join(SCREENS, name + ".png")],
                       env=self.wine.env, capture_output=True, timeout=60)
