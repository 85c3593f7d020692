// Projects built into setup programs and read back: list, extract and verify
// give back exactly what went in; the vendor's mistakes are refused with the
// line; damage is found; the output does not depend on -j.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <stb/stb_image_write.h>

#include "fixture.h"
#include "package/adler32.h"
#include "package/locator.h"
#include "package/extension.h"
#include "package/plan.h"
#include "packager/cli.h"
#include "packager/compress.h"
#include "packager/package_file.h"
#include "packager/picture.h"
#include "packager/resources.h"

namespace fs = std::filesystem;

namespace {

// Three lines; what a case adds starts on line 4 and may be top-level.
const char* const Head = "product_name = \"Tool\"\n# a sample tool\ninstall_folder.relative = \"Tool\"\n";

// The path is relative to the scratch folder and may hold folders, such as tree/d3/e1/f52.txt. The
// project file is written into the same folder, so a project names its sources by exactly these
// paths. Empty content makes an empty file, which is a case of its own.
struct Source {
    std::string path;
    Bytes content;
};

// A 24-bit bitmap with the core header (12 bytes), as old editors write it.
Bytes coreBitmap() {
    // 34 bytes in all: 14 of file header, 12 of core header and two rows. One pixel of 24 bits
    // takes 3 bytes and a bitmap row is padded to a multiple of 4, hence 4 * 2. The rows stay
    // zero, so both pixels are black.
    Bytes f(14 + 12 + 4 * 2, 0);
    f[0] = 'B';
    f[1] = 'M';
    putWord(f, 2, uint32_t(f.size()));
    // Offset 10 holds where the pixels start: 14 + 12 = 26. The word at 14 is the size of the
    // header that follows, and its value of 12 is what tells the core form from the 40-byte info
    // header.
    putWord(f, 10, 26);
    putWord(f, 14, 12);
    // Width, height, planes and bit count are 16-bit fields in the core header, two bytes apart,
    // where the info header has 32-bit sizes. Setting the low byte is enough, since the buffer
    // starts out as zeros and the values are small.
    f[18] = 1;  // width 1
    f[20] = 2;  // height 2
    f[22] = 1;  // planes
    f[24] = 24;
    return f;
}

// A two by one PNG (red, then blue), written with stb.
Bytes pngPicture() {
    const uint8_t rgb[] = {255, 0, 0, 0, 0, 255};
    Bytes png;
    // The writer hands its output to a callback instead of a file. The lambda captures nothing,
    // because stb takes a plain function pointer, so the vector travels through the context
    // argument. Appending keeps the result right for one call or several. The last argument is the
    // row stride: 2 pixels of 3 bytes are 6.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Bytes*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &png, 2, 1, 3, rgb, 6);
    return png;
}

// The scratch object lives here beside the path that points into its folder, so a test can go on
// reading the setup program, adding files and extracting for as long as it holds this object. The
// build function fills it in place through a reference.
struct Built {
    Scratch scratch;
    std::string exe;
    CliResult result;
};

// Writes the sources, then the project, and runs the build command on them in-process. A source
// called project.toml would be overwritten by the project text. Nothing is checked here: the
// caller looks at result.code first, because a refused build leaves no file at exe to read. The
// extra arguments go last, after the stub, as with "-j" "8".
void build(Built& b, const std::string& toml, const std::vector<Source>& sources, std::vector<std::string> extra = {}) {
    for (const Source& s : sources) writeBytes(b.scratch / s.path, s.content);
    writeText(b.scratch / "project.toml", toml);
    b.exe = (b.scratch / "setup.exe").string();
    std::vector<std::string> args = {"build",         (b.scratch / "project.toml").string(), "-o", b.exe, "--stub",
                                     b.scratch.stub()};
    args.insert(args.end(), extra.begin(), extra.end());
    b.result = runCli(args);
}

// One project and what must come back from it. The installed list has to be complete, since its
// length is compared with the number of files extracted. Targets are written with backslashes, as
// the package stores them, and sources with slashes, relative to the scratch folder. The check
// receives the configuration read from the finished program, not the one that was built.
struct RoundTrip {
    const char* name;
    std::string toml;
    std::vector<Source> sources;
    std::vector<std::pair<std::string, std::string>> installed;  // target, source
    std::function<void(const Configuration&)> check;
};

// Copies the characters one for one, with no terminating zero and no conversion. The licence cases
// depend on this: they pass bytes that are not valid UTF-8, or a byte order mark, and these must
// reach the disk unchanged.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<RoundTrip> roundTrips() {
    std::vector<RoundTrip> cases;
    cases.push_back({"no files", Head, {}, {}, [](const Configuration& c) {
                         EXPECT_TRUE(c.files.empty());
                         EXPECT_EQ(c.productName, "Tool");
                         EXPECT_EQ(c.baseFolderCode, 2);
                     }});
    cases.push_back({"an empty file",
                     std::string(Head) + "[[files]]\nsource = \"e.txt\"\n",
                     {{"e.txt", {}}},
                     {{"e.txt", "e.txt"}},
                     [](const Configuration& c) {
                         ASSERT_EQ(c.files.size(), 1u);
                         EXPECT_EQ(c.files[0].dataOffset, 0u);
                     }});
    Bytes big = randomBytes(2 << 20, 1);
    Bytes zeros(1 << 20, 0);
    big.insert(big.end(), zeros.begin(), zeros.end());  // 3 MiB: random, then runs
    cases.push_back({"a file of 3 MiB in several chunks",
                     std::string(Head) + "[[files]]\nsource = \"big.bin\"\ntarget = \"data/big.bin\"\n",
                     {{"big.bin", big}},
                     {{"data\\big.bin", "big.bin"}},
                     [](const Configuration& c) {
                         ASSERT_EQ(c.files.size(), 1u);
                         EXPECT_EQ(c.files[0].chunkCount, 4);  // 3 full blocks of random bytes, then the zeros
                     }});
    // A configuration of more than 128 KiB is stored as several blocks.
    std::string terms;
    for (int i = 0; terms.size() < 700000; ++i) terms += "Clause " + std::to_string(i * 7919 % 100003) + ".\n";
    cases.push_back({"a licence of 700 KB: a configuration in six blocks",
                     std::string(Head) + "licence_file = \"terms.txt\"\n[[files]]\nsource = \"a.txt\"\n",
                     {{"terms.txt", text(terms)}, {"a.txt", text("alpha")}},
                     {{"a.txt", "a.txt"}},
                     [](const Configuration& c) {
                         EXPECT_GT(c.licenceText.size(), 700000u);
                         EXPECT_EQ(c.licenceText.compare(0, 11, "Clause 0.\r\n"), 0);
                     }});
    std::vector<Source> many;
    std::vector<std::pair<std::string, std::string>> manyInstalled;
    for (int i = 0; i < 1000; ++i) {
        std::string rel = "d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/f" + std::to_string(i) +
                          ".txt";
        many.push_back({"tree/" + rel, text("file " + std::to_string(i) + std::string(i % 50, 'x'))});
        std::string target = "t\\" + rel;
        std::replace(target.begin(), target.end(), '/', '\\');
        manyInstalled.push_back({target, "tree/" + rel});
    }
    cases.push_back({"a thousand small files in nested folders",
                     std::string(Head) + "[[files]]\nsource = \"tree/**/*.txt\"\ntarget = \"t\"\n", many, manyInstalled,
                     [](const Configuration& c) {
                         EXPECT_EQ(c.files.size(), 1000u);
                         for (size_t i = 1; i < c.files.size(); ++i) EXPECT_LT(c.files.path(i - 1), c.files.path(i));
                     }});
    cases.push_back(
        {"every registry kind, named and default",
         std::string(Head) +
             "[[registry]]\nhive = \"HKCU\"\nkey = \"S/A\"\nname = \"s\"\ndata = \"x\"\n"
             "[[registry]]\nhive = \"HKLM\"\nkey = \"S\\\\A\"\ndata = \"d\"\n"
             "[[registry]]\nhive = \"HKCR\"\nkey = \"K\"\nname = \"e\"\ntype = \"expand-string\"\ndata = \"%P%\"\n"
             "[[registry]]\nhive = \"HKEY_USERS\"\nkey = \"K\"\ntype = \"expand-string\"\ndata = \"%Q%\"\n"
             "[[registry]]\nhive = \"HKCC\"\nkey = \"K\"\nname = \"n\"\ntype = \"dword\"\ndata = 4294967295\n"
             "[[registry]]\nhive = \"HKDD\"\nkey = \"K\"\ntype = \"dword\"\ndata = -2\n"
             "[[registry]]\nhive = \"HKPD\"\nkey = \"K\"\nname = \"z\"\n",
         {},
         {},
         [](const Configuration& c) {
             struct X {
                 uint32_t hive;
                 uint8_t kind;
                 const char* name;
                 const char* text;
                 uint32_t dword;
             };
             X expected[] = {
                 {0x80000001, 0x01, "s", "x", 0},         {0x80000002, 0xFF, "", "d", 0},
                 {0x80000000, 0x02, "e", "%P%", 0},       {0x80000003, 0xFE, "", "%Q%", 0},
                 {0x80000005, 0x04, "n", "", 0xFFFFFFFF}, {0x80000006, 0xFC, "", "", 0xFFFFFFFE},
                 {0x80000004, 0x01, "z", "", 0},
             };
             ASSERT_EQ(c.registry.size(), 7u);
             EXPECT_EQ(c.registry[0].subkey, "S\\A");
             for (size_t i = 0; i < 7; ++i) {
                 EXPECT_EQ(c.registry[i].hive, expected[i].hive) << i;
                 EXPECT_EQ(c.registry[i].valueKind, expected[i].kind) << i;
                 EXPECT_EQ(c.registry[i].valueName, expected[i].name) << i;
                 EXPECT_EQ(c.registry[i].text, expected[i].text) << i;
                 EXPECT_EQ(c.registry[i].dword, expected[i].dword) << i;
             }
         }});
    cases.push_back({"a two-level group and shortcuts of every location",
                     std::string(Head) +
                         "program_group = \"Vendor/Tool\"\n[[files]]\nsource = \"a.exe\"\ntarget = \"bin/A.exe\"\n"
                         "[[shortcuts]]\nlocation = \"desktop\"\ntarget = \"bin/a.exe\"\n"
                         "[[shortcuts]]\nlocation = \"start-menu\"\ntarget = \"bin\\\\A.exe\"\n"
                         "[[shortcuts]]\nlocation = \"startup\"\ntarget = \"uninstall.EXE\"\n"
                         "[[shortcuts]]\nlocation = \"quick-launch\"\ntarget = \"bin/A.exe\"\n"
                         "[[shortcuts]]\nlocation = \"program-group\"\ntarget = \"Uninstall.exe\"\n",
                     {{"a.exe", text("MZ")}},
                     {{"bin\\A.exe", "a.exe"}},
                     [](const Configuration& c) {
                         EXPECT_EQ(c.groupPath, "Vendor\\Tool");
                         std::string letters, targets;
                         for (const auto& s : c.shortcuts) letters += char(s.location), targets += s.targetPath + ";";
                         EXPECT_EQ(letters, "DMSQP");
                         EXPECT_EQ(targets, "bin\\A.exe;bin\\A.exe;Uninstall.exe;bin\\A.exe;Uninstall.exe;");
                     }});
    struct Run {
        const char* toml;
        uint8_t code;
        const char* command;
    };
    Run runs[] = {
        {"run = \"none\"", 0, ""},
        {"run = \"install-folder\"\ncommand = \"bin/tool.exe\"\nparameters = \"/quiet /x\"", 1,
         "bin\\tool.exe /quiet /x"},
        {"run = \"program-files\"\ncommand = \"Other\\\\x.exe\"", 2, "Other\\x.exe"},
        {"run = \"windows-folder\"\ncommand = \"notepad.exe\"", 3, "notepad.exe"},
        {"run = \"system-folder\"\ncommand = \"calc.exe\"\nparameters = \"/a\"", 4, "calc.exe /a"},
        {"run = \"path\"\ncommand = \"D:\\\\Tools\\\\setup2.exe\"\nparameters = \"/s\"", 5, "D:\\Tools\\setup2.exe /s"},
        {"run = \"address\"\ncommand = \"https://example.com/a b\"\nrestart = true", 5, "https://example.com/a b"},
    };
    for (const Run& r : runs) {
        std::string command = r.command;
        uint8_t code = r.code;
        cases.push_back({r.toml,
                         std::string(Head) + "[finish]\ntext = \"Done\"\n" + r.toml + "\n",
                         {},
                         {},
                         [command, code](const Configuration& c) {
                             EXPECT_EQ(c.runCode, code);
                             EXPECT_EQ(c.runCommand, command);
                             EXPECT_EQ(c.finishText, "Done");
                         }});
    }
    Bytes info = bitmapFromRgb(Bytes(3 * 4 * 3, 0x80).data(), 4, 3);
    cases.push_back(
        {"pictures of both header forms and a PNG",
         std::string(Head) + "[splash]\npicture = \"core.bmp\"\nseconds = 1\n[wizard]\npicture = \"info.bmp\"\n"
                             "[banner]\npicture = \"b.png\"\nalign = \"right\"\n",
         {{"core.bmp", coreBitmap()}, {"info.bmp", info}, {"b.png", pngPicture()}},
         {},
         [info](const Configuration& c) {
             EXPECT_EQ(c.splashBitmap, coreBitmap());
             EXPECT_EQ(c.splashSeconds, 0);
             EXPECT_EQ(c.wizardPicture, info);
             PictureInfo p;
             EXPECT_EQ(checkBitmap(c.bannerBitmap, p), "");
             EXPECT_EQ(p.width, 2);
             EXPECT_EQ(p.height, 1);
             EXPECT_EQ(p.bitCount, 24);
             // Blue, green, red per pixel, the row padded to four bytes.
             EXPECT_EQ(Bytes(c.bannerBitmap.begin() + 54, c.bannerBitmap.end()), (Bytes{0, 0, 255, 255, 0, 0, 0, 0}));
             EXPECT_EQ(c.bannerAlign, 2);
         }});
    cases.push_back({"texts in the code page with CR LF",
                     "product_name = \"Caf\xC3\xA9 \xE2\x82\xAC\"\nwelcome_text = \"a\\nb\\r\\nc\"\n"
                     "licence_file = \"licence.txt\"\n"
                     "header_text_color = \"#102030\"\n[requirements]\nwindows = \"xp\"\ndotnet = \"4.5\"\n"
                     "administrator = true\n[install_folder]\nbase = \"app-data\"\nrelative = \"V/T\"\n",
                     {{"licence.txt", text("\xEF\xBB\xBFLine \xC3\xA9\n")}},
                     {},
                     [](const Configuration& c) {
                         EXPECT_EQ(c.licenceText, "Line \xE9\r\n");  // without the byte order mark
                         EXPECT_EQ(c.productName, "Caf\xE9 \x80");
                         EXPECT_EQ(c.welcomeText, "a\r\nb\r\nc");
                         EXPECT_EQ(c.headerTextColor, 0x302010);
                         EXPECT_EQ(c.minOsCode, 7);
                         EXPECT_EQ(c.minDotNetCode, 3);
                         EXPECT_EQ(c.requireAdmin, 1);
                         EXPECT_EQ(c.baseFolderCode, 7);
                         EXPECT_EQ(c.relativeFolder, "V\\T");
                     }});
    cases.push_back(
        {"the product across versions, named shortcuts and the install folder in values",
         std::string(Head) +
             "app_id = \"northwind.notes\"\nversion = \"2.2\"\npublisher = \"Northwind\"\n"
             "url = \"https://example.com/\"\nsupport_url = \"https://example.com/help\"\n"
             "uninstall_icon = \"N.EXE\"\nallow_downgrade = true\n"
             "[[files]]\nsource = \"n.exe\"\n"
             "[[shortcuts]]\nlocation = \"desktop\"\ntarget = \"n.exe\"\n"
             "[[shortcuts]]\nlocation = \"start-menu\"\ntarget = \"n.exe\"\nname = \"Northwind Notes\"\n"
             "parameters = \"/open {app}\"\ndescription = \"Team notes\"\nicon = \"uninstall.exe\"\nicon_index = 1\n"
             "[[registry]]\nhive = \"HKCU\"\nkey = \"K\"\ndata = \"{x}\"\n"
             "[[registry]]\nhive = \"HKCU\"\nkey = \"K\"\nname = \"p\"\ndata = \"{app}\\\\n.exe\"\n"
             "[finish]\nrun = \"install-folder\"\ncommand = \"n.exe\"\nparameters = \"/x {app}\"\n",
         {{"n.exe", text("MZ")}},
         {{"n.exe", "n.exe"}},
         [](const Configuration& c) {
             EXPECT_EQ(c.appId, "northwind.notes");
             EXPECT_EQ(c.version, "2.2");
             EXPECT_EQ(c.publisher, "Northwind");
             EXPECT_EQ(c.aboutUrl, "https://example.com/");
             EXPECT_EQ(c.helpUrl, "https://example.com/help");
             EXPECT_EQ(c.uninstallIcon, "n.exe");
             EXPECT_TRUE(c.allowDowngrade);
             EXPECT_TRUE(c.expandRunParameters);
             ASSERT_EQ(c.shortcuts.size(), 2u);
             EXPECT_FALSE(c.shortcuts[0].hasDetails());
             const PlanShortcut& s = c.shortcuts[1];
             EXPECT_EQ(s.name, "Northwind Notes");
             EXPECT_EQ(s.parameters, "/open {app}");
             EXPECT_TRUE(s.expandParameters);
             EXPECT_EQ(s.description, "Team notes");
             EXPECT_EQ(s.icon, "Uninstall.exe");
             EXPECT_EQ(s.iconIndex, 1);
             ASSERT_EQ(c.registry.size(), 2u);
             EXPECT_FALSE(c.registry[0].expand);
             EXPECT_TRUE(c.registry[1].expand);
             EXPECT_EQ(c.registry[1].text, "{app}\\n.exe");
         }});
    return cases;
}

// Takes each project through the whole path: build, load, check the configuration, serialise it
// again, then list, verify and extract. The cases share nothing, as each gets its own scratch
// folder. A fatal assertion ends the whole test, so the cases after a failed one are not run.
TEST(Build, ProjectsReadBackByteForByte) {
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        Built b;
        build(b, c.toml, c.sources);
        ASSERT_EQ(b.result.code, 0) << b.result.message;
        LoadedPackage p = loadPackage(b.exe);
        c.check(p.config);
        // What the setup program reads is what the packager serialised, and
        // then at most seven zeros that keep the decoder's slot aligned.
        Bytes serialised = serializeConfiguration(p.config);
        // Must hold before the next line builds a range of this length from the decoded bytes, or
        // that range would run past their end.
        ASSERT_LE(serialised.size(), p.decoded.size());
        EXPECT_EQ(Bytes(p.decoded.begin(), p.decoded.begin() + long(serialised.size())), serialised);
        // The decoded configuration is rounded up to a multiple of 8. With 61 serialised bytes it
        // is 64 long and has three more bytes, and counting as many zeros in that tail as it is
        // long proves that they are all zero.
        EXPECT_EQ(p.decoded.size() % 8, 0u);
        EXPECT_LT(p.decoded.size() - serialised.size(), 8u);
        EXPECT_EQ(std::count(p.decoded.begin() + long(serialised.size()), p.decoded.end(), 0),
                  long(p.decoded.size() - serialised.size()));

        CliResult listed = runCli({"list", b.exe, "--json"});
        EXPECT_EQ(listed.code, 0) << listed.message;
        EXPECT_NE(listed.out.find("\"decodedSize\": " + std::to_string(p.decodedSize)), std::string::npos);
        EXPECT_NE(listed.out.find("\"offset\": " + std::to_string(locatorOffset)), std::string::npos);

        EXPECT_EQ(runCli({"verify", b.exe}).code, 0);
        // The folder does not exist yet, so extract has to make it. That holds for the project
        // without files too: the directory iterator below throws on a folder that is missing.
        fs::path out = b.scratch / "out";
        CliResult extracted = runCli({"extract", b.exe, "-d", out.string()});
        ASSERT_EQ(extracted.code, 0) << extracted.message;
        size_t count = 0;
        // Adds 1 for a regular file and 0 for a folder. Comparing the count first catches files
        // that nobody asked for, which the loop over the expected names would not notice.
        for (const auto& e : fs::recursive_directory_iterator(out)) count += e.is_regular_file();
        EXPECT_EQ(count, c.installed.size());
        for (const auto& [target, source] : c.installed) {
            std::string host = target;
            // The package stores Windows separators. On the host that runs the tests a backslash
            // is an ordinary character in a name, so the path is converted before the extracted
            // file is looked up.
            std::replace(host.begin(), host.end(), '\\', '/');
            EXPECT_EQ(readBytes(out / host), readBytes(b.scratch / source)) << target;
        }
    }
}

TEST(List, JsonGivesTheProjectFilesNamesBesideTheCodes) {
    Built b;
    // The project uses settings whose stored form is a bare code, so that the listing has a word
    // to give for each. The dword -2 is chosen because its stored form, 4294967294, does not show
    // that it was meant as negative.
    build(b,
          std::string(Head) +
              "[requirements]\nwindows = \"7\"\ndotnet = \"4.5\"\n[banner]\npicture = \"b.png\"\nalign = \"right\"\n"
              "[[files]]\nsource = \"a.txt\"\n"
              "[[shortcuts]]\nlocation = \"quick-launch\"\ntarget = \"a.txt\"\n"
              "[[registry]]\nhive = \"HKCU\"\nkey = \"K\"\nname = \"n\"\ntype = \"dword\"\ndata = -2\n"
              "[[registry]]\nhive = \"HKLM\"\nkey = \"K\"\ntype = \"expand-string\"\ndata = \"%P%\"\n"
              "[finish]\nrun = \"system-folder\"\ncommand = \"calc.exe\"\n",
          {{"a.txt", text("a")}, {"b.png", pngPicture()}});
    ASSERT_EQ(b.result.code, 0) << b.result.message;
    CliResult listed = runCli({"list", b.exe, "--json"});
    ASSERT_EQ(listed.code, 0) << listed.message;
    const char* expected[] = {
        // The codes as before ...
        "\"baseFolderCode\": 2,",
        "\"minOsCode\": 4,",
        "\"location\": \"Q\"",
        "\"valueType\": 4",
        "\"data\": 4294967294",
        "\"runCode\": 4,",
        // ... and beside them the project file's words, a dword also signed.
        "\"base\": \"program-files\"",
        "\"windows\": \"7\"",
        "\"dotnet\": \"4.5\"",
        "\"alignName\": \"right\"",
        "\"locationName\": \"quick-launch\"",
        "\"hiveName\": \"HKCU\"",
        "\"type\": \"dword\"",
        "\"signedData\": -2",
        "\"hiveName\": \"HKLM\"",
        "\"type\": \"expand-string\"",
        "\"run\": \"system-folder\"",
        "\"architecture\": \"x86\"",
        "\"perUser\": false",
    };
    // Plain substring searches, so the order of the fields is not pinned, nor which entry a match
    // comes from. A failure prints the whole listing, since the missing text alone would not show
    // what was written instead.
    for (const char* e : expected) EXPECT_NE(listed.out.find(e), std::string::npos) << e << "\n" << listed.out;
}

// Many small files of a few kilobytes, as a product has: the packager
// takes such files several at a time.
std::vector<Source> smallFiles(size_t count, uint32_t seed) {
    std::vector<Source> files;
    for (size_t i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i * seed % 97) + " of a small file\n";
        std::string content;
        for (size_t k = 0; k < 1 + (i * 37 + seed) % 300; ++k) content += line;
        files.push_back({"small/f" + std::to_string(i) + ".txt", text(content)});
    }
    // One more file than the count asks for. It holds each byte value once, so it has no
    // repetition to gain from and uses the full alphabet, unlike the text files it may be grouped
    // with.
    Bytes allValues(256);
    for (int v = 0; v < 256; ++v) allValues[size_t(v)] = uint8_t(v);
    files.push_back({"small/all-values.bin", allValues});
    return files;
}

TEST(Build, SameBytesWhateverTheThreadCount) {
    // Different kinds of work side by side: noise that needs several blocks, one long run, and
    // hundreds of small files. They take unequal times, so eight workers will hardly finish in the
    // order of the plan.
    std::vector<Source> sources = {{"a.bin", randomBytes(2500000, 7)}, {"b.txt", text(std::string(300000, 'q'))}};
    for (const Source& s : smallFiles(400, 3)) sources.push_back(s);
    std::string toml = std::string(Head) + "[[files]]\nsource = \"**/*\"\n";
    Built one, many;
    build(one, toml, sources, {"-j", "1"});
    build(many, toml, sources, {"-j", "8"});
    ASSERT_EQ(one.result.code, 0) << one.result.message;
    ASSERT_EQ(many.result.code, 0) << many.result.message;
    // Compares the complete programs. Placing data in the order in which workers finish, or
    // grouping small files differently for another thread count, would show here even if both
    // programs still verified.
    EXPECT_EQ(readBytes(one.exe), readBytes(many.exe));
}

// The thorough search may change sizes but not content. The size test allows equality, because the
// quick search can already have found the best choice. Verify and a full extraction then show that
// the smaller streams still decode to the sources.
TEST(Build, BestSearchGivesTheSameFilesInNoMoreBytes) {
    std::vector<Source> sources = smallFiles(60, 5);
    sources.push_back({"big.txt", text(std::string(200000, 'b') + "end")});
    sources.push_back({"noise.bin", randomBytes(70000, 9)});
    std::string toml = std::string(Head) + "[[files]]\nsource = \"**/*\"\n";
    Built quick, best;
    build(quick, toml, sources);
    build(best, toml, sources, {"--best"});
    ASSERT_EQ(quick.result.code, 0) << quick.result.message;
    ASSERT_EQ(best.result.code, 0) << best.result.message;
    EXPECT_LE(fs::file_size(best.exe), fs::file_size(quick.exe));
    EXPECT_EQ(runCli({"verify", best.exe}).code, 0);
    fs::path out = best.scratch / "out";
    ASSERT_EQ(runCli({"extract", best.exe, "-d", out.string()}).code, 0);
    for (const Source& s : sources) EXPECT_EQ(readBytes(out / s.path), s.content) << s.path;
}

TEST(Build, FilesOfTheSameContentShareOneRunOfChunks) {
    Bytes big = randomBytes(1500000, 11), other = big;
    other.back() ^= 1;  // the same size, another content
    std::vector<Source> sources = {
        {"in/a.bin", big},          {"in/b.bin", other}, {"in/c.bin", big}, {"in/d.txt", text("same")},
        {"in/e.txt", text("same")}, {"in/f.txt", {}},    {"in/g.txt", {}}};
    Built b;
    build(b, std::string(Head) + "[[files]]\nsource = \"in/*\"\n", sources);
    ASSERT_EQ(b.result.code, 0) << b.result.message;
    LoadedPackage p = loadPackage(b.exe);
    ASSERT_EQ(p.config.files.size(), 7u);
    auto file = [&](const char* name) {
        for (size_t i = 0; i < p.config.files.size(); ++i)
            if (p.config.files.path(i) == name) return p.config.files[i];
        ADD_FAILURE() << name;
        return PlanFile{};
    };
    auto same = [](const PlanFile& x, const PlanFile& y) {
        return x.dataOffset == y.dataOffset && x.chunkCount == y.chunkCount && x.dataChecksum == y.dataChecksum;
    };
    EXPECT_TRUE(same(file("a.bin"), file("c.bin")));
    EXPECT_EQ(file("a.bin").chunkCount, 2u);
    EXPECT_NE(file("a.bin").dataOffset, file("b.bin").dataOffset);
    EXPECT_TRUE(same(file("d.txt"), file("e.txt")));
    EXPECT_EQ(file("f.txt").dataOffset, 0u);
    EXPECT_EQ(file("g.txt").dataOffset, 0u);
    // Two copies of the large file are stored, not three.
    EXPECT_LT(readBytes(b.exe).size(), 2 * big.size() + 100000);

    CliResult listed = runCli({"list", b.exe});
    EXPECT_NE(listed.out.find("the chunks of a.bin"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("the chunks of d.txt"), std::string::npos) << listed.out;
    CliResult json = runCli({"list", b.exe, "--json"});
    EXPECT_NE(json.out.find("\"sharesChunksOf\": 0"), std::string::npos) << json.out;
    EXPECT_EQ(runCli({"verify", b.exe}).code, 0);
    fs::path out = b.scratch / "out";
    ASSERT_EQ(runCli({"extract", b.exe, "-d", out.string()}).code, 0);
    for (const Source& s : sources) EXPECT_EQ(readBytes(out / s.path.substr(3)), s.content) << s.path;

    // Damage in a shared run is reported for every file that reads it.
    Bytes bad = readBytes(b.exe);
    bad[file("a.bin").dataOffset + 4 + 5000] ^= 0x40;
    writeBytes(b.scratch / "bad.exe", bad);
    testing::internal::CaptureStderr();
    CliResult verified = runCli({"verify", (b.scratch / "bad.exe").string()});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(verified.code, 2);
    EXPECT_NE(err.find("a.bin: checksum"), std::string::npos) << err;
    EXPECT_NE(err.find("c.bin: checksum"), std::string::npos) << err;
    EXPECT_EQ(err.find("b.bin"), std::string::npos) << err;
}

// The message is a fragment, not the whole text, so it can pin the line number, the wording or
// both. A fragment such as ":5: " checks the line and leaves the wording free.
struct Refused {
    const char* name;
    std::string toml;
    std::string message;  // part of the error, with the line
};

TEST(Build, VendorMistakesAreRefusedWithTheLine) {
    std::string files = "[[files]]\nsource = \"a.txt\"\n";  // lines 4 and 5 after Head
    Refused cases[] = {
        {"missing source", std::string(Head) + "[[files]]\nsource = \"none.txt\"\n", ":5: "},
        {"pattern without a match", std::string(Head) + "[[files]]\nsource = \"*.none\"\n",
         ":5: the pattern \"*.none\" matches no file"},
        {"absolute target", std::string(Head) + files + "target = \"C:/x.txt\"\n", ":6: "},
        {"target with ..", std::string(Head) + files + "target = \"a/../../x.txt\"\n", "leaves the folder"},
        {"forbidden character", std::string(Head) + files + "target = \"a|b.txt\"\n", "forbids"},
        {"trailing dot", std::string(Head) + files + "target = \"dir./a.txt\"\n", "ending with a dot"},
        {"trailing space", std::string(Head) + files + "target = \"a.txt \"\n", "ending with a dot or a space"},
        {"device name", std::string(Head) + files + "target = \"nul.txt\"\n", "reserved device name"},
        {"device name as a folder", std::string(Head) + files + "target = \"com1/a.txt\"\n", "reserved device name"},
        {"targets differing in case",
         std::string(Head) + files + "target = \"X.txt\"\n" + files + "target = \"x.TXT\"\n",
         ":7: the target \"x.TXT\" is also"},
        {"file as a folder", std::string(Head) + files + "target = \"doc\"\n" + files + "target = \"DOC/a.txt\"\n",
         "which is a file"},
        {"root Uninstall.exe", std::string(Head) + files + "target = \"UNINSTALL.exe\"\n", "uninstaller"},
        {"shortcut to no file",
         std::string(Head) + files + "[[shortcuts]]\nlocation = \"desktop\"\ntarget = \"b.txt\"\n",
         ":8: the shortcut target"},
        {"unknown shortcut location",
         std::string(Head) + files + "[[shortcuts]]\nlocation = \"home\"\ntarget = \"a.txt\"\n",
         ":7: \"shortcuts.location\" \"home\" is not one of"},
        {"empty product name", "product_name = \"\"\n[install_folder]\nrelative = \"T\"\n", ":1: "},
        {"no product name", "[install_folder]\nrelative = \"T\"\n", "\"product_name\" is required"},
        {"product name with a backslash", "product_name = \"A\\\\B\"\n[install_folder]\nrelative = \"T\"\n",
         "backslash"},
        {"product name of 160 characters",
         "product_name = \"" + std::string(160, 'p') + "\"\n[install_folder]\nrelative = \"T\"\n", "longer than 159"},
        {"absolute relative folder", "product_name = \"P\"\n[install_folder]\nrelative = \"/T\"\n", ":3: "},
        {"group with ..", std::string(Head) + "program_group = \"../G\"\n", ":4: "},
        {".NET version the codes cannot express", std::string(Head) + "[requirements]\ndotnet = \"4.8\"\n",
         ":5: the .NET version \"4.8\" cannot be required; the setup program tells apart \"4.7\""},
        {"installer without .NET", std::string(Head) + "[requirements]\ndotnet_installer = \"x.exe\"\n",
         "needs \"dotnet\""},
        {"parameters without /",
         std::string(Head) + "[finish]\nrun = \"path\"\ncommand = \"C:\\\\x.exe\"\nparameters = \"-q\"\n",
         ":7: \"finish.parameters\" must begin"},
        {"command with \" /\"", std::string(Head) + "[finish]\nrun = \"path\"\ncommand = \"C:\\\\x.exe /q\"\n",
         "\" /\""},
        {"parameters on an address",
         std::string(Head) + "[finish]\nrun = \"address\"\ncommand = \"http://x\"\nparameters = \"/q\"\n", "takes no"},
        {"address without http", std::string(Head) + "[finish]\nrun = \"address\"\ncommand = \"ftp://x\"\n",
         "begin with \"http\""},
        {"path that reads as an address", std::string(Head) + "[finish]\nrun = \"path\"\ncommand = \"httpd.exe\"\n",
         "address"},
        {"licence file that is not UTF-8", std::string(Head) + "licence_file = \"latin1.txt\"\n",
         "latin1.txt: the text is not UTF-8"},
        {"text outside the code page", std::string(Head) + "welcome_text = \"\xCE\xA9\"\n",
         ":4: \"welcome_text\": the character"},
        {"unknown code page", std::string(Head) + "code_page = \"utf-8\"\n", ":4: "},
        {"icon that is no .ico", std::string(Head) + "icon = \"a.txt\"\n", ":4: "},
        {"icon that is missing", std::string(Head) + "icon = \"none.ico\"\n", "none.ico: no such file"},
        {"icon with a damaged image", std::string(Head) + "icon = \"bad.ico\"\n",
         "bad.ico: image 1 of the .ico file is neither a PNG nor a bitmap"},
        {"version of five numbers", std::string(Head) + "version = \"1.2.3.4.5\"\n",
         ":4: \"version\" \"1.2.3.4.5\" must be"},
        {"version above 65535", std::string(Head) + "\nversion = \"1.65536\"\n", ":5: \"version\""},
        {"version that is a number", std::string(Head) + "version = 2\n", ":4: \"version\" must be a string"},
        {"publisher that is a number", std::string(Head) + "publisher = 2\n", ":4: \"publisher\" must be a string"},
        {"picture that is no picture", std::string(Head) + "[splash]\npicture = \"a.txt\"\n",
         "neither a BMP nor a PNG"},
        {"unknown field", std::string(Head) + "[install]\nx = 1\n", ":4: unknown field \"install\""},
        {"unknown field in a table", std::string(Head) + "[finish]\ntext = \"\"\nrun_code = 3\n",
         ":6: unknown field \"finish.run_code\""},
        {"wrong type", std::string(Head) + "[requirements]\nadministrator = \"yes\"\n",
         ":5: \"requirements.administrator\" must be true or false"},
        {"TOML syntax", std::string(Head) + "welcome_text = \n", ":4: "},
        {"dword that is text",
         std::string(Head) + "[[registry]]\nhive = \"HKCU\"\nkey = \"K\"\ntype = \"dword\"\ndata = \"1\"\n", ":8: "},
        {"app id with a backslash", std::string(Head) + "app_id = \"a\\\\b\"\n",
         ":4: \"app_id\" must not hold a backslash"},
        {"empty app id", std::string(Head) + "app_id = \"\"\n", ":4: \"app_id\" must not be empty"},
        {"version without a number", std::string(Head) + "version = \"v2\"\n",
         ":4: \"version\" \"v2\" must be one to four numbers"},
        {"uninstall icon that is no file", std::string(Head) + "uninstall_icon = \"b.ico\"\n" + files,
         "\"uninstall_icon\" \"b.ico\" is not a file of [[files]]"},
        {"shortcut name with a folder",
         std::string(Head) + files + "[[shortcuts]]\nlocation = \"desktop\"\ntarget = \"a.txt\"\nname = \"x/y\"\n",
         ":9: \"shortcuts.name\" must be a file name"},
        {"unknown architecture", std::string(Head) + "architecture = \"arm64\"\n",
         ":4: \"architecture\" \"arm64\" is not one of \"x86\", \"x64\""},
        {"per-user with administrator rights",
         std::string(Head) + "per_user = true\n[requirements]\nadministrator = true\n",
         ":6: \"requirements.administrator\" = true needs administrator rights"},
        {"per-user into Program Files",
         "product_name = \"Tool\"\nper_user = true\n[install_folder]\nbase = \"program-files\"\nrelative = \"T\"\n",
         ":4: the base \"program-files\" needs administrator rights"},
        {"per-user into the system folder",
         "product_name = \"Tool\"\nper_user = true\n[install_folder]\nrelative = \"T\"\nbase = \"system\"\n",
         ":5: the base \"system\" needs administrator rights"},
        {"per-user at the Windows drive's root",
         "product_name = \"Tool\"\nper_user = true\n[install_folder]\nbase = \"windows-drive\"\nrelative = \"T\"\n",
         ":4: the base \"windows-drive\" needs administrator rights"},
        {"per-user with an HKLM value",
         std::string(Head) +
             "per_user = true\n[[registry]]\nhive = \"HKEY_LOCAL_MACHINE\"\nkey = \"K\"\ndata = \"x\"\n",
         ":6: a value under HKLM needs administrator rights"},
        {"per_user that is text", std::string(Head) + "per_user = \"yes\"\n", ":4: \"per_user\" must be true or false"},
        {"shortcut icon index without an icon",
         std::string(Head) + files + "[[shortcuts]]\nlocation = \"desktop\"\ntarget = \"a.txt\"\nicon_index = 2\n",
         ":9: \"shortcuts.icon_index\" needs \"shortcuts.icon\""},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        Built b;
        // The same three files are there for every case, whether its project names them or not.
        // The byte E9 alone at the end of latin1.txt is not valid UTF-8. The icon file has a
        // proper directory, but its one image is 50 filler bytes.
        build(b, c.toml,
              {{"a.txt", text("a")},
               {"latin1.txt", text("caf\xE9")},
               {"bad.ico", icoFile({{16, 16, 32, Bytes(50, 'x')}})}});
        // Exit code 1 is for a mistake in what the vendor supplied. Damage in a finished setup
        // program gives 2, as the verify tests expect.
        EXPECT_EQ(b.result.code, 1);
        EXPECT_NE(b.result.message.find(c.message), std::string::npos) << b.result.message;
        EXPECT_NE(b.result.message.find("project.toml"), std::string::npos) << b.result.message;
        // One mistake, one error: nothing that follows from it is reported too.
        EXPECT_EQ(std::count(b.result.message.begin(), b.result.message.end(), '\n'), 0) << b.result.message;
        // The errors have to be found before the output takes its final name. A vendor's script
        // that ignores the exit code then finds no program to ship by accident.
        EXPECT_FALSE(fs::exists(b.exe));
        // No temporary output left behind either.
        for (const auto& e : fs::directory_iterator(b.scratch.dir))
            EXPECT_EQ(e.path().filename().string().find("setup.exe"), std::string::npos);
    }
}

TEST(Build, InputsThatAreNoFilesAreNamedWithTheLine) {
    // A folder or a FIFO where the project names a file: the field, its
    // line and the real reason, never a library's text, and no waiting on
    // the FIFO.
    const Refused cases[] = {
        {"a picture that is a folder", std::string(Head) + "[wizard]\npicture = \"dir\"\n", ":5: \"wizard.picture\": "},
        {"a picture that is a FIFO", std::string(Head) + "[banner]\npicture = \"fifo\"\n",
         "fifo: is a FIFO, not a regular file"},
        {"a licence that is a folder", std::string(Head) + "licence_file = \"dir\"\n", ":4: \"licence_file\": "},
        {"a missing licence", std::string(Head) + "licence_file = \"none.txt\"\n", ":4: \"licence_file\": "},
        {"a source that is a folder", std::string(Head) + "[[files]]\nsource = \"dir\"\n", ":5: \"files.source\": "},
        {"a source that is a FIFO", std::string(Head) + "[[files]]\nsource = \"fifo\"\n",
         "fifo: is a FIFO, not a regular file"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        Built b;
        fs::create_directories(b.scratch / "dir");
        // Nothing writes to this FIFO, so opening it for reading in the ordinary way would block
        // and hang the test. The refusal has to come from the kind of the file, before it is
        // opened to be read.
        ASSERT_EQ(mkfifo((b.scratch / "fifo").c_str(), 0600), 0);
        build(b, c.toml, {});
        EXPECT_EQ(b.result.code, 1);
        EXPECT_NE(b.result.message.find(c.message), std::string::npos) << b.result.message;
        // The second expected text is picked from the case's name: "folder" and "missing" select
        // their reasons, and a name with neither word counts as a FIFO. A new case has to be named
        // to fit, or it is compared with the wrong reason.
        std::string reason = std::string(c.name).find("folder") != std::string::npos    ? "is a folder, not a file"
                             : std::string(c.name).find("missing") != std::string::npos ? "none.txt: no such file"
                                                                                        : "is a FIFO";
        EXPECT_NE(b.result.message.find(reason), std::string::npos) << b.result.message;
        // This is the class name that the standard library puts into its exception when a folder
        // is read as a file. Finding it would mean that a raw library error reached the vendor.
        EXPECT_EQ(b.result.message.find("basic_filebuf"), std::string::npos) << b.result.message;
    }
}

// Runs `run` as an unprivileged user when this test runs as root, who may
// read any file; gives its result. The child is forked from a process
// whose worker threads it does not have, so `run` must not use them.
CliResult asUnprivileged(const std::function<CliResult()>& run) {
    if (geteuid() != 0) return run();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {-1, "no pipe", ""};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const gid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
        const CliResult r = run();
        const std::string reply = std::to_string(r.code) + "\n" + r.message;
        ssize_t written = write(pipeEnds[1], reply.data(), reply.size());
        _exit(written == ssize_t(reply.size()) ? 0 : 4);
    }
    close(pipeEnds[1]);
    std::string reply;
    char piece[256];
    for (ssize_t n; (n = read(pipeEnds[0], piece, sizeof piece)) > 0;) reply.append(piece, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, "the unprivileged run failed", ""};
    const size_t cut = reply.find('\n');
    return {std::stoi(reply.substr(0, cut)), reply.substr(cut + 1), ""};
}

TEST(Build, SourcesTheUserMayNotReadAreRefusedWithTheReason) {
    // Named on its own or matched by a pattern, a file without read
    // permission is refused with the system's reason, never with none.
    const std::pair<const char*, std::string> cases[] = {
        {"named", std::string(Head) + "[[files]]\nsource = \"locked.txt\"\n"},
        {"matched", std::string(Head) + "[[files]]\nsource = \"*.txt\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string& toml = c.second;
        Built b;
        writeText(b.scratch / "open.txt", "readable");
        writeText(b.scratch / "locked.txt", "not readable");
        fs::permissions(b.scratch.dir, fs::perms::all);
        fs::permissions(b.scratch / "locked.txt", fs::perms::none);
        const CliResult r = asUnprivileged([&] {
            build(b, toml, {}, {"-j", "1"});
            return b.result;
        });
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.message.find("locked.txt: cannot be opened (Permission denied)"), std::string::npos) << r.message;
        EXPECT_FALSE(fs::exists(b.exe));
    }
}

TEST(Build, OutputThatIsAnInputIsRefused) {
    // Each input named as the output, also through a link: refused before
    // anything is compressed, and the input keeps its bytes.
    const std::string toml = std::string(Head) + "licence_file = \"licence.txt\"\n[[files]]\nsource = \"a.txt\"\n";
    // These are the kinds of input a build reads: the project, a source, a text file and the stub.
    // The link has a path of its own but leads to a source, so comparing path strings would miss
    // it.
    for (const char* output : {"project.toml", "a.txt", "licence.txt", "stub.exe", "link-to-a.txt"}) {
        SCOPED_TRACE(output);
        Built b;
        fs::path target = b.scratch / output;
        // The build helper writes the project and the sources it is given, so the licence has to
        // be in place before it runs.
        writeText(b.scratch / "licence.txt", "terms");
        build(b, toml, {{"a.txt", text("alpha")}});
        // The first build shows that the project is good as it stands. The refusal further down is
        // then due to the choice of output and to nothing else.
        ASSERT_EQ(b.result.code, 0) << b.result.message;
        fs::create_symlink(b.scratch / "a.txt", b.scratch / "link-to-a.txt");
        Bytes before = readBytes(target);
        // Run directly and not through the helper, because the helper writes its output to
        // setup.exe. The inputs are untouched between the two runs.
        CliResult r = runCli({"build", (b.scratch / "project.toml").string(), "-o", target.string(), "--stub",
                              (b.scratch / "stub.exe").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.message.find("would overwrite"), std::string::npos) << r.message;
        EXPECT_EQ(readBytes(target), before);
    }
}

// Covers the life of the output's folders: made when they are missing, refused when a file is in
// the way, and removed again if the build fails after making them. The current folder is changed
// for the run, so that relative outputs are resolved as they are on a vendor's command line.
TEST(Build, OutputFoldersAreMadeFirstAndGoAgainWhenTheBuildFails) {
    std::string project = std::string(Head) + "[[files]]\nsource = \"a.txt\"\n";
    struct Case {
        const char* name;
        const char* output;  // below the scratch folder
        bool huge;           // a 2 GiB source that fails after the output is opened
        int code;
        const char* message;
        const char* left;  // what exists afterwards below the scratch folder ("" none)
    };
    Case cases[] = {
        {"an existing folder", "setup.exe", false, 0, "", "setup.exe"},
        {"missing folders are made", "new/deeper/setup.exe", false, 0, "", "new/deeper/setup.exe"},
        {"a file for a folder", "a.txt/setup.exe", false, 1, "a.txt is not a folder", ""},
        {"a folder below a file", "a.txt/x/setup.exe", false, 1, "a.txt/x/setup.exe: its folder cannot be made", ""},
        {"the output is a folder", "dir", false, 1, "dir: is a folder", "dir"},
        {"a later failure takes the made folders back", "new/deeper/setup.exe", true, 1, "2 GiB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        writeText(s / "a.txt", "a");
        fs::create_directories(s / "dir");
        if (c.huge) {
            std::ofstream(s / "big.bin").close();
            // The cast comes before the shift because 2 << 30 does not fit into an int. The result
            // is 2,147,483,648 bytes, exactly the size that the expected "2 GiB" error refuses.
            fs::resize_file(s / "big.bin", uint64_t(2) << 30);  // sparse: costs no disk
        }
        writeText(s / "project.toml", project + (c.huge ? "[[files]]\nsource = \"big.bin\"\n" : ""));
        // Outputs relative to the current folder, as vendors give them.
        fs::path was = fs::current_path();
        fs::current_path(s.dir);
        CliResult r = runCli({"build", (s / "project.toml").string(), "-o", c.output, "--stub", s.stub()});
        // The current folder belongs to the whole process. It is put back straight after the run,
        // before any check, so that later cases and other tests start from where they expect to
        // be.
        fs::current_path(was);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        if (*c.left) {
            EXPECT_TRUE(fs::exists(s / c.left));
        } else {
            // Looking for the top folder is enough: if "new" is gone, "new/deeper" is gone with
            // it. In the cases that never name it, this shows that no such folder was made.
            EXPECT_FALSE(fs::exists(s / "new"));
        }
        // Looks through the whole tree, after success as well as after failure. A finished build
        // must have turned its partial file into the output, and a failed one must have removed
        // it.
        for (const auto& e : fs::recursive_directory_iterator(s.dir))
            EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
    }
}

// Files that reach 2 GiB are refused before anything is compressed, also
// when one alone is so large that its size does not fit in 32 bits.
TEST(Build, FilesOfTwoGibibytesOrMoreAreRefused) {
    for (uint64_t size : {uint64_t(2) << 30, uint64_t(4) << 30, (uint64_t(4) << 30) + 1, (uint64_t(6) << 30) + 5}) {
        SCOPED_TRACE(size);
        Scratch s;
        writeText(s / "a.txt", "a");
        std::ofstream(s / "big.bin").close();
        fs::resize_file(s / "big.bin", size);  // sparse: costs no disk
        writeText(s / "project.toml",
                  std::string(Head) + "[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"big.bin\"\n");
        CliResult r = runCli(
            {"build", (s / "project.toml").string(), "-o", (s / "setup.exe").string(), "--stub", s.stub(), "-j", "1"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.message, "the files add up to 2 GiB or more, more than a setup program can address");
        EXPECT_FALSE(fs::exists(s / "setup.exe"));
    }
}

TEST(Build, UnusableStubsAreRefused) {
    struct Case {
        const char* name;
        Bytes stub;
        const char* message;
    };
    Bytes filled = minimalStub();
    filled[locatorOffset + 5] = 1;
    Bytes notLast = minimalStub(2);
    // Section headers are 40 bytes each, so 0x138 + 40 is the second one, and a header begins with
    // its name. Five bytes are copied, the two letters and three zeros, so that nothing of a
    // longer name is left behind them.
    std::memcpy(&notLast[0x138 + 40], ".t\0\0\0", 5);
    Bytes trailing = minimalStub();
    trailing.push_back(1);
    Bytes named = minimalStub();
    named[0x400 + 12] = 1;  // one named entry in the root directory
    Bytes signedStub = minimalStub();
    // The optional header starts at 0x58, after the new header at 0x40, its 4-byte signature and
    // the 20-byte file header. In a 32-bit image its data directories begin 96 bytes in, at 8
    // bytes each, and number 4 is the certificate table. The two words are its offset and size,
    // and an entry that is set marks the file as signed.
    putWord(signedStub, 0x58 + 96 + 4 * 8, 0x600);
    putWord(signedStub, 0x58 + 96 + 4 * 8 + 4, 8);
    Case cases[] = {
        {"not a PE file", Bytes(2000, 'x'), "not a PE image"},
        {"locator bytes in use", filled, "not zero"},
        {"sections start before the locator's end", minimalStub(1, locatorOffset + 8), "no room"},
        // The table starts at 0x138 (new header at 0x40): one section more
        // than fit before the locator.
        {"section table reaching the locator", minimalStub((locatorOffset - 0x138) / 40 + 1), "no room"},
        {"a signed stub", signedStub, "signed"},
        {"resources not the last section", notLast, "its resources are not its last section"},
        {"data after the resources", trailing, "data follows its resources"},
        {"resources with names", named, "only numbered ones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        writeText(s / "p.toml", Head);
        writeBytes(s / "bad.exe", c.stub);
        CliResult r = runCli(
            {"build", (s / "p.toml").string(), "-o", (s / "o.exe").string(), "--stub", (s / "bad.exe").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        // The error has to name the stub. The project and the output are also on the command line,
        // and the vendor needs to know which of the three is at fault.
        EXPECT_NE(r.message.find("bad.exe"), std::string::npos) << r.message;
        EXPECT_FALSE(fs::exists(s / "o.exe"));
    }
}

// A per-user build rewrites the execution level in the stub's manifest without changing its
// length. "requireAdministrator" has 20 letters and "asInvoker" has 9, so 11 spaces are added
// after the one that was there, making 12. The manifest is first put into the stub, because the
// minimal stub has none, and the last part of the test depends on that lack.
TEST(Build, PerUserSetupProgramsStartWithoutElevation) {
    // The stub's manifest, as its resources hold it, inside the section data.
    const std::string manifest =
        "<requestedPrivileges><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"
        "</requestedPrivileges>";
    Bytes stub = minimalStub();
    ResourceItem item;
    item.type = ResourceTypeManifest;
    item.id = 1;
    item.language = ResourceLanguageEnglishUs;
    item.bytes = Bytes(manifest.begin(), manifest.end());
    replaceResourceSection(stub, resourceSection({item}, 0x1000));
    // Gives the text of the first manifest in a program, or an empty string if there is none. The
    // check inside is of the non-fatal kind because a fatal one returns without a value, which a
    // function that returns a string cannot do.
    auto manifestIn = [&](const Bytes& file) {
        std::vector<ResourceItem> items;
        EXPECT_EQ(readResources(file, items), "");
        for (const ResourceItem& r : items)
            if (r.type == ResourceTypeManifest) return std::string(r.bytes.begin(), r.bytes.end());
        return std::string();
    };
    // Does the work of the build helper with a stub of the test's choosing, which that helper
    // cannot take. The stub's file name matters: the refusal at the end must quote it.
    auto builtWith = [&](Built& b, const std::string& toml, const Bytes& withStub) {
        writeBytes(b.scratch / "manifest-stub.exe", withStub);
        writeBytes(b.scratch / "a.txt", text("a"));
        writeText(b.scratch / "project.toml", toml);
        b.exe = (b.scratch / "setup.exe").string();
        b.result = runCli({"build", (b.scratch / "project.toml").string(), "-o", b.exe, "--stub",
                           (b.scratch / "manifest-stub.exe").string()});
    };
    const std::string files = "[[files]]\nsource = \"a.txt\"\n";
    // The top-level fields stand before the files table, since in TOML whatever follows a table
    // heading belongs to that table. No base folder is given, so the default has to depend on
    // per_user: 12 here, where the ordinary projects get 2.
    const std::string perUser =
        "product_name = \"Tool\"\narchitecture = \"x64\"\nper_user = true\n"
        "install_folder.relative = \"Tool\"\n" +
        files;

    Built b;
    builtWith(b, perUser, stub);
    ASSERT_EQ(b.result.code, 0) << b.result.message;
    LoadedPackage p = loadPackage(b.exe);
    EXPECT_TRUE(p.config.x64);
    EXPECT_TRUE(p.config.perUser);
    EXPECT_EQ(p.config.baseFolderCode, 12);  // the user's own programs folder by default
    // The same length, so the carried uninstaller's room for it still fits,
    // and still a manifest that reads as one.
    EXPECT_EQ(manifestIn(p.file),
              "<requestedPrivileges><requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>"
              "</requestedPrivileges>");
    CliResult listed = runCli({"list", b.exe});
    ASSERT_EQ(listed.code, 0) << listed.message;
    EXPECT_NE(listed.out.find("architecture       x64"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("installs for       the current user"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("user-programs \\ Tool"), std::string::npos) << listed.out;
    CliResult json = runCli({"list", b.exe, "--json"});
    // The fragment spans a line break and its indentation, so it also pins that these two fields
    // follow each other and how the output is laid out.
    EXPECT_NE(json.out.find("\"architecture\": \"x64\",\n  \"perUser\": true,"), std::string::npos) << json.out;

    // A setup program for all users keeps the manifest as the stub has it.
    Built machine;
    builtWith(machine, std::string(Head) + files, stub);
    ASSERT_EQ(machine.result.code, 0) << machine.result.message;
    LoadedPackage q = loadPackage(machine.exe);
    EXPECT_EQ(manifestIn(q.file), manifest);

    // A stub without that manifest cannot make a per-user setup program.
    Built none;
    builtWith(none, perUser, minimalStub());
    EXPECT_EQ(none.result.code, 1);
    EXPECT_NE(none.result.message.find("manifest-stub.exe: no manifest to make per-user"), std::string::npos)
        << none.result.message;
    EXPECT_FALSE(fs::exists(none.exe));
}

// A package whose decoded configuration is given byte for byte, to make
// plans that the packager itself never writes; padded as the packager pads.
Bytes packageWithConfiguration(Bytes decoded, uint8_t pad = 0, uint32_t at = locatorOffset, size_t stubSize = 0) {
    Bytes image = minimalStub();
    // Pads the stub with zeros when a test needs room for a locator further into the file. With
    // the default of 0 the stub keeps its size.
    if (image.size() < stubSize) image.resize(stubSize, 0);
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8: 61 becomes 64, and 64
    // stays 64. A pad other than zero lets a test remove the zero byte that would otherwise end an
    // unfinished string.
    decoded.resize((decoded.size() + 7) & ~size_t(7), pad);
    Bytes body = compressStream(decoded.data(), decoded.size());
    // Taken before the image grows, so it is the position of the stream's size field. The layout
    // from here is four bytes of decoded size and then the compressed bytes.
    uint32_t offset = uint32_t(image.size());
    image.resize(image.size() + 4);
    putWord(image, offset, uint32_t(decoded.size()));
    image.insert(image.end(), body.begin(), body.end());
    // The stored size counts the four-byte size field as well as the compressed data, and the
    // checksum covers the same range. So a change to the decoded size alone also breaks the
    // checksum.
    uint32_t size = uint32_t(image.size() - offset);
    // The locator is three words: checksum, offset and size. The sum is taken after the stream is
    // complete, and the pointer is fetched only now because the insertion may have moved the
    // buffer. The locator lies in front of the stream, so writing it does not change the sum.
    putWord(image, at, adler32Update(1, image.data() + offset, size));
    putWord(image, at + 4, offset);
    putWord(image, at + 8, size);
    return image;
}

// The function gets the undamaged program and its loaded form, for finding offsets, and returns
// the bytes to test. It may change a copy of them or ignore both and make a package of its own.
struct Damage {
    const char* name;
    std::function<Bytes(const Bytes& good, const LoadedPackage& p)> make;
    const char* message;
};

TEST(Verify, DamageIsFoundAndNamed) {
    Built b;
    build(b, std::string(Head) + "[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"b.bin\"\n",
          {{"a.txt", text("alpha")}, {"b.bin", randomBytes(1200000, 3)}});
    ASSERT_EQ(b.result.code, 0) << b.result.message;
    Bytes good = readBytes(b.exe);
    LoadedPackage p = loadPackage(b.exe);
    // The plan is sorted by path, so entry 1 is b.bin. The offset points at the size field of its
    // first chunk, and the chunk's data starts 4 bytes later.
    const uint32_t bOffset = p.config.files[1].dataOffset;

    // A plan of the given file entries after an ordinary head.
    auto plan = [&](const Bytes& entries) {
        // Serialises the configuration without files, cuts off the ten zeros that close the empty
        // sections, puts the given entries in that place and adds the zeros again. Working on
        // serialised bytes allows entries that a Configuration might not produce. With no entries
        // the result is the plain configuration, which the end of the test shows to be accepted.
        Configuration c = p.config;
        c.files.clear();
        Bytes head = serializeConfiguration(c);
        Bytes emptyPlanTail = {0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0};  // files end, group, shortcuts, registry(4), finish text, restart, run
        Bytes decoded(head.begin(), head.end() - emptyPlanTail.size());
        decoded.insert(decoded.end(), entries.begin(), entries.end());
        decoded.insert(decoded.end(), emptyPlanTail.begin(), emptyPlanTail.end());
        return decoded;
    };
    // The entry is laid out by hand, low byte first: the path "x" with its zero, a four-byte data
    // offset at position 2, two bytes of chunk count and a last word of 1. Offset and count are
    // the parts that the cases vary.
    auto entry = [](uint32_t offset, uint16_t chunks) {
        Bytes e = {'x', 0, 0, 0, 0, 0, uint8_t(chunks), uint8_t(chunks >> 8), 1, 0, 0, 0};
        putWord(e, 2, offset);
        return e;
    };
    // Each case breaks one thing and expects the message for that layer. Bytes in a chunk or in
    // the configuration stream fail a checksum. Where a later stage is to be reached, the package
    // is made so that the earlier checks still pass. The limits are tested just outside: 9 for a
    // minimum chunk size of 10, and 1,114,113 for a maximum of 1,114,112.
    Damage cases[] = {
        {"a flipped byte in a chunk body names the file",
         [&](const Bytes& g, const LoadedPackage&) {
             Bytes d = g;
             d[bOffset + 4 + 1000] ^= 0x20;
             return d;
         },
         "b.bin: checksum"},
        {"a flipped byte in the configuration stream",
         [&](const Bytes& g, const LoadedPackage& q) {
             Bytes d = g;
             // Nine bytes in is past the four-byte size field and so inside the compressed data.
             // The checksum is compared before decoding, which is why the message speaks of it and
             // not of a stream that fails to decode.
             d[q.locator.configOffset + 9] ^= 1;
             return d;
         },
         "checksum differs"},
        {"a truncated file", [](const Bytes& g, const LoadedPackage&) { return Bytes(g.begin(), g.end() - 1); },
         "beyond the end of the file"},
        {"a file that is no program at all", [](const Bytes&, const LoadedPackage&) { return Bytes(5000, 'x'); },
         "not a setup program"},
        {"a file too short for the locator",
         [](const Bytes& g, const LoadedPackage&) { return Bytes(g.begin(), g.begin() + locatorOffset + 2); },
         "too short to hold a package locator"},
        {"a stream shorter than its size field",
         [](const Bytes& g, const LoadedPackage&) {
             Bytes d = g;
             // The third word of the locator is the stream's size. The stream begins with a
             // four-byte size field, so 3 cannot even hold that, and it must be caught before the
             // field is read.
             putWord(d, locatorOffset + 8, 3);
             return d;
         },
         "shorter than its size"},
        {"a chunk size below 10",
         [&](const Bytes& g, const LoadedPackage&) {
             Bytes d = g;
             putWord(d, bOffset, 9);
             return d;
         },
         "chunk's size is out of range"},
        {"a chunk size above 1,114,112",
         [&](const Bytes& g, const LoadedPackage&) {
             Bytes d = g;
             putWord(d, bOffset, 1114113);
             return d;
         },
         "chunk's size is out of range"},
        {"a chunk count of 0",
         [&](const Bytes&, const LoadedPackage&) { return packageWithConfiguration(plan(entry(0x500, 0))); },
         "installation plan is malformed"},
        {"a data offset beyond the file's end",
         [&](const Bytes&, const LoadedPackage&) { return packageWithConfiguration(plan(entry(0x7FFFFF00, 1))); },
         "chunk's size"},
        {"a plan that runs past the configuration's end",
         [&](const Bytes&, const LoadedPackage&) {
             // A run code that wants a command, and no 0x00 to end it.
             Bytes d = plan({});
             // The last byte of the plan is the run code, and 1 makes the reader expect a command.
             // The text "A" follows, and the padding is "A" too, because zeros there would end the
             // string and make the plan valid.
             d.back() = 1;
             d.push_back('A');
             return packageWithConfiguration(d, 'A');
         },
         "malformed (finishing section)"},
        {"a decoded size that does not match the stream",
         [&](const Bytes&, const LoadedPackage&) {
             Bytes d = packageWithConfiguration(plan({}));
             uint32_t offset = readLittle32(d.data() + locatorOffset + 4),
                      size = readLittle32(d.data() + locatorOffset + 8);
             // Raises the stated size by 8 so that it stays a multiple of 8. The next line
             // computes the checksum anew, because otherwise the package would be refused for that
             // before anything was decoded.
             putWord(d, offset, readLittle32(d.data() + offset) + 8);
             putWord(d, locatorOffset, adler32Update(1, d.data() + offset, size));
             return d;
         },
         "does not decode to its stated size"},
        {"an extension record of a version to come",
         [&](const Bytes&, const LoadedPackage&) {
             Bytes d = plan({});
             // What follows the plan is an extension record: one byte of version and four of
             // length. Version 2 with no content is well formed in its length, so the refusal is
             // for the version alone.
             d.insert(d.end(), {2, 0, 0, 0, 0});
             return packageWithConfiguration(d);
         },
         "extension record is malformed"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path bad = b.scratch / "bad.exe";
        writeBytes(bad, c.make(good, p));
        testing::internal::CaptureStderr();
        CliResult r = runCli({"verify", bad.string()});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.code, 2);
        // Damage to a file's data is reported on stderr for each file, while damage to the package
        // as a whole is in the command's message. Joining the two lets a case state its text
        // without knowing which way it comes.
        EXPECT_NE((r.message + err).find(c.message), std::string::npos) << r.message << err;
        EXPECT_NE(r.message.find("bad.exe"), std::string::npos) << r.message;
    }
    // The undamaged plan built by the helper is sound, so the cases above
    // fail for the damage alone; list and extract refuse what verify does.
    writeBytes(b.scratch / "plain.exe", packageWithConfiguration(plan({})));
    EXPECT_EQ(runCli({"verify", (b.scratch / "plain.exe").string()}).code, 0);
    Bytes record = plan({});
    // Version 1, a length of 4, and one field: its number, a two-byte length of 1 and the value
    // 0x10. The lengths agree (1 + 2 + 1 = 4), so the record is refused for the option value and
    // not for its framing.
    record.insert(record.end(), {1, 4, 0, 0, 0, FieldOptions, 1, 0, 0x10});
    writeBytes(b.scratch / "options.exe", packageWithConfiguration(record));
    fs::path out = b.scratch / "options";
    for (const auto& args : std::vector<std::vector<std::string>>{{"list", "options.exe"},
                                                                  {"list", "options.exe", "--json"},
                                                                  {"extract", "options.exe", "-d", out.string()}}) {
        // The cases hold bare file names, so the second argument is given its folder here. The
        // output folder of extract is a full path already.
        std::vector<std::string> full = args;
        full[1] = (b.scratch / full[1]).string();
        CliResult r = runCli(full);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_NE(r.message.find("extension record is malformed"), std::string::npos) << r.message;
    }
    // Extract must read and check the whole configuration before it makes the folder. Otherwise a
    // refused package would leave an empty one behind.
    EXPECT_FALSE(fs::exists(out));
}

TEST(Verify, ExtractWritesNothingOutsideTheFolder) {
    Scratch s;
    // A hostile package: paths that leave the folder, which the packager never writes.
    Configuration c;
    c.productName = "P";
    c.relativeFolder = "P";
    c.files.add("..\\evil.txt");
    c.files.add("C:\\evil.txt");
    c.files.add("ok.txt");
    writeBytes(s / "hostile.exe", packageWithConfiguration(serializeConfiguration(c)));
    testing::internal::CaptureStderr();
    CliResult r = runCli({"extract", (s / "hostile.exe").string(), "-d", (s / "out").string()});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(err.find("..\\evil.txt: the path cannot be used"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(s / "evil.txt"));
    EXPECT_TRUE(fs::exists(s / "out" / "ok.txt"));
    // A link inside the folder that leads out of it is not followed.
    fs::create_directories(s / "out2");
    fs::create_directory_symlink(s.dir, s / "out2" / "d");
    c.files = {{"d\\x.txt"}};
    writeBytes(s / "link.exe", packageWithConfiguration(serializeConfiguration(c)));
    testing::internal::CaptureStderr();
    r = runCli({"extract", (s / "link.exe").string(), "-d", (s / "out2").string()});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, 2);
    EXPECT_FALSE(fs::exists(s / "x.txt"));
}

TEST(Verify, PlansThatLeaveTheirFolderAreRefusedAndMarked) {
    // Plans the packager never writes; the setup program refuses each as
    // a whole, so verify names the path and list marks it.
    struct Case {
        const char* name;
        std::function<void(Configuration&)> spoil;
        const char* named;   // what verify's messages must name
        const char* reason;  // and why
    };
    const Case cases[] = {
        {"a file that climbs out", [](Configuration& c) { c.files.setPath(0, "..\\..\\x"); }, "..\\..\\x",
         "leaves the folder"},
        {"a file that climbs out further in", [](Configuration& c) { c.files.setPath(0, "sub\\..\\..\\x"); },
         "sub\\..\\..\\x", "leaves the folder"},
        {"a rooted file", [](Configuration& c) { c.files.setPath(0, "\\x"); }, "\\x", "absolute"},
        {"a file on a drive", [](Configuration& c) { c.files.setPath(0, "C:\\x"); }, "C:\\x", "absolute"},
        {"a file by its long form", [](Configuration& c) { c.files.setPath(0, "\\\\?\\C:\\x"); }, "\\\\?\\C:\\x",
         "absolute"},
        {"a name Windows shortens to ..", [](Configuration& c) { c.files.setPath(0, "a\\.. \\x"); }, "a\\.. \\x",
         "dot or a space"},
        {"a forward slash", [](Configuration& c) { c.files.setPath(0, "../x"); }, "../x", "forbids"},
        {"one file twice, by letter case", [](Configuration& c) { c.files.setPath(1, "README.TXT"); }, "README.TXT",
         "same file as entry 1"},
        {"an install folder that climbs out", [](Configuration& c) { c.relativeFolder = "..\\..\\Windows"; },
         "install folder", "leaves the folder"},
        {"an absolute install folder", [](Configuration& c) { c.relativeFolder = "C:\\Windows"; }, "install folder",
         "absolute"},
        {"a group that climbs out", [](Configuration& c) { c.groupPath = "..\\Startup"; }, "program group",
         "leaves the folder"},
        {"a shortcut target outside", [](Configuration& c) { c.shortcuts[0].targetPath = "..\\..\\cmd.exe"; },
         "shortcut target", "leaves the folder"},
    };
    Configuration sound;
    sound.productName = "P";
    sound.relativeFolder = "P";
    sound.files = {{"readme.txt"}, {"docs\\a.txt"}};
    sound.groupPath = "Vendor\\P";
    sound.shortcuts.resize(1);
    sound.shortcuts[0].location = 'D';
    sound.shortcuts[0].targetPath = "readme.txt";
    Scratch s;
    writeBytes(s / "sound.exe", packageWithConfiguration(serializeConfiguration(sound)));
    ASSERT_EQ(runCli({"verify", (s / "sound.exe").string()}).code, 0);
    CliResult listed = runCli({"list", (s / "sound.exe").string()});
    ASSERT_EQ(listed.code, 0) << listed.message;
    EXPECT_EQ(listed.out.find("refused"), std::string::npos) << listed.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configuration bad = sound;
        c.spoil(bad);
        std::string exe = (s / "bad.exe").string();
        writeBytes(exe, packageWithConfiguration(serializeConfiguration(bad)));
        testing::internal::CaptureStderr();
        CliResult r = runCli({"verify", exe});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(r.message.find("refuses"), std::string::npos) << r.message;
        for (const char* format : {"text", "json"}) {
            CliResult l = format == std::string("json") ? runCli({"list", exe, "--json"}) : runCli({"list", exe});
            EXPECT_EQ(l.code, 2) << format;
            EXPECT_NE(l.out.find(format == std::string("json") ? "efused\": " : "[refused: "), std::string::npos)
                << l.out;
            EXPECT_NE(l.out.find(c.reason), std::string::npos) << format << l.out;
        }
    }
}

TEST(Verify, ExtractMakesNoFolderThroughALink) {
    // out/link leads to a folder beside out; the entry would make folders
    // below it before the file's own check came.
    Scratch s;
    fs::create_directories(s / "out");
    fs::create_directories(s / "outside");
    // A relative link is resolved from the folder that holds it, here out, so "../outside" is the
    // folder beside it. The first entry has two folders below the link that do not exist yet, so
    // making parents without a check would create them outside.
    fs::create_directory_symlink("../outside", s / "out" / "link");
    Configuration c;
    c.productName = "P";
    c.relativeFolder = "P";
    c.files = {{"link\\newdir\\deeper\\x.txt"}, {"kept\\y.txt"}};
    writeBytes(s / "link.exe", packageWithConfiguration(serializeConfiguration(c)));
    testing::internal::CaptureStderr();
    CliResult r = runCli({"extract", (s / "link.exe").string(), "-d", (s / "out").string()});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
    // The folder must be empty, not just lack the file. A folder made outside before the refusal
    // would already be a write through the link. The second entry shows that extraction goes on
    // with the rest.
    EXPECT_TRUE(fs::is_empty(s / "outside"));
    EXPECT_TRUE(fs::exists(s / "out" / "kept" / "y.txt"));
}

TEST(Verify, WhatIsNoRegularFileIsRefusedAtOnce) {
    // Read whole, a link to /dev/zero would grow without end, a FIFO would
    // wait for ever and a sparse file of 3 GB would take its size in memory:
    // each is refused before a byte is read.
    Scratch s;
    ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", s / "zero");
    fs::create_directories(s / "folder");
    { std::ofstream sparse(s / "sparse.exe", std::ios::binary); }
    // 3,000,000,000 is above the limit of 2 GiB, which is 2,147,483,648. The file has no data
    // behind it, so its size is all there is to judge it by.
    fs::resize_file(s / "sparse.exe", 3000000000ull);
    struct Case {
        const char* input;
        int code;
        const char* message;
    };
    // The codes separate two kinds of trouble. An input that is no readable file is the caller's
    // mistake and gives 1. A regular file that cannot be a setup program gives 2, like a damaged
    // one.
    const Case cases[] = {
        {"fifo", 1, "is a FIFO, not a regular file"}, {"zero", 1, "is a device, not a regular file"},
        {"folder", 1, "is a folder, not a file"},     {"sparse.exe", 2, "too large for a setup program"},
        {"missing.exe", 1, "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string input = (s / c.input).string();
        for (std::vector<std::string> args : {std::vector<std::string>{"list", input},
                                              {"verify", input},
                                              {"extract", input, "-d", (s / "out").string()}}) {
            CliResult r = runCli(args);
            EXPECT_EQ(r.code, c.code) << args[0];
            // The whole message is compared: the input's path, a colon and the reason. It must be
            // the same for the three commands, and the size case adds the limit in brackets.
            EXPECT_EQ(r.message,
                      input + ": " + (c.code == 2 ? std::string(c.message) + " (it is under 2 GiB)" : c.message))
                << args[0];
        }
    }
}

TEST(Verify, SignedSetupProgramsAreRead) {
    Built b;
    build(b, std::string(Head) + "[[files]]\nsource = \"a.txt\"\n", {{"a.txt", text("signed content")}});
    ASSERT_EQ(b.result.code, 0) << b.result.message;
    // Signing appends a certificate table (8-byte aligned) and points the
    // security directory at it; the package itself is untouched.
    Bytes d = readBytes(b.exe);
    // Rounds the length up to a multiple of 8 with zeros, so the table starts aligned. Its offset
    // is read after the padding. A certificate entry starts with its own length, and the rest is
    // filler here, since these commands are tested for reading past a signature and not for
    // judging it.
    d.resize((d.size() + 7) & ~size_t(7), 0);
    uint32_t table = uint32_t(d.size());
    Bytes certificate(1200, 0x30);
    putWord(certificate, 0, uint32_t(certificate.size()));
    d.insert(d.end(), certificate.begin(), certificate.end());
    // This is the same directory entry that marks a stub as signed, at 0x58 + 96 + 32 = 0xD8.
    // Unlike the other directories it holds a position in the file and not an address in memory,
    // so the table's file offset goes in as it is.
    putWord(d, 0x58 + 96 + 4 * 8, table);
    putWord(d, 0x58 + 96 + 4 * 8 + 4, uint32_t(certificate.size()));
    writeBytes(b.scratch / "signed.exe", d);
    std::string signedExe = (b.scratch / "signed.exe").string();
    CliResult v = runCli({"verify", signedExe});
    EXPECT_EQ(v.code, 0) << v.message;
    EXPECT_NE(v.out.find("signed"), std::string::npos);
    EXPECT_EQ(runCli({"list", signedExe}).code, 0);
    ASSERT_EQ(runCli({"extract", signedExe, "-d", (b.scratch / "x").string()}).code, 0);
    EXPECT_EQ(readBytes(b.scratch / "x" / "a.txt"), text("signed content"));
}

// Setup programs of earlier builds keep the locator at another offset: each
// known one is tried and the one whose configuration checks is taken, even
// when bytes at another known offset look like a locator.
TEST(Verify, EarlierLocatorOffsetsAreRead) {
    Configuration c;
    c.productName = "Old";
    c.relativeFolder = "Old";
    c.baseFolderCode = 2;
    Bytes decoded = serializeConfiguration(c);
    std::vector<uint32_t> offsets = {locatorOffset};
    offsets.insert(offsets.end(), std::begin(earlierLocatorOffsets), std::end(earlierLocatorOffsets));
    // At least two earlier offsets must be known besides the current one. With fewer, the loop
    // would hardly test the choice between them, and offsets[1] below needs a second entry to
    // exist.
    ASSERT_GE(offsets.size(), 3u);
    for (uint32_t at : offsets) {
        SCOPED_TRACE(at);
        Bytes image = packageWithConfiguration(decoded, 0, at, 20000);
        // A stale locator elsewhere, pointing at the same stream with a wrong checksum.
        uint32_t other = at == locatorOffset ? offsets[1] : locatorOffset;
        // Copies the 12 bytes of the true locator to another known offset and then spoils the
        // checksum there. The copy has a plausible offset and size, so it can be rejected only by
        // checking the stream against its sum. The decoy sits at the current offset when an
        // earlier one is being tested, and the other way round.
        std::copy(image.begin() + at, image.begin() + at + 12, image.begin() + other);
        image[other] ^= 1;
        LoadedPackage p = loadPackageBytes("old.exe", image);
        EXPECT_EQ(p.locatorOffset, at);
        EXPECT_EQ(p.config.productName, "Old");
        Scratch s;
        writeBytes(s / "old.exe", image);
        CliResult listed = runCli({"list", (s / "old.exe").string(), "--json"});
        EXPECT_NE(listed.out.find("\"offset\": " + std::to_string(at)), std::string::npos) << listed.out;
        EXPECT_EQ(runCli({"verify", (s / "old.exe").string()}).code, 0);

        // No offset with a configuration that checks: damaged, as this
        // build's offset says (its locator names a stream that does not check).
        image[at] ^= 1;
        // Reaching the line after the call means that a package with two bad locators was
        // accepted, which is recorded as a failure. Another type of exception is not caught here
        // and fails the test as well.
        try {
            loadPackageBytes("old.exe", image);
            ADD_FAILURE() << "read without a sound locator";
        } catch (const CliError& e) {
            EXPECT_EQ(e.code, ExitDamagedInput);
            EXPECT_NE(std::string(e.what()).find("checksum"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("configuration stream"), std::string::npos) << e.what();
        }
    }
}

// The version information is in every setup program, with the project's
// fields or their defaults; its own fields leave the package as it is.
TEST(Build, VersionInformationGoesIntoTheResourcesNotThePackage) {
    // Three projects: one with defaults, one with just the resource's own fields, and one that
    // also has version and publisher. Comparing the first two shows what stays out of the package,
    // and the first and third show the defaults beside the given values.
    std::string files = "[[files]]\nsource = \"a.txt\"\n";
    Built plain, described, named;
    build(plain, std::string(Head) + files, {{"a.txt", text("a")}});
    build(described, std::string(Head) + "copyright = \"(c) 2026\"\ndescription = \"Tool installer\"\n" + files,
          {{"a.txt", text("a")}});
    build(named,
          std::string(Head) +
              "version = \"2.4.1\"\npublisher = \"Vendor \u00C9\"\ncopyright = \"(c) 2026\"\n"
              "description = \"Tool installer\"\n" +
              files,
          {{"a.txt", text("a")}});
    ASSERT_EQ(plain.result.code, 0) << plain.result.message;
    ASSERT_EQ(described.result.code, 0) << described.result.message;
    ASSERT_EQ(named.result.code, 0) << named.result.message;
    // Version and publisher also go into the package (the uninstall entry
    // shows them); the resource's own fields do not.
    LoadedPackage a = loadPackage(plain.exe), b = loadPackage(described.exe);
    EXPECT_EQ(a.decoded, b.decoded);

    struct Case {
        Built* built;
        std::vector<std::string> shown;
    } cases[] = {
        {&plain,
         {"\"versionInfo\": {\"fileVersion\": \"0.0.0.0\"", "\"productVersion\": \"0.0.0.0\"", "\"CompanyName\": \"\"",
          "\"FileDescription\": \"Tool Setup\"", "\"ProductName\": \"Tool\"", "\"OriginalFilename\": \"setup.exe\""}},
        {&named,
         {"\"versionInfo\": {\"fileVersion\": \"2.4.1.0\"", "\"FileVersion\": \"2.4.1\"",
          "\"ProductVersion\": \"2.4.1\"", "\"CompanyName\": \"Vendor \xC3\x89\"", "\"LegalCopyright\": \"(c) 2026\"",
          "\"FileDescription\": \"Tool installer\""}},
    };
    for (const Case& c : cases) {
        CliResult listed = runCli({"list", c.built->exe, "--json"});
        ASSERT_EQ(listed.code, 0) << listed.message;
        for (const std::string& field : c.shown)
            EXPECT_NE(listed.out.find(field), std::string::npos) << field << "\n" << listed.out;
    }
    CliResult shown = runCli({"list", named.exe});
    EXPECT_NE(shown.out.find("file version       2.4.1.0"), std::string::npos) << shown.out;

    // The same project gives the same bytes.
    Built again;
    build(again,
          std::string(Head) +
              "version = \"2.4.1\"\npublisher = \"Vendor \u00C9\"\ncopyright = \"(c) 2026\"\n"
              "description = \"Tool installer\"\n" +
              files,
          {{"a.txt", text("a")}});
    // The two programs were built in different scratch folders and at different moments. Equal
    // bytes mean that neither the path nor the time of the build finds its way into the output.
    EXPECT_EQ(readBytes(again.exe), readBytes(named.exe));
}

}  // namespace
