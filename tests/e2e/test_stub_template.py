"""The setup program carries the uninstaller template compressed in its
RCDATA 1: the stream decodes back to the template byte for byte, and a setup
program whose copy is damaged asks and writes no "Uninstall.exe"."""

import os
import shutil
import struct
import subprocess
import unittest

import pefile

import winetest
from winetest import IDNO, IDYES

INTEGRITY = "\r\n\r\nFile integrity check has failed. Do you want to continue?"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Template Check"
PROJECT = ('product_name = "Template Check"\n[install_folder]\nrelative = "TemplateCheck"\n'
           '[[files]]\nsource = "a.txt"\ntarget = "a.txt"\n')


def template_stream(stub):
    """(file offset, bytes) of the stub's RCDATA 1."""
    pe = pefile.PE(stub)
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == 10:
            for item in entry.directory.entries:
                if item.id == 1:
                    data = item.directory.entries[0].data.struct
                    return pe.get_offset_from_rva(data.OffsetToData), pe.get_data(data.OffsetToData, data.Size)
    raise AssertionError("the stub has no RCDATA 1")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class EmbeddedTemplate(unittest.TestCase):
    def test_stream_decodes_to_the_template(self):
        template = read(winetest.template_path())
        _, stream = template_stream(winetest.stub_path())
        # Six zeros and T stand where the decoder passes over ten bytes.
        self.assertEqual(stream[:6], b"\0" * 6)
        self.assertEqual(struct.unpack("<I", stream[6:10])[0], len(template))
        self.assertLess(len(stream), len(template) * 2 // 3)
        folder = os.path.join(winetest.E2E, "stub-template")
        os.makedirs(folder, exist_ok=True)
        source, decoded = os.path.join(folder, "rcdata1.stream"), os.path.join(folder, "decoded.bin")
        with open(source, "wb") as f:
            f.write(stream)
        subprocess.run([winetest.host_tool("solosetup"), "stream", "decode", source, decoded],
                       check=True, capture_output=True, timeout=60)
        self.assertEqual(read(decoded), template)


class DamagedTemplate(winetest.WineCase):
    def damaged_stub(self, name, damage):
        folder = os.path.join(winetest.E2E, "stub-template")
        os.makedirs(folder, exist_ok=True)
        stub = os.path.join(folder, name)
        shutil.copyfile(winetest.stub_path(), stub)
        offset, stream = template_stream(stub)
        winetest.patch_file(stub, offset, damage(stream))
        return stub

    def test_damaged_template_asks_and_writes_no_uninstaller(self):
        def body(stream):       # bytes in the middle of the compressed data
            middle = len(stream) // 2
            return stream[:middle] + bytes(b ^ 0xA5 for b in stream[middle:middle + 16]) + stream[middle + 16:]

        def length(stream):     # a lead that names one byte more than the stream makes
            return stream[:6] + struct.pack("<I", struct.unpack("<I", stream[6:10])[0] + 1) + stream[10:]

        for name, damage, answer, code in (("body", body, IDYES, 0), ("length", length, IDNO, 2)):
            with self.subTest(damage=name):
                self.wine.close()
                self.wine = winetest.Prefix(self.id() + name)
                setup = winetest.make_package("damaged-template-" + name, PROJECT, {"a.txt": "content\r\n"},
                                              stub=self.damaged_stub(name + ".exe", damage))
                folder = "C:\\TemplateCheck"
                proc = self.wine.start(self.wine.copy_in(setup, "setup.exe"), "/s", folder)
                text = self.wine.answer_box("Error", answer)
                self.assertEqual(text, folder + "\\Uninstall.exe" + INTEGRITY)
                self.assertEqual(self.wine.wait(proc), code)
                self.assertFalse(os.path.exists(self.wine.host_path(folder + "\\Uninstall.exe")))
                self.assertEqual(os.path.exists(self.wine.host_path(folder + "\\a.txt")), answer == IDYES)
                # No uninstall entry names an uninstaller that is not there.
                self.assertIsNone(self.wine.reg_query(UNINSTALL_KEY, "DisplayName"))


if __name__ == "__main__":
    unittest.main()
