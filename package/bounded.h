// Reads of the decoded configuration that never pass its end. Internal to
// the package readers.
#ifndef SOLOSETUP_PACKAGE_BOUNDED_H
#define SOLOSETUP_PACKAGE_BOUNDED_H

#include <stdint.h>

#include "package/locator.h"

// A position in the decoded configuration and its end. Every take moves p
// only when the whole item lies before end; `ok` turns 0 at the first item
// that does not, and every later take then fails too.
struct BoundedReader {
    uint8_t* p;
    uint8_t* end;
    int ok;
};

inline int boundedHas(const BoundedReader* r, uint32_t count) { return r->ok && (uint32_t)(r->end - r->p) >= count; }

inline uint8_t boundedByte(BoundedReader* r) {
    if (!boundedHas(r, 1)) {
        r->ok = 0;
        return 0;
    }
    return *r->p++;
}

inline uint32_t boundedWord(BoundedReader* r) {
    if (!boundedHas(r, 4)) {
        r->ok = 0;
        return 0;
    }
    uint32_t v = readLittle32(r->p);
    r->p += 4;
    return v;
}

inline uint16_t boundedHalf(BoundedReader* r) {
    if (!boundedHas(r, 2)) {
        r->ok = 0;
        return 0;
    }
    uint16_t v = readLittle16(r->p);
    r->p += 2;
    return v;
}

// Skips count bytes and gives their address.
inline uint8_t* boundedSpan(BoundedReader* r, uint32_t count) {
    if (!boundedHas(r, count)) {
        r->ok = 0;
        return 0;
    }
    uint8_t* start = r->p;
    r->p += count;
    return start;
}

// A text ended by 0x00: gives its address and passes it and its terminator.
inline char* boundedText(BoundedReader* r, uint32_t* length) {
    if (!r->ok) return 0;
    uint8_t* q = r->p;
    while (q < r->end && *q != 0) ++q;
    if (q == r->end) {
        r->ok = 0;
        return 0;
    }
    char* text = (char*)r->p;
    if (length) *length = (uint32_t)(q - r->p);
    r->p = q + 1;
    return text;
}

#endif
