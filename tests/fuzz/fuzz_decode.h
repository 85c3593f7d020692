// What the fuzz targets share: the decoder's memory, and one decode of an
// input with input and output room handed over in pieces of chosen sizes,
// checked as it goes: the decoder never writes past the room it was given,
// counts what it consumed and wrote, and a finished or failed stream stays so.
#ifndef SOLOSETUP_TESTS_FUZZ_FUZZ_DECODE_H
#define SOLOSETUP_TESTS_FUZZ_FUZZ_DECODE_H

#include "decoder/decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Output is capped: a few bytes of input can stand for gigabytes.
constexpr size_t outputCap = 1u << 20;
constexpr size_t guardBytes = 64;
constexpr uint8_t guardValue = 0xA5;

struct Slots {
    std::vector<uint8_t> state = std::vector<uint8_t>(DecoderStateBytes);
    std::vector<uint8_t> block = std::vector<uint8_t>(DecoderBlockBytes);
};

inline void* allocate(void* context, int32_t count, int32_t size) {
    auto* slots = static_cast<Slots*>(context);
    uint32_t bytes = uint32_t(count) * uint32_t(size);
    if (bytes == uint32_t(DecoderStateBytes)) return slots->state.data();
    if (bytes == uint32_t(DecoderBlockBytes)) return slots->block.data();
    std::abort();  // the decoder asks for nothing else
}

inline void check(bool ok) {
    if (!ok) std::abort();
}

struct Result {
    int32_t status;
    size_t produced;
};

// A piece code of 0 hands over everything at once; any other code starts
// with that many bytes and grows each call, so that long streams still end.
inline size_t pieceSize(uint8_t code, int call, size_t left) {
    if (code == 0) return left;
    size_t n = size_t(code) + size_t(call) / 8 * code;
    return n < left ? n : left;
}

inline Result decode(Slots& slots, const uint8_t* data, size_t size, uint8_t inCode, uint8_t outCode,
              std::vector<uint8_t>& out) {
    DecodeStream s;
    std::memset(&s, 0, sizeof s);
    s.allocate = allocate;
    s.allocContext = &slots;
    initDecoder(&s);
    size_t fed = 0, given = 0;
    int32_t status = DecodeOk;
    for (int call = 0;; ++call) {
        if (s.inLeft == 0 && fed < size) {
            size_t n = pieceSize(inCode, call, size - fed);
            s.inPtr = data + fed;
            s.inLeft = uint32_t(n);
            fed += n;
        }
        if (s.outLeft == 0 && given < outputCap) {
            size_t n = pieceSize(outCode, call, outputCap - given);
            s.outPtr = out.data() + given;
            s.outLeft = uint32_t(n);
            given += n;
        }
        const uint8_t* inEnd = s.inPtr + s.inLeft;
        uint8_t* roomEnd = s.outPtr + s.outLeft;
        std::memset(roomEnd, guardValue, guardBytes);
        status = runDecoder(&s);
        check(status == DecodeEnd || (status <= DecodeOk && status >= DecodeDataError));
        check(s.inPtr + s.inLeft == inEnd);
        check(s.outPtr + s.outLeft == roomEnd);
        for (size_t i = 0; i < guardBytes; ++i) check(roomEnd[i] == guardValue);
        check(size_t(s.outPtr - out.data()) == s.outTotalLow);
        check(s.inTotalLow == fed - s.inLeft);
        if (status != DecodeOk) break;
        bool more = (s.inLeft == 0 && fed < size) || (s.outLeft == 0 && given < outputCap);
        if (!more) break;
    }
    if (status != DecodeOk) {
        // Over for good: the end gives the sequence error, a failure repeats.
        DecodeStream before = s;
        int32_t again = runDecoder(&s);
        check(again == (status == DecodeEnd ? DecodeSequenceError : status));
        check(s.inPtr == before.inPtr && s.inLeft == before.inLeft && s.outPtr == before.outPtr &&
              s.outLeft == before.outLeft && s.outTotalLow == before.outTotalLow);
    }
    return Result{status, size_t(s.outPtr - out.data())};
}

#endif
