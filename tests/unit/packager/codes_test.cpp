// Every word the project file takes for a code reaches the setup program's
// readers as the code of package/codes.h that they act on: the packager's
// tables and the readers' constants cannot drift apart unseen.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture.h"
#include "package/codes.h"
#include "package/plan.h"
#include "package/setup_config.h"
#include "packager/cli.h"
#include "packager/configuration.h"
#include "packager/picture.h"
#include "packager/project.h"

namespace {

// What the readers made of one configuration.
struct Read {
    // Its recordCursor points into the byte buffer that readBack owns, so once readBack has
    // returned only the plain numbers in here may be used.
    SetupConfig setup = {};
    // The first shortcut of the project; it stays zeroed when the project has none. The same holds
    // for the registry record below.
    ShortcutRecord shortcut = {};
    RegistryRecord registry = {};
    FinishingSection finishing = {};
    uint8_t options = 0;  // the extension record's option bits
};

// Serialises the project's configuration and reads it back with the setup
// program's own readers, the plan check included.
Read readBack(const Configuration& config) {
    // The cursors below point into this vector rather than into copies, so it must stay alive and
    // unchanged until the last reader has run.
    std::vector<uint8_t> bytes = serializeConfiguration(config);
    Read r;
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns Read. A failed step is therefore recorded and reading goes on.
    EXPECT_EQ(parseConfiguration(bytes.data(), uint32_t(bytes.size()), &r.setup), PackageOk);
    uint8_t* end = bytes.data() + bytes.size();
    uint8_t* finishing = nullptr;
    PackageExtension extension = {};
    // The check gets the start of the records and gives back the extension record, the source of
    // the option bits. It needs a successful parse, which sets recordCursor.
    EXPECT_EQ(checkPlan(r.setup.recordCursor, end, nullptr, &finishing, &extension), PackageOk);
    r.options = extension.options;
    // Starts again at the first record. The readers share this one cursor and each picks up where
    // the one before stopped, so the order must stay files, group path, shortcuts, registry,
    // finish text, finishing.
    PlanCursor cursor = {r.setup.recordCursor, end};
    FileEntry file;
    // The file entries are not looked at; they are read only to bring the cursor to the group
    // path. A result other than PackageOk ends the list.
    while (readFileEntry(&cursor, &file) == PackageOk) {}
    char* group = nullptr;
    EXPECT_EQ(readGroupPath(&cursor, &group), PackageOk);
    // Keeps the first shortcut and reads the rest into a throwaway record, so that a later one
    // can't overwrite it and the cursor still ends up at the registry records. With no shortcut
    // the first call already ends the list.
    if (readShortcut(&cursor, &r.shortcut) == PackageOk) {
        ShortcutRecord more;
        while (readShortcut(&cursor, &more) == PackageOk) {}
    }
    if (readRegistryRecord(&cursor, &r.registry) == PackageOk) {
        RegistryRecord more;
        while (readRegistryRecord(&cursor, &more) == PackageOk) {}
    }
    char* finishText = nullptr;
    EXPECT_EQ(readFinishText(&cursor, &finishText), PackageOk);
    EXPECT_EQ(readFinishing(&cursor, &r.finishing), PackageOk);
    return r;
}

// One word to try: the lines to put it in, the code expected, and the function that picks the
// matching number out of a Read.
struct Case {
    const char* table;  // the project lines, NAME standing for the word; top-level keys first
    const char* word;
    uint32_t code;
    std::function<uint32_t(const Read&)> got;
};

uint32_t base(const Read& r) { return r.setup.baseFolderCode; }
// The cast keeps the low eight bits, so a field value of -1 would compare as 255 and not as
// 4294967295.
uint32_t windows(const Read& r) { return uint8_t(r.setup.minOsCode); }
uint32_t dotnet(const Read& r) { return uint8_t(r.setup.minDotNetCode); }
uint32_t location(const Read& r) { return r.shortcut.location; }
uint32_t hive(const Read& r) { return r.registry.hive; }
uint32_t valueType(const Read& r) { return r.registry.valueType; }
uint32_t run(const Read& r) { return r.finishing.runCode; }
uint32_t banner(const Read& r) { return r.setup.bannerAlign; }
// Masks the bit without shifting it down, so the result is 0 or OptionArchitectureX64 itself,
// which is what the cases expect.
uint32_t architecture(const Read& r) { return r.options & OptionArchitectureX64; }
uint32_t perUser(const Read& r) { return r.options & OptionPerUser; }

// The test compares c.table with this pointer to tell the base cases from the others, so they must
// use this constant and not a copy of its text.
const char* const Base = "[install_folder]\nbase = \"NAME\"\nrelative = \"Notes\"\n";
const char* const Windows = "[requirements]\nwindows = \"NAME\"\n";
const char* const DotNet = "[requirements]\ndotnet = \"NAME\"\n";
const char* const Location = "[[shortcuts]]\nlocation = \"NAME\"\ntarget = \"notes.exe\"\n";
const char* const Hive = "[[registry]]\nhive = \"NAME\"\nkey = \"Software/Northwind\"\nname = \"n\"\ndata = \"x\"\n";
const char* const String = "[[registry]]\nhive = \"HKCU\"\nkey = \"K\"\nname = \"n\"\ntype = \"NAME\"\ndata = \"x\"\n";
// Same as String except that the data is a bare number, as fits a dword, and not quoted text.
const char* const Dword = "[[registry]]\nhive = \"HKCU\"\nkey = \"K\"\nname = \"n\"\ntype = \"NAME\"\ndata = 7\n";
const char* const RunFile = "[finish]\ntext = \"Done\"\nrun = \"NAME\"\ncommand = \"notes.exe\"\n";
// Escaped twice: the four backslashes in C++ leave two in the project file, which TOML reads as
// one, giving C:\Tools\notes.exe.
const char* const RunPath = "[finish]\ntext = \"Done\"\nrun = \"NAME\"\ncommand = \"C:\\\\Tools\\\\notes.exe\"\n";
const char* const RunAddress = "[finish]\ntext = \"Done\"\nrun = \"NAME\"\ncommand = \"https://example.com/\"\n";
// The word "none" starts nothing, so there is no command line here.
const char* const RunNone = "[finish]\ntext = \"Done\"\nrun = \"NAME\"\n";
const char* const Banner = "[banner]\npicture = \"banner.bmp\"\nalign = \"NAME\"\n";
const char* const Architecture = "architecture = \"NAME\"\n";
// NAME stands without quotes because the value is a TOML boolean.
const char* const PerUser = "per_user = NAME\n";

TEST(Codes, EveryProjectWordReachesTheReadersAsItsCode) {
    // Words that mean the same share a code, such as "HKCU" and "HKEY_CURRENT_USER", or "centre"
    // and "center". "path" and "address" both expect RunFullPath, though their commands differ in
    // kind.
    const Case cases[] = {
        {Base, "windows-drive", BaseWindowsDrive, base},
        {Base, "program-files", BaseProgramFiles, base},
        {Base, "common-files", BaseCommonFiles, base},
        {Base, "windows", BaseWindowsFolder, base},
        {Base, "system", BaseSystemFolder, base},
        {Base, "user-profile", BaseUserProfile, base},
        {Base, "app-data", BaseAppData, base},
        {Base, "documents", BaseDocuments, base},
        {Base, "desktop", BaseDesktop, base},
        {Base, "current-directory", BaseCurrentFolder, base},
        {Base, "user-programs", BaseUserPrograms, base},
        {Windows, "10", OsWindows10, windows},
        {Windows, "8.1", OsWindows81, windows},
        {Windows, "8", OsWindows8, windows},
        {Windows, "7", OsWindows7, windows},
        {Windows, "vista", OsVista, windows},
        {Windows, "xp-x64", OsServer2003, windows},
        {Windows, "2003", OsServer2003, windows},
        {Windows, "xp", OsXp, windows},
        {Windows, "2000", Os2000, windows},
        {Windows, "me", OsMe, windows},
        {Windows, "98", Os98, windows},
        {Windows, "95", Os95, windows},
        {Windows, "nt4", OsNt4, windows},
        {Windows, "nt3.51", OsNt351, windows},
        {DotNet, "4.7", DotNet47, dotnet},
        {DotNet, "4.6", DotNet46, dotnet},
        {DotNet, "4.5", DotNet45, dotnet},
        {DotNet, "4.0", DotNet40, dotnet},
        {DotNet, "3.5", DotNet35, dotnet},
        {DotNet, "3.0", DotNet30, dotnet},
        {DotNet, "2.0", DotNet20, dotnet},
        {DotNet, "1.1", DotNet11, dotnet},
        {DotNet, "1.0", DotNet10, dotnet},
        {Location, "desktop", ShortcutDesktop, location},
        {Location, "start-menu", ShortcutStartMenu, location},
        {Location, "startup", ShortcutStartup, location},
        {Location, "quick-launch", ShortcutQuickLaunch, location},
        {Location, "program-group", ShortcutPrograms, location},
        {Hive, "HKCR", HiveClassesRoot, hive},
        {Hive, "HKEY_CLASSES_ROOT", HiveClassesRoot, hive},
        {Hive, "HKCU", HiveCurrentUser, hive},
        {Hive, "HKEY_CURRENT_USER", HiveCurrentUser, hive},
        {Hive, "HKLM", HiveLocalMachine, hive},
        {Hive, "HKEY_LOCAL_MACHINE", HiveLocalMachine, hive},
        {Hive, "HKU", HiveUsers, hive},
        {Hive, "HKEY_USERS", HiveUsers, hive},
        {Hive, "HKPD", HivePerformanceData, hive},
        {Hive, "HKEY_PERFORMANCE_DATA", HivePerformanceData, hive},
        {Hive, "HKCC", HiveCurrentConfig, hive},
        {Hive, "HKEY_CURRENT_CONFIG", HiveCurrentConfig, hive},
        {Hive, "HKDD", HiveDynData, hive},
        {Hive, "HKEY_DYN_DATA", HiveDynData, hive},
        {String, "string", RegistryString, valueType},
        {String, "expand-string", RegistryExpandString, valueType},
        {Dword, "dword", RegistryDword, valueType},
        {RunNone, "none", RunNothing, run},
        {RunFile, "install-folder", RunInInstallFolder, run},
        {RunFile, "program-files", RunInProgramFiles, run},
        {RunFile, "windows-folder", RunInWindowsFolder, run},
        {RunFile, "system-folder", RunInSystemFolder, run},
        {RunPath, "path", RunFullPath, run},
        {RunAddress, "address", RunFullPath, run},
        {Banner, "left", BannerLeft, banner},
        {Banner, "centre", BannerCentre, banner},
        {Banner, "center", BannerCentre, banner},
        {Banner, "right", BannerRight, banner},
        {Architecture, "x86", 0, architecture},
        {Architecture, "x64", OptionArchitectureX64, architecture},
        {PerUser, "false", 0, perUser},
        {PerUser, "true", OptionPerUser, perUser},
    };
    Scratch s;
    writeText(s / "notes.exe", "MZ notes");
    // Twelve zero bytes: two by two pixels of three bytes, a picture just big enough for the
    // banner cases to name.
    const uint8_t rgb[2 * 2 * 3] = {};
    writeBytes(s / "banner.bmp", bitmapFromRgb(rgb, 2, 2));
    for (const Case& c : cases) {
        std::string lines = c.table;
        // Replaces the first NAME only, so a table holds it once; without it, find returns npos
        // and replace throws std::out_of_range.
        lines.replace(lines.find("NAME"), 4, c.word);
        // In TOML a key after a table header belongs to that table. Lines that don't open with
        // '[', such as architecture = "x64", must therefore go before [[files]], and the tables
        // after it.
        bool topLevel = lines[0] != '[';
        std::string project = "product_name = \"Northwind Notes\"\n" + (topLevel ? lines : "") +
                              "[[files]]\nsource = \"notes.exe\"\n" + (topLevel ? "" : lines);
        // Every project needs an install folder; the base cases give their
        // own, the others take the default base of their kind.
        if (c.table != Base) project += "\n[install_folder]\nrelative = \"Notes\"\n";
        writeText(s / "project.toml", project);
        Project p;
        // A word the packager refuses fails under its own name, and the loop goes on to the
        // remaining words.
        try {
            p = loadProject((s / "project.toml").string());
        } catch (const CliError& e) {
            ADD_FAILURE() << c.word << ": " << e.what();
            continue;
        }
        EXPECT_EQ(c.got(readBack(p.config)), c.code) << c.word;
    }
}

}  // namespace
