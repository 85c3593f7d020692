#include "tools/stub_layout.h"

#include "tools/pe_image.h"

#include <algorithm>

namespace {

enum : uint32_t {
    DosHeaderBytes = 0x40,
    DirectoryCertificates = 4,
    DirectoryDebug = 6,
};

// Offset of the optional header's directory entry, or 0 when the image has
// no such entry.
uint32_t directoryEntry(const std::vector<uint8_t>& file, const PeImage& pe, uint32_t index)
{
    uint32_t count = readU32(file, pe.optionalHeader + 92);
    uint32_t at = pe.optionalHeader + 96 + 8 * index;
    return index < count && at + 8 <= pe.sectionTable ? at : 0;
}

bool directoryUsed(const std::vector<uint8_t>& file, const PeImage& pe, uint32_t index)
{
    uint32_t at = directoryEntry(file, pe, index);
    return at != 0 && (readU32(file, at) != 0 || readU32(file, at + 4) != 0);
}

}  // namespace

bool compactHeaders(std::vector<uint8_t>& file, std::string& error)
{
    PeImage pe;
    if (!parsePe(file, pe, error))
        return false;
    if (directoryUsed(file, pe, DirectoryCertificates) || directoryUsed(file, pe, DirectoryDebug)) {
        error = "the image holds file offsets (certificates or debug data) that moving its data would break";
        return false;
    }
    uint32_t headersEnd = DosHeaderBytes + (pe.sectionTableEnd() - pe.peOffset);
    uint32_t newSize = roundUp(headersEnd, pe.fileAlignment);
    uint32_t first = std::min<uint32_t>(pe.firstRawData(), uint32_t(file.size()));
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
    uint32_t field = readU32(file, 0x3C) + 4 + 20 + 64;
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == field || i == field + 2)
            continue;
        sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    writeU32(file, field, uint32_t(sum + file.size()));
}
