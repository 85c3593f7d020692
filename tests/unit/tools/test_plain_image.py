"""The setup program as a customer's Windows and a reviewer's checker see
it, read with pefile: the stub as linked and a setup program built from it.
Code only in .text, nothing both writable and executable, no VirtualProtect,
NX and a dynamic base with the relocations kept, the resources last and
read-only, the package locator's slot free in the header slack, and a
CheckSum that is right over the whole file."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import pefile

BUILD = os.environ["SOLOSETUP_BUILD"]
SOURCE = os.environ["SOLOSETUP_SOURCE"]
STUB = os.path.join(BUILD, "win", "setup", "setup-stub.exe")
SOLOSETUP = os.path.join(BUILD, "bin", "solosetup")

WRITE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]
EXECUTE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
CODE = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_CNT_CODE"]
NX = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
DYNAMIC_BASE = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"]
RELOCS_STRIPPED = pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]


def locator_offset():
    with open(os.path.join(BUILD, "generated", "locator_offset.json")) as f:
        return json.load(f)["locatorOffset"]


def name(section):
    return section.Name.rstrip(b"\0").decode()


def built_setup(folder):
    """examples/hello built into a setup program in `folder`."""
    project = os.path.join(folder, "hello")
    shutil.copytree(os.path.join(SOURCE, "examples", "hello"), project)
    out = os.path.join(folder, "hello-setup.exe")
    subprocess.run([SOLOSETUP, "build", os.path.join(project, "hello.toml"), "-o", out, "--stub", STUB, "-j", "2"],
                   check=True, stdout=subprocess.DEVNULL)
    return out


class PlainImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="plain-image-")
        cls.setup = built_setup(cls.folder)
        with open(STUB, "rb") as f:
            cls.stub_data = f.read()
        cls.images = {"stub": pefile.PE(STUB), "setup program": pefile.PE(cls.setup)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_section_rights(self):
        for which, pe in self.images.items():
            with self.subTest(which):
                self.assertEqual(pe.get_warnings(), [])
                rights = {name(s): s.Characteristics for s in pe.sections}
                for section, flags in rights.items():
                    self.assertFalse(flags & WRITE and flags & EXECUTE, section)
                    self.assertEqual(bool(flags & (EXECUTE | CODE)), section == ".text", section)
                self.assertFalse(rights[".rdata"] & WRITE)
                self.assertEqual(name(pe.sections[-1]), ".rsrc")
                entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
                self.assertEqual(name(pe.get_section_by_rva(entry)), ".text")

    def test_shipped_resources_are_read_only(self):
        rsrc = self.images["setup program"].sections[-1]
        self.assertFalse(rsrc.Characteristics & (WRITE | EXECUTE))

    def test_nx_dynamic_base_and_relocations(self):
        for which, pe in self.images.items():
            with self.subTest(which):
                self.assertTrue(pe.OPTIONAL_HEADER.DllCharacteristics & NX)
                self.assertTrue(pe.OPTIONAL_HEADER.DllCharacteristics & DYNAMIC_BASE)
                self.assertFalse(pe.FILE_HEADER.Characteristics & RELOCS_STRIPPED)
                relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
                self.assertGreater(relocations.Size, 0)
                self.assertTrue(sum(len(block.entries) for block in pe.DIRECTORY_ENTRY_BASERELOC) > 100)

    def test_no_run_time_code_writing(self):
        for which, pe in self.images.items():
            with self.subTest(which):
                names = [i.name for d in pe.DIRECTORY_ENTRY_IMPORT for i in d.imports]
                for call in (b"VirtualProtect", b"VirtualAlloc", b"WriteProcessMemory", b"FlushInstructionCache"):
                    self.assertNotIn(call, names)
                self.assertIn(b"MessageBoxA", names)

    def test_locator_slot_is_free_in_the_stub(self):
        pe = self.images["stub"]
        offset = locator_offset()
        table_end = pe.sections[-1].get_file_offset() + 40
        first_data = min(s.PointerToRawData for s in pe.sections if s.SizeOfRawData)
        self.assertGreaterEqual(offset, table_end)
        self.assertLessEqual(offset + 12, min(first_data, pe.OPTIONAL_HEADER.SizeOfHeaders))
        self.assertEqual(self.stub_data[offset:offset + 12], bytes(12))

    def test_checksum_covers_the_whole_built_file(self):
        pe = self.images["setup program"]
        self.assertNotEqual(pe.OPTIONAL_HEADER.CheckSum, 0)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
        self.assertGreater(os.path.getsize(self.setup), pe.sections[-1].PointerToRawData + pe.sections[-1].SizeOfRawData)


if __name__ == "__main__":
    unittest.main()
