#include "package/adler32.h"

namespace {
const uint32_t AdlerModulus = 65521;
// Both sums stay below 2^32 for this many bytes between reductions
// (21 runs of 256), so reducing only then gives the same result as reducing
// after every byte.
const uint32_t AdlerRun = 5376;
}  // namespace

uint32_t adler32Update(uint32_t value, const uint8_t* bytes, uint32_t count) {
    uint32_t a = value & 0xFFFF;
    uint32_t b = value >> 16;
    while (count != 0) {
        uint32_t n = count < AdlerRun ? count : AdlerRun;
        count -= n;
        while (n >= 8) {
            a += bytes[0];
            b += a;
            a += bytes[1];
            b += a;
            a += bytes[2];
            b += a;
            a += bytes[3];
            b += a;
            a += bytes[4];
            b += a;
            a += bytes[5];
            b += a;
            a += bytes[6];
            b += a;
            a += bytes[7];
            b += a;
            bytes += 8;
            n -= 8;
        }
        while (n != 0) {
            a += *bytes++;
            b += a;
            --n;
        }
        a %= AdlerModulus;
        b %= AdlerModulus;
    }
    return (b << 16) | a;
}

uint32_t adler32Join(uint32_t first, uint32_t second, uint32_t secondLength) {
    // With A and B the two sums, feeding n more bytes whose own check (from
    // 1) has sums a and b adds a - 1 to A, and to B adds b plus n times
    // A - 1, which every one of those n bytes carried in. All four values
    // are below the modulus, so no product leaves 32 bits.
    uint32_t a1 = first & 0xFFFF, b1 = first >> 16;
    uint32_t a2 = second & 0xFFFF, b2 = second >> 16;
    uint32_t n = secondLength % AdlerModulus;
    uint32_t a = (a1 + a2 + AdlerModulus - 1) % AdlerModulus;
    uint32_t carried = n * ((a1 + AdlerModulus - 1) % AdlerModulus) % AdlerModulus;
    uint32_t b = (b1 + b2 + carried) % AdlerModulus;
    return (b << 16) | a;
}
