// Sizes the dialog works out when it opens: the title fonts from the
// dialog's own font, and the branding label's link area and the footer
// line's start from the label's place and its text's width.
#ifndef SOLOSETUP_WIZARD_LAYOUT_H
#define SOLOSETUP_WIZARD_LAYOUT_H

#include <stdint.h>

// Heights are negative character heights, as logical fonts give them. The
// titles grow from the dialog font, but never from less than 11 pixels.
struct TitleHeights {
    int32_t title;   // PictureTitle
    int32_t header;  // HeaderTitle
};
TitleHeights titleHeights(int32_t dialogFontHeight);

struct Box {
    int32_t left, top, right, bottom;
};

struct BrandingPlace {
    int32_t labelWidth;   // the label is cut to its text
    int32_t footerLineX;  // the footer line starts one left margin after the text
    Box linkArea;         // where the pointer makes the text a link
};

// label: the label's rectangle in client pixels; textWidth: its text's width.
BrandingPlace placeBranding(const Box& label, int32_t textWidth);

#endif
