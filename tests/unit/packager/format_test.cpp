// The package format as the setup program reads it: a project that uses no
// field of the extension record gets the very bytes it got before the record
// existed, and the record itself round trips and is refused when malformed.
#include <gtest/gtest.h>

#include "fixture.h"
#include "packager/package_file.h"

namespace {

uint64_t digest(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Every field a project could give before the extension record existed.
const char* const EveryOldField =
    "product_name = \"Northwind Notes\"\n"
    "window_title = \"Northwind Notes 2\"\n"
    "welcome_text = \"Welcome {to} the notes\"\n"
    "licence_text = \"Use it well.\"\n"
    "header_text_color = \"#102030\"\n"
    "branding_text = \"Northwind\"\n"
    "branding_link = \"https://example.com/{x}\"\n"
    "program_group = \"Northwind/Notes\"\n"
    "[requirements]\nwindows = \"xp\"\ndotnet = \"4.5\"\ndotnet_installer = \"dotnet.exe\"\nadministrator = true\n"
    "[install_folder]\nbase = \"program-files\"\nrelative = \"Northwind/Notes\"\n"
    "[[files]]\nsource = \"notes.exe\"\ntarget = \"bin/\"\n"
    "[[files]]\nsource = \"empty.txt\"\n"
    "[[shortcuts]]\nlocation = \"desktop\"\ntarget = \"bin/notes.exe\"\n"
    "[[shortcuts]]\nlocation = \"program-group\"\ntarget = \"Uninstall.exe\"\n"
    "[[registry]]\nhive = \"HKCU\"\nkey = \"Software/Northwind\"\nname = \"Path\"\ndata = \"{{x}} {ap}\"\n"
    "[[registry]]\nhive = \"HKCR\"\nkey = \"CLSID\\\\{00021401-0000-0000-C000-000000000046}\"\ndata = \"x\"\n"
    "[[registry]]\nhive = \"HKLM\"\nkey = \"K\"\nname = \"n\"\ntype = \"dword\"\ndata = 7\n"
    "[[registry]]\nhive = \"HKLM\"\nkey = \"K\"\ntype = \"expand-string\"\ndata = \"%P%\"\n"
    "[finish]\ntext = \"Done\"\nrun = \"install-folder\"\ncommand = \"bin/notes.exe\"\nparameters = \"/open {{x}\"\n";

TEST(Format, ProjectWithoutNewFieldsKeepsItsBytes) {
    Scratch s;
    writeText(s / "notes.exe", std::string("MZ notes program ") + std::string(5000, 'n'));
    writeText(s / "empty.txt", "");
    writeText(s / "project.toml", EveryOldField);
    std::string exe = (s / "setup.exe").string();
    CliResult r = runCli({"build", (s / "project.toml").string(), "-o", exe, "--stub", s.stub()});
    ASSERT_EQ(r.code, 0) << r.message;
    LoadedPackage p = loadPackage(exe);
    // Captured from the packager as it was before the extension record; the
    // package part (every chunk and the configuration stream) depends on
    // the block encoder too, so a deliberate change there moves it.
    const size_t stubBytes = minimalStub().size();
    EXPECT_EQ(digest(p.decoded.data(), p.decoded.size()), 0x77f815f485020b6full);
    EXPECT_EQ(digest(p.file.data() + stubBytes, p.file.size() - stubBytes), 0xe5704620e9dc54c8ull);
}

}  // namespace
