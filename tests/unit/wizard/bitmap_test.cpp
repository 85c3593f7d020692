// Picture sizes read from bitmap headers, their clamps, the banner's place
// and the splash's place on the screen.
#include "wizard/bitmap.h"

#include "setup/splash_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes lowest byte first, in place; the vector must already reach four bytes past the offset.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A bitmap file header plus an information header of the given size.
std::vector<uint8_t> bitmapFile(uint32_t headerSize, int32_t width, int32_t height) {
    std::vector<uint8_t> b(14 + 40 + 16, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Puts the pixels 8 bytes beyond the header, so a reader that ignores this offset and assumes
    // they follow directly gets the wrong address.
    put32(b, 10, 14 + headerSize + 8);
    put32(b, 14, headerSize);
    // A 12-byte header holds 16-bit sizes at offsets 18 and 20; the other sizes hold 32-bit ones
    // at 18 and 22.
    if (headerSize == 12) {
        b[18] = uint8_t(width), b[19] = uint8_t(width >> 8);
        b[20] = uint8_t(height), b[21] = uint8_t(height >> 8);
        // What a 32-bit reading would see must not leak in.
        b[22] = 0x77, b[23] = 0x77;
    } else {
        // Negative heights, which mark top-down pictures, pass through the unsigned cast with
        // their bits unchanged.
        put32(b, 18, uint32_t(width));
        put32(b, 22, uint32_t(height));
    }
    return b;
}

TEST(Bitmap, ReadsBothHeaderForms) {
    struct Case {
        uint32_t header;
        int32_t w, h, expectW, expectH;
    } cases[] = {
        {12, 640, 480, 640, 480},  {12, 0xFFFF, 0x8000, 0xFFFF, 0x8000},  // 16-bit fields are unsigned
        {40, 640, 480, 640, 480},  {40, 100, -50, 100, -50},
        {124, 70000, 3, 70000, 3},
    };
    for (const auto& c : cases) {
        auto file = bitmapFile(c.header, c.w, c.h);
        BitmapView v = readBitmap(file.data());
        EXPECT_EQ(v.width, c.expectW);
        EXPECT_EQ(v.height, c.expectH);
        EXPECT_EQ(v.info, file.data() + 14);
        // With a 40-byte header this is offset 14 + 40 + 8 = 62.
        EXPECT_EQ(v.bits, file.data() + 14 + c.header + 8);
    }
}

// Width and height are clamped separately, without keeping proportions: 164 by 314 becomes 164 by
// 304. The sign goes first, so a height of -500 becomes 500 and then 61.
TEST(Bitmap, PicturesAreClampedAndTopDownMadePositive) {
    struct Case {
        uint32_t header;
        int32_t w, h, maxW, maxH, expectW, expectH;
    } cases[] = {
        {40, 600, 400, PictureMaxWidth, PictureMaxHeight, 499, 304},
        {40, 600, 80, BannerMaxWidth, BannerMaxHeight, 498, 61},
        {40, 164, 314, PictureMaxWidth, PictureMaxHeight, 164, 304},
        {40, 100, -50, PictureMaxWidth, PictureMaxHeight, 100, 50},
        {40, 100, -500, BannerMaxWidth, BannerMaxHeight, 100, 61},
        {40, 10, 0, BannerMaxWidth, BannerMaxHeight, 10, 0},
        {12, 600, 400, PictureMaxWidth, PictureMaxHeight, 499, 304},
    };
    for (const auto& c : cases) {
        auto file = bitmapFile(c.header, c.w, c.h);
        BitmapView v = fitBitmap(file.data(), c.maxW, c.maxH);
        EXPECT_EQ(v.width, c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(v.height, c.expectH) << c.w << "x" << c.h;
    }
}

// Alignment 1 centres, and widths 100 and 101 both give 199. Alignment 2 starts at 497 less the
// width, so a 498 wide banner begins at -1. The other values tested give 0.
TEST(Bitmap, BannerPlacement) {
    struct Case {
        uint8_t align;
        int32_t width, x;
    } cases[] = {
        {1, 100, 199}, {2, 100, 397}, {0, 100, 0}, {3, 100, 0}, {1, 101, 199}, {1, 498, 0}, {2, 498, -1}, {255, 498, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(bannerLeft(c.align, c.width), c.x) << int(c.align) << " " << c.width;
}

// Each row equals half the screen less half the picture, both halves rounded down, with y 12
// further up. For 301 by 201 on 1024 by 768: 512 - 150 = 362 and 384 - 100 - 12 = 272.
TEST(Splash, PlacedCentredAndLifted) {
    struct Case {
        uint32_t header;
        int32_t w, h, screenW, screenH, x, y, showW, showH;
    } cases[] = {
        {12, 640, 480, 1920, 1080, 640, 288, 640, 480},
        {40, 640, 480, 1920, 1080, 640, 288, 640, 480},
        {40, 301, 201, 1024, 768, 362, 272, 301, 201},
        {40, 3001, 2001, 1024, 768, -988, -628, 3001, 2001},  // larger than the screen
        {40, 301, -201, 1024, 768, 362, 272, 301, 201},       // top-down
        {40, 1, 1, 1025, 769, 512, 372, 1, 1},
    };
    for (const auto& c : cases) {
        auto file = bitmapFile(c.header, c.w, c.h);
        SplashPlace p = placeSplash(readBitmap(file.data()), c.screenW, c.screenH);
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
        EXPECT_EQ(p.width, c.showW);
        EXPECT_EQ(p.height, c.showH);
    }
}

TEST(Splash, StaysUpOneSecondLongerThanConfigured) {
    EXPECT_EQ(splashPeriodMs(0), 1000u);
    EXPECT_EQ(splashPeriodMs(4), 5000u);
    // (255 + 1) * 1000: the added second must not wrap at the top of a byte.
    EXPECT_EQ(splashPeriodMs(255), 256000u);
}

// Plain integer division rounds toward zero and would turn -3 into -1; here it must be -2.
TEST(Bitmap, HalvingRoundsDown) {
    struct Case {
        int32_t v, half;
    } cases[] = {{0, 0}, {1, 0}, {7, 3}, {-1, -1}, {-3, -2}, {-4, -2}};
    for (const auto& c : cases) EXPECT_EQ(halfDown(c.v), c.half) << c.v;
}

}  // namespace
