// libFuzzer target for the decoder. The first two input bytes choose how
// input and output room are handed over (whole, or pieces of 1 to 255
// bytes, growing from call to call); the rest is the stream. Every input is
// decoded twice, in pieces and in one call, and the two must agree byte for
// byte and status for status. The decoder must never write past the room it
// was given, and a finished or failed stream must stay so.
#include "decoder/decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Output is capped: a few bytes of input can stand for gigabytes.
constexpr size_t outputCap = 4u << 20;
constexpr size_t guardBytes = 64;
constexpr uint8_t guardValue = 0xA5;

struct Slots {
    std::vector<uint8_t> state = std::vector<uint8_t>(DecoderStateBytes);
    std::vector<uint8_t> block = std::vector<uint8_t>(DecoderBlockBytes);
};

void* allocate(void* context, int32_t count, int32_t size) {
    auto* slots = static_cast<Slots*>(context);
    uint32_t bytes = uint32_t(count) * uint32_t(size);
    if (bytes == uint32_t(DecoderStateBytes)) return slots->state.data();
    if (bytes == uint32_t(DecoderBlockBytes)) return slots->block.data();
    std::abort();  // the decoder asks for nothing else
}

void check(bool ok) {
    if (!ok) std::abort();
}

struct Result {
    int32_t status;
    size_t produced;
};

// A piece code of 0 hands over everything at once; any other code starts
// with that many bytes and grows each call, so that long streams still end.
size_t pieceSize(uint8_t code, int call, size_t left) {
    if (code == 0) return left;
    size_t n = size_t(code) + size_t(call) / 8 * code;
    return n < left ? n : left;
}

Result decode(Slots& slots, const uint8_t* data, size_t size, uint8_t inCode, uint8_t outCode,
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static Slots slots;
    static std::vector<uint8_t> pieces(outputCap + guardBytes), whole(outputCap + guardBytes);
    Result a = decode(slots, data + 2, size - 2, data[0], data[1], pieces);
    Result b = decode(slots, data + 2, size - 2, 0, 0, whole);
    check(a.status == b.status);
    check(a.produced == b.produced);
    check(std::memcmp(pieces.data(), whole.data(), a.produced) == 0);
    return 0;
}
