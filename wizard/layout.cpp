/*
 * Pure arithmetic on pixel sizes, with no window calls.
 */
#include "wizard/layout.h"

TitleHeights titleHeights(int32_t dialogFontHeight) {
    // Heights are negative: -8 is taken as -11, giving -15 and -13; -16 gives -20 and -18.
    int32_t h = dialogFontHeight > -11 ? -11 : dialogFontHeight;
    return {h - 4, h - 2};
}

BrandingPlace placeBranding(const Box& label, int32_t textWidth) {
    BrandingPlace place;
    place.labelWidth = textWidth + 1;
    place.footerLineX = 2 * label.left + textWidth;
    place.linkArea = {label.left - 2, label.top - 2, label.left + textWidth + 2, label.bottom + 2};
    return place;
}
