/*
 * Turns a status number into a short phrase for messages, by one switch over the known values.
 */
#include "package/status.h"

// Takes a plain int32_t, so a number outside the enumeration can arrive; it falls out of the
// switch to the last return, and the result is never null. The phrases are string literals: they
// stay valid for the whole run and the caller must not free or change them.
const char* packageStatusText(int32_t status) {
    switch (status) {
    case PackageOk: return "sound";
    // A positive value, not a failure: it marks the normal end of a list.
    case PackageEndOfList: return "end of list";
    case PackageFileUnreadable: return "the file could not be read";
    case PackageLocatorOutsideFile: return "the file is too short to hold a package locator";
    case PackageConfigOutsideFile: return "the configuration stream lies beyond the end of the file";
    case PackageConfigTooShort: return "the configuration stream is shorter than its size field";
    case PackageChecksumMismatch: return "the configuration stream's checksum differs";
    case PackageConfigTooLarge: return "the configuration's decoded size is too large";
    case PackageNoMemory: return "not enough memory";
    case PackageDecodeFailed: return "the configuration stream does not decode to its stated size";
    case PackageConfigMalformed: return "the configuration head runs past its end";
    case PackagePlanMalformed: return "the installation plan is malformed";
    case PackageChunkMalformed: return "a data chunk's size is out of range or runs past the end of the file";
    case PackageChunkDamaged: return "a data chunk does not decode";
    case PackageExtensionMalformed: return "the extension record is malformed";
    case PackagePathUnsafe: return "a path of the installation plan leads outside its folder or cannot be used";
    case PackageFileTwice: return "two files of the installation plan have the same path";
    }
    return "unknown status";
}
