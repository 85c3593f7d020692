/*
 * Checks destinationValid with drive types supplied by callbacks instead of the system. Each table
 * row gives a folder text, the verdict and the exact roots passed to the callback, which shows
 * whether a text was rejected before a drive was asked about. The second test keeps the folder and
 * varies only the callback's answer.
 */
#include "wizard/destination.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives C and D exist; every other root is unknown to the system.
uint32_t fakeDrives(const char* root, void* asked) {
    *static_cast<std::string*>(asked) += root;
    return root[0] == 'C' ? 3 : root[0] == 'D' ? 2 : 1;
}

// In the two long rows, 3 + 252 = 255 characters put the question mark at position 256, where it
// goes unseen; one letter fewer puts it at 255 and the folder is rejected.
TEST(Destination, TableOfFolderTexts) {
    struct Case {
        std::string text;
        bool valid;
        const char* rootsAsked;
    } cases[] = {
        {"D:", false, ""},
        {"D:\\", true, "D:\\"},
        {"D:/Program", false, ""},
        {"D:\\A?B", false, "D:\\"},
        {"D:\\A|B", false, "D:\\"},
        {"D:\\A:B", true, "D:\\"},
        {"D:\\A\"B", false, "D:\\"},
        {"D:\\A*<>B", false, "D:\\"},
        {"C:\\Program Files\\App  ", true, "C:\\"},
        {"\\\\server\\share\\App", true, ""},
        {"\\\\x", true, ""},
        {"\\\\a/b", false, ""},
        {"App", false, ""},
        {"..\\App", false, ""},
        {"Q:\\App", false, "Q:\\"},
        {"", false, ""},
        // Only the first 255 characters are looked at.
        {"C:\\" + std::string(252, 'a') + "?", true, "C:\\"},
        {"C:\\" + std::string(251, 'a') + "?", false, "C:\\"},
    };
    for (const auto& c : cases) {
        std::string asked;
        EXPECT_EQ(destinationValid(c.text.c_str(), fakeDrives, &asked), c.valid) << c.text;
        EXPECT_EQ(asked, c.rootsAsked) << c.text;
    }
}

TEST(Destination, UnknownDriveTypeIsInvalid) {
    auto unknown = [](const char*, void*) -> uint32_t { return 0; };
    EXPECT_FALSE(destinationValid("C:\\App", unknown, nullptr));
    auto removable = [](const char*, void*) -> uint32_t { return 2; };
    EXPECT_TRUE(destinationValid("C:\\App", removable, nullptr));
}

}  // namespace
