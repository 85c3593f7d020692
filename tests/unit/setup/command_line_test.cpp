// The command line: where "/s" counts, which switches are taken out before
// that, and what becomes the install folder and the log file.
#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Whole command lines go to parseCommandLine, and the tests compare what it leaves in a
// CommandLine. expectRead serves the lines that must be accepted and checks the status and every
// expected field; lines at or over a limit go through a loop of their own that looks at the
// status. The tables run from lines without switches to mixed ones, because switches change how
// the rest is read. The help text is checked last.
struct Expected {
    const char* line;
    uint8_t mode;
    const char* folder;
    bool quiet;
    const char* log;
    bool help;
};

void expectRead(const Expected& c) {
    auto read = std::make_unique<CommandLine>();
    std::memset(read.get(), 0x55, sizeof *read);  // nothing is left from before
    parseCommandLine(c.line, read.get());
    EXPECT_EQ(read->status, CommandLineOk) << c.line;
    EXPECT_EQ(read->mode, c.mode) << c.line;
    EXPECT_STREQ(read->folder, c.folder) << c.line;
    EXPECT_EQ(read->quiet, c.quiet) << c.line;
    EXPECT_STREQ(read->logFile, c.log) << c.line;
    EXPECT_EQ(read->help, c.help) << c.line;
}

TEST(CommandLine, WithoutSwitchesTheOldRuleReadsTheLine) {
    // The search takes the first "/s" from the second character on, even inside a word. A folder
    // follows only if a space comes right after it: "/silent" goes on with "i" and gives
    // SilentConfigured. That one space is dropped and the rest kept, so two spaces leave " D:\A".
    // Quotes stay when the text does not also end with one, as before "/x".
    Expected cases[] = {
        {"setup.exe", SilentNone, "", false, "", false},
        {"setup.exe /s", SilentConfigured, "", false, "", false},
        {"\"C:\\dl\\setup.exe\" /s D:\\Apps\\Viewer", SilentFolder, "D:\\Apps\\Viewer", false, "", false},
        {"setup.exe /s C:\\Program Files\\App", SilentFolder, "C:\\Program Files\\App", false, "", false},
        {"setup.exe /s \"D:\\My Apps\" /x", SilentFolder, "\"D:\\My Apps\" /x", false, "", false},
        {"setup.exe /s  D:\\A", SilentFolder, " D:\\A", false, "", false},
        {"setup.exe \"/s\"", SilentConfigured, "", false, "", false},
        {"setup.exe /S", SilentNone, "", false, "", false},
        {"setup.exe /silent", SilentConfigured, "", false, "", false},
        {"setup.exe /silent /q", SilentConfigured, "", false, "", false},       // /q only at the start or after /s
        {"setup.exe /s D:\\A /q", SilentFolder, "D:\\A /q", false, "", false},  // after the folder: part of it
        {"setup.exe /quiet", SilentNone, "", false, "", false},
        {"setup.exe /s /log", SilentFolder, "/log", false, "", false},
        {"/s", SilentNone, "", false, "", false},  // the first character is never examined
        {"/s /s", SilentConfigured, "", false, "", false},
        {"C:/downloads/setup.exe", SilentConfigured, "", false, "", false},  // "/s" inside the program path
        {"", SilentNone, "", false, "", false},
        {"x/", SilentNone, "", false, "", false},
    };
    for (auto& c : cases) expectRead(c);
}

TEST(CommandLine, AQuotedFolderLosesItsQuotesAndTrailingSpaces) {
    // Trailing spaces go first, so that a quote before them counts as the last character, then one
    // pair of quotes, then the spaces that stood inside it. The second case needs all three steps
    // in this order.
    Expected cases[] = {
        {"setup.exe /s \"C:\\Program Files\\App\"", SilentFolder, "C:\\Program Files\\App", false, "", false},
        {"setup.exe /s \"C:\\Program Files\\App \"  ", SilentFolder, "C:\\Program Files\\App", false, "", false},
        {"setup.exe /s C:\\Program Files\\App   ", SilentFolder, "C:\\Program Files\\App", false, "", false},
        {"setup.exe /s \"\"C:\\A\"\"", SilentFolder, "\"C:\\A\"", false, "", false},  // one pair only
        {"setup.exe /s \"C:\\A", SilentFolder, "\"C:\\A", false, "", false},          // no pair
    };
    for (auto& c : cases) expectRead(c);
}

TEST(CommandLine, SwitchesAtTheStartOrAfterSilentInAnyOrder) {
    // A log path is out of the way before the search, so the "/s" in C:/sub/s.log does not make
    // the setup silent, while the one in C:/downloads/setup.exe does and lets /q count. With a
    // switch present, all spaces before the folder are dropped: "/q   /s    D:\A" gives "D:\A",
    // where the rule without switches would keep three of them. Of two logs the last one holds.
    Expected cases[] = {
        {"setup.exe /s /q", SilentConfigured, "", true, "", false},
        {"setup.exe /q /s", SilentConfigured, "", true, "", false},
        {"setup.exe /s /q D:\\Apps\\Tool", SilentFolder, "D:\\Apps\\Tool", true, "", false},
        {"setup.exe /q /s \"C:\\Program Files\\App\"", SilentFolder, "C:\\Program Files\\App", true, "", false},
        {"setup.exe /s /log=C:\\s.log /q D:\\A", SilentFolder, "D:\\A", true, "C:\\s.log", false},
        {"setup.exe /log=\"C:\\my logs\\a.txt\" /s /q", SilentConfigured, "", true, "C:\\my logs\\a.txt", false},
        {"setup.exe /s /log=\"C:\\my logs\\a.txt\" C:\\Program Files\\App", SilentFolder, "C:\\Program Files\\App",
         false, "C:\\my logs\\a.txt", false},
        {"setup.exe /log=C:\\setup.log", SilentNone, "", false, "C:\\setup.log", false},  // a logged wizard
        {"setup.exe /log=C:/sub/s.log", SilentNone, "", false, "C:/sub/s.log", false},    // never searched for /s
        {"setup.exe /q", SilentNone, "", false, "", false},                               // /q without /s is ignored
        {"setup.exe /q D:\\A", SilentNone, "", false, "", false},
        {"setup.exe /q   /s    D:\\A", SilentFolder, "D:\\A", true, "", false},
        {"C:/downloads/setup.exe /q", SilentConfigured, "", true, "", false},
        {"\"C:\\dl\\setup.exe\" /s /q /s", SilentFolder, "/s", true, "", false},  // a second /s is the folder
        {"setup.exe /log=a.log later /s D:\\A", SilentFolder, "D:\\A", false, "a.log", false},
        {"setup.exe /log=a.log /log=b.log", SilentNone, "", false, "b.log", false},
        {"setup.exe \"/log=C:\\my logs\\a.txt\" /s /q", SilentConfigured, "", true, "C:\\my logs\\a.txt", false},
        {"setup.exe \"/s\" /q", SilentConfigured, "", false, "", false},  // no switch after a quoted "/s"
    };
    for (auto& c : cases) expectRead(c);
}

TEST(CommandLine, HelpSwitches) {
    // Help is set beside the mode, so "/s /?" still gives SilentConfigured, and a caller has to
    // look at help itself. The switch must match as a whole word, and behind a folder "/?" is part
    // of the folder.
    Expected cases[] = {
        {"setup.exe /?", SilentNone, "", false, "", true},
        {"setup.exe /h", SilentNone, "", false, "", true},
        {"setup.exe /help", SilentNone, "", false, "", true},
        {"setup.exe /s /?", SilentConfigured, "", false, "", true},
        {"setup.exe /helpme", SilentNone, "", false, "", false},
        {"setup.exe /s D:\\A /?", SilentFolder, "D:\\A /?", false, "", false},
    };
    for (auto& c : cases) expectRead(c);
}

TEST(CommandLine, LinesThatCannotBeUsed) {
    // InstallFolderBytes includes the closing null, so one character less is the longest folder
    // that fits. The log path below has LogPathBytes characters, which leaves no room for its
    // null.
    std::string exact = "setup.exe /s " + std::string(InstallFolderBytes - 1, 'f');
    std::string tooLong = exact + "f";
    std::string longLog = "setup.exe /log=" + std::string(LogPathBytes, 'l') + " /s";
    std::string exactAfterSwitches = "setup.exe /q /s " + std::string(InstallFolderBytes - 1, 'f');
    // "/s" alone is accepted, but a space after it announces a folder, and one that is empty once
    // quotes and spaces are gone is refused. A bad log is reported even though a valid "/s"
    // follows. Text may not run on after a closing quote, as in "C:\a"b.
    struct {
        std::string line;
        uint8_t status;
    } cases[] = {
        {"setup.exe /s ", CommandLineBadFolder},
        {"setup.exe /s    ", CommandLineBadFolder},
        {"setup.exe /s \"\"", CommandLineBadFolder},
        {"setup.exe /s \"  \"", CommandLineBadFolder},
        {tooLong, CommandLineBadFolder},
        {"setup.exe /q /s " + std::string(InstallFolderBytes, 'f'), CommandLineBadFolder},
        {"setup.exe /log= /s", CommandLineBadLog},
        {"setup.exe /log=\"\" /s", CommandLineBadLog},
        {"setup.exe /log=\"C:\\a b /s", CommandLineBadLog},  // no closing quote
        {"setup.exe /log=\"C:\\a\"b /s", CommandLineBadLog},
        {"setup.exe \"/log=C:\\a b /s", CommandLineBadLog},
        {"setup.exe \"/log=\" /s", CommandLineBadLog},
        {longLog, CommandLineBadLog},
        {exact, CommandLineOk},
        {exactAfterSwitches, CommandLineOk},
    };
    for (auto& c : cases) {
        auto read = std::make_unique<CommandLine>();
        parseCommandLine(c.line.c_str(), read.get());
        EXPECT_EQ(read->status, c.status) << c.line.substr(0, 40);
    }
    // The status alone would not show a folder that was cut to fit; its length does.
    auto read = std::make_unique<CommandLine>();
    parseCommandLine(exactAfterSwitches.c_str(), read.get());
    EXPECT_EQ(std::strlen(read->folder), InstallFolderBytes - 1);
    EXPECT_TRUE(read->quiet);
}

TEST(CommandLine, TheHelpNamesEverySwitchAndExitCode) {
    for (const char* word : {"/s", "/q", "/log=FILE", "/?", "/h", "/help"})
        EXPECT_NE(std::strstr(CommandLineHelp, word), nullptr) << word;
    // Each code must open a line and be followed by a tab, so a digit elsewhere in the text does
    // not count.
    for (char code = '0'; code <= '7'; ++code)
        EXPECT_NE(std::strstr(CommandLineHelp, (std::string("\r\n") + code + "\t").c_str()), nullptr) << code;
}

}  // namespace
