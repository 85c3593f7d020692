/*
 * Runs the path and text helpers over tables of inputs and compares the exact text, length or
 * answer. The first tests cover cutting a long path in its middle, deriving a shortcut's name and
 * kind from its target, and telling DOS programs by their first bytes. The text tests hold
 * formatting, copying and appending to the buffer's size, ending zero included. The last two
 * measure folders against the 259 characters a path may have, and expand the {app} mark. No state
 * passes between the tests.
 */
#include "install/paths.h"
#include "install/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The text is shortened in place, so a copy goes in. Returning c_str() builds a string up to the
// first zero; buffer itself would keep its old length and the characters behind the new ending.
std::string shortened(const std::string& text) {
    std::string buffer = text;
    shortenDisplayText(&buffer[0]);
    return buffer.c_str();
}

TEST(DisplayText, ShortensLongPathsToEightyCharacters) {
    std::string eighty = "C:\\Program Files\\" + std::string(80 - 17, 'a');
    std::string tail = "\\Sub\\" + std::string(40, 'f') + ".txt";
    // Vendor's ending backslash is at index 23, which leaves 67 characters; the 7 of the shortened
    // start make it 74. From the backslash before Vendor it would be 7 + 74 = 81, one too many, so
    // the first tail that fits is the one expected.
    std::string ninety = "C:\\Program Files\\Vendor\\" + std::string(90 - 24 - tail.size(), 'd') + tail;
    std::string network = "\\\\server\\share\\" + std::string(50, 'x') + "\\" + std::string(40, 'y');
    std::string noBackslash = "C:\\" + std::string(100, 'n');
    std::string lateBackslash = "C:\\App\\" + std::string(90, 'n');  // the only tail is too long
    struct Case {
        std::string text, expected;
    } cases[] = {
        {eighty, eighty},
        {eighty + "b", "C:\\ ...\\" + std::string(63, 'a') + "b"},
        {ninety, "C:\\ ..." + ninety.substr(23)},  // from the backslash after Vendor
        {network, "\\\\server\\ ...\\" + std::string(40, 'y')},
        {noBackslash, noBackslash},
        {lateBackslash, lateBackslash},
    };
    ASSERT_EQ(ninety.size(), 90u);
    for (const auto& c : cases) {
        std::string result = shortened(c.text);
        EXPECT_TRUE(result.size() <= 80 || result == c.text) << result;
        EXPECT_EQ(result, c.expected) << c.text;
    }
}

// A .COM target gets .pif even with dosProgram false, an .exe only when it is true. The ending is
// looked for in the last part of the path, so the dot in old.data does not count.
TEST(ShortcutName, LinkNameAndKindFollowTheTarget) {
    struct Case {
        const char* target;
        bool dosProgram;
        const char* expected;
    } cases[] = {
        {"bin\\Tool.EXE", false, "Tool.lnk"},
        {"app.COM", false, "app.pif"},
        {"app.exe", true, "app.pif"},
        {"README", false, "README.lnk"},
        {"docs\\old.data\\notes", false, "notes.lnk"},
        {"a.exe", true, "a.pif"},    // five characters: examined
        {".exe", true, ".exe.lnk"},  // four characters: never examined
        {"Uninstall.exe", false, "Uninstall.lnk"},
    };
    for (const auto& c : cases) {
        char name[260];
        linkName(name, sizeof name, c.target, needsPifLink(c.target, c.dosProgram));
        EXPECT_STREQ(name, c.expected) << c.target;
    }
}

// Each call passes the file's first two bytes and the two of the new header's signature, each with
// the number of bytes read. ZM makes a DOS program even when PE follows, and a start that could
// not be read answers false.
TEST(ShortcutName, DosProgramsAreTheOnesWithoutAPeSignature) {
    const uint8_t mz[2] = {'M', 'Z'}, zm[2] = {'Z', 'M'}, other[2] = {'#', '!'};
    const uint8_t pe[2] = {'P', 'E'}, ne[2] = {'N', 'E'};
    EXPECT_FALSE(isDosProgram(mz, 2, pe, 2));
    EXPECT_TRUE(isDosProgram(mz, 2, ne, 2));
    EXPECT_TRUE(isDosProgram(mz, 2, pe, 0));  // the offset points past the file's end
    EXPECT_TRUE(isDosProgram(zm, 2, pe, 2));
    EXPECT_FALSE(isDosProgram(other, 2, ne, 2));
    EXPECT_FALSE(isDosProgram(mz, 0, ne, 2));  // could not be read
}

// Twelve bytes hold 11 characters and the ending zero. The length returned is that of the text in
// the buffer, not of the text asked for, so appending to a full buffer gives 11 again.
TEST(Text, FormattingIsCutToTheBuffer) {
    char small[12];
    EXPECT_EQ(formatText(small, sizeof small, "Uninstall %s now", "A very long product"), 11u);
    EXPECT_STREQ(small, "Uninstall A");
    char out[64];
    formatText(out, sizeof out, "%s%s|%s", "a", "b");  // a third "%s" has no argument
    EXPECT_STREQ(out, "ab|");
    textCopy(small, sizeof small, "0123456789abcdef");
    EXPECT_STREQ(small, "0123456789a");
    EXPECT_EQ(textAppend(small, sizeof small, "x"), 11u);
}

TEST(Text, FormattingStopsAtTheBuffersEnd) {
    struct Case {
        const char* pattern;
        const char* value;
        uint32_t size;
        const char* expected;
    } cases[] = {
        {"Install %s now", "Hello", 64, "Install Hello now"},
        {"%s", "", 64, ""},
        {"Install %s now", "Hello", 8, "Install"},
        {"Install %s now", "Hello", 11, "Install He"},
        {"no placeholder", "x", 64, "no placeholder"},
        {"abc", "x", 1, ""},
    };
    for (const auto& c : cases) {
        char out[64];
        // The fill shows a write behind the given size: with size 8, "Install" and its zero take
        // out[0] to out[7], and out[8] must still be z.
        std::memset(out, 'z', sizeof out);
        formatText(out, c.size, c.pattern, c.value);
        EXPECT_STREQ(out, c.expected) << c.pattern << " " << c.size;
        if (c.size < sizeof out) {
            EXPECT_EQ(out[c.size], 'z') << "written past the buffer";
        }
    }
}

TEST(Text, NumbersInDecimal) {
    struct {
        uint32_t number;
        const char* text;
    } cases[] = {
        {0, "n=0"}, {7, "n=7"}, {10, "n=10"}, {2500000, "n=2500000"}, {4294967295u, "n=4294967295"},
    };
    for (auto& c : cases) {
        char out[16] = "n=";
        EXPECT_EQ(textAppendNumber(out, sizeof out, c.number), strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }
    // Three digits fit before the ending zero; the leading ones are kept.
    char small[6] = "n=";
    textAppendNumber(small, sizeof small, 123456);
    EXPECT_STREQ(small, "n=123");
}

// The longest name below the install folder: "Uninstall.exe", or a file's
// path with its temporary ending; and whether a folder leaves room for it
// within 259 characters, with or without its ending backslash.
TEST(PathLimit, TheFolderLeavesRoomForEveryPathOfTheInstallation) {
    auto plan = [](std::initializer_list<std::string> paths) {
        std::vector<uint8_t> p;
        for (const std::string& path : paths) {
            p.insert(p.end(), path.begin(), path.end());
            p.insert(p.end(), {0, 0, 0, 0, 0});  // the terminator, then an empty file's offset 0
        }
        p.push_back(0);  // end of files
        return p;
    };
    // The 13 characters of Uninstall.exe are the least: a.txt with the 5 of the temporary ending
    // has only 10, while docs\readme.txt has 15 + 5 = 20.
    struct Case {
        std::vector<uint8_t> plan;
        uint32_t longest;
    } longest[] = {
        {plan({}), 13},
        {plan({"a.txt"}), 13},
        {plan({"docs\\readme.txt"}), 20},
        {plan({"a", std::string(100, 'x'), "b"}), 105},
    };
    for (auto& c : longest) EXPECT_EQ(longestNameBelowFolder(c.plan.data(), c.plan.data() + c.plan.size()), c.longest);

    struct Fit {
        std::string folder;
        uint32_t longest;
        bool fits;
    } fits[] = {
        {"C:\\" + std::string(242, 'f'), 13, true},  // 245 + 1 + 13 = 259
        {"C:\\" + std::string(243, 'f'), 13, false},
        {"C:\\" + std::string(242, 'f') + "\\", 13, true},  // its own backslash serves
        {"C:\\", 256, true},
        {"C:\\", 257, false},
        {"C:\\App", 300, false},
    };
    for (const auto& f : fits) EXPECT_EQ(installFolderFits(f.folder.c_str(), f.longest), f.fits) << f.folder.size();

    // A name of 300 characters is over the limit by itself, so the room left for the folder is
    // given as 0, not as a difference below zero.
    char text[512];
    folderTooLongText(text, sizeof text, "C:\\Long", 300);
    EXPECT_STREQ(text,
                 "The install folder is too long:\r\nC:\\Long\r\n\r\nEvery path of this installation must fit in 259 "
                 "characters, so its folder can have at most 0 characters.");
}

}  // namespace

TEST(AppFolder, ExpandsOnlyTheMarkAndDoubledBraces) {
    struct Case {
        const char* text;
        const char* expanded;  // null: does not fit 21 bytes
    };
    // Two opening braces give one, and reading goes on behind them: in {{{app} the third brace
    // opens the mark. Other braces, closing pairs included, stay as they are.
    const Case cases[] = {
        {"{app}\\n.exe", "C:\\Apps\\n.exe"},
        {"{{app}", "{app}"},
        {"{{{app}", "{C:\\Apps"},
        {"{ap} {x} }} {", "{ap} {x} }} {"},
        {"{app}{app}", "C:\\AppsC:\\Apps"},
        {"{app}{app}{app}", nullptr},  // 21 characters and the 0x00
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[21];
        bool whole = expandAppFolder(out, sizeof out, c.text, "C:\\Apps");
        EXPECT_EQ(whole, c.expanded != nullptr);
        if (c.expanded) {
            EXPECT_STREQ(out, c.expanded);
        }
    }
    // An ending backslash goes, but a drive's root keeps it, since C: alone names the current
    // folder on that drive.
    const char* folders[][2] = {
        {"C:\\Apps\\", "C:\\Apps"}, {"C:\\", "C:\\"}, {"\\\\srv\\share\\", "\\\\srv\\share"}, {"D:\\A", "D:\\A"}};
    for (auto& f : folders) {
        char out[32];
        appFolderText(out, sizeof out, f[0]);
        EXPECT_STREQ(out, f[1]) << f[0];
    }
}
