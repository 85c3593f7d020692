"""The decoders ahead of the install worker under Wine: the setup program
(one decoder thread per core, at most 4) installs exactly what the same
program built with one decoder (setup-stub-one-decoder.exe, the worker
decoding every chunk itself) installs, with the same run log and
uninstaller, whole or ended early by a damaged file."""

import json
import os
import random
import re
import subprocess

import pefile

import winetest

ONE_DECODER = os.path.join(winetest.WIN, "setup", "setup-stub-one-decoder.exe")


def payload():
    """Files of many chunks and of one, empty ones, text that packs well and
    bytes that do not, in a few folders: enough chunks to keep every decoder
    busy and the ring of windows full."""
    rng = random.Random(17)
    files = {}
    for i in range(40):
        kind = i % 4
        if kind == 0:
            data = rng.randbytes(rng.randrange(1, 2_600_000))
        elif kind == 1:
            data = ("line %d of file %d\r\n" % (i, i)).encode() * rng.randrange(1, 90_000)
        elif kind == 2:
            data = b""
        else:
            data = bytes(rng.randrange(4) for _ in range(rng.randrange(1, 300_000)))
        files["src/d%d/f%02d.bin" % (i % 5, i)] = data
    return files


PROJECT = """product_name = "Ahead"
[install_folder]
base = "program-files"
relative = "Ahead"
[[files]]
source = "src/**"
target = "app"
"""


def damage(setup, relative):
    """Changes one stored byte in the middle of a file's first chunk."""
    listing = json.loads(subprocess.run([winetest.host_tool("solosetup"), "list", setup, "--json"],
                                        check=True, capture_output=True, timeout=60).stdout)
    entry = next(f for f in listing["files"] if f["relativePath"] == relative)
    with open(setup, "r+b") as f:
        f.seek(entry["dataOffset"])
        body = int.from_bytes(f.read(4), "little") - 10
        f.seek(entry["dataOffset"] + 4 + body // 2)
        byte = f.read(1)
        f.seek(-1, 1)
        f.write(bytes([byte[0] ^ 0x55]))


class DecodersAhead(winetest.WineCase):

    def install(self, stub, name, damaged=None):
        """Installs the payload with `stub` silently (/q answers the
        integrity question No) in a prefix of its own; gives the exit code,
        the installed files, the run log's lines without their times, and
        the uninstaller's log."""
        files = payload()
        setup = winetest.make_package("ahead-" + name, PROJECT, files, stub=stub)
        if damaged:
            damage(setup, damaged)
        self.wine.close()
        self.wine = winetest.Prefix(self.id() + "-" + name)
        exe = self.wine.copy_in(setup, "setup.exe")
        folder = "C:\\Ahead Folder"
        code = self.wine.launch('"%s" /s /q /log=C:\\run.log %s' % (exe, folder), timeout=300)
        root = self.wine.host_path(folder)
        installed = {}
        for here, _, names in os.walk(root):
            for n in names:
                path = os.path.join(here, n)
                with open(path, "rb") as f:
                    installed[os.path.relpath(path, root)] = f.read()
        uninstaller = installed.pop("Uninstall.exe", None)
        log = None
        if uninstaller is not None:
            pe = pefile.PE(data=uninstaller)
            for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
                if entry.id == 10:
                    data = entry.directory.entries[0].directory.entries[0].data.struct
                    log = pe.get_data(data.OffsetToData, data.Size)
        with open(self.wine.host_path("C:\\run.log"), "rb") as f:
            lines = [re.sub(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ", b"", l) for l in f.read().splitlines()]
        return code, installed, lines, log, files

    def test_installs_the_same_as_one_decoder(self):
        for damaged in (None, "app\\d3\\f08.bin"):
            with self.subTest(damaged=damaged):
                name = "damaged" if damaged else "whole"
                ahead = self.install(winetest.stub_path(), name + "-ahead", damaged)
                alone = self.install(ONE_DECODER, name + "-alone", damaged)
                code, installed, lines, log, files = ahead
                self.assertEqual(code, 2 if damaged else 0)
                self.assertEqual((code, installed, lines, log), alone[:4])
                expected = {os.path.join("app", k[len("src/"):]): v for k, v in files.items()}
                if damaged:
                    # Ended at the damaged file: those before it are in place.
                    self.assertLess(len(installed), len(expected))
                    self.assertNotIn(damaged.replace("\\", "/"), installed)
                else:
                    self.assertEqual(installed, expected)
                self.assertTrue(any(l.startswith(b"file: ") for l in lines))
