// What the package readers report. The setup program turns every failure
// into its "damaged package" message; the host tools print the text.
#ifndef SOLOSETUP_PACKAGE_STATUS_H
#define SOLOSETUP_PACKAGE_STATUS_H

#include <stdint.h>

enum PackageStatus : int32_t {
    PackageOk = 0,
    PackageEndOfList = 1,             // a list's ending value was read (plan cursor)
    PackageFileUnreadable = -1,       // a read returned fewer bytes than asked for
    PackageLocatorOutsideFile = -2,   // the file is too short to hold the locator
    PackageConfigOutsideFile = -3,    // the configuration stream lies beyond the file's end
    PackageConfigTooShort = -4,       // stored stream shorter than its 4-byte decoded size
    PackageChecksumMismatch = -5,     // Adler-32 of the stored stream differs
    PackageConfigTooLarge = -6,       // decoded size would wrap the work area size
    PackageNoMemory = -7,             // an allocation failed
    PackageDecodeFailed = -8,         // not DecodeEnd after exactly decodedSize bytes
    PackageConfigMalformed = -9,      // a head section runs past the configuration's end
    PackagePlanMalformed = -10,       // a plan record runs past the end, or a chunk count of 0
    PackageChunkMalformed = -11,      // chunk size out of range, or a chunk beyond the file's end
    PackageChunkDamaged = -12,        // a chunk that does not decode to its end within the window
    PackageExtensionMalformed = -13,  // the extension record is cut, of an unknown version or out of range
    PackagePathUnsafe = -14,          // a path of the plan leads outside its folder or cannot be made
    PackageFileTwice = -15,           // two file entries name the same file
};

// A short English description, for the host tools' messages.
const char* packageStatusText(int32_t status);

#endif
