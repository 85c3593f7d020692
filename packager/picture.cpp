/*
 * Turns a vendor's picture, BMP or PNG, into the bytes of a bitmap file. pictureToBitmap picks the
 * path by the PNG signature: a PNG is vetted by pngProblem, decoded by stb_image and rebuilt by
 * bitmapFromRgb, while other input must pass checkBitmap and is then copied unchanged. The checks
 * report through strings, where empty means the picture is accepted.
 */
#include "packager/picture.h"

#include <cstring>
#include <memory>

#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {
// Neither reader checks bounds, so callers compare the file size first. The top byte is widened to
// unsigned before its shift, which keeps it out of an int's sign bit.
uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t(f[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t>& f, size_t at) { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); }
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint32_t FileHeaderBytes = 14, InfoHeaderBytes = 40;
}  // namespace

std::string checkBitmap(const std::vector<uint8_t>& f, PictureInfo& info) {
    info = PictureInfo();
    // 26 bytes reach just past the last field of the 12-byte core header, the bit count at 24.
    if (f.size() < FileHeaderBytes + 12 || f[0] != 'B' || f[1] != 'M') return "not a bitmap file (no \"BM\" header)";
    uint32_t pixels = le32(f, 10);
    info.headerSize = le32(f, 14);
    uint16_t planes;
    uint32_t compression = 0;
    if (info.headerSize == 12) {
        info.width = le16(f, 18);
        info.height = static_cast<int16_t>(le16(f, 20));
        planes = le16(f, 22);
        info.bitCount = le16(f, 24);
    } else if (info.headerSize >= InfoHeaderBytes && info.headerSize <= 124) {
        // Must come before the reads below, which go up to offset 33.
        if (f.size() < FileHeaderBytes + info.headerSize) return "bitmap information header runs past the end";
        info.width = static_cast<int32_t>(le32(f, 18));
        info.height = static_cast<int32_t>(le32(f, 22));
        planes = le16(f, 26);
        info.bitCount = le16(f, 28);
        compression = le32(f, 30);
    } else {
        return "unknown bitmap information header size " + std::to_string(info.headerSize);
    }
    // A negative height is allowed for top-down rows. The limits also keep the size arithmetic
    // below far from overflow.
    if (info.width <= 0 || info.height == 0 || info.width > 32767 || info.height > 32767 || info.height < -32767)
        return "bitmap size " + std::to_string(info.width) + " x " + std::to_string(info.height) + " is out of range";
    if (planes != 1) return "bitmap has " + std::to_string(planes) + " planes, not 1";
    uint16_t b = info.bitCount;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return "bitmap has " + std::to_string(b) + " bits per pixel";
    // An offset below the file size also keeps the subtraction in the length check from wrapping.
    if (pixels < FileHeaderBytes + info.headerSize || pixels >= f.size())
        return "bitmap pixel offset lies outside the file";
    // Uncompressed pixels (0) and bit fields (3) have a known size.
    if (compression == 0 || compression == 3) {
        // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, which round up to 8
        // words, or 32 bytes.
        uint64_t row = ((uint64_t(info.width) * b + 31) / 32) * 4;
        uint64_t rows = info.height < 0 ? -int64_t(info.height) : info.height;
        if (row * rows > f.size() - pixels) return "bitmap pixel data is shorter than its size says";
    } else if (compression != 1 && compression != 2) {
        // Run-length encoded bitmaps (1 and 2) pass without a length check, as their size does not
        // follow from width and height.
        return "bitmap compression " + std::to_string(compression) + " cannot be drawn";
    }
    return "";
}

// The sizes fit 32 bits for sides up to 32767, the limit pictureToBitmap applies: 98304 bytes a
// row times 32767 rows is about 3.2 billion. The buffer starts zeroed, so row padding and unset
// header fields, compression among them, stay 0.
std::vector<uint8_t> bitmapFromRgb(const uint8_t* rgb, int32_t width, int32_t height) {
    uint32_t row = ((uint32_t(width) * 3 + 3) / 4) * 4;
    uint32_t image = row * uint32_t(height);
    std::vector<uint8_t> f(FileHeaderBytes + InfoHeaderBytes + image, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, static_cast<uint32_t>(f.size()));
    put32(f, 10, FileHeaderBytes + InfoHeaderBytes);
    put32(f, 14, InfoHeaderBytes);
    put32(f, 18, static_cast<uint32_t>(width));
    put32(f, 22, static_cast<uint32_t>(height));
    put16(f, 26, 1);
    put16(f, 28, 24);
    put32(f, 34, image);
    // The top input row goes last: with height 3, row 0 lands in slot 2. Input rows are packed
    // without padding, output rows are not.
    for (int32_t y = 0; y < height; ++y) {
        // Bottom-up rows of blue, green, red.
        uint8_t* out = f.data() + FileHeaderBytes + InfoHeaderBytes + size_t(height - 1 - y) * row;
        const uint8_t* in = rgb + size_t(y) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return f;
}

namespace {
// The PNG reader takes a chunk's length as it stands and reserves that much
// before it looks for the bytes: a few bytes could claim gigabytes. Every
// chunk (length, type, data, check value) must lie inside the file, and the
// picture must be one the setup program can draw, before it is decoded.
std::string pngProblem(const std::vector<uint8_t>& file) {
    // Starts after the 8-byte signature, which the caller has already matched.
    size_t at = 8;
    while (at < file.size()) {
        // Twelve bytes are a chunk's length, type and check value. Having them makes the
        // subtraction below valid: with 67 bytes left, a length of up to 55 passes.
        if (file.size() - at < 12) return "a chunk runs past the end of the file";
        uint32_t length = uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        if (length > file.size() - at - 12) return "a chunk runs past the end of the file";
        bool end = std::memcmp(file.data() + at + 4, "IEND", 4) == 0;
        at += 12 + size_t(length);
        if (end) break;
    }
    int w = 0, h = 0, channels = 0;
    // Reads the dimensions without decoding the pixels, so an oversized picture is turned away
    // before memory is spent on it.
    if (!stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels))
        return std::string("PNG file cannot be read: ") + stbi_failure_reason();
    if (w > 32767 || h > 32767) return "PNG picture is larger than 32767 pixels";
    return "";
}
}  // namespace

// On failure bitmap is left untouched; on success error is empty.
bool pictureToBitmap(const std::vector<uint8_t>& file, std::vector<uint8_t>& bitmap, std::string& error) {
    if (file.size() >= 8 && std::memcmp(file.data(), PngSignature, 8) == 0) {
        error = pngProblem(file);
        if (!error.empty()) {
            // Chunk messages lack the prefix, while the others from pngProblem already start with
            // "PNG".
            if (error.compare(0, 3, "PNG") != 0) error = "PNG file cannot be read: " + error;
            return false;
        }
        int w = 0, h = 0, channels = 0;
        // Three channels are requested whatever the file holds, because bitmapFromRgb steps three
        // bytes a pixel.
        std::unique_ptr<stbi_uc, void (*)(void*)> rgb(
            stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 3), stbi_image_free);
        if (!rgb) {
            error = std::string("PNG file cannot be read: ") + stbi_failure_reason();
            return false;
        }
        if (w > 32767 || h > 32767) {
            error = "PNG picture is larger than 32767 pixels";
            return false;
        }
        bitmap = bitmapFromRgb(rgb.get(), w, h);
        return true;
    }
    PictureInfo info;
    error = checkBitmap(file, info);
    if (!error.empty()) {
        // Without the "BM" mark, a complaint about bitmap headers would mislead, so the message
        // names both formats.
        if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') error = "neither a BMP nor a PNG file";
        return false;
    }
    bitmap = file;
    return true;
}
