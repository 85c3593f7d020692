// The lock's name from the locator's first ten bytes.
#include "setup/lock_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LockName, FirstTenBytesWithZeroAndBackslashMapped) {
    struct {
        PackageLocator locator;
        const char* name;
    } cases[] = {
        {{0x44434241, 0x48474645, 0x00004A49}, "ABCDEFGHIJ"},
        {{0x44434241, 0x48474645, 0x7F7F4A49}, "ABCDEFGHIJ"},  // the size's high half is not used
        {{0x00000000, 0x00000000, 0x00000000}, "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"},
        {{0x5C41005C, 0x0000F0FF, 0x00005C01},
         "\x01\x01"
         "A\x01\xFF\xF0\x01\x01\x01\x01"},
    };
    for (auto& c : cases) {
        char name[11];
        name[10] = 'z';
        lockName(&c.locator, name);
        EXPECT_EQ(std::string(name, 11), std::string(c.name, 10) + '\0');
    }
}

}  // namespace
