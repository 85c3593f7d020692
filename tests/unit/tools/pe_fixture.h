// Small PE32 images shaped like a linker's output, for the tools' tests:
// MZ at 0, the new header at peOffset, 16 directories, section alignment
// 0x1000, file alignment 0x200, image size 0x4000.
#ifndef SOLOSETUP_TESTS_TOOLS_PE_FIXTURE_H
#define SOLOSETUP_TESTS_TOOLS_PE_FIXTURE_H

#include "tools/pe_image.h"

#include <initializer_list>

struct FixtureSection {
    const char* name;
    uint32_t va, vs, raw, size, flags;
};

inline std::vector<uint8_t> fixtureImage(uint32_t fileSize, uint32_t peOffset, uint32_t headers,
                                         std::initializer_list<FixtureSection> sections) {
    std::vector<uint8_t> b(fileSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    writeU32(b, 0x3C, peOffset);
    writeU32(b, peOffset, 0x00004550);
    uint32_t fh = peOffset + 4, oh = fh + 20;
    writeU16(b, fh, 0x14C);
    writeU16(b, fh + 2, uint16_t(sections.size()));
    writeU16(b, fh + 16, 0xE0);
    writeU16(b, oh, 0x10B);
    writeU32(b, oh + 32, 0x1000);
    writeU32(b, oh + 36, 0x200);
    writeU32(b, oh + 56, 0x4000);
    writeU32(b, oh + 60, headers);
    writeU32(b, oh + 92, 16);
    uint32_t h = oh + 0xE0;
    for (const FixtureSection& s : sections) {
        for (int i = 0; s.name[i]; ++i) b[h + i] = uint8_t(s.name[i]);
        writeU32(b, h + 8, s.vs);
        writeU32(b, h + 12, s.va);
        writeU32(b, h + 16, s.size);
        writeU32(b, h + 20, s.raw);
        writeU32(b, h + 36, s.flags);
        h += 40;
    }
    return b;
}

#endif
