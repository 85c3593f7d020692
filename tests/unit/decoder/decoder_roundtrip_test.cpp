// What libbz2 compresses, rewritten into the variant, decodes to the input.
#include "decoder/arena.h"
#include "decoder/state.h"
#include "packager/bzip2_variant.h"
#include "tests/fixtures/sample_data.h"
#include "tests/unit/decoder/decode_run.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Since 7 is odd, each stretch of 256 bytes holds all 256 values once. Adding i / 256 starts every
// stretch one value higher, so v[0] is 0 and v[256] is 1, and the data does not repeat with a
// period of 256.
std::vector<uint8_t> everyByte(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 256);
    return v;
}

struct Case {
    std::string what;
    std::vector<uint8_t> data;
};

std::vector<Case> cases() {
    // The short cases surround the first run-length stage, which adds a count byte after four
    // equal bytes: three get none, four get a count of 0 and five a count of 1. The sizes near
    // 900,000 surround the block size of level 9.
    std::vector<Case> c = {
        {"empty", {}},
        {"1 byte", {0x00}},
        {"2 bytes", {0xFF, 0x00}},
        {"3 bytes", {'a', 'a', 'a'}},
        {"4 bytes", {'a', 'a', 'a', 'a'}},
        {"5 equal bytes", std::vector<uint8_t>(5, 'a')},
        {"text", sampleText(200000)},
        {"binary", randomBytes(150000, 1)},
        {"long runs", sampleRuns(2000000)},
        {"one byte value, 5 MB", std::vector<uint8_t>(5u << 20, 0xFF)},
        {"all 256 byte values", everyByte(70000)},
        {"899,999 bytes", randomBytes(899999, 2)},
        {"900,000 bytes", randomBytes(900000, 3)},
        {"900,001 bytes", randomBytes(900001, 4)},
        {"several blocks", sampleText(3000000)},
    };
    return c;
}

TEST(RoundTrip, Libbz2ThenRewriteThenDecode) {
    for (const Case& c : cases()) {
        // Level 9 works in blocks of 900,000 bytes and level 1 in blocks of 100,000, so the
        // 150,000 random bytes are one block in the first round and cross a block boundary in the
        // second.
        for (int level : {9, 1}) {
            std::vector<uint8_t> standard = libbz2Compress(c.data, level);
            std::vector<uint8_t> variant;
            std::string error;
            ASSERT_TRUE(bzip2ToVariant(standard.data(), standard.size(), variant, error)) << c.what << ": " << error;
            // The stream ends inside its last byte; what follows is not taken.
            variant.insert(variant.end(), {'B', 'Z', 'h'});
            Decoded run = decodeInPieces(variant, 0, 0, c.data.size() + 1);
            EXPECT_EQ(run.status, DecodeEnd) << c.what << " level " << level;
            EXPECT_TRUE(run.output == c.data) << c.what << " level " << level;
            // Exactly the three appended bytes must remain: fewer would mean that the decoder took
            // input past the end of the stream, more that it left part of the stream unread.
            EXPECT_EQ(run.inLeft, 3u) << c.what;
        }
    }
}

TEST(RoundTrip, EncodeVariant) {
    for (const Case& c : cases()) {
        std::vector<uint8_t> variant = encodeVariant(c.data.data(), c.data.size());
        Decoded run = decodeInPieces(variant, 0, 0, c.data.size() + 1);
        EXPECT_EQ(run.status, DecodeEnd) << c.what;
        EXPECT_TRUE(run.output == c.data) << c.what;
    }
}

// Odd piece sizes over a stream of several blocks.
TEST(RoundTrip, PiecesOverSeveralBlocks) {
    std::vector<uint8_t> data = sampleText(250000);
    std::vector<uint8_t> more = sampleRuns(100000);
    data.insert(data.end(), more.begin(), more.end());
    std::vector<uint8_t> variant = encodeVariant(data.data(), data.size());
    // Level 1 gives smaller blocks, so the same data also meets the piece sizes at other block
    // boundaries.
    std::vector<uint8_t> small = libbz2Compress(data, 1);
    std::vector<uint8_t> smallVariant;
    std::string error;
    ASSERT_TRUE(bzip2ToVariant(small.data(), small.size(), smallVariant, error)) << error;
    struct Pieces {
        size_t in, out;
    };
    for (const auto& stream : {variant, smallVariant}) {
        for (Pieces p : {Pieces{1, 0}, Pieces{7, 65536}, Pieces{4096, 1}, Pieces{13, 999}}) {
            Decoded run = decodeInPieces(stream, p.in, p.out, data.size());
            EXPECT_EQ(run.status, DecodeEnd) << p.in << "/" << p.out;
            EXPECT_TRUE(run.output == data) << p.in << "/" << p.out;
        }
    }
}

// The setup program puts the two slots right after the decoded configuration,
// whatever its length, so they may start at any address; it hands them over
// through its arena, as here.

TEST(RoundTrip, SlotsAtAnyAlignment) {
    std::vector<uint8_t> data = sampleText(1200000);  // two blocks
    std::vector<uint8_t> variant = encodeVariant(data.data(), data.size());
    // The 8 spare bytes keep a slot of full size inside its vector at the largest shift, 7.
    std::vector<uint8_t> stateSlot(DecoderStateBytes + 8), blockSlot(DecoderBlockBytes + 8);
    // Eight consecutive shifts reach every address modulo 8, wherever the vectors themselves
    // begin.
    for (size_t shift = 0; shift < 8; ++shift) {
        DecoderArena arena{stateSlot.data() + shift, blockSlot.data() + shift};
        std::vector<uint8_t> out(data.size());
        DecodeStream s{};
        // The allocator is set before initDecoder and the buffers before runDecoder. The arena is
        // passed by address, so it has to outlive the decoding.
        s.allocate = arenaAllocate;
        s.allocContext = &arena;
        initDecoder(&s);
        s.inPtr = variant.data();
        s.inLeft = uint32_t(variant.size());
        s.outPtr = out.data();
        // There is no spare room: a single call must report DecodeEnd even though the last byte
        // fills the output.
        s.outLeft = uint32_t(out.size());
        EXPECT_EQ(runDecoder(&s), DecodeEnd) << "shift " << shift;
        EXPECT_TRUE(out == data) << "shift " << shift;
        // The state stays inside the slot it was given.
        uint8_t* state = reinterpret_cast<uint8_t*>(s.decoder);
        EXPECT_GE(state, arena.state);
        // The state may begin above the slot's start, so its end is checked too: DecoderStateBytes
        // has to cover the structure and whatever was skipped before it.
        EXPECT_LE(state + sizeof(DecoderState), arena.state + DecoderStateBytes);
    }
}

}  // namespace
