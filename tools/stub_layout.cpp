/*
 * Rewrites a linked 32-bit PE image, held whole in a byte vector, so that it takes less room in
 * the file. The functions that change the layout parse the headers afresh and patch fields by file
 * offset, so the vector is all they share. Packing and trimming both go through mappedBytes and
 * replaceRawData, which shifts the data behind the changed section. markImportTable reads the
 * import descriptors as linked and so has to run before their section is packed. updateChecksum
 * belongs last, because later changes to the bytes make its sum stale.
 */
#include "tools/stub_layout.h"

#include "package/adler32.h"
#include "packager/compress.h"
#include "setup/packed_code.h"
#include "tools/pe_image.h"

#include <algorithm>

namespace {

enum : uint32_t {
    DosHeaderBytes = 0x40,
    DirectoryCertificates = 4,
    DirectoryImports = 1,
    DirectoryDebug = 6,
    DirectoryImportAddresses = 12,
    ImportDescriptorBytes = 20,
};

// Offset of the optional header's directory entry, or 0 when the image has
// no such entry.
uint32_t directoryEntry(const std::vector<uint8_t>& file, const PeImage& pe, uint32_t index)
{
    // The entry count is at 92 and the 8-byte entries start at 96, so entry 12 lies at 96 + 96 =
    // 192. An entry that would run into the section table is treated as absent, whatever the count
    // says.
    uint32_t count = readU32(file, pe.optionalHeader + 92);
    uint32_t at = pe.optionalHeader + 96 + 8 * index;
    return index < count && at + 8 <= pe.sectionTable ? at : 0;
}

bool directoryUsed(const std::vector<uint8_t>& file, const PeImage& pe, uint32_t index)
{
    uint32_t at = directoryEntry(file, pe, index);
    return at != 0 && (readU32(file, at) != 0 || readU32(file, at + 4) != 0);
}

enum : uint32_t {
    SectionCode = 0x20,
    SectionInitialisedData = 0x40,
};

// The section's bytes as the loader maps them: its file data, then zeros up
// to its virtual size.
std::vector<uint8_t> mappedBytes(const std::vector<uint8_t>& file, const PeSection& s)
{
    std::vector<uint8_t> bytes(s.virtualSize, 0);
    uint32_t count = std::min(s.virtualSize, s.rawSize);
    // Data that would run past the end of the file is not copied at all, which leaves zeros. The
    // 64-bit sum keeps a huge raw pointer from wrapping past the test.
    if (s.rawSize != 0 && uint64_t(s.rawPointer) + count <= file.size())
        std::copy(file.begin() + s.rawPointer, file.begin() + s.rawPointer + count, bytes.begin());
    return bytes;
}

// Puts `bytes`, padded to the file alignment, in place of the file data of
// section `index`, moves the data of the sections after it, and keeps the
// optional header's code and data sizes in step.
void replaceRawData(std::vector<uint8_t>& file, size_t index, const std::vector<uint8_t>& bytes)
{
    PeImage pe;
    std::string error;
    parsePe(file, pe, error);
    const PeSection& target = pe.sections[index];
    uint32_t newSize = roundUp(uint32_t(bytes.size()), pe.fileAlignment);
    // A section without file data gets its new data behind all existing raw data, with an old
    // length of zero.
    uint32_t start = target.rawSize != 0 ? target.rawPointer : pe.rawEnd();
    uint32_t oldEnd = start + target.rawSize;
    std::vector<uint8_t> out(file.begin(), file.begin() + start);
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize(start + newSize, 0);
    out.insert(out.end(), file.begin() + std::min<size_t>(oldEnd, file.size()), file.end());
    writeU32(out, target.headerOffset + 16, newSize);
    writeU32(out, target.headerOffset + 20, newSize != 0 ? start : 0);
    uint32_t code = 0, data = 0;
    for (size_t i = 0; i < pe.sections.size(); ++i) {
        const PeSection& s = pe.sections[i];
        uint32_t size = i == index ? newSize : s.rawSize;
        // Only data at or behind the old end moves, so the subtraction cannot wrap. With start
        // 0x400, old end 0xA00 and new size 0x200, a section at 0xA00 goes to 0 + 0x400 + 0x200 =
        // 0x600.
        if (i != index && s.rawSize != 0 && s.rawPointer >= oldEnd)
            writeU32(out, s.headerOffset + 20, s.rawPointer - oldEnd + start + newSize);
        if (s.characteristics & SectionCode)
            code += size;
        else if (s.characteristics & SectionInitialisedData)
            data += size;
    }
    writeU32(out, pe.optionalHeader + 4, code);
    writeU32(out, pe.optionalHeader + 8, data);
    file.swap(out);
}

}  // namespace

bool markImportTable(std::vector<uint8_t>& file, std::string& error)
{
    PeImage pe;
    if (!parsePe(file, pe, error))
        return false;
    uint32_t imports = directoryEntry(file, pe, DirectoryImports);
    uint32_t addresses = directoryEntry(file, pe, DirectoryImportAddresses);
    if (imports == 0 || addresses == 0 || pe.sections.empty()) {
        error = "no room for an import directory";
        return false;
    }
    if (directoryUsed(file, pe, DirectoryImports))
        return true;
    const PeSection& first = pe.sections[0];
    uint32_t listStart = readU32(file, addresses), listEnd = listStart + readU32(file, addresses + 4);
    uint32_t count = 0;
    // Walks the descriptors until one whose name list, name and address list are all zero. The end
    // of the section's raw data bounds the walk when there is no such terminator.
    for (uint32_t at = first.rawPointer;; at += ImportDescriptorBytes, ++count) {
        if (at + ImportDescriptorBytes > first.rawPointer + first.rawSize) {
            error = "the import descriptors at the start of " + first.name + " have no end";
            return false;
        }
        uint32_t nameList = readU32(file, at), name = readU32(file, at + 12), addressList = readU32(file, at + 16);
        if ((nameList | name | addressList) == 0)
            break;
        if (name >= pe.sizeOfImage || nameList >= pe.sizeOfImage || addressList < listStart || addressList >= listEnd) {
            error = "no import descriptors at the start of " + first.name;
            return false;
        }
    }
    if (count == 0) {
        error = "no import descriptors at the start of " + first.name;
        return false;
    }
    writeU32(file, imports, first.virtualAddress);
    // The size includes the zero terminator: three descriptors give (3 + 1) * 20 = 80 bytes.
    writeU32(file, imports + 4, (count + 1) * ImportDescriptorBytes);
    return true;
}

bool packSection(std::vector<uint8_t>& file, const std::string& name, std::string& error)
{
    PeImage pe;
    if (!parsePe(file, pe, error))
        return false;
    const PeSection* section = pe.findSection(name);
    if (!section || section->virtualSize == 0) {
        error = "no section " + name + " to pack";
        return false;
    }
    std::vector<uint8_t> linked = mappedBytes(file, *section), filtered = linked;
    filterCallTargets(filtered.data(), uint32_t(filtered.size()), false);
    std::vector<uint8_t> body = compressStream(filtered.data(), filtered.size());
    std::vector<uint8_t> stored(PackedHeadBytes, 0);
    stored.insert(stored.end(), body.begin(), body.end());
    // Head and body together have to fit the unchanged virtual size, because unpackSection reads
    // them through mappedBytes, which cuts at that size.
    if (stored.size() > linked.size()) {
        error = "section " + name + " does not get smaller when packed";
        return false;
    }
    // The stored size counts the head too. The checksum covers the linked bytes before filtering,
    // so unpackSection has to undo the filter before it compares.
    writeU32(stored, PackedStoredBytesAt, uint32_t(stored.size()));
    writeU32(stored, PackedChecksumAt, adler32Update(1, linked.data(), uint32_t(linked.size())));
    // The changes go into a copy that replaces the caller's file only after the round trip
    // succeeds, so a failure leaves the file as it was.
    std::vector<uint8_t> packed = file;
    replaceRawData(packed, size_t(section - pe.sections.data()), stored);
    std::vector<uint8_t> unpacked;
    if (!unpackSection(packed, name, unpacked, error) || unpacked != linked) {
        error = "our decoder does not give back section " + name + (error.empty() ? "" : ": " + error);
        return false;
    }
    file.swap(packed);
    return true;
}

bool unpackSection(const std::vector<uint8_t>& file, const std::string& name, std::vector<uint8_t>& out,
                   std::string& error)
{
    PeImage pe;
    if (!parsePe(file, pe, error))
        return false;
    const PeSection* section = pe.findSection(name);
    if (!section || section->virtualSize < PackedHeadBytes) {
        error = "no packed section " + name;
        return false;
    }
    // The same steps and tests as the entry's (setup/main_win32.cpp).
    std::vector<uint8_t> mapped = mappedBytes(file, *section);
    uint32_t size = uint32_t(mapped.size()), stored = readU32(mapped, PackedStoredBytesAt);
    if (stored > size) {
        error = "the stored size is larger than the section";
        return false;
    }
    DecoderMemory memory;
    size_t produced = 0;
    int32_t status = memory.decode(mapped.data(), stored, size, &produced);
    // The virtual size is both the output room and the expected length, so a stream that ends
    // early is refused too.
    if (status != DecodeEnd || produced != size) {
        error = "the stream does not decode to the section's size (status " + std::to_string(status) + ")";
        return false;
    }
    filterCallTargets(memory.output.data(), size, true);
    if (adler32Update(1, memory.output.data(), size) != readU32(mapped, PackedChecksumAt)) {
        error = "the unpacked bytes do not match their checksum";
        return false;
    }
    out.assign(memory.output.begin(), memory.output.begin() + size);
    return true;
}

void trimSections(std::vector<uint8_t>& file)
{
    PeImage pe;
    std::string error;
    if (!parsePe(file, pe, error))
        return;
    // The linker's zero padding after the last section's data goes first.
    if (pe.rawEnd() < file.size() && std::all_of(file.begin() + pe.rawEnd(), file.end(), [](uint8_t b) { return b == 0; }))
        file.resize(pe.rawEnd());
    for (size_t i = 0; i < pe.sections.size(); ++i) {
        const PeSection& s = pe.sections[i];
        if (s.rawSize == 0 || uint64_t(s.rawPointer) + s.rawSize > file.size())
            continue;
        std::vector<uint8_t> bytes = mappedBytes(file, s);
        while (!bytes.empty() && bytes.back() == 0)
            bytes.pop_back();
        // The import address list stays in the file whole, its ending zeros
        // too: a reader of the file takes the names of the imports from it,
        // and one that ends beyond the file's data is a damaged image to it.
        if (uint32_t at = directoryEntry(file, pe, DirectoryImportAddresses)) {
            // The range is tested by subtraction so that large values cannot wrap. A table of 0x40
            // bytes starting 0x100 into the section keeps at least 0x140 bytes.
            uint32_t start = readU32(file, at), size = readU32(file, at + 4);
            if (size != 0 && start >= s.virtualAddress && start - s.virtualAddress < s.virtualSize
                && size <= s.virtualSize - (start - s.virtualAddress))
                bytes.resize(std::max<size_t>(bytes.size(), start - s.virtualAddress + size), 0);
        }
        // Comparing rounded sizes skips cuts that save no whole block. It also catches an
        // unaligned size: 0x1234 bytes, all needed, round up to 0x1400 with blocks of 0x200 and
        // are rewritten with padding.
        if (roundUp(uint32_t(bytes.size()), pe.fileAlignment) != s.rawSize) {
            replaceRawData(file, i, bytes);
            // Later sections have new file offsets now, so the headers are parsed again before the
            // next turn. The reference `s` must not be used after this.
            parsePe(file, pe, error);
        }
    }
}

bool compactHeaders(std::vector<uint8_t>& file, std::string& error)
{
    PeImage pe;
    if (!parsePe(file, pe, error))
        return false;
    if (directoryUsed(file, pe, DirectoryCertificates) || directoryUsed(file, pe, DirectoryDebug)) {
        error = "the image holds file offsets (certificates or debug data) that moving its data would break";
        return false;
    }
    // With peOffset 0x80, a section table ending at 0x220 and blocks of 0x200, the headers end at
    // 0x40 + 0x1A0 = 0x1E0 and take 0x200 bytes. Data that began at 0x400 then moves down by
    // 0x200.
    uint32_t headersEnd = DosHeaderBytes + (pe.sectionTableEnd() - pe.peOffset);
    uint32_t newSize = roundUp(headersEnd, pe.fileAlignment);
    uint32_t first = std::min<uint32_t>(pe.firstRawData(), uint32_t(file.size()));
    // An aligned start of the data makes `shift` a whole number of blocks, so aligned raw pointers
    // stay aligned after the move.
    if (pe.peOffset < DosHeaderBytes || first < pe.sizeOfHeaders || first % pe.fileAlignment != 0) {
        error = "the headers are not laid out as a linker writes them";
        return false;
    }
    uint32_t shift = first - newSize;
    std::vector<uint8_t> out(file.size() - shift, 0);
    std::copy(file.begin(), file.begin() + DosHeaderBytes, out.begin());
    writeU32(out, 0x3C, DosHeaderBytes);
    std::copy(file.begin() + pe.peOffset, file.begin() + pe.sectionTableEnd(), out.begin() + DosHeaderBytes);
    std::copy(file.begin() + first, file.end(), out.begin() + newSize);
    // `pe` still describes the old file, so header offsets taken from it are lowered by this
    // amount before they index `out`.
    uint32_t moved = pe.peOffset - DosHeaderBytes;
    writeU32(out, pe.optionalHeader - moved + 60, newSize);
    for (const PeSection& s : pe.sections) {
        if (s.rawSize == 0)
            continue;
        writeU32(out, s.headerOffset - moved + 20, s.rawPointer - shift);
        // The linker leaves the last section's raw size unrounded (the
        // resources' own length) though it pads the file; a whole number of
        // file blocks is what the format asks for.
        uint32_t whole = roundUp(s.rawSize, pe.fileAlignment);
        if (s.rawPointer - shift + whole <= out.size())
            writeU32(out, s.headerOffset - moved + 16, whole);
    }
    file.swap(out);
    return true;
}

void updateChecksum(std::vector<uint8_t>& file)
{
    // The field follows the 4-byte signature and the 20-byte file header, 64 bytes into the
    // optional header. Its two words are left out of the sum, so the old value has no influence;
    // they are matched at even offsets only.
    uint32_t field = readU32(file, 0x3C) + 4 + 20 + 64;
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == field || i == field + 2)
            continue;
        // An odd last byte counts as the low half of a word. The carry is added back at each step:
        // 0xFFFF + 2 = 0x10001 becomes 1 + 1 = 2.
        sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    writeU32(file, field, uint32_t(sum + file.size()));
}
