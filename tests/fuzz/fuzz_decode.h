// What the fuzz targets share: one decode of an input through the shared
// decode-in-pieces driver, with input and output room handed over in pieces
// the input chooses; a broken promise of the decoder aborts, which the
// fuzzer reports.
#ifndef SOLOSETUP_TESTS_FUZZ_FUZZ_DECODE_H
#define SOLOSETUP_TESTS_FUZZ_FUZZ_DECODE_H

#include "tests/fixtures/decode_pieces.h"

#include <cstdint>
#include <cstdlib>

// Output is capped: a few bytes of input can stand for gigabytes.
constexpr size_t outputCap = 1u << 20;

inline void check(bool ok) {
    if (!ok) std::abort();
}

// A piece code of 0 hands over everything at once; any other code starts
// with that many bytes and grows every eight calls, so that long streams
// still end.
inline Decoded decode(DecoderSlots& slots, const uint8_t* data, size_t size, uint8_t inCode, uint8_t outCode) {
    DecodeFeed feed;
    feed.in = inCode;
    feed.out = outCode;
    feed.growing = true;
    feed.outCap = outputCap;
    Decoded run = decodePieces(slots, data, size, feed);
    check(run.fault == nullptr);
    return run;
}

#endif
