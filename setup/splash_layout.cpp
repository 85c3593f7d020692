/*
 * Computes the splash window's position and size and its timer period from plain numbers.
 */
#include "setup/splash_layout.h"

SplashPlace placeSplash(const BitmapView& picture, int32_t screenWidth, int32_t screenHeight) {
    SplashPlace place;
    place.width = picture.width;
    place.height = picture.height;
    // INT32_MIN has no positive counterpart, so negating it would overflow.
    if (place.height < 0) place.height = place.height == INT32_MIN ? INT32_MAX : -place.height;
    place.x = halfDown(screenWidth) - halfDown(place.width);
    // A 300-pixel picture on a 1080-pixel screen starts at 540 - 150 - 12 = 378.
    place.y = halfDown(screenHeight) - halfDown(place.height) - 12;
    return place;
}

uint32_t splashPeriodMs(uint8_t splashSeconds) { return (uint32_t(splashSeconds) + 1) * 1000; }
