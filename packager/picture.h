// Pictures of the setup program (splash, wizard picture, banner): bitmap
// files as stored on disk. Vendors have BMP or PNG files; a PNG becomes a
// 24-bit bitmap.
#ifndef SOLOSETUP_PACKAGER_PICTURE_H
#define SOLOSETUP_PACKAGER_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

struct PictureInfo {
    int32_t width = 0;
    int32_t height = 0;  // negative for a top-down bitmap
    uint16_t bitCount = 0;
    uint32_t headerSize = 0;  // 12 for the core form, 40 or more otherwise
};

// Checks a bitmap file's headers; empty string when it is one the setup
// program can draw, else what is wrong.
std::string checkBitmap(const std::vector<uint8_t>& file, PictureInfo& info);

// A bitmap file as it is, or a PNG converted to a 24-bit bitmap. Returns
// false with the reason when the bytes are neither.
bool pictureToBitmap(const std::vector<uint8_t>& file, std::vector<uint8_t>& bitmap, std::string& error);

// Makes a 24-bit bottom-up bitmap file from rows of RGB pixels, top row first.
std::vector<uint8_t> bitmapFromRgb(const uint8_t* rgb, int32_t width, int32_t height);

#endif
