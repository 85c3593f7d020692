// Just enough of the PE file format for the build's own checks and for
// laying out the uninstaller template: the headers' positions and the
// section table of a 32-bit image, read from and written to a byte vector.
#ifndef SOLOSETUP_TOOLS_PE_IMAGE_H
#define SOLOSETUP_TOOLS_PE_IMAGE_H

#include <stdint.h>
#include <string>
#include <vector>

#include "package/codes.h"  // the resource type ids and language

struct PeSection {
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
    size_t headerOffset;  // file offset of this section's header
};

struct PeImage {
    uint32_t peOffset = 0;    // "PE\0\0"
    uint32_t fileHeader = 0;  // COFF file header
    uint32_t optionalHeader = 0;
    uint32_t sectionTable = 0;
    uint16_t sectionCount = 0;
    uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfImage = 0, sizeOfHeaders = 0;
    std::vector<PeSection> sections;

    uint32_t sectionTableEnd() const { return sectionTable + 40u * sectionCount; }
    // Lowest file offset of any section's raw data (the end of the headers' slack).
    uint32_t firstRawData() const;
    // End of the last section's raw data.
    uint32_t rawEnd() const;
    // The section of that name, or null.
    const PeSection* findSection(const std::string& name) const;
};

uint32_t readU32(const std::vector<uint8_t>& b, size_t at);
uint16_t readU16(const std::vector<uint8_t>& b, size_t at);
void writeU32(std::vector<uint8_t>& b, size_t at, uint32_t v);
void writeU16(std::vector<uint8_t>& b, size_t at, uint16_t v);

// Parses the headers of a PE32 (i386) image; false with a reason otherwise.
bool parsePe(const std::vector<uint8_t>& file, PeImage& image, std::string& error);

inline uint32_t roundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

#endif
