// A synthetic uninstaller template with the shipped template's layout and
// numbers, for the completion tests and the worker tests.
#ifndef SOLOSETUP_TESTS_INSTALL_TEMPLATE_FIXTURE_H
#define SOLOSETUP_TESTS_INSTALL_TEMPLATE_FIXTURE_H

#include <stdint.h>

#include <vector>

inline void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t get32(const std::vector<uint8_t>& b, uint32_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A template laid out like the shipped one: T bytes, new header at 0xB8, four
// sections, the resource section last at 0x4000 with its data from file
// offset 0x1000, RCDATA 1 at T and the manifest declared at T + 8. The data
// entries sit at 0x1130 and 0x1150 as in the shipped build.
inline std::vector<uint8_t> makeTemplate(uint32_t templateLength, uint32_t manifestLength) {
    std::vector<uint8_t> b(templateLength, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0xB8);
    put32(b, 0xB8, 0x00004550);
    put16(b, 0xBC, 0x14C);
    put16(b, 0xBE, 4);     // sections
    put16(b, 0xCC, 0xE0);  // optional header size
    const uint32_t opt = 0xD0;
    put16(b, opt, 0x10B);
    put32(b, opt + 32, 0x1000);
    put32(b, opt + 36, 0x200);
    const uint32_t raw = 0x1000, rva = 0x4000;
    // The section ends at the manifest's end, rounded up to 8 bytes, with a
    // one-byte placeholder log.
    uint32_t virtualSize = (templateLength + 8 + manifestLength + 7) / 8 * 8 - raw;
    put32(b, opt + 56, (rva + virtualSize + 0xFFF) / 0x1000 * 0x1000);
    put32(b, opt + 92, 16);
    put32(b, opt + 112, rva);
    put32(b, opt + 116, virtualSize);
    const uint32_t last = opt + 0xE0 + 3 * 40;
    put32(b, last + 8, virtualSize);
    put32(b, last + 12, rva);
    put32(b, last + 16, (virtualSize + 0x1FF) / 0x200 * 0x200);
    put32(b, last + 20, raw);
    put32(b, last + 36, 0xC0000040);
    // Resource tree: root (types 10 and 24) -> id 1 -> language 1033 -> data.
    auto directory = [&](uint32_t at, uint32_t id, uint32_t target) {
        put16(b, raw + at + 14, 1);
        put32(b, raw + at + 16, id);
        put32(b, raw + at + 20, target);
    };
    put16(b, raw + 14, 2);
    put32(b, raw + 16, 10);
    put32(b, raw + 20, 0x80000030);
    put32(b, raw + 24, 24);
    put32(b, raw + 28, 0x80000060);
    directory(0x30, 1, 0x80000048);
    directory(0x48, 1033, 0x130);
    directory(0x60, 1, 0x80000078);
    directory(0x78, 1033, 0x150);
    put32(b, raw + 0x130, rva + templateLength - raw);
    put32(b, raw + 0x134, 1);
    put32(b, raw + 0x150, rva + templateLength + 8 - raw);
    put32(b, raw + 0x154, manifestLength);
    return b;
}

#endif
