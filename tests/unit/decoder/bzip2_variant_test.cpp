/*
 * Checks the rewriter against streams that libbz2 makes at run time, so no stored files are
 * needed. Accepted streams are compared byte for byte with the libbz2 output, patched by the bit
 * helpers where check values change. Refused ones must return false, and the table of bad inputs
 * also pins the message and the emptied output.
 */
#include "packager/bzip2_variant.h"
#include "tests/fixtures/sample_data.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Reads most significant bit first, as bzip2 packs its fields, from any bit position. Nothing
// checks the range, so bit + 32 must not pass the end of d.
uint32_t get32(const std::vector<uint8_t>& d, size_t bit) {
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i, ++bit) v = (v << 1) | ((d[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
}

void put32(std::vector<uint8_t>& d, size_t bit, uint32_t v) {
    for (int i = 0; i < 32; ++i, ++bit) {
        uint8_t mask = uint8_t(0x80 >> (bit & 7));
        // Changes one bit and keeps its neighbours, because the stream value can start in mid-byte
        // and share bytes with the end marker and the padding.
        d[bit >> 3] = (v >> (31 - i)) & 1 ? d[bit >> 3] | mask : d[bit >> 3] & ~mask;
    }
}

// A one-block stream from libbz2 holds its block CRC at bytes 10 to 13 and
// the same value as stream CRC in the last 32 bits before the padding; the
// rewrite must differ from it in exactly those two fields.
TEST(Bzip2ToVariant, OneBlockChangesOnlyTheTwoCheckFields) {
    struct Case {
        std::vector<uint8_t> input;
        uint32_t blockValue;
    };
    // The expected value gains one low byte of ones per input byte up to four, then stays all
    // ones.
    const Case cases[] = {
        {{'a'}, 0x000000FF},
        {{'a', 'b'}, 0x0000FFFF},
        {{'a', 'a', 'a'}, 0x00FFFFFF},
        {{'a', 'a', 'a', 'a'}, 0xFFFFFFFF},
        {{1, 2, 3, 4, 5}, 0xFFFFFFFF},
        {std::vector<uint8_t>(1000, 'x'), 0xFFFFFFFF},
        {randomBytes(5000, 1), 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> original = libbz2Compress(c.input);
        // Bit 80 follows the 4-byte header and the 6-byte block marker.
        uint32_t crc = get32(original, 80);
        size_t streamBit = 0;
        // The end marker starts wherever the block's bits stop, so 0 to 7 padding bits are tried.
        // A match also needs 0x45385090, the low 32 bits of that marker, just before the value.
        for (size_t pad = 0; pad < 8; ++pad) {
            size_t bit = original.size() * 8 - pad - 32;
            if (get32(original, bit) == crc && get32(original, bit - 32) == 0x45385090) streamBit = bit;
        }
        ASSERT_NE(streamBit, 0u) << c.input.size();
        std::vector<uint8_t> expected = original;
        put32(expected, 80, c.blockValue);
        put32(expected, streamBit, c.blockValue);

        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(bzip2ToVariant(original.data(), original.size(), out, error)) << error;
        EXPECT_EQ(out, expected) << "input of " << c.input.size() << " bytes";
    }
}

TEST(Bzip2ToVariant, EmptyStreamKeepsZeroAndDropsWhatFollows) {
    std::vector<uint8_t> original = libbz2Compress({});
    // Header 4, end marker 6 and stream value 4 bytes, with no block between.
    ASSERT_EQ(original.size(), 14u);
    std::vector<uint8_t> twice = original;
    twice.insert(twice.end(), original.begin(), original.end());
    twice.push_back(0x55);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(bzip2ToVariant(twice.data(), twice.size(), out, error)) << error;
    EXPECT_EQ(out, original);
}

TEST(Bzip2ToVariant, CheckValueTable) {
    EXPECT_EQ(passingBlockValue(false, 1), 0x000000FFu);
    EXPECT_EQ(passingBlockValue(false, 2), 0x0000FFFFu);
    EXPECT_EQ(passingBlockValue(false, 3), 0x00FFFFFFu);
    EXPECT_EQ(passingBlockValue(false, 4), 0xFFFFFFFFu);
    EXPECT_EQ(passingBlockValue(false, 1u << 20), 0xFFFFFFFFu);
    EXPECT_EQ(passingBlockValue(true, 1), 0xFFFFFFFFu);
    EXPECT_EQ(combineStreamValue(0, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(combineStreamValue(0xFFFFFFFF, 0xFFFFFFFF), 0u);
    // Rotating 0x80000001 left by one gives 0x00000003, and XOR with 0xFF gives 0xFC.
    EXPECT_EQ(combineStreamValue(0x80000001, 0x000000FF), 0x000000FCu);
}

TEST(Bzip2ToVariant, RefusesWhatItCannotWalk) {
    std::vector<uint8_t> good = libbz2Compress(randomBytes(3000, 2));
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> d = good;
        d[at] = value;
        return d;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        const char* reason;
    };
    // An empty reason matches any message, so that case relies on the separate check that the
    // error is not empty.
    const Case cases[] = {
        {"nothing", {}, "not a bzip2 file"},
        {"level 0", with(3, '0'), "not a bzip2 file"},
        {"gzip magic", {0x1f, 0x8b, 8, 0, 0, 0}, "not a bzip2 file"},
        {"header only", {'B', 'Z', 'h', '9'}, "ends inside"},
        {"bad block marker", with(4, 0x32), "block marker"},
        {"bad end marker", with(good.size() - 8, good[good.size() - 8] ^ 0x10), ""},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), "block 1: the data ends"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that a refusal has to clear it.
        std::vector<uint8_t> out{1, 2, 3};
        std::string error;
        EXPECT_FALSE(bzip2ToVariant(c.data.data(), c.data.size(), out, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST(Bzip2ToVariant, RefusesAStreamCutAtAnyByte) {
    std::vector<uint8_t> good = libbz2Compress(randomBytes(300, 3));
    // Padding is under a byte, so even losing only the last byte cuts into the stream value.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(bzip2ToVariant(good.data(), cut, out, error)) << "cut at " << cut;
    }
}

}  // namespace
