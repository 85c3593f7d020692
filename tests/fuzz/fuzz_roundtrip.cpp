// libFuzzer target for round trips: any bytes, made into a stream either by
// libbz2 and the rewriter or by the fixture writer (randomised or not, with
// 2 to 6 code tables that change every 50 symbols), must decode to exactly
// those bytes, whatever pieces of input and output room the decoder gets.
// The first three input bytes choose the way and the pieces.
#include "packager/bzip2_variant.h"
#include "tests/fixtures/stream_writer.h"
#include "tests/fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t way = data[0];
    std::vector<uint8_t> payload(data + 3, data + size);
    std::vector<uint8_t> stream;
    if (way & 1) {
        stream = encodeVariant(payload.data(), payload.size());
    } else if (payload.empty()) {
        stream = writeStream(FixtureStream{});
    } else {
        FixtureBlock b = blockFromBytes(payload, (way & 2) != 0);
        b.groupCount = 2 + (way >> 2) % 5;
        for (size_t i = 0; i < (b.symbols.size() + 49) / 50; ++i) b.selectors.push_back(int((i + way) % b.groupCount));
        // Each group its own code: the fixed-length one, made longer by a group-dependent number of bits.
        int bits = 1;
        while ((1 << bits) < b.alphabetSize()) ++bits;
        for (int g = 0; g < b.groupCount; ++g) {
            b.codeLengths.push_back(std::vector<int>(size_t(b.alphabetSize()), std::min(20, bits + g * (way >> 5))));
        }
        FixtureStream s;
        s.blocks.push_back(b);
        stream = writeStream(s);
    }
    static DecoderSlots slots;
    Decoded run = decode(slots, stream.data(), stream.size(), data[1], data[2]);
    check(run.status == DecodeEnd);
    check(run.output == payload);
    return 0;
}
