"""The shipped setup program's image against the image the linker wrote:
pelayout's rewrite must give an image the system loads (pefile reads it
without a warning), with the same sections and resources, an import table
that names every slot the loader fills, the same bytes in every section but
the packed one (whose round trip the unit tests
check), its headers in 512 bytes and the package locator's bytes free and
zero."""
import os
import re
import unittest

import pefile

BUILD = os.environ["SOLOSETUP_BUILD"]
SOURCE = os.environ["SOLOSETUP_SOURCE"]
STUB = os.path.join(BUILD, "win", "setup", "setup-stub.exe")
LINKED = os.path.join(BUILD, "win", "setup", "setup-stub-linked.exe")


def locator_offset():
    with open(os.path.join(SOURCE, "package", "locator.h")) as f:
        return int(re.search(r"locatorOffset\s*=\s*(\w+)", f.read()).group(1), 0)


def imports(pe):
    return [(d.dll, [i.name for i in d.imports]) for d in pe.DIRECTORY_ENTRY_IMPORT]


class StubImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(STUB, "rb") as f:
            cls.data = f.read()
        cls.stub = pefile.PE(data=cls.data)
        cls.linked = pefile.PE(LINKED)

    def test_loads_cleanly(self):
        self.assertEqual(self.stub.get_warnings(), [])
        self.assertEqual(self.stub.OPTIONAL_HEADER.CheckSum, self.stub.generate_checksum())
        self.assertEqual(self.stub.DOS_HEADER.e_lfanew, 0x40)
        self.assertEqual(self.stub.OPTIONAL_HEADER.SizeOfHeaders, 0x200)
        self.assertEqual(self.stub.OPTIONAL_HEADER.SizeOfImage, self.linked.OPTIONAL_HEADER.SizeOfImage)
        self.assertEqual(self.stub.OPTIONAL_HEADER.AddressOfEntryPoint,
                         self.linked.OPTIONAL_HEADER.AddressOfEntryPoint)

    def test_sections_follow_the_headers_without_gaps(self):
        at = 0x200
        for s in self.stub.sections:
            if s.SizeOfRawData == 0:
                self.assertEqual(s.PointerToRawData, 0)
                continue
            self.assertEqual(s.PointerToRawData, at, s.Name)
            self.assertEqual(s.SizeOfRawData % 0x200, 0, s.Name)
            at += s.SizeOfRawData
        self.assertEqual(at, len(self.data))

    def test_same_sections_and_resources_as_linked(self):
        linked = [(s.Name, s.VirtualAddress, s.Misc_VirtualSize, s.Characteristics) for s in self.linked.sections]
        shipped = [(s.Name, s.VirtualAddress, s.Misc_VirtualSize, s.Characteristics) for s in self.stub.sections]
        self.assertEqual(shipped, linked)
        self.assertEqual([s.Name.rstrip(b"\0") for s in self.stub.sections],
                         [b".text", b".rdata", b".data", b".rsrc"])
        for a, b in zip(self.stub.sections, self.linked.sections):
            if a.Name.rstrip(b"\0") == b".rdata":
                self.assertLess(a.SizeOfRawData, b.SizeOfRawData)
                continue
            # The same bytes as mapped: file data beyond the last non-zero
            # byte is left out and filled in by the loader, and a raw size
            # rounded up to whole file blocks adds only zeros.
            size = a.Misc_VirtualSize
            self.assertEqual(a.get_data()[:size].ljust(size, b"\0"), b.get_data()[:size].ljust(size, b"\0"), a.Name)

    def test_imports_name_every_address_slot(self):
        # The linker marks no import table in this layout; pelayout's mark
        # must give every slot of the address list the loader fills a name.
        directory = self.stub.OPTIONAL_HEADER.DATA_DIRECTORY[12]
        slots = self.stub.get_data(directory.VirtualAddress, directory.Size)
        filled = sum(1 for i in range(0, len(slots), 4) if slots[i:i + 4] != bytes(4))
        names = [name for _, names in imports(self.stub) for name in names]
        self.assertEqual(len(names), filled)
        for name in (b"GetProcessHeap", b"VirtualProtect", b"MessageBoxA", b"InitCommonControls"):
            self.assertIn(name, names)

    def test_locator_slot_is_free_and_zero(self):
        offset = locator_offset()
        table_end = self.stub.sections[-1].get_file_offset() + 40
        first_data = min(s.PointerToRawData for s in self.stub.sections if s.SizeOfRawData)
        self.assertGreaterEqual(offset, table_end)
        self.assertLessEqual(offset + 12, first_data)
        self.assertEqual(self.data[offset:offset + 12], bytes(12))


if __name__ == "__main__":
    unittest.main()
