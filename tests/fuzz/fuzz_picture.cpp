// libFuzzer target for the packager's picture reader: any bytes as a
// picture file (BMP or PNG). A picture it takes becomes a bitmap the setup
// program can draw, whose headers the same check accepts; a picture it
// refuses gives a reason. The header check alone runs on the input too, as
// list runs it on the pictures of a package.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "packager/picture.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    PictureInfo info;
    std::string problem = checkBitmap(file, info);
    if (problem.empty()) check(info.width > 0 && info.height != 0);
    // A PNG of many millions of pixels is sound but takes long to decode
    // and convert; its size alone is checked elsewhere.
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(data, int(size), &w, &h, &channels) && int64_t(w) * h > (4 << 20)) return 0;
    std::vector<uint8_t> bitmap;
    std::string error;
    if (pictureToBitmap(file, bitmap, error)) {
        check(error.empty());
        check(checkBitmap(bitmap, info).empty());
    } else {
        check(!error.empty());
    }
    return 0;
}
