// Reading the size of a packaged bitmap file and fitting the wizard's
// pictures into their areas. The pictures are drawn 1:1 straight from the
// decoded configuration, so only the header is looked at.
#ifndef SOLOSETUP_WIZARD_BITMAP_H
#define SOLOSETUP_WIZARD_BITMAP_H

#include <stdint.h>

struct BitmapView {
    const uint8_t* info;  // information header
    const uint8_t* bits;  // pixel data
    int32_t width;        // as stored
    int32_t height;       // as stored: negative for a top-down picture
};

// file: a complete bitmap file (14-byte file header first).
BitmapView readBitmap(const uint8_t* file);

// Largest sizes, in pixels, of the wizard picture and the banner.
enum : int32_t {
    PictureMaxWidth = 499,
    PictureMaxHeight = 304,
    BannerMaxWidth = 498,
    BannerMaxHeight = 61,
};

// Stored size made positive and cut to the given bounds.
BitmapView fitBitmap(const uint8_t* file, int32_t maxWidth, int32_t maxHeight);

// Left edge of the banner for its alignment code (1 centre, 2 right).
int32_t bannerLeft(uint8_t bannerAlign, int32_t width);

// Rounds towards minus infinity, as an arithmetic shift does.
inline int32_t halfDown(int32_t value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

#endif
