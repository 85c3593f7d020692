// Reading project files: which files a pattern takes, and how mistakes are
// reported.
#include <gtest/gtest.h>

#include "fixture.h"
#include "packager/cli.h"
#include "packager/project.h"

namespace fs = std::filesystem;

namespace {

const char* const Head = "product_name = \"Tool\"\ninstall_folder.relative = \"Tool\"\n";

// The targets a project installs, or its error message.
std::vector<std::string> targetsOf(const Scratch& s, const std::string& toml, std::string& error) {
    writeText(s / "project.toml", toml);
    std::vector<std::string> targets;
    try {
        Project p = loadProject((s / "project.toml").string());
        for (const PlanFile& f : p.config.files) targets.push_back(f.relativePath);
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
        std::string error;
        std::string toml = std::string(Head) + "[[files]]\nsource = \"" + c.source + "\"\n";
        if (*c.target) toml += std::string("target = \"") + c.target + "\"\n";
        EXPECT_EQ(targetsOf(s, toml, error), c.targets);
        EXPECT_EQ(error, "");
    }
}

TEST(Patterns, OneThatMatchesNothingNamesItselfAndItsLine) {
    Scratch s;
    writeText(s / "tree/a.txt", "a");
    for (const char* source : {"tree/**/*.dll", "none/**", "tree/*.exe", "tree/.git/**"}) {
        SCOPED_TRACE(source);
        std::string error;
        std::string toml = std::string(Head) + "[[files]]\nsource = \"tree/a.txt\"\n[[files]]\nsource = \"" + source + "\"\n";
        EXPECT_TRUE(targetsOf(s, toml, error).empty());
        EXPECT_NE(error.find("project.toml:6: the pattern \"" + std::string(source) + "\" matches no file"),
                  std::string::npos)
            << error;
    }
}

}  // namespace
