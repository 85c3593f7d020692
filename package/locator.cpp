/*
 * Reads the three little-endian words that locate the stored configuration and accepts them only
 * when they name a range of at least 4 bytes inside the file.
 */
#include "package/locator.h"

int32_t readLocatorAt(const PackageAccess* access, uint32_t offset, PackageLocator* locator) {
    locator->configChecksum = 0;
    locator->configOffset = 0;
    locator->configSize = 0;
    // The file size is tested first so the subtraction cannot wrap; a 100-byte file takes offsets
    // up to 88.
    if (access->fileSize < LocatorBytes || access->fileSize - LocatorBytes < offset) return PackageLocatorOutsideFile;
    uint8_t bytes[LocatorBytes];
    if (access->readAt(access->context, offset, bytes, LocatorBytes) != LocatorBytes) return PackageFileUnreadable;
    locator->configChecksum = readLittle32(bytes);
    locator->configOffset = readLittle32(bytes + 4);
    locator->configSize = readLittle32(bytes + 8);
    if (!configLiesInFile(locator, access->fileSize)) return PackageConfigOutsideFile;
    if (locator->configSize < 4) return PackageConfigTooShort;
    return PackageOk;
}
