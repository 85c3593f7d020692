/*
 * Reads the headers of a 32-bit PE image held in a byte vector and answers questions about where
 * its sections lie in the file. parsePe checks the headers step by step, each check making the
 * next reads possible, and fills a PeImage; its query methods then work on the section list alone.
 * The small read and write helpers fix the byte order.
 */
#include "tools/pe_image.h"

// Little-endian on any host: bytes 50 45 00 00 give 0x00004550. There is no bounds check, so the
// caller must make sure that at + 4 bytes exist.
uint32_t readU32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t readU16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Overwrites four existing bytes, lowest first; the vector is not extended.
void writeU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

void writeU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Sections without raw data are skipped, as their file pointer says nothing. If none has data the
// result is UINT32_MAX, so callers take the minimum with another limit.
uint32_t PeImage::firstRawData() const {
    uint32_t first = UINT32_MAX;
    for (const PeSection& s : sections)
        if (s.rawSize != 0 && s.rawPointer < first) first = s.rawPointer;
    return first;
}

const PeSection* PeImage::findSection(const std::string& name) const {
    for (const PeSection& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

// Starts from the headers' size, which is the result when no section has raw data. The order of
// the sections does not matter.
uint32_t PeImage::rawEnd() const {
    uint32_t end = sizeOfHeaders;
    for (const PeSection& s : sections)
        if (s.rawSize != 0 && s.rawPointer + s.rawSize > end) end = s.rawPointer + s.rawSize;
    return end;
}

// On failure the image may already be partly filled, so its fields count only after true.
bool parsePe(const std::vector<uint8_t>& file, PeImage& image, std::string& error) {
    // The 0x40 bytes also cover the header position read at 0x3C.
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') {
        error = "not an executable (no MZ header)";
        return false;
    }
    image.peOffset = readU32(file, 0x3C);
    // The sum is made in 64 bits so that a huge offset cannot wrap. The 24 bytes are the signature
    // and the 20-byte COFF header, which the reads below rely on.
    if (uint64_t(image.peOffset) + 24 > file.size() || readU32(file, image.peOffset) != 0x00004550) {
        error = "no PE header";
        return false;
    }
    image.fileHeader = image.peOffset + 4;
    if (readU16(file, image.fileHeader) != 0x14C) {
        error = "not an i386 image";
        return false;
    }
    image.sectionCount = readU16(file, image.fileHeader + 2);
    uint16_t optionalSize = readU16(file, image.fileHeader + 16);
    image.optionalHeader = image.fileHeader + 20;
    image.sectionTable = image.optionalHeader + optionalSize;
    // The size tests come first so that the magic number is read only when it is in range. With
    // the table's end inside the file, the section loop needs no further checks.
    if (optionalSize < 96 + 16 * 3 || uint64_t(image.sectionTableEnd()) > file.size() ||
        readU16(file, image.optionalHeader) != 0x10B) {
        error = "not a PE32 image, or its headers are cut short";
        return false;
    }
    image.sectionAlignment = readU32(file, image.optionalHeader + 32);
    image.fileAlignment = readU32(file, image.optionalHeader + 36);
    image.sizeOfImage = readU32(file, image.optionalHeader + 56);
    image.sizeOfHeaders = readU32(file, image.optionalHeader + 60);
    if (image.fileAlignment == 0 || image.sectionAlignment == 0) {
        error = "zero alignment";
        return false;
    }
    // Lets a PeImage be used for a second parse without keeping the old sections.
    image.sections.clear();
    for (uint16_t i = 0; i < image.sectionCount; ++i) {
        size_t h = image.sectionTable + 40u * i;
        PeSection s;
        s.name.assign(reinterpret_cast<const char*>(&file[h]), 8);
        // A name fills 8 bytes padded with zeros and has no terminator when all 8 are used, so it
        // is cut at the first zero, if any.
        s.name.resize(s.name.find('\0') == std::string::npos ? 8 : s.name.find('\0'));
        s.virtualSize = readU32(file, h + 8);
        s.virtualAddress = readU32(file, h + 12);
        s.rawSize = readU32(file, h + 16);
        s.rawPointer = readU32(file, h + 20);
        s.characteristics = readU32(file, h + 36);
        s.headerOffset = h;
        image.sections.push_back(s);
    }
    return true;
}
