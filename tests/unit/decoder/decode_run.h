// The unit tests' way into the shared decode-in-pieces driver: a broken
// promise of the decoder fails the test that met it.
#ifndef SOLOSETUP_TESTS_UNIT_DECODER_DECODE_RUN_H
#define SOLOSETUP_TESTS_UNIT_DECODER_DECODE_RUN_H

#include "tests/fixtures/decode_pieces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// inPiece / outPiece: at most this many bytes of input / room per call
// (0: everything). outRoom: the whole room (a bound on the output).
inline Decoded decodeInPieces(const std::vector<uint8_t>& input, size_t inPiece = 0, size_t outPiece = 0,
                              size_t outRoom = size_t(8) << 20, DecoderSlots* slotsIn = nullptr) {
    DecoderSlots own;
    DecodeFeed feed;
    feed.in = inPiece;
    feed.out = outPiece;
    feed.outCap = outRoom;
    Decoded run = decodePieces(slotsIn ? *slotsIn : own, input.data(), input.size(), feed);
    EXPECT_EQ(run.fault, nullptr) << run.fault;
    return run;
}

#endif
