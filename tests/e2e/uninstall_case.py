"""Cases of the uninstaller under Wine: "Uninstall.exe" made from the built
template with a log written here, beside the files, links, group and keys
that the log lists, as an installation leaves them.

Wine keeps the operations due at the next restart in its registry and
carries them out when its server starts again, which is how these cases see
both the scheduling and the deletion itself.
"""

import os
import re
import subprocess

import uninstall_image as u
import winetest

PRODUCT = "Hello"
FOLDER = "C:\\Hello Tool"
SESSION = "System\\CurrentControlSet\\Control\\Session Manager"


def pending_deletions(wine):
    """The files due for deletion at the next restart, read from the saved
    registry (any Wine command would carry them out first)."""
    with open(os.path.join(wine.path, "system.reg"), encoding="latin-1") as f:
        saved = f.read()
    m = re.search(r'"PendingFileRenameOperations"=str\(7\):"((?:[^"\\]|\\.)*)"', saved)
    if not m:
        return []
    value = m.group(1).replace("\\\\", "\x01").replace("\\0", "\0").replace("\x01", "\\")
    parts = value.split("\0")
    # Pairs of (file, new name); deletions have an empty new name.
    return [parts[i] for i in range(0, len(parts) - 1, 2) if parts[i] and not parts[i + 1]]


class Installation:
    """What an installation of PRODUCT leaves in a prefix, and its log."""

    def __init__(self, wine, files=("app.exe", "docs\\manual\\Help.HLP", "docs\\readme.txt"),
                 group="Vendor\\Hello", finished=True):
        self.wine = wine
        users = os.path.join(wine.c_drive, "users")
        self.user = next(d for d in sorted(os.listdir(users)) if d != "Public")
        self.roaming = "C:\\users\\%s\\AppData\\Roaming" % self.user
        self.programs = self.roaming + "\\Microsoft\\Windows\\Start Menu\\Programs"
        self.temp = "C:\\users\\%s\\Temp" % self.user
        self.files = list(files)
        self.group = group
        self.links = [self.roaming + "\\Microsoft\\Windows\\Start Menu\\Hello.lnk"]
        if group:
            self.links.append(self.programs + "\\" + group + "\\Hello.lnk")
        for f in self.files:
            self.write(FOLDER + "\\" + f)
            if f.lower().endswith(".hlp"):
                self.write(FOLDER + "\\" + f[:-4] + ".GID")  # left by the help viewer
        for link in self.links:
            self.write(link)
        if group:
            os.makedirs(wine.host_path(self.programs + "\\" + group), exist_ok=True)
        self.records = []
        if finished:
            wine.reg_add("HKCU\\Software\\Vendor", "Keep", data="mine")
            wine.reg_add("HKCU\\Software\\Vendor", "Path", data=FOLDER)
            wine.reg_add("HKCU\\Software\\Vendor\\Hello", None, data="default")
            wine.reg_add("HKLM\\Software\\Hello", "Version", "REG_DWORD", 3)
            key = "HKLM\\" + u.UNINSTALL_KEY + PRODUCT
            wine.reg_add(key, "DisplayName", data=PRODUCT)
            wine.reg_add(key, "UninstallString", data='"%s\\Uninstall.exe"' % FOLDER)
            self.records = [(u.KEY_OPENED, u.HKCU, "Software\\Vendor", "Path"),
                            (u.KEY_CREATED, u.HKCU, "Software\\Vendor\\Hello", None),
                            (u.KEY_CREATED, u.HKLM, "Software\\Hello", "Version")]
        self.log = u.log(PRODUCT, FOLDER, self.files, group, self.links if finished else [],
                         self.records, finished)
        self.uninstaller = FOLDER + "\\Uninstall.exe"
        self.write(self.uninstaller, u.uninstaller_with(self.log))

    def write(self, path, data=b"x"):
        host = self.wine.host_path(path)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(data)

    def exists(self, path):
        return os.path.exists(self.wine.host_path(path))

    def tree(self):
        """Every file and folder below C: that the installation touched."""
        found = set()
        for top in (FOLDER, self.programs, self.roaming + "\\Microsoft\\Windows\\Start Menu"):
            for root, dirs, names in os.walk(self.wine.host_path(top)):
                found.update(os.path.join(root, n) for n in dirs + names)
        return found

    def registry(self):
        w = self.wine
        return (w.reg_query("HKCU\\Software\\Vendor", "Keep"),
                w.reg_query("HKCU\\Software\\Vendor", "Path"),
                w.reg_query("HKCU\\Software\\Vendor\\Hello"),
                w.reg_query("HKLM\\Software\\Hello", "Version"),
                w.reg_key_exists("HKLM\\" + u.UNINSTALL_KEY + PRODUCT))


class UninstallerCase(winetest.WineCase):

    def run_uninstaller(self, answer, marker=False, expect_completion=True, notice=None):
        """Runs the installed "Uninstall.exe" (with the "U" marker when
        asked), answers its question and gives (question, completion text);
        returns once every Wine process has ended and the registry is on
        disk."""
        if marker:
            self.wine.start(winetest.driver_path(), "launch", '"%s" U' % self.inst.uninstaller,
                            "60000")
        else:
            first = self.wine.start(self.inst.uninstaller)
            # The first process only starts the temporary copy and ends.
            self.assertEqual(self.wine.wait(first), 0)
        self.assertEqual(self.wine.box_buttons("Uninstall " + PRODUCT),
                         [winetest.IDYES, winetest.IDNO])
        question = self.wine.answer_box("Uninstall " + PRODUCT, answer)
        if notice is not None:
            self.notice = self.wine.answer_box("Uninstall " + PRODUCT, winetest.IDOK)
        completion = None
        if answer == winetest.IDYES and expect_completion:
            completion = self.wine.answer_box("Uninstall Complete", winetest.IDOK)
        self.wait_for_server()
        return question, completion

    def wait_for_server(self):
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=90)

    def pending_deletions(self):
        return pending_deletions(self.wine)

    def temp_copy(self):
        return self.inst.temp + "\\Uninstall.exe"
