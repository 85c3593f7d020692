// A run of bytes in memory that grows as it is appended to, taken from the
// package access's allocator: the uninstaller's image while the installation
// logs into it, and the list of what the installation made. A block that
// cannot be had marks the store lost, so its user knows it is not whole.
#ifndef SOLOSETUP_INSTALL_BYTE_STORE_H
#define SOLOSETUP_INSTALL_BYTE_STORE_H

#include <stdint.h>

#include "package/locator.h"

struct ByteStore {
    const PackageAccess* memory;
    uint8_t* bytes;  // null until the first append
    uint32_t length;
    uint32_t capacity;
    bool lost;  // an append did not fit in memory: bytes hold only what came before
};

void storeStart(ByteStore* store, const PackageAccess* memory);

// Makes room for `more` bytes beyond length; false (and lost) when it cannot.
bool storeReserve(ByteStore* store, uint32_t more);

void storeAppend(ByteStore* store, const void* bytes, uint32_t count);

void storeRelease(ByteStore* store);

#endif
