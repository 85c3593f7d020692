// Running Adler-32 (RFC 1950). A check starts at 1 and feeds bytes in order,
// in one call or several.
#ifndef SOLOSETUP_PACKAGE_ADLER32_H
#define SOLOSETUP_PACKAGE_ADLER32_H

#include <stdint.h>

uint32_t adler32Update(uint32_t value, const uint8_t* bytes, uint32_t count);

#endif
