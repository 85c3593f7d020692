"""A vendor gives the product its icon and version and signs the setup
program after it was built (Authenticode with osslsigncode, here with a
throwaway certificate): the setup program carries the icon and the version
information, its CheckSum is right, the signature lands after the package,
`verify` calls the signed program sound, and it still installs an
"Uninstall.exe" that shows the product's icon."""

import os
import struct
import subprocess
import unittest

import pefile

import winetest

WRITE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]
EXECUTE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
NX = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]


def bitmap_image(side, seed):
    """One icon image: a 32-bit bitmap of side x side pixels and its mask."""
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes((seed + i * 7) % 256 for i in range(side * side * 4))
    return header + pixels + bytes(side * ((side + 31) // 32) * 4)


def ico_file(images):
    """An .ico file of (side, bytes) images."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for side, image in images:
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return out + data


def icon_images(pe):
    """The images the group icon 1 lists, in order: (width, bits, bytes)."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for item in kind.directory.entries:
            data = item.directory.entries[0].data.struct
            found[(kind.id, item.id)] = pe.get_data(data.OffsetToData, data.Size)
    group = found[(14, 1)]
    count = struct.unpack_from("<H", group, 4)[0]
    images = []
    for i in range(count):
        width, _, _, _, _, bits, _, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((width, bits, found[(3, image_id)]))
    return images


def version_strings(pe):
    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode("utf-8") for k, v in table.entries.items()})
    return strings


class Signed(winetest.WineCase):
    def test_signed_setup_with_icon_and_version_installs(self):
        images = [(16, bitmap_image(16, 1)), (32, bitmap_image(32, 2))]
        setup = winetest.make_package(
            "signed",
            'product_name = "Signed"\nicon = "art/product.ico"\nversion = "2.4.1"\n'
            'publisher = "Vendor \\u00c9"\ncopyright = "(c) 2026 Vendor"\n'
            '[install_folder]\nrelative = "Signed"\n'
            '[[files]]\nsource = "a.txt"\ntarget = "a.txt"\n',
            {"a.txt": "signed content\r\n", "art/product.ico": ico_file(images)})
        expected = [(side, 32, image) for side, image in images]

        pe = pefile.PE(setup)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
        self.assertEqual(icon_images(pe), expected)
        self.assertEqual(version_strings(pe), {
            "CompanyName": "Vendor \u00c9", "FileDescription": "Signed Setup", "FileVersion": "2.4.1",
            "LegalCopyright": "(c) 2026 Vendor", "OriginalFilename": os.path.basename(setup),
            "ProductName": "Signed", "ProductVersion": "2.4.1"})
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00020004, 0x00010000))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00020004, 0x00010000))

        folder = os.path.dirname(setup)
        key, cert, signed = (os.path.join(folder, n) for n in ("key.pem", "cert.pem", "signed.exe"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=solosetup test", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=60)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", setup, "-out", signed],
                       check=True, capture_output=True, timeout=60)
        with open(setup, "rb") as a, open(signed, "rb") as b:
            self.assertGreater(len(b.read()), len(a.read()))
        verified = subprocess.run([winetest.host_tool("solosetup"), "verify", signed],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("sound", verified.stdout)
        self.assertIn("signed", verified.stdout)

        code, _ = self.wine.run(self.wine.copy_in(signed, "setup.exe"), "/s")
        self.assertEqual(code, 0)
        with open(self.wine.host_path("C:\\Program Files (x86)\\Signed\\a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"signed content\r\n")
        uninstaller = pefile.PE(self.wine.host_path("C:\\Program Files (x86)\\Signed\\Uninstall.exe"))
        self.assertEqual(icon_images(uninstaller), expected)
        self.assertTrue(uninstaller.OPTIONAL_HEADER.DllCharacteristics & NX)
        for section in uninstaller.sections:
            self.assertFalse(section.Characteristics & WRITE and section.Characteristics & EXECUTE, section.Name)


if __name__ == "__main__":
    unittest.main()
