#include "setup/lock_name.h"

void lockName(const PackageLocator* locator, char name[11]) {
    // The locator's fields in their file order, little-endian.
    uint32_t words[3] = {locator->configChecksum, locator->configOffset, locator->configSize};
    for (int i = 0; i < 10; ++i) {
        uint8_t byte = uint8_t(words[i / 4] >> (8 * (i % 4)));
        name[i] = char(byte == 0 || byte == '\\' ? 1 : byte);
    }
    name[10] = 0;
}
