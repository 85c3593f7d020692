// The command line: where "/s" counts and what becomes the install folder.
#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandLine, Modes)
{
    struct { const char* line; uint8_t mode; const char* folder; } cases[] = {
        {"setup.exe", SilentNone, ""},
        {"setup.exe /s", SilentConfigured, ""},
        {"\"C:\\dl\\setup.exe\" /s D:\\Apps\\Viewer", SilentFolder, "D:\\Apps\\Viewer"},
        {"setup.exe /s \"D:\\My Apps\" /x", SilentFolder, "\"D:\\My Apps\" /x"},  // kept unchanged
        {"setup.exe /s  D:\\A", SilentFolder, " D:\\A"},
        {"setup.exe \"/s\"", SilentConfigured, ""},
        {"setup.exe /S", SilentNone, ""},
        {"setup.exe /silent", SilentConfigured, ""},
        {"/s", SilentNone, ""},                  // the first character is never examined
        {"/s /s", SilentConfigured, ""},
        {"C:/downloads/setup.exe", SilentConfigured, ""},  // "/s" inside the program path
        {"", SilentNone, ""},
        {"x/", SilentNone, ""},
    };
    for (auto& c : cases) {
        char folder[1024] = "";
        uint8_t mode = 99;
        EXPECT_TRUE(parseCommandLine(c.line, &mode, folder, sizeof folder)) << c.line;
        EXPECT_EQ(mode, c.mode) << c.line;
        EXPECT_STREQ(folder, c.folder) << c.line;
    }
}

TEST(CommandLine, FolderThatCannotBeUsed)
{
    char folder[1024];
    uint8_t mode = 0;
    EXPECT_FALSE(parseCommandLine("setup.exe /s ", &mode, folder, sizeof folder));
    EXPECT_EQ(mode, SilentFolder);

    std::string exact = "setup.exe /s " + std::string(1023, 'f');
    EXPECT_TRUE(parseCommandLine(exact.c_str(), &mode, folder, sizeof folder));
    EXPECT_EQ(strlen(folder), 1023u);

    std::string tooLong = "setup.exe /s " + std::string(1024, 'f');
    char small[1025];
    small[1024] = 'z';
    EXPECT_FALSE(parseCommandLine(tooLong.c_str(), &mode, small, 1024));
    EXPECT_EQ(small[1024], 'z') << "never written past the slot";
}

}  // namespace
