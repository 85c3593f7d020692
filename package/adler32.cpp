#include "package/adler32.h"

namespace {
const uint32_t AdlerModulus = 65521;
// Both sums stay below 2^32 for this many bytes between reductions
// (21 runs of 256), so reducing only then gives the same result as reducing
// after every byte.
const uint32_t AdlerRun = 5376;
}

uint32_t adler32Update(uint32_t value, const uint8_t* bytes, uint32_t count) {
    uint32_t a = value & 0xFFFF;
    uint32_t b = value >> 16;
    while (count != 0) {
        uint32_t n = count < AdlerRun ? count : AdlerRun;
        count -= n;
        while (n >= 8) {
            a += bytes[0]; b += a;
            a += bytes[1]; b += a;
            a += bytes[2]; b += a;
            a += bytes[3]; b += a;
            a += bytes[4]; b += a;
            a += bytes[5]; b += a;
            a += bytes[6]; b += a;
            a += bytes[7]; b += a;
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
