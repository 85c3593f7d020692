// Completing "Uninstall.exe": the template is written first, the uninstall
// log grows behind it, and at the end the manifest copy goes after the log
// and the template's headers are corrected so that the log becomes the
// image's RCDATA 1 and the copy its manifest. The fields are found by reading
// the template's own PE headers and resource directory, not by fixed offsets,
// so a rebuilt template with another manifest length still comes out right.
#ifndef SOLOSETUP_INSTALL_UNINSTALLER_IMAGE_H
#define SOLOSETUP_INSTALL_UNINSTALLER_IMAGE_H

#include <stdint.h>

struct HeaderField {
    uint32_t offset;  // file offset of a 32-bit little-endian field
    uint32_t value;   // its corrected value
};

enum { CompletionFieldCount = 8 };

struct UninstallerCompletion {
    uint32_t manifestOffset;  // where the manifest copy starts (log end rounded up to 8)
    uint32_t fileEnd;         // the file's final length
    HeaderField fields[CompletionFieldCount];
};

// Works out the completion for a template of templateLength bytes followed by
// a log of logLength bytes and a manifest of manifestLength bytes. Returns
// false, leaving the file as it is, when the template does not have the
// layout the completion relies on (RCDATA 1 at the template's end, a manifest
// entry, the resource section last).
bool planUninstallerCompletion(const uint8_t* image, uint32_t templateLength,
                               uint32_t logLength, uint32_t manifestLength,
                               uint32_t timeStamp, UninstallerCompletion* out);

// The local date and time counted as seconds since 1970-01-01 00:00:00, as if
// they were universal time, modulo 2^32.
uint32_t localTimeSeconds(uint32_t year, uint32_t month, uint32_t day,
                          uint32_t hour, uint32_t minute, uint32_t second);

#endif
