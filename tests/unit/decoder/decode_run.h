// Drives the decoder over a whole input, handing over input and output room
// in pieces of chosen sizes, and records what happened.
#ifndef SOLOSETUP_TESTS_UNIT_DECODER_DECODE_RUN_H
#define SOLOSETUP_TESTS_UNIT_DECODER_DECODE_RUN_H

#include "decoder/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The decoder's two memory slots, owned by the test.
struct TestSlots {
    std::vector<uint8_t> state = std::vector<uint8_t>(DecoderStateBytes);
    std::vector<uint8_t> block = std::vector<uint8_t>(DecoderBlockBytes);
    bool refuseBlock = false;
    int requests = 0;
};

inline void* testAllocate(void* context, int32_t count, int32_t size) {
    auto* slots = static_cast<TestSlots*>(context);
    ++slots->requests;
    uint32_t bytes = uint32_t(count) * uint32_t(size);
    if (bytes == uint32_t(DecoderStateBytes)) return slots->state.data();
    if (bytes != uint32_t(DecoderBlockBytes) || slots->refuseBlock) return nullptr;
    return slots->block.data();
}

struct DecodeRun {
    int32_t status = DecodeOk;     // the last status
    std::vector<uint8_t> output;
    uint32_t inLeft = 0;           // input not consumed at the end
    int calls = 0;
};

// inPiece / outPiece: at most this many bytes of input / room per call
// (0: everything). outRoom: the whole room (a bound on the output).
inline DecodeRun decodeInPieces(const std::vector<uint8_t>& input, size_t inPiece = 0, size_t outPiece = 0,
                                size_t outRoom = 8u << 20, TestSlots* slotsIn = nullptr) {
    TestSlots own;
    TestSlots& slots = slotsIn ? *slotsIn : own;
    DecodeRun run;
    std::vector<uint8_t> room(outRoom + 1, 0xA5);
    DecodeStream s;
    std::memset(&s, 0, sizeof s);
    s.allocate = testAllocate;
    s.allocContext = &slots;
    initDecoder(&s);
    size_t fed = 0, used = 0;
    s.inPtr = input.data();
    s.inLeft = 0;
    s.outPtr = room.data();
    s.outLeft = 0;
    for (;;) {
        if (s.inLeft == 0 && fed < input.size()) {
            size_t n = inPiece ? std::min(inPiece, input.size() - fed) : input.size() - fed;
            s.inPtr = input.data() + fed;
            s.inLeft = uint32_t(n);
            fed += n;
        }
        if (s.outLeft == 0 && used < outRoom) {
            size_t n = outPiece ? std::min(outPiece, outRoom - used) : outRoom - used;
            s.outLeft = uint32_t(n);
            used += n;
        }
        int32_t status = runDecoder(&s);
        ++run.calls;
        run.status = status;
        if (status != DecodeOk) break;
        bool moreToGive = (s.inLeft == 0 && fed < input.size()) || (s.outLeft == 0 && used < outRoom);
        if (!moreToGive) break;
    }
    size_t produced = size_t(s.outPtr - room.data());
    run.output.assign(room.begin(), room.begin() + produced);
    run.inLeft = s.inLeft;
    // The decoder must count what it wrote and never write past its room.
    EXPECT_EQ(s.outTotalLow, uint32_t(produced));
    EXPECT_EQ(room[outRoom], 0xA5);
    if (produced < outRoom) {
        EXPECT_EQ(room[produced], 0xA5);
    }
    EXPECT_EQ(uint64_t(s.inTotalLow) + s.inLeft + (input.size() - fed), uint64_t(input.size()));
    return run;
}

#endif
