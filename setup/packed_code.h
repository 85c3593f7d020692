// Most of the setup program's code and read-only data is stored compressed
// in its second section (.rdata) and unpacked by the entry before anything
// else runs; the entry, the decoder and the memory routines stay in .text as
// linked. tools/pelayout writes the stored form, this header is what the two
// agree on: the decoder skips the first ten bytes of a stream, so the
// stored bytes open with the packing's own head in their place.
#ifndef SOLOSETUP_SETUP_PACKED_CODE_H
#define SOLOSETUP_SETUP_PACKED_CODE_H

#include <stdint.h>

enum : uint32_t {
    PackedStoredBytesAt = 0,  // bytes stored, head included (32 bits)
    PackedChecksumAt = 4,     // Adler-32 of the unpacked bytes (32 bits)
    PackedHeadBytes = 10,     // the stream body follows
};

// Calls and jumps (E8, E9) carry their target relative to the next
// instruction, so calls to one routine from many places all differ; stored
// as offsets from the section start they repeat and compress better. Only
// operands whose high byte is 00 or FF (targets within 16 MiB) are turned,
// within 25 bits, so that the high byte stays 00 or FF; and none that would
// overwrite the high byte of an opcode left as it was three bytes or less
// before. Both directions then take the same places, so the transform is
// exactly reversible for any bytes.
inline void filterCallTargets(uint8_t* code, uint32_t size, bool restore)
{
    uint32_t keptAt = 0, kept = 0;  // the last opcode left as it was
    for (uint32_t i = 0; i + 5 <= size; ++i) {
        if ((code[i] & 0xFE) != 0xE8)
            continue;
        uint8_t high = code[i + 4];
        if ((high != 0 && high != 0xFF) || (kept && i - keptAt <= 3)) {
            keptAt = i;
            kept = 1;
            continue;
        }
        uint32_t value = uint32_t(code[i + 1]) | uint32_t(code[i + 2]) << 8 | uint32_t(code[i + 3]) << 16
                         | uint32_t(high) << 24;
        value = restore ? value - (i + 5) : value + (i + 5);
        value = ((value + 0x01000000u) & 0x01FFFFFFu) - 0x01000000u;
        for (int b = 0; b < 4; ++b)
            code[i + 1 + b] = uint8_t(value >> (8 * b));
        i += 4;
    }
}

#endif
