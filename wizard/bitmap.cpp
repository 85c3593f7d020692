#include "wizard/bitmap.h"

#include "package/codes.h"
#include "package/locator.h"

BitmapView readBitmap(const uint8_t* file) {
    BitmapView view;
    view.info = file + 14;
    view.bits = file + readLittle32(file + 10);
    if (readLittle32(file + 14) == 12) {
        view.width = readLittle16(file + 18);
        view.height = readLittle16(file + 20);
    } else {
        view.width = int32_t(readLittle32(file + 18));
        view.height = int32_t(readLittle32(file + 22));
    }
    return view;
}

BitmapView fitBitmap(const uint8_t* file, int32_t maxWidth, int32_t maxHeight) {
    BitmapView view = readBitmap(file);
    // A top-down picture stores its height negated; the drawn height is the
    // same either way. (The most negative value has no positive twin.)
    if (view.height < 1) view.height = view.height == INT32_MIN ? INT32_MAX : -view.height;
    if (view.width > maxWidth) view.width = maxWidth;
    if (view.height > maxHeight) view.height = maxHeight;
    return view;
}

int32_t bannerLeft(uint8_t bannerAlign, int32_t width) {
    if (bannerAlign == BannerCentre) return 249 - halfDown(width);
    if (bannerAlign == BannerRight) return 497 - width;
    return 0;
}
