// Loading: the stored configuration stream is read, checked and decoded into
// a freshly allocated work area.
#ifndef SOLOSETUP_PACKAGE_LOAD_H
#define SOLOSETUP_PACKAGE_LOAD_H

#include <stdint.h>

#include "decoder/decoder.h"
#include "package/locator.h"
#include "package/work_area.h"

// Reads the stream the locator names, compares its Adler-32 (a mismatch is
// put to access->continueAfterMismatch), allocates the work area, points the
// decoder's arenas at its slots and decodes the configuration with `stream`.
// PackageOk only when the stream ended (DecodeEnd) after exactly decodedSize
// bytes; on any failure nothing stays allocated and `area` is left zero.
int32_t loadConfiguration(const PackageLocator* locator, const PackageAccess* access, DecodeStream* stream,
                          WorkArea* area);

#endif
