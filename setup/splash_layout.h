// Where the splash picture goes: centred on the screen, lifted 12 pixels.
#ifndef SOLOSETUP_SETUP_SPLASH_LAYOUT_H
#define SOLOSETUP_SETUP_SPLASH_LAYOUT_H

#include <stdint.h>

#include "wizard/bitmap.h"

struct SplashPlace {
    int32_t x, y, width, height;
};

// A picture stored top-down is shown with its absolute height, as the
// wizard's pictures are.
SplashPlace placeSplash(const BitmapView& picture, int32_t screenWidth, int32_t screenHeight);

// Timer period of the splash: splashSeconds + 1 seconds.
uint32_t splashPeriodMs(uint8_t splashSeconds);

#endif
