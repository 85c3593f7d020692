// Running Adler-32 (RFC 1950). A check starts at 1 and feeds bytes in order,
// in one call or several.
#ifndef SOLOSETUP_PACKAGE_ADLER32_H
#define SOLOSETUP_PACKAGE_ADLER32_H

#include <stdint.h>

uint32_t adler32Update(uint32_t value, const uint8_t* bytes, uint32_t count);

// The check of two pieces in a row from the check of the first and that of
// the second taken alone (from 1) with its length: what adler32Update over
// both would give.
uint32_t adler32Join(uint32_t first, uint32_t second, uint32_t secondLength);

#endif
