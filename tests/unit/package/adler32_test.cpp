#include "package/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed, int maxByte = 255) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxByte);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(d(rng));
    return v;
}

TEST(Adler32, KnownValues) {
    struct Case {
        std::string text;
        uint32_t expected;
    } cases[] = {
        {"", 0x00000001},
        {"a", 0x00620062},
        {"abc", 0x024d0127},
        {"Wikipedia", 0x11E60398},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            adler32Update(1, reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<uint32_t>(c.text.size())),
            c.expected)
            << c.text;
    }
}

// The deferred reduction must agree with a per-byte reduction (zlib's) at
// and around every run boundary, with the largest byte values, which make the
// sums grow fastest.
TEST(Adler32, MatchesZlibAcrossReductionBoundaries) {
    for (size_t n : {5375u, 5376u, 5377u, 10752u, 10753u, 65536u, 1000003u}) {
        for (int maxByte : {255, 7}) {
            auto data = randomBytes(n, static_cast<uint32_t>(n), maxByte);
            if (maxByte == 255) std::fill(data.begin(), data.begin() + std::min<size_t>(n, 6000), 0xFF);
            uLong expected = adler32(1, data.data(), static_cast<uInt>(data.size()));
            EXPECT_EQ(adler32Update(1, data.data(), static_cast<uint32_t>(n)), expected) << n;
        }
    }
}

TEST(Adler32, PiecesGiveTheSameValueAsTheWhole) {
    auto data = randomBytes(20000, 42);
    uint32_t whole = adler32Update(1, data.data(), 20000);
    for (uint32_t cut : {0u, 1u, 5375u, 5376u, 9999u, 20000u}) {
        uint32_t v = adler32Update(1, data.data(), cut);
        v = adler32Update(v, data.data() + cut, 20000 - cut);
        EXPECT_EQ(v, whole) << cut;
    }
    // Feeding nothing leaves any value unchanged.
    EXPECT_EQ(adler32Update(0x12345678, data.data(), 0), 0x12345678u);
}

// Joining the check of a first piece with that of a second taken alone gives
// the check of both, as zlib's combine does; lengths around the modulus and
// a chunk's full size, bytes of the largest values (the sums near the
// modulus), and empty pieces on either side.
TEST(Adler32, JoinedPiecesGiveTheValueOfBoth) {
    auto data = randomBytes(1114112, 7);
    std::fill(data.begin() + 300000, data.begin() + 400000, 0xFF);
    struct Case {
        uint32_t first, second;
    } cases[] = {
        {0, 0},        {0, 10},        {10, 0},          {1, 1},       {5000, 65520},
        {5000, 65521}, {65521, 65522}, {300000, 100000}, {1, 1114111}, {1114102, 10},
    };
    for (const Case& c : cases) {
        uint32_t first = adler32Update(1, data.data(), c.first);
        uint32_t second = adler32Update(1, data.data() + c.first, c.second);
        uint32_t whole = adler32Update(1, data.data(), c.first + c.second);
        EXPECT_EQ(adler32Join(first, second, c.second), whole) << c.first << "+" << c.second;
        EXPECT_EQ(adler32Join(first, second, c.second), adler32_combine(first, second, c.second));
    }
}

}  // namespace
