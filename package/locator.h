// Where the package starts: twelve bytes at a fixed offset of the setup
// program's own file, and the small reader through which the package code
// sees that file (Win32 reads in the setup program, a host file in the tools).
#ifndef SOLOSETUP_PACKAGE_LOCATOR_H
#define SOLOSETUP_PACKAGE_LOCATOR_H

#include <stdint.h>

#include "package/locator_offset.h"
#include "package/status.h"

// The locator lies in the zero slack between the end of the stub's PE
// section table and its first section's raw data (locatorOffset, from
// cmake/common.cmake). The linker never writes there and the loader never
// reads it, so the packager can fill it in after the link. The stub's build
// checks that these bytes exist and are zero.
enum : uint32_t {
    LocatorBytes = 12,
};

struct PackageLocator {
    uint32_t configChecksum;  // Adler-32 of the stored configuration stream
    uint32_t configOffset;    // absolute file offset of the stored stream
    uint32_t configSize;      // bytes of the stored stream
};

// The few operations the package readers need from the platform.
struct PackageAccess {
    void* context;      // handed unchanged to every callback
    uint32_t fileSize;  // size of the program's own file
    // Reads count bytes at offset into buffer; gives the number read.
    uint32_t (*readAt)(void* context, uint32_t offset, void* buffer, uint32_t count);
    // Zero-filled memory, or null when there is not enough.
    void* (*allocateZeroed)(void* context, uint32_t size);
    void (*release)(void* context, void* block);
    // Asked when the configuration's checksum differs: non-zero goes on with
    // the bytes as read. Null never goes on.
    int32_t (*continueAfterMismatch)(void* context);
};

// Little-endian, unaligned: the package's integer form.
inline uint32_t readLittle32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint16_t readLittle16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Whether the stored stream the locator names lies inside the file; written
// as subtractions so that no sum can wrap.
inline int configLiesInFile(const PackageLocator* locator, uint32_t fileSize) {
    return locator->configOffset <= fileSize && locator->configSize <= fileSize - locator->configOffset;
}

// Reads the locator at `offset` and checks that it and the stream it names
// lie inside the file and that the stream holds at least its decoded size.
int32_t readLocatorAt(const PackageAccess* access, uint32_t offset, PackageLocator* locator);

// The same at this build's locatorOffset.
inline int32_t readLocator(const PackageAccess* access, PackageLocator* locator) {
    return readLocatorAt(access, locatorOffset, locator);
}

#endif
