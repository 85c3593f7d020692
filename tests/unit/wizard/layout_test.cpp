/*
 * Pins the arithmetic of two layout helpers: title font heights derived from the dialog font, and
 * the places of the branding label, its link area and the footer line. Both take plain numbers, so
 * no window is needed.
 */
#include "wizard/layout.h"

#include <gtest/gtest.h>

namespace {

// Heights are negative, so a taller font has a lower number: -20 gives -24 and -22, while 0 and -8
// count as -11.
TEST(Layout, TitleFontsGrowFromTheDialogFont) {
    struct Case {
        int32_t dialog, title, header;
    } cases[] = {
        {-11, -15, -13}, {-8, -15, -13},                    // smaller than 11 pixels: as if it were 11
        {0, -15, -13},   {-10, -15, -13}, {-12, -16, -14},  // taller: 4 and 2 pixels taller
        {-20, -24, -22},
    };
    for (const auto& c : cases) {
        TitleHeights h = titleHeights(c.dialog);
        EXPECT_EQ(h.title, c.title) << c.dialog;
        EXPECT_EQ(h.header, c.header) << c.dialog;
    }
}

// With left edge 6 and width 60 the label becomes 60 + 1 wide, the footer line starts at 6 + 60 +
// 6 = 72, and the link area runs from 6 - 2 = 4 to 6 + 60 + 2 = 68.
TEST(Layout, BrandingLabelLinkAreaAndFooterStart) {
    struct Case {
        Box label;
        int32_t width;
        int32_t labelWidth, footerX;
        Box area;
    } cases[] = {
        {{6, 296, 78, 309}, 60, 61, 72, {4, 294, 68, 311}},
        {{6, 296, 78, 309}, 0, 1, 12, {4, 294, 8, 311}},
        {{7, 316, 82, 330}, 115, 116, 129, {5, 314, 124, 332}},  // wider than the template's label
    };
    for (const auto& c : cases) {
        BrandingPlace p = placeBranding(c.label, c.width);
        EXPECT_EQ(p.labelWidth, c.labelWidth);
        EXPECT_EQ(p.footerLineX, c.footerX);
        EXPECT_EQ(p.linkArea.left, c.area.left);
        EXPECT_EQ(p.linkArea.top, c.area.top);
        EXPECT_EQ(p.linkArea.right, c.area.right);
        EXPECT_EQ(p.linkArea.bottom, c.area.bottom);
    }
}

}  // namespace
