// The setup program's readers of the configuration head and of the
// installation plan, over hand-made bytes.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "package/plan.h"
#include "package/plan_paths.h"
#include "package/setup_config.h"
#include "package/work_area.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left side by value and appends to it, so a chain of pieces reads in file order. Single
// bytes are written with braces: Bytes{2} is one byte of value 2, while Bytes(2) would be two zero
// bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Low byte first, so 0x00012000 becomes 00 20 01 00.
Bytes word(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// An empty string still gives one byte, its terminator. The plan's lists use that same zero byte
// as an end mark.
Bytes text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// A copy in a block of exactly its size, so that the sanitizer run catches
// any read past the end.
struct Exact {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size;
    // An empty input still gets a one-byte block, but size stays 0, so end() equals the start and
    // a reader has nothing it may read.
    explicit Exact(const Bytes& b) : data(new uint8_t[b.size() ? b.size() : 1]), size(uint32_t(b.size())) {
        if (!b.empty()) std::memcpy(data.get(), b.data(), b.size());
    }
    uint8_t* end() const { return data.get() + size; }
};

// The tail of a head: requireAdmin, header colour, the eight texts.
Bytes headTail(int32_t color = 0) {
    // The byte 2 is the base folder code and stands directly before the folder text, which is why
    // the layout test can find it at relativeFolder[-1].
    return Bytes{0} + word(uint32_t(color)) + text("Title") + text("Product") + text("") + text("") + Bytes{2} +
           text("Tools\\Viewer") + text("") + text("");
}
// A head without pictures and requirements.
Bytes plainHead(int32_t color = 0) { return word(0) + word(0) + word(0) + Bytes{0, 0} + headTail(color); }

// The returned structure holds pointers into the block of e, such as recordCursor and
// splashBitmap, so e must outlive it. It is cleared first so that a field the parser leaves alone
// reads as zero or null.
SetupConfig parsed(const Exact& e, int32_t* status) {
    SetupConfig s;
    std::memset(&s, 0, sizeof s);
    *status = parseConfiguration(e.data.get(), e.size, &s);
    return s;
}

// Optional parts shift everything after them, so each case states where the head must end. A
// picture of size zero takes only its four size bytes; the seconds, the reserved word and the
// alignment are present only with their picture.
TEST(ConfigurationHead, FieldsByLayout) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t headBytes;  // where recordCursor must point
        void (*check)(const SetupConfig&, const uint8_t* base);
    };
    // Five bytes make the offsets easy to follow. The splash takes 4 + 1 + 5 = 10 bytes with its
    // picture at 5, the wizard picture takes 4 + 4 + 5 = 13 with its picture at 18, and the banner
    // starts at 23 with its picture at 28.
    Bytes bmp = {'B', 'M', 1, 2, 3};
    const uint32_t tail = uint32_t(headTail().size());  // 37 bytes
    Case cases[] = {
        {"no sections: each size takes four bytes", plainHead(), 12 + 2 + tail,
         [](const SetupConfig& s, const uint8_t*) {
             EXPECT_EQ(s.splashBitmap, nullptr);
             EXPECT_EQ(s.wizardPicture, nullptr);
             EXPECT_EQ(s.bannerBitmap, nullptr);
             EXPECT_EQ(s.minDotNetCode, 0);
             EXPECT_EQ(s.dotNetInstaller, nullptr);
             EXPECT_STREQ(s.productName, "Product");
             EXPECT_STREQ(s.relativeFolder, "Tools\\Viewer");
             EXPECT_EQ(s.baseFolderCode, 2);
             EXPECT_EQ(s.relativeFolder[-1], 2);
         }},
        {"all three pictures",
         word(5) + Bytes{7} + bmp + word(5) + word(0xABCD) + bmp + word(5) + Bytes{2} + bmp + Bytes{7, 0} + headTail(),
         10 + 13 + 10 + 2 + tail,
         [](const SetupConfig& s, const uint8_t* base) {
             EXPECT_EQ(s.splashSize, 5u);
             EXPECT_EQ(s.splashSeconds, 7);
             EXPECT_EQ(s.splashBitmap, base + 5);
             EXPECT_EQ(s.wizardPictureSize, 5u);
             EXPECT_EQ(s.reserved, 0xABCDu);
             EXPECT_EQ(s.wizardPicture, base + 18);
             EXPECT_EQ(s.bannerAlign, 2);
             EXPECT_EQ(s.bannerBitmap, base + 28);
             EXPECT_EQ(s.minOsCode, 7);
         }},
        {".NET with an empty installer: one zero byte, no installer",
         word(0) + word(0) + word(0) + Bytes{0, 3, 0} + headTail(), 12 + 3 + tail,
         [](const SetupConfig& s, const uint8_t*) {
             EXPECT_EQ(s.minDotNetCode, 3);
             // An empty installer text is reported as null and not as a pointer to an empty
             // string, but its terminator still counts towards the length of the head.
             EXPECT_EQ(s.dotNetInstaller, nullptr);
         }},
        {".NET with an installer", word(0) + word(0) + word(0) + Bytes{0, 1} + text("dotnet.exe") + headTail(),
         12 + 2 + 11 + tail,
         [](const SetupConfig& s, const uint8_t*) {
             EXPECT_EQ(s.minDotNetCode, 1);
             EXPECT_STREQ(s.dotNetInstaller, "dotnet.exe");
         }},
        {"header colour -1 hides the header texts", plainHead(-1), 12 + 2 + tail,
         [](const SetupConfig& s, const uint8_t*) {
             // Only the full 32-bit value -1 means hidden. The next case has the same low 24 bits,
             // 0x00FFFFFF, and must stay a colour, so the comparison cannot be made on three
             // bytes.
             EXPECT_EQ(s.headerTextHidden, 1);
             EXPECT_EQ(s.headerTextColor, -1);
         }},
        {"header colour white is an ordinary colour", plainHead(0x00FFFFFF), 12 + 2 + tail,
         [](const SetupConfig& s, const uint8_t*) {
             EXPECT_EQ(s.headerTextHidden, 0);
             EXPECT_EQ(s.headerTextColor, 0x00FFFFFF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra byte stands where the plan would begin. It shows that the parser stops exactly
        // after the head and that configEnd covers the whole input, not just the head.
        Bytes withPlan = c.bytes + Bytes{0xEE};
        Exact e(withPlan);
        int32_t status;
        SetupConfig s = parsed(e, &status);
        ASSERT_EQ(status, PackageOk);
        EXPECT_EQ(s.recordCursor, e.data.get() + c.headBytes);
        EXPECT_EQ(*s.recordCursor, 0xEE);
        EXPECT_EQ(s.configEnd, e.end());
        c.check(s, e.data.get());
    }
}

// Calls the parser directly because parsed() clears a structure of its own and could not show that
// a value set beforehand survives.
TEST(ConfigurationHead, LeavesTheSetupStateAlone) {
    Exact e(plainHead());
    SetupConfig s;
    std::memset(&s, 0, sizeof s);
    s.silentMode = 2;
    ASSERT_EQ(parseConfiguration(e.data.get(), e.size, &s), PackageOk);
    EXPECT_EQ(s.silentMode, 2);
}

// Every cut of a head, sizes that run past the end included, is reported
// and never read past.
TEST(ConfigurationHead, EveryTruncationIsMalformed) {
    // Between them these heads contain a splash picture, an installer text and a wizard picture,
    // so the cuts also fall inside the optional parts.
    Bytes heads[] = {
        word(3) + Bytes{1, 'B', 'M', 'X'} + word(0) + word(0) + Bytes{0, 0} + headTail(),
        word(0) + word(0) + word(0) + Bytes{0, 1} + text("net.exe") + headTail(),
        word(0) + word(4) + word(0) + Bytes{1, 2, 3, 4} + word(0) + Bytes{0, 0} + headTail(),
    };
    for (const Bytes& head : heads) {
        for (size_t cut = 0; cut < head.size(); ++cut) {
            // The block ends at the cut, so a reader that trusts a size or looks for a terminator
            // too far leaves the allocation, where a sanitizer can see it.
            Exact e(Bytes(head.begin(), head.begin() + cut));
            int32_t status;
            parsed(e, &status);
            EXPECT_EQ(status, PackageConfigMalformed) << "cut at " << cut;
        }
        // The uncut head must parse even with no plan behind it. This shows that the failures
        // above come from the cut and not from the head.
        Exact whole(head);
        int32_t status;
        parsed(whole, &status);
        EXPECT_EQ(status, PackageOk);
    }
    // A picture size far beyond the end.
    Exact huge(word(0xFFFFFFF0u) + Bytes{1} + plainHead());
    int32_t status;
    // The size claims nearly 4 GiB, but only the 51 bytes of the plain head follow the seconds
    // byte.
    parsed(huge, &status);
    EXPECT_EQ(status, PackageConfigMalformed);
}

// The example plan of the format, byte by byte, plus the record forms that
// matter.
Bytes examplePlan() {
    // A file with offset 0 ends after that word; otherwise a two-byte chunk count and a checksum
    // follow. In a registry record the type byte is signed, and a negative one means the default
    // value with no name text: 0xFF is -1, so type 1 without a name, and 0xFC is -4, so type 4
    // without a name, while 0x04 is type 4 with one.
    return text("a.txt") + word(0) +                                                       // empty file
           text("b.bin") + word(0x00012000) + Bytes{2, 0} + word(0x11223344) + Bytes{0} +  // end of files
           Bytes{0} +                                                                      // no group
           Bytes{'D'} + text("b.bin") + Bytes{0} +                                         // one shortcut
           word(0x80000001) + Bytes{0xFF} + text("SW\\X") + text("1") +                    // default REG_SZ
           word(0x80000002) + Bytes{0x04} + text("K") + text("N") + word(7) +              // named dword
           word(0x80000000) + Bytes{0xFC} + text("K2") + word(9) +                         // default dword
           word(0x80000003) + Bytes{0x02} + text("K3") + text("V") + text("%P%") + word(0) + text("") + Bytes{1, 5} +
           text("http://x /y");
}

// The readers share one cursor and must be called in the order of the plan, since each starts
// where the one before stopped. Nothing in the bytes says which section comes next.
TEST(Plan, ReadsTheExamplePlan) {
    Exact e(examplePlan());
    PlanCursor cursor = {e.data.get(), e.end()};
    FileEntry f;
    ASSERT_EQ(readFileEntry(&cursor, &f), PackageOk);
    EXPECT_STREQ(f.relativePath, "a.txt");
    EXPECT_EQ(f.dataOffset, 0u);
    ASSERT_EQ(readFileEntry(&cursor, &f), PackageOk);
    EXPECT_STREQ(f.relativePath, "b.bin");
    EXPECT_EQ(f.dataOffset, 0x12000u);
    EXPECT_EQ(f.chunkCount, 2);
    EXPECT_EQ(f.dataChecksum, 0x11223344u);
    // Reporting the end also moves past the end byte. If it did not, the group reader would take
    // that byte for an empty group and every later section would be off by one.
    ASSERT_EQ(readFileEntry(&cursor, &f), PackageEndOfList);
    char* group;
    ASSERT_EQ(readGroupPath(&cursor, &group), PackageOk);
    EXPECT_STREQ(group, "");
    ShortcutRecord s;
    ASSERT_EQ(readShortcut(&cursor, &s), PackageOk);
    EXPECT_EQ(s.location, 'D');
    EXPECT_STREQ(s.targetPath, "b.bin");
    ASSERT_EQ(readShortcut(&cursor, &s), PackageEndOfList);

    struct Expected {
        uint32_t hive;
        uint32_t type;
        const char* subkey;
        const char* name;
        uint32_t length;
    };
    // Lengths leave out the terminator: "1" gives 1 and "%P%" gives 3. A dword has length 4
    // whatever its value.
    Expected registry[] = {
        {0x80000001, 1, "SW\\X", nullptr, 1},
        {0x80000002, 4, "K", "N", 4},
        {0x80000000, 4, "K2", nullptr, 4},
        {0x80000003, 2, "K3", "V", 3},
    };
    for (const Expected& x : registry) {
        RegistryRecord r;
        ASSERT_EQ(readRegistryRecord(&cursor, &r), PackageOk);
        EXPECT_EQ(r.hive, x.hive);
        EXPECT_EQ(r.valueType, x.type);
        EXPECT_STREQ(r.subkey, x.subkey);
        if (x.name) {
            EXPECT_STREQ(r.valueName, x.name);
        } else {
            // A default value has a null name, not an empty one, so code using the record has to
            // allow for null here.
            EXPECT_EQ(r.valueName, nullptr);
        }
        EXPECT_EQ(r.valueLength, x.length);
    }
    RegistryRecord r;
    ASSERT_EQ(readRegistryRecord(&cursor, &r), PackageEndOfList);
    char* finish;
    ASSERT_EQ(readFinishText(&cursor, &finish), PackageOk);
    EXPECT_STREQ(finish, "");
    // Kept so that the position reached by reading record by record can be compared with the one
    // checkPlan finds on its own.
    uint8_t* section = cursor.position;
    EXPECT_EQ(section, e.end() - 14);  // one byte after the registry end value
    FinishingSection fs;
    ASSERT_EQ(readFinishing(&cursor, &fs), PackageOk);
    EXPECT_EQ(fs.restartFlag, 1);
    EXPECT_EQ(fs.runCode, 5);
    EXPECT_STREQ(fs.runCommand, "http://x /y");
    EXPECT_EQ(cursor.position, e.end());

    uint8_t* finishing;
    PackageExtension extension;
    // checkPlan walks the same bytes from the start and needs no cursor from the caller.
    // progressTotal likewise begins at the files, not at the finishing section.
    EXPECT_EQ(checkPlan(e.data.get(), e.end(), nullptr, &finishing, &extension), PackageOk);
    EXPECT_EQ(finishing, section);
    uint32_t total;
    EXPECT_EQ(progressTotal(e.data.get(), e.end(), &total), PackageOk);
    EXPECT_EQ(total, 3u);  // 2 chunks + 1 empty file
}

// A wrong length for any end mark shows up as a shifted finishing offset, so each case checks what
// ends a list and also how many bytes that end takes.
TEST(Plan, ListEndsAndSectionSizes) {
    struct Case {
        const char* name;
        Bytes plan;
        uint32_t finishingAt;  // offset of the finishing section
        uint32_t progress;
    };
    // Six bytes: one ends the shortcuts, four end the registry list and one is the empty finish
    // text. With two bytes for no files and no group, the finishing section starts at 8.
    Bytes tail = Bytes{0} + word(0) + text("");  // no shortcuts, no registry, empty finish text
    // A group that is not empty has one more byte after its terminator, so "Tools" takes 5 + 1 + 1
    // = 7, while no group takes a single zero. In the five-step case the files take 12, 12 and 6
    // bytes, and the steps are 3 + 1 chunks plus 1 for the empty file.
    Case cases[] = {
        {"no files, no group", Bytes{0, 0} + tail, 8, 0},
        {"a group of five characters takes seven bytes", Bytes{0} + text("Tools") + Bytes{0} + tail, 14, 0},
        {"three chunks, one chunk and an empty file give five steps",
         text("a") + word(100) + Bytes{3, 0} + word(1) + text("b") + word(200) + Bytes{1, 0} + word(1) + text("c") +
             word(0) + Bytes{0, 0} + tail,
         12 + 12 + 6 + 2 + 6, 5},
        {"hive 0x80000007 ends the registry list", Bytes{0, 0, 0} + word(0x80000007) + text(""), 8, 0},
        {"hive 0x7FFFFFFF ends the registry list", Bytes{0, 0, 0} + word(0x7FFFFFFF) + text(""), 8, 0},
        {"any byte but the five letters ends the shortcuts", Bytes{0, 0, 'X'} + word(0) + text(""), 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two zeros are a finishing section with no restart and run code 0, which needs no
        // command text after it.
        Exact e(c.plan + Bytes{0, 0});
        uint8_t* finishing;
        PackageExtension extension;
        ASSERT_EQ(checkPlan(e.data.get(), e.end(), nullptr, &finishing, &extension), PackageOk);
        EXPECT_EQ(finishing - e.data.get(), c.finishingAt);
        uint32_t total;
        ASSERT_EQ(progressTotal(e.data.get(), e.end(), &total), PackageOk);
        EXPECT_EQ(total, c.progress);
    }
}

TEST(Plan, MalformedPlansAreFound) {
    // Every cut of the example plan runs some record past the end.
    Bytes plan = examplePlan();
    // Stops one short of the full size, as the whole plan is sound. Cuts inside the finishing
    // section count too, so checkPlan has to look at that section and not merely find its start.
    for (size_t cut = 0; cut < plan.size(); ++cut) {
        Exact e(Bytes(plan.begin(), plan.begin() + cut));
        uint8_t* finishing;
        PackageExtension extension;
        EXPECT_EQ(checkPlan(e.data.get(), e.end(), nullptr, &finishing, &extension), PackagePlanMalformed)
            << "cut at " << cut;
        // The pointer is not initialised by the test, so checkPlan must set it to null itself when
        // it fails.
        EXPECT_EQ(finishing, nullptr);
    }
    // A file with data but no chunks.
    Exact zero(text("a") + word(100) + Bytes{0, 0} + word(1) + Bytes{0, 0, 0} + word(0) + Bytes{0, 0, 0});
    // Everything after the file record is well formed, so the chunk count of zero beside a nonzero
    // offset is the only reason to refuse this plan.
    uint8_t* finishing;
    PackageExtension extension;
    EXPECT_EQ(checkPlan(zero.data.get(), zero.end(), nullptr, &finishing, &extension), PackagePlanMalformed);
    // A malformed record leaves the cursor where it was.
    PlanCursor cursor = {zero.data.get(), zero.end()};
    FileEntry f;
    EXPECT_EQ(readFileEntry(&cursor, &f), PackagePlanMalformed);
    // The reader has gone through the path, offset and count by the time it finds the fault, so it
    // may store the new position only once the whole record is accepted.
    EXPECT_EQ(cursor.position, zero.data.get());
}

// Where a path could be faulted in several ways, the expected value fixes which problem is
// reported. The name is the single path component at fault, or empty when the problem concerns the
// whole path or there is none.
TEST(PlanPaths, EachPathIsCheckedAsWindowsReadsIt) {
    struct Case {
        const char* path;
        int32_t problem;
        const char* name;  // the name the problem is in
    };
    // Only the backslash separates names, so "a/../x" is one name with a forbidden character and
    // not a step upwards. A name is matched against the devices without its extension, trailing
    // spaces or letter case: "LPT9 .log" is refused, while "com10" and "console.txt" are ordinary
    // names.
    const Case cases[] = {
        {"readme.txt", PathSound, ""},
        {"docs\\sub\\a.b.txt", PathSound, ""},
        {"Uninstall.exe", PathSound, ""},
        {"caf\xE9\\na\xEFve.txt", PathSound, ""},  // letters of the code page
        {"..x\\x..y", PathSound, ""},
        {"", PathEmpty, ""},
        {"\\x", PathRooted, ""},
        {"\\\\server\\share\\x", PathRooted, ""},
        {"\\\\?\\C:\\x", PathRooted, ""},
        {"/x", PathRooted, ""},
        {"C:\\x", PathDriveQualified, ""},
        {"C:x", PathDriveQualified, ""},
        {"..\\..\\x", PathLeavesFolder, ".."},
        {"sub\\..\\..\\x", PathLeavesFolder, ".."},
        {"a\\.\\b", PathLeavesFolder, "."},
        {"a\\..", PathLeavesFolder, ".."},
        {"a\\\\b", PathEmptyName, ""},
        {"a\\", PathEmptyName, ""},
        {"a/../x", PathForbiddenCharacter, "a/../x"},
        {"sub\\x:stream", PathForbiddenCharacter, "x:stream"},
        {"a\\b\x01", PathForbiddenCharacter, "b\x01"},
        {"a\\... \\x", PathTrailingDotOrSpace, "... "},
        {"a\\...", PathTrailingDotOrSpace, "..."},
        {"name.", PathTrailingDotOrSpace, "name."},
        {"nul", PathDeviceName, "nul"},
        {"docs\\Com1.txt", PathDeviceName, "Com1.txt"},
        {"LPT9 .log", PathDeviceName, "LPT9 .log"},
        {"console.txt", PathSound, ""},
        {"com10", PathSound, ""},
    };
    for (const Case& c : cases) {
        // Starting at 99 shows that both outputs are written even for a sound path; a length left
        // alone would not give the empty name expected here.
        uint32_t start = 99, length = 99;
        EXPECT_EQ(checkPlanPath(c.path, &start, &length), c.problem) << c.path;
        EXPECT_EQ(std::string(c.path + start, length), c.name) << c.path;
    }
    EXPECT_TRUE(planPathsEqual("Docs\\ReadMe.TXT", "docs\\readme.txt"));
    // The first path is a prefix of the second, so the comparison must also require that both end
    // together.
    EXPECT_FALSE(planPathsEqual("docs\\readme.txt", "docs\\readme.txt2"));
    EXPECT_FALSE(planPathsEqual("\xC9.txt", "\xE9.txt"));  // only A to Z are folded
}

namespace {
// Reports that nothing was read. The path checks work on the configuration already in memory, so
// they must succeed without any file data.
uint32_t noRead(void*, uint32_t, void*, uint32_t) { return 0; }
// Here the context is the limit itself and not a MemoryFile. It applies to each request
// separately, not to their sum.
void* heapZeroed(void* context, uint32_t size) {
    auto* limit = static_cast<uint32_t*>(context);
    return size > *limit ? nullptr : calloc(size, 1);
}
void heapRelease(void*, void* block) { free(block); }
}  // namespace

// Each case goes through the parser and checkPlan before checkPlanPaths, and both must accept it.
// The form of the plan is therefore known to be sound, and a refusal can only concern the paths.
TEST(PlanPaths, WholePlansAreRefusedAtTheirFirstFault) {
    // The head's relative folder, then the plan: files, group, shortcuts.
    auto config = [](const std::string& folder, const Bytes& files, const std::string& group, const Bytes& shortcuts) {
        Bytes head = word(0) + word(0) + word(0) + Bytes{0, 0, 0} + word(0) + text("T") + text("P") + text("") +
                     text("") + Bytes{2} + text(folder) + text("") + text("");
        // An empty group is one zero byte; any other is its text and one further byte. Writing
        // text("") with the extra byte would add a stray zero that the shortcut reader takes for
        // its end mark.
        Bytes g = group.empty() ? Bytes{0} : text(group) + Bytes{0};
        return head + files + Bytes{0} + g + shortcuts + Bytes{0} + word(0) + Bytes{0, 0, 0};
    };
    // Offset 0 makes the file empty, so the record ends there and needs neither a chunk count nor
    // a checksum.
    auto file = [](const std::string& path) { return text(path) + word(0); };
    struct Case {
        const char* name;
        Bytes config;
        int32_t status;
        uint8_t item;
        uint32_t index, firstIndex;
    };
    Bytes two = file("a.txt") + file("docs\\b.txt");
    // Indexes start at 0 within their own list. In the last case a.txt is 0, docs\b.txt is 1 and x
    // is 2, so the repeat is 3 and firstIndex points back to 1, the two being equal because letter
    // case is ignored.
    const Case cases[] = {
        {"sound", config("Vendor\\Tool", two, "Vendor", Bytes{'D'} + text("a.txt")), PackageOk, 0, 0, 0},
        {"sound, with no folder and no group", config("", two, "", {}), PackageOk, 0, 0, 0},
        {"install folder", config("..\\Tool", two, "", {}), PackagePathUnsafe, PathOfInstallFolder, 0, 0},
        {"second file", config("T", file("a.txt") + file("C:\\b.txt"), "", {}), PackagePathUnsafe, PathOfFile, 1, 0},
        {"group", config("T", two, "\\Startup", {}), PackagePathUnsafe, PathOfGroup, 0, 0},
        {"second shortcut", config("T", two, "", Bytes{'D'} + text("a.txt") + Bytes{'M'} + text("..\\x.exe")),
         PackagePathUnsafe, PathOfShortcut, 1, 0},
        {"empty shortcut target", config("T", two, "", Bytes{'D'} + text("")), PackagePathUnsafe, PathOfShortcut, 0, 0},
        {"one file twice", config("T", two + file("x") + file("DOCS\\B.TXT"), "", {}), PackageFileTwice, PathOfFile, 3,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exact e(c.config);
        int32_t status;
        SetupConfig setup = parsed(e, &status);
        ASSERT_EQ(status, PackageOk);
        uint8_t* finishing;
        PackageExtension extension;
        ASSERT_EQ(checkPlan(setup.recordCursor, setup.configEnd, nullptr, &finishing, &extension), PackageOk);
        uint32_t limit = 1u << 20;
        PackageAccess access = {.context = &limit,
                                .fileSize = e.size,
                                .readAt = noRead,
                                .allocateZeroed = heapZeroed,
                                .release = heapRelease,
                                .continueAfterMismatch = nullptr};
        PlanPathFault fault{};
        EXPECT_EQ(checkPlanPaths(&setup, &access, &fault), c.status);
        // The fault is compared only when a path was refused; its contents after success are not
        // part of what is tested.
        if (c.status == PackageOk) continue;
        EXPECT_EQ(fault.item, c.item);
        EXPECT_EQ(fault.index, c.index);
        EXPECT_EQ(fault.firstIndex, c.firstIndex);
    }
    // Many files, all different but for letter case at the very end: the
    // table finds the pair; and when its memory cannot be had, that is said.
    Bytes many;
    // Position and number agree, so file17.txt has index 17, and the pair added after these 5000
    // files has index 5000.
    for (int i = 0; i < 5000; ++i) many = many + file("dir\\file" + std::to_string(i) + ".txt");
    many = many + file("DIR\\FILE17.TXT");
    Exact e(config("T", many, "", {}));
    int32_t status;
    SetupConfig setup = parsed(e, &status);
    uint32_t limit = 1u << 20;
    PackageAccess access = {.context = &limit,
                            .fileSize = e.size,
                            .readAt = noRead,
                            .allocateZeroed = heapZeroed,
                            .release = heapRelease,
                            .continueAfterMismatch = nullptr};
    PlanPathFault fault{};
    EXPECT_EQ(checkPlanPaths(&setup, &access, &fault), PackageFileTwice);
    EXPECT_EQ(fault.index, 5000u);
    EXPECT_EQ(fault.firstIndex, 17u);
    // The access holds a pointer to limit, so lowering it here takes effect without building a new
    // access. The same plan now fails for want of memory rather than for its repeated file.
    limit = 1000;
    EXPECT_EQ(checkPlanPaths(&setup, &access, &fault), PackageNoMemory);
}

TEST(WorkArea, SlotsFollowTheDecodedConfiguration) {
    // The last value is the largest that fits: adding the 4717812 bytes of the other slots gives
    // exactly 0xFFFFFFFF.
    for (uint32_t d : {0u, 1u, 12345u, 0xFFFFFFFFu - 4717812u}) {
        SCOPED_TRACE(d);
        // The slots are addresses inside the allocation, so the layout needs
        // a real one of the whole size: reserved only, as nothing is written.
        // A made-up base address would make every slot address and every
        // difference below undefined, which optimised builds act on.
        size_t size = workAreaSize(d);
        // The mapping has no access rights, so the test would crash if layoutWorkArea wrote to a
        // slot. It may only compute addresses; clearing the area is left to whoever allocates it.
        void* reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(reserved, MAP_FAILED);
        uint8_t* base = static_cast<uint8_t*>(reserved);
        WorkArea a;
        layoutWorkArea(base, d, &a);
        // The differences between these offsets are the room each slot has: 1048576 bytes for the
        // output window, 64116 for the decoder state, 3600000 for its block, 2048 for the path,
        // and 1024 each for the message, the link and the install folder.
        EXPECT_EQ(a.outputWindow - base, int64_t(d));
        EXPECT_EQ(a.decoderArena.state - base, int64_t(d) + 1048576);
        EXPECT_EQ(a.decoderArena.block - base, int64_t(d) + 1112692);
        EXPECT_EQ(a.pathText - reinterpret_cast<char*>(base), int64_t(d) + 4712692);
        EXPECT_EQ(a.messageText - reinterpret_cast<char*>(base), int64_t(d) + 4714740);
        EXPECT_EQ(a.linkText - reinterpret_cast<char*>(base), int64_t(d) + 4715764);
        EXPECT_EQ(a.installFolder - reinterpret_cast<char*>(base), int64_t(d) + 4716788);
        EXPECT_EQ(workAreaSize(d), d + 4717812u);
        EXPECT_EQ(a.totalSize, d + 4717812u);
        // Released on each round, since the last size reserves almost 4 GiB of address space.
        munmap(reserved, size);
    }
    EXPECT_EQ(workAreaSize(0xFFFFFFFFu - 4717811u), 0u);  // would wrap
    // Plain 32-bit addition would give 4717811 here, a believable size, so the overflow has to be
    // detected and reported as 0. The line above would give 0 even by wrapping.
    EXPECT_EQ(workAreaSize(0xFFFFFFFFu), 0u);
}

}  // namespace
