// Reading project files: which files a pattern takes, and how mistakes are
// reported.
#include <algorithm>
#include <gtest/gtest.h>

#include "fixture.h"
#include "packager/cli.h"
#include "packager/picture.h"
#include "packager/project.h"

namespace fs = std::filesystem;

namespace {

const char* const Head = "product_name = \"Tool\"\ninstall_folder.relative = \"Tool\"\n";

// The targets a project installs, or its error message.
std::vector<std::string> targetsOf(const Scratch& s, const std::string& toml, std::string& error,
                                   unsigned threads = 1) {
    writeText(s / "project.toml", toml);
    std::vector<std::string> targets;
    try {
        Project p = loadProject((s / "project.toml").string(), threads);
        for (size_t i = 0; i < p.config.files.size(); ++i) targets.emplace_back(p.config.files.path(i));
    } catch (const CliError& e) {
        error = e.what();
    }
    return targets;
}

TEST(Patterns, MatchAsVendorsKnowThem) {
    Scratch s;
    for (const char* file : {"tree/a.txt", "tree/b.dll", "tree/.hidden", "tree/sub/c.txt", "tree/sub/deep/d.txt",
                             "tree/sub/deep/e.dll", "tree/sub/.h.txt", "tree/.git/x.txt", "other/f.txt"})
        writeText(s / file, file);
    struct Case {
        const char* source;
        const char* target;
        std::vector<std::string> targets;
    };
    Case cases[] = {
        {"tree/**", "", {"a.txt", "b.dll", "sub\\c.txt", "sub\\deep\\d.txt", "sub\\deep\\e.dll"}},
        {"tree/sub/**", "s", {"s\\c.txt", "s\\deep\\d.txt", "s\\deep\\e.dll"}},
        {"tree/**/*.txt", "", {"a.txt", "sub\\c.txt", "sub\\deep\\d.txt"}},
        {"**/*.dll", "", {"tree\\b.dll", "tree\\sub\\deep\\e.dll"}},
        {"**/c.txt", "x/", {"x\\tree\\sub\\c.txt"}},
        {"tree/**/deep/*", "", {"sub\\deep\\d.txt", "sub\\deep\\e.dll"}},
        {"tree/*", "", {"a.txt", "b.dll"}},
        {"tree/s?b/*.txt", "", {"sub\\c.txt"}},
        {"tree/.*", "", {".hidden"}},
        {"tree/[ab].*", "", {"a.txt", "b.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string toml = std::string(Head) + "[[files]]\nsource = \"" + c.source + "\"\n";
        if (*c.target) toml += std::string("target = \"") + c.target + "\"\n";
        // The folders of one depth are read on several threads at once.
        for (unsigned threads : {1u, 4u}) {
            std::string error;
            EXPECT_EQ(targetsOf(s, toml, error, threads), c.targets) << threads;
            EXPECT_EQ(error, "");
        }
    }
}

// The source of every file, next to its target: the source is kept as a
// folder and the part of the target it shares, so a name the code page
// writes otherwise, a \ in a host name, a folder that ends as the target's
// start does, or no target folder at all must each still give the file found.
TEST(Patterns, EachFileKeepsItsOwnSource) {
    Scratch s;
    for (const char* file : {"tree/a.txt", "tree/caf\xC3\xA9/b.txt", "tree/x\\y.txt", "tree/sub/c.txt", "tree/z.txt",
                             "app/d.txt", "one.txt"})
        writeText(s / file, file);
    const std::string toml = std::string(Head) +
                             "[[files]]\nsource = \"tree/**\"\ntarget = \"ee/\"\n"
                             "[[files]]\nsource = \"one.txt\"\ntarget = \"two.txt\"\n"
                             "[[files]]\nsource = \"one.txt\"\ntarget = \"sub/\"\n"
                             "[[files]]\nsource = \"app/*\"\n"
                             "[[files]]\nsource = \"tree/sub/*\"\ntarget = \"tree\\\\sub\"\n";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"tree/a.txt", "ee\\a.txt"},
        {"tree/caf\xC3\xA9/b.txt", "ee\\caf\xE9\\b.txt"},
        {"tree/sub/c.txt", "ee\\sub\\c.txt"},
        {"tree/x\\y.txt", "ee\\x\\y.txt"},
        {"tree/z.txt", "ee\\z.txt"},
        {"one.txt", "two.txt"},
        {"one.txt", "sub\\one.txt"},
        {"app/d.txt", "d.txt"},
        {"tree/sub/c.txt", "tree\\sub\\c.txt"},
    };
    writeText(s / "project.toml", toml);
    for (unsigned threads : {1u, 4u}) {
        Project p = loadProject((s / "project.toml").string(), threads);
        std::vector<std::pair<std::string, std::string>> files;
        for (size_t i = 0; i < p.config.files.size(); ++i) {
            std::string source = p.source(i);
            ASSERT_EQ(source.compare(0, s.dir.string().size() + 1, s.dir.string() + "/"), 0) << source;
            files.push_back({source.substr(s.dir.string().size() + 1), std::string(p.config.files.path(i))});
        }
        EXPECT_EQ(files, expected) << threads;
        EXPECT_EQ(p.sources.size(), p.config.files.size());
    }
}

// Any source beside any target comes back as it was given, whatever tail
// they share, and whatever came before it.
TEST(SourceNames, EveryPathComesBackBesideItsTarget) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"payload/share/doc/a", "app\\share\\doc\\a"},
        {"payload/b", "app\\b"},
        {"payload/share/c", "share\\c"},
        {"payload/\\d", "app\\\\d"},
        {"payload/e\\f", "app\\e\\f"},
        {"", "app\\g"},
        {"/h", ""},
        {"", ""},
        {"x/y", "y"},
        {"x/y", "x\\y"},
        {"x/y", "w\\x\\y"},
        {"payload/share/doc/a", "app\\share\\doc\\a"},
        {"pad/q", "pad\\q"},
        {"caf\xC3\xA9/q", "caf\xE9\\q"},
        {"//", "\\\\"},
        {"a/", "a\\"},
    };
    SourceNames sources;
    NameList targets;
    for (const auto& [source, target] : files) {
        targets.push_back(target);
        sources.push_back(source, target);
    }
    ASSERT_EQ(sources.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(sources.path(i, targets), files[i].first) << i;
}

TEST(Patterns, LinksAreFollowedButNotBackIntoTheSearch) {
    Scratch s;
    writeText(s / "tree/a.txt", "a");
    writeText(s / "tree/sub/c.txt", "c");
    fs::create_directory_symlink("..", s / "tree/sub/back");
    fs::create_directory_symlink("sub", s / "tree/alias");
    fs::create_symlink("a.txt", s / "tree/also-a.txt");
    for (unsigned threads : {1u, 4u}) {
        std::string error;
        EXPECT_EQ(targetsOf(s, std::string(Head) + "[[files]]\nsource = \"tree/**\"\n", error, threads),
                  (std::vector<std::string>{"a.txt", "alias\\c.txt", "also-a.txt", "sub\\c.txt"}))
            << threads;
        EXPECT_EQ(error, "");
    }
}

// A folder large enough to be matched in pieces by several threads, beside
// and above smaller ones read meanwhile: the same files in the same order,
// and the same errors in the order of the files, on any number of threads.
TEST(Patterns, ALargeFolderGivesTheSameFilesAndErrorsOnAnyNumberOfThreads) {
    Scratch s;
    std::vector<std::string> files;  // below "tree", as the pattern takes them
    for (int i = 0; i < 2600; ++i) files.push_back("big/f" + std::to_string(i * 7919 % 10007) + ".txt");
    for (int d = 0; d < 12; ++d)
        for (int i = 0; i < 30; ++i)
            files.push_back("d" + std::to_string(d) + "/e" + std::to_string(d % 3) + "/g" + std::to_string(i) + ".txt");
    files.push_back("big.txt");
    files.push_back("big/sub/h.txt");
    for (const std::string& f : files) writeText(s / "tree" / f, "");
    writeText(s / "tree/big/skipped.dll", "");
    std::sort(files.begin(), files.end());
    std::vector<std::string> targets;
    for (std::string f : files) {
        std::replace(f.begin(), f.end(), '/', '\\');
        targets.push_back("t\\" + f);
    }
    const std::string toml = std::string(Head) + "[[files]]\nsource = \"tree/**/*.txt\"\ntarget = \"t\"\n";
    for (unsigned threads : {1u, 3u, 8u}) {
        std::string error;
        EXPECT_EQ(targetsOf(s, toml, error, threads), targets) << threads;
        EXPECT_EQ(error, "") << threads;
    }
    // Two names that differ in letter case only and two names Windows
    // refuses, each in the large folder and in a small one, and a file
    // that is another's folder: all reported, by line, the earlier file's
    // first.
    writeText(s / "tree/big/F0.txt", "");
    writeText(s / "tree/d7/e1/G3.txt", "");
    writeText(s / "tree/big/con.txt", "");
    writeText(s / "tree/d3/e0/aux.txt", "");
    writeText(s / "tree/big/SUB.txt", "");
    writeText(s / "tree/big/sub.txt/k.txt", "");
    const std::string tree = (s / "tree").string(),
                      at = (s / "project.toml").string() + ":3: ", atTarget = (s / "project.toml").string() + ":5: ";
    const std::string expected =
        at + "the target \"t\\big\\f0.txt\" is also the target of " + tree +
        "/big/F0.txt (names differ at most in letter case)\n" + at +
        "the target \"t\\d7\\e1\\g3.txt\" is also the target of " + tree +
        "/d7/e1/G3.txt (names differ at most in letter case)\n" + at +
        "the target \"t\\big\\sub.txt\\k.txt\" lies in \"t\\big\\SUB.txt\", which is a file\n" + atTarget +
        "\"files.target\" \"t\\big\\con.txt\" cannot be used: it holds the reserved "
        "device name \"con.txt\"\n" +
        atTarget +
        "\"files.target\" \"t\\d3\\e0\\aux.txt\" cannot be used: it holds the reserved "
        "device name \"aux.txt\"";
    for (unsigned threads : {1u, 3u, 8u}) {
        std::string error;
        targetsOf(s, toml, error, threads);
        EXPECT_EQ(error, expected) << threads;
    }
}

// The first entry is valid, so one pattern without a match must be enough to refuse the whole
// project. "none" and "tree/.git" do not exist in this scratch folder: a missing folder is
// reported the same way as one without matching files.
TEST(Patterns, OneThatMatchesNothingNamesItselfAndItsLine) {
    Scratch s;
    writeText(s / "tree/a.txt", "a");
    for (const char* source : {"tree/**/*.dll", "none/**", "tree/*.exe", "tree/.git/**"}) {
        SCOPED_TRACE(source);
        std::string error;
        std::string toml = std::string(Head) + "[[files]]\nsource = \"tree/a.txt\"\n[[files]]\nsource = \"" + source +
                           "\"\n";
        EXPECT_TRUE(targetsOf(s, toml, error).empty());
        EXPECT_NE(error.find("project.toml:6: the pattern \"" + std::string(source) + "\" matches no file"),
                  std::string::npos)
            << error;
    }
}

}  // namespace

namespace {

// The error lines of a project, or its warnings when it loads.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        // Without a last newline, find gives npos; taking the text's size instead ends the loop,
        // since npos + 1 would wrap to 0 and start again. For "a\nb" the ends are 1 and 3, then at
        // becomes 4 and the loop stops.
        size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// At most one list is filled: errors when loading throws, warnings when it returns.
struct Loaded {
    std::vector<std::string> errors, warnings;
};

Loaded load(const Scratch& s, const std::string& toml) {
    writeText(s / "project.toml", toml);
    Loaded out;
    try {
        out.warnings = loadProject((s / "project.toml").string()).warnings;
    } catch (const CliError& e) {
        out.errors = linesOf(e.what());
    }
    return out;
}

// Stopping at the first mistake, or listing errors in the order the tables are read, would fail
// here.
TEST(ProjectErrors, AllAtOnceInTheOrderOfTheFile) {
    Scratch s;
    writeText(s / "a.txt", "a");
    std::string toml =
        "[finish]\n"                  // 1: read last, reported first
        "restart = \"yes\"\n"         // 2
        "product_name = \"Tool\"\n"   // 3: in [finish], so unknown there
        "[install_folder]\n"          // 4
        "relative = \"../x\"\n"       // 5
        "[[files]]\n"                 // 6
        "source = \"missing.txt\"\n"  // 7
        "[[files]]\n"                 // 8
        "source = \"a.txt\"\n"        // 9
        "target = \"a|b\"\n"          // 10
        "[[shortcuts]]\n"             // 11
        "locaton = \"desktop\"\n"     // 12
        "target = \"missing.txt\"\n"  // 13
        "[[registry]]\n"              // 14
        "hive = \"HKXX\"\n"           // 15
        "key = \"K\"\n"               // 16
        "type = \"dword\"\n"          // 17
        "data = 1\n";                 // 18
    std::vector<std::string> expected = {
        "project.toml:1: \"product_name\" is required",
        "project.toml:2: \"finish.restart\" must be true or false",
        "project.toml:3: unknown field \"finish.product_name\"",
        "project.toml:5: \"install_folder.relative\" \"..\\x\" cannot be used",
        "project.toml:7: \"files.source\": " + (s / "missing.txt").string() + ": no such file",
        "project.toml:10: \"files.target\" \"a|b\" cannot be used",
        "project.toml:11: \"shortcuts.location\" \"\" is not one of",
        "project.toml:12: unknown field \"shortcuts.locaton\"; the nearest known field is \"shortcuts.location\"",
        "project.toml:15: \"registry.hive\" must be one of",
    };
    Loaded l = load(s, toml);
    // Stops on a different count, because the loop below indexes the errors by the length of
    // expected.
    ASSERT_EQ(l.errors.size(), expected.size()) << testing::PrintToString(l.errors);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(l.errors[i].find(expected[i]), std::string::npos) << l.errors[i] << "\nwanted: " << expected[i];
}

TEST(ProjectErrors, UnknownFieldsNameTheNearestKnownOne) {
    struct Case {
        const char* toml;
        const char* error;
    };
    Case cases[] = {
        {"prodct_name = \"T\"\n", "unknown field \"prodct_name\"; the nearest known field is \"product_name\""},
        {"[install_folder]\nrelative = \"T\"\nbse = \"windows\"\n",
         "unknown field \"install_folder.bse\"; the nearest known field is \"install_folder.base\""},
        {"[wizard]\npicture = \"p.bmp\"\npictur = \"p.bmp\"\n",
         "unknown field \"wizard.pictur\"; the nearest known field is \"wizard.picture\""},
        {"[finish]\nrun = \"install-folder\"\ncomand = \"a.txt\"\n",
         "unknown field \"finish.comand\"; the nearest known field is \"finish.command\""},
        {"[requirements]\nadminstrator = true\n",
         "unknown field \"requirements.adminstrator\"; the nearest known field is \"requirements.administrator\""},
        {"[[registry]]\nhive = \"HKCU\"\nkey = \"K\"\nvalue = \"x\"\n",
         "unknown field \"registry.value\"; the nearest known field is \"registry.name\""},
        {"[[files]]\nsource = \"a.txt\"\ntraget = \"b.txt\"\n",
         "unknown field \"files.traget\"; the nearest known field is \"files.target\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toml);
        Scratch s;
        writeText(s / "a.txt", "a");
        std::string toml = c.toml;
        // product_name goes in front because in TOML a key after a table header belongs to that
        // table. The case with "prodct_name" goes without it, so that the misspelling stands
        // alone.
        if (toml.find("product_name") == std::string::npos && toml.find("prodct") == std::string::npos)
            toml = "product_name = \"T\"\n" + toml;
        // A table may follow at the end, but TOML allows it only once, so a case with its own
        // [install_folder] gets none added.
        if (toml.find("[install_folder]") == std::string::npos) toml += "\n[install_folder]\nrelative = \"T\"\n";
        std::vector<std::string> errors = load(s, toml).errors;
        bool found = false;
        // Other errors may come along, such as the missing product_name in the first case, so one
        // matching line is enough.
        for (const std::string& e : errors) found = found || e.find(c.error) != std::string::npos;
        EXPECT_TRUE(found) << testing::PrintToString(errors);
    }
}

TEST(ProjectWarnings, PicturesLargerThanTheWizardShowsNameTheirLine) {
    struct Case {
        const char* table;
        int width, height;
        const char* warning;  // "" none
    };
    Case cases[] = {
        {"wizard", 499, 304, ""},
        {"wizard", 500, 10, "project.toml:4: warning: p.bmp is 500 x 10 pixels; the wizard shows at most 499 x 304"},
        {"wizard", 10, 305, "at most 499 x 304"},
        {"banner", 498, 61, ""},
        {"banner", 498, 62, "project.toml:4: warning: p.bmp is 498 x 62 pixels; the wizard shows at most 498 x 61"},
        {"splash", 1600, 1200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        Scratch s;
        std::vector<uint8_t> rgb(size_t(c.width) * c.height * 3, 0x80);
        writeBytes(s / "p.bmp", bitmapFromRgb(rgb.data(), c.width, c.height));
        Loaded l = load(s, std::string(Head) + "[" + c.table + "]\npicture = \"p.bmp\"\n");
        EXPECT_TRUE(l.errors.empty()) << testing::PrintToString(l.errors);
        if (*c.warning) {
            ASSERT_EQ(l.warnings.size(), 1u);
            EXPECT_NE(l.warnings[0].find(c.warning), std::string::npos) << l.warnings[0];
        } else {
            EXPECT_TRUE(l.warnings.empty()) << testing::PrintToString(l.warnings);
        }
    }
}

}  // namespace

namespace {

TEST(Init, WritesAProjectThatBuildsAtOnce) {
    struct Case {
        const char* name;
        std::vector<const char*> files;  // below the folder "My App"
        const char* shortcut;            // "" none
    };
    Case cases[] = {
        {"a program in a folder", {"readme.txt", "bin/tool.exe", "bin/zlib.dll", ".git/config", "a/b.EXE"}, "a\\b.EXE"},
        {"no program", {"docs/manual.txt"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        for (const char* f : c.files) writeText(s / "My App" / f, f);
        fs::create_directories(s / "projects");
        CliResult r = runCli({"init", (s / "My App").string(), "-o", (s / "projects/app.toml").string()});
        ASSERT_EQ(r.code, 0) << r.message;
        Project p = loadProject((s / "projects/app.toml").string());
        EXPECT_EQ(p.config.productName, "My App");
        EXPECT_EQ(p.config.relativeFolder, "My App");
        EXPECT_EQ(p.config.groupPath, "My App");
        std::vector<std::string> targets;
        for (size_t i = 0; i < p.config.files.size(); ++i) targets.emplace_back(p.config.files.path(i));
        std::vector<std::string> expected;
        for (const char* f : c.files) {
            std::string t = f;
            if (t[0] == '.') continue;
            std::replace(t.begin(), t.end(), '/', '\\');
            expected.push_back(t);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(targets, expected);
        if (*c.shortcut) {
            ASSERT_EQ(p.config.shortcuts.size(), 1u);
            EXPECT_EQ(p.config.shortcuts[0].location, 'P');
            EXPECT_EQ(p.config.shortcuts[0].targetPath, c.shortcut);
        } else {
            EXPECT_TRUE(p.config.shortcuts.empty());
        }
        CliResult built = runCli(
            {"build", (s / "projects/app.toml").string(), "-o", (s / "app.exe").string(), "--stub", s.stub()});
        EXPECT_EQ(built.code, 0) << built.message;
    }
}

TEST(Init, RefusesWhatWouldNotBuild) {
    struct Case {
        const char* name;
        const char* folder;
        const char* output;
        const char* message;
    };
    Case cases[] = {
        {"no such folder", "none", "a.toml", "none: no such folder"},
        {"a folder of no files", "empty", "a.toml", "empty: holds no files to install"},
        {"an output that exists", "full", "taken.toml", "taken.toml: exists already"},
        {"an output inside the folder", "full", "full/a.toml", "whose files it would pack with itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        // This folder has nothing to install although it holds a file, because names with a
        // leading dot are not packed.
        fs::create_directories(s / "empty/.hidden");
        writeText(s / "empty/.hidden/x", "x");
        writeText(s / "full/x.txt", "x");
        writeText(s / "taken.toml", "mine");
        CliResult r = runCli({"init", (s / c.folder).string(), "-o", (s / c.output).string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        // A refusal must leave an existing file as it was, and the next check makes sure that no
        // new project file is left behind.
        EXPECT_EQ(readBytes(s / "taken.toml"), Bytes({'m', 'i', 'n', 'e'}));
        EXPECT_FALSE(fs::exists(s / "a.toml") || fs::exists(s / "full/a.toml"));
    }
}

}  // namespace
