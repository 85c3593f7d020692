/*
 * Builds the uninstaller's resource section by hand. The icon file is split into resources, two
 * more are added whose data lies behind the end of the output, and the directory levels are first
 * computed as offsets and then written in the same order. The two passes must agree byte for byte,
 * because nothing here compares them. replaceTemplateIcon takes the section off, restores the
 * header fields and runs the same layout again, so its reversals have to follow changes to the
 * fields that layoutUninstallTemplate sets.
 */
#include "tools/uninstall_template.h"

#include "tools/pe_image.h"

#include <algorithm>

namespace {

enum : uint32_t {
    ResourceSectionFlags = 0xC0000040,  // initialised data, readable, writable
};

// Empty `bytes` is what marks a resource as lying outside: its length then comes from outsideSize,
// and layoutUninstallTemplate works out its place.
struct Resource {
    uint32_t type, id;
    std::vector<uint8_t> bytes;  // stored in the section, or
    uint32_t outsideOffset;      // file offset past the template (0: inside)
    uint32_t outsideSize;
};

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void putDirectory(std::vector<uint8_t>& b, uint16_t idEntries) {
    put32(b, 0);  // characteristics
    put32(b, 0);  // time stamp: none, for reproducible output
    put32(b, 0);  // version
    put16(b, 0);  // named entries
    put16(b, idEntries);
}

// Splits an .ico file into icon resources and the group icon that lists them.
bool readIcon(const std::vector<uint8_t>& ico, std::vector<Resource>& out, std::string& error) {
    if (ico.size() < 6 || readU16(ico, 0) != 0 || readU16(ico, 2) != 1 || readU16(ico, 4) == 0) {
        error = "icon file: not an .ico file";
        return false;
    }
    uint16_t count = readU16(ico, 4);
    // The file has a 6-byte header and 16 bytes per image, so three images need 6 + 48 = 54 bytes
    // before their data.
    if (6u + 16u * count > ico.size()) {
        error = "icon file: directory cut short";
        return false;
    }
    Resource group{ResourceTypeGroupIcon, 1, {}, 0, 0};
    put16(group.bytes, 0);
    put16(group.bytes, 1);
    put16(group.bytes, count);
    for (uint16_t i = 0; i < count; ++i) {
        size_t e = 6 + 16u * i;
        uint32_t size = readU32(ico, e + 8), offset = readU32(ico, e + 12);
        if (uint64_t(offset) + size > ico.size()) {
            error = "icon file: image " + std::to_string(i + 1) + " lies past the end";
            return false;
        }
        out.push_back({ResourceTypeIcon, uint32_t(i + 1),
                       std::vector<uint8_t>(ico.begin() + offset, ico.begin() + offset + size), 0, 0});
        // The group entry is the file entry with the image offset replaced by the resource id.
        group.bytes.insert(group.bytes.end(), ico.begin() + e, ico.begin() + e + 12);
        // Twelve copied bytes and this two-byte id make a 14-byte entry, two bytes shorter than
        // the one in the file.
        put16(group.bytes, uint16_t(i + 1));
    }
    out.push_back(group);
    return true;
}

}  // namespace

bool layoutUninstallTemplate(const std::vector<uint8_t>& rawImage, const std::vector<uint8_t>& ico,
                             uint32_t manifestLength, std::vector<uint8_t>& out, std::string& error) {
    PeImage pe;
    if (!parsePe(rawImage, pe, error)) return false;
    if (pe.findSection(".rsrc")) {
        error = "the raw uninstaller already has a resource section";
        return false;
    }
    if (readU32(rawImage, pe.optionalHeader + 96 + 8 * 2) != 0) {
        error = "the raw uninstaller already has a resource directory";
        return false;
    }
    if (pe.sectionTableEnd() + 40 > std::min(pe.sizeOfHeaders, pe.firstRawData())) {
        error = "no room for one more section header";
        return false;
    }
    // The new section will start at SizeOfImage, so no existing section may reach beyond it.
    for (const PeSection& s : pe.sections)
        if (s.virtualAddress + roundUp(std::max(s.virtualSize, s.rawSize), pe.sectionAlignment) > pe.sizeOfImage) {
            error = "section " + s.name + " lies past SizeOfImage";
            return false;
        }

    std::vector<Resource> resources;
    if (!readIcon(ico, resources, error)) return false;
    resources.push_back({ResourceTypeRcdata, 1, {}, 0, 1});
    resources.push_back({ResourceTypeManifest, 1, {}, 0, manifestLength});
    // The type list and the running index below rely on equal types standing together, and the PE
    // format wants the ids in ascending order.
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        return a.type != b.type ? a.type < b.type : a.id < b.id;
    });

    std::vector<uint32_t> types;
    for (const Resource& r : resources)
        if (types.empty() || types.back() != r.type) types.push_back(r.type);

    // Directories first (root, one per type, one language level per
    // resource), then the data entries, then the data the section holds.
    uint32_t typeDirs = 16 + 8 * uint32_t(types.size());
    uint32_t idDirsSize = 0;
    for (uint32_t t : types)
        idDirsSize += 16 + 8 * uint32_t(std::count_if(resources.begin(), resources.end(),
                                                      [t](const Resource& r) { return r.type == t; }));
    // An icon file with two images gives four types and five resources. The root takes 16 + 32 =
    // 48 bytes and the type directories 64 + 40 = 104, so languageDirs is 152, dataEntries 152 +
    // 120 = 272 and dataStart 272 + 80 = 352.
    uint32_t languageDirs = typeDirs + idDirsSize;
    uint32_t dataEntries = languageDirs + 24 * uint32_t(resources.size());
    uint32_t dataStart = dataEntries + 16 * uint32_t(resources.size());

    const uint32_t rawPointer = roundUp(pe.rawEnd(), pe.fileAlignment);
    const uint32_t virtualAddress = pe.sizeOfImage;

    // Place the stored data, then T: the template's end, where the log begins.
    std::vector<uint32_t> dataOffset(resources.size());
    uint32_t at = dataStart;
    for (size_t i = 0; i < resources.size(); ++i)
        if (!resources[i].bytes.empty()) {
            at = roundUp(at, 8);
            dataOffset[i] = at;
            at += uint32_t(resources[i].bytes.size());
        }
    // T is a file offset, while dataOffset counts from the section's start. With rawPointer 0x2400
    // and `at` 0x1235, the sum 0x3635 rounds up to 0x3638, which puts RCDATA at 0x1238 and the
    // manifest at 0x1240.
    const uint32_t templateEnd = roundUp(rawPointer + at, 8);  // T
    for (size_t i = 0; i < resources.size(); ++i)
        if (resources[i].bytes.empty())
            dataOffset[i] = (resources[i].type == ResourceTypeRcdata ? templateEnd : templateEnd + 8) - rawPointer;

    std::vector<uint8_t> section;
    putDirectory(section, uint16_t(types.size()));
    uint32_t next = typeDirs;
    for (uint32_t t : types) {
        put32(section, t);
        // The high bit says that the offset leads to another directory. The language entries
        // further down leave it clear because they lead to data entries.
        put32(section, 0x80000000u | next);
        next += 16 + 8 * uint32_t(std::count_if(resources.begin(), resources.end(),
                                                [t](const Resource& r) { return r.type == t; }));
    }
    // The index runs on across the types, so each id entry meets its resource in sorted order and
    // points at that resource's own 24-byte language directory.
    size_t index = 0;
    for (uint32_t t : types) {
        uint16_t n = uint16_t(
            std::count_if(resources.begin(), resources.end(), [t](const Resource& r) { return r.type == t; }));
        putDirectory(section, n);
        for (uint16_t k = 0; k < n; ++k, ++index) {
            put32(section, resources[index].id);
            put32(section, 0x80000000u | (languageDirs + 24 * uint32_t(index)));
        }
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        putDirectory(section, 1);
        put32(section, ResourceLanguageEnglishUs);
        put32(section, dataEntries + 16 * uint32_t(i));
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        // Data entries hold addresses relative to the image, unlike directory entries, whose
        // offsets count from the section's start.
        put32(section, virtualAddress + dataOffset[i]);
        put32(section, r.bytes.empty() ? r.outsideSize : uint32_t(r.bytes.size()));
        put32(section, 0);  // code page
        put32(section, 0);
    }
    for (size_t i = 0; i < resources.size(); ++i)
        if (!resources[i].bytes.empty()) {
            // The offsets were handed out in this same order, so the resize never cuts anything
            // off; it fills the alignment gaps with zeros.
            section.resize(dataOffset[i], 0);
            section.insert(section.end(), resources[i].bytes.begin(), resources[i].bytes.end());
        }
    section.resize(templateEnd - rawPointer, 0);

    // The header describes the finished file: the section reaches over the
    // placeholder log and the manifest behind it, rounded up to 8 bytes.
    const uint32_t virtualSize = roundUp(templateEnd + 8 + manifestLength, 8) - rawPointer;
    const uint32_t rawSize = roundUp(virtualSize, pe.fileAlignment);

    // Bytes behind the last section's raw data are not carried over.
    out.assign(rawImage.begin(), rawImage.begin() + std::min<size_t>(rawImage.size(), pe.rawEnd()));
    out.resize(rawPointer, 0);
    out.insert(out.end(), section.begin(), section.end());

    size_t h = pe.sectionTableEnd();
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    std::copy(name, name + 8, out.begin() + h);
    writeU32(out, h + 8, virtualSize);
    writeU32(out, h + 12, virtualAddress);
    writeU32(out, h + 16, rawSize);
    writeU32(out, h + 20, rawPointer);
    for (int k = 24; k < 36; ++k) out[h + k] = 0;  // no relocations or line numbers
    writeU32(out, h + 36, ResourceSectionFlags);
    writeU16(out, pe.fileHeader + 2, uint16_t(pe.sectionCount + 1));
    writeU32(out, pe.fileHeader + 4, 0);  // time stamp, filled in by the installer
    writeU32(out, pe.optionalHeader + 8, readU32(out, pe.optionalHeader + 8) + rawSize);  // initialised data
    writeU32(out, pe.optionalHeader + 56, roundUp(virtualAddress + virtualSize, pe.sectionAlignment));
    writeU32(out, pe.optionalHeader + 64, 0);  // checksum: not kept, the installer changes the file
    writeU32(out, pe.optionalHeader + 96 + 8 * 2, virtualAddress);
    writeU32(out, pe.optionalHeader + 96 + 8 * 2 + 4, virtualSize);
    return true;
}

bool replaceTemplateIcon(const std::vector<uint8_t>& templateImage, const std::vector<uint8_t>& ico,
                         uint32_t manifestLength, std::vector<uint8_t>& out, std::string& error) {
    PeImage pe;
    if (!parsePe(templateImage, pe, error)) return false;
    const PeSection* last = pe.sections.empty() ? nullptr : &pe.sections.back();
    uint32_t resourceEntry = pe.optionalHeader + 96 + 8 * 2;
    // SizeOfImage is set back to this section's address below, which is right only if the section
    // is also the last one in memory.
    if (!last || last->name != ".rsrc" || readU32(templateImage, resourceEntry) != last->virtualAddress ||
        last->virtualAddress != pe.sizeOfImage - roundUp(last->virtualSize, pe.sectionAlignment) ||
        last->rawPointer > templateImage.size()) {
        error = "the template's resources are not its last section as the layout writes them";
        return false;
    }
    // The raw uninstaller as it was before the layout added the section.
    std::vector<uint8_t> raw(templateImage.begin(), templateImage.begin() + last->rawPointer);
    std::fill(raw.begin() + last->headerOffset, raw.begin() + last->headerOffset + 40, 0);
    writeU16(raw, pe.fileHeader + 2, uint16_t(pe.sectionCount - 1));
    // Takes off the raw size from the header, the same value the layout added, even though the
    // template itself holds fewer bytes.
    writeU32(raw, pe.optionalHeader + 8, readU32(raw, pe.optionalHeader + 8) - last->rawSize);
    writeU32(raw, pe.optionalHeader + 56, last->virtualAddress);
    // layoutUninstallTemplate refuses an image whose resource directory address is nonzero, so the
    // entry has to be cleared first.
    writeU32(raw, resourceEntry, 0);
    writeU32(raw, resourceEntry + 4, 0);
    return layoutUninstallTemplate(raw, ico, manifestLength, out, error);
}
