"""Test helpers for the uninstaller: an uninstall log written item by item,
and "Uninstall.exe" made from the uninstaller template, a log and the
setup program's manifest, with the header corrected the way the installer
does it (the corrected fields are found through the template's headers).
"""

import os
import struct

import winetest

KEY_CREATED, KEY_OPENED, DEFAULT_VALUE = b"C", b"O", b"\xff"
HKCR, HKCU, HKLM = 0x80000000, 0x80000001, 0x80000002
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"


def text(t):
    return t.encode("latin-1") + b"\0"


def registry_record(flag, hive, subkey, value):
    """value: a value name, or None for the key's unnamed value (logged as
    the default-value mark)."""
    return flag + struct.pack("<I", hive) + text(subkey) + (
        DEFAULT_VALUE if value is None else text(value))


def log(product, folder, files=(), group="", links=(), records=(), finished=True):
    """A whole log in the installer's order. finished adds the uninstall key
    record and the records' end, as a completed installation has them."""
    out = text(product) + text(folder)
    out += b"".join(text(f) for f in files) + b"\0"
    out += text(group)
    out += b"".join(text(l) for l in links) + b"\0"
    out += b"".join(registry_record(*r) for r in records)
    if finished:
        out += registry_record(KEY_CREATED, HKLM, UNINSTALL_KEY + product, "")
    return out + b"\0"


def _u32(image, offset):
    return struct.unpack_from("<I", image, offset)[0]


def _put32(image, offset, value):
    struct.pack_into("<I", image, offset, value & 0xFFFFFFFF)


def _round(value, unit):
    return (value + unit - 1) // unit * unit


def _data_entry(image, section_raw, section_va, type_id, res_id):
    """File offset of the first data entry of resource type/id."""
    def entries(directory):
        count = struct.unpack_from("<HH", image, section_raw + directory + 12)
        for i in range(count[0] + count[1]):
            name, target = struct.unpack_from("<II", image, section_raw + directory + 16 + 8 * i)
            yield name, target
    for name, target in entries(0):
        if name == type_id:
            for name2, target2 in entries(target & 0x7FFFFFFF):
                if name2 == res_id:
                    for _, target3 in entries(target2 & 0x7FFFFFFF):
                        return section_raw + target3
    raise AssertionError("no resource %d/%d in the template" % (type_id, res_id))


def complete(template, log_bytes, manifest):
    """The bytes of "Uninstall.exe"."""
    image = bytearray(template)
    t = len(template)
    pe = _u32(image, 0x3C)
    sections = _u32(image, pe + 4) >> 16 & 0xFFFF
    optional = pe + 24
    table = optional + (struct.unpack_from("<H", image, pe + 20)[0])
    last = table + 40 * (sections - 1)
    vs, va, raw_size, raw = struct.unpack_from("<IIII", image, last + 8)
    rcdata = _data_entry(image, raw, va, 10, 1)
    manifest_entry = _data_entry(image, raw, va, 24, 1)
    if _u32(image, manifest_entry + 4) != len(manifest):
        raise AssertionError("manifest length differs from the template's entry")
    e = t + len(log_bytes)
    m = _round(e, 8)
    delta = m - (t + 8)
    image += log_bytes + b"\0" * (m - e) + manifest
    _put32(image, pe + 8, 0x5F000000)                       # time stamp
    _put32(image, rcdata + 4, len(log_bytes))               # RCDATA 1 size
    _put32(image, manifest_entry, _u32(image, manifest_entry) + delta)
    vs += delta
    _put32(image, last + 8, vs)
    _put32(image, optional + 96 + 16 + 4, _u32(image, optional + 96 + 16 + 4) + delta)
    _put32(image, last + 16, _round(vs, 512))
    _put32(image, optional + 56, _round(va + vs, 4096))
    end = max(raw + _round(vs, 512), _round(len(image), 512))
    return bytes(image + b"\0" * (end - len(image)))


def manifest_bytes():
    with open(os.path.join(winetest.SOURCE, "setup", "setup.manifest"), "rb") as f:
        return f.read()


def uninstaller_with(log_bytes):
    with open(winetest.template_path(), "rb") as f:
        return complete(f.read(), log_bytes, manifest_bytes())
