// What an installed solosetup needs to find and report: its pieces in the
// installed layout, the build tree or beside the program, and the stub's
// checksum as `sha256sum` prints it.
#include <gtest/gtest.h>

#include "fixture.h"
#include "packager/cli.h"
#include "packager/installed.h"
#include "packager/sha256.h"

namespace fs = std::filesystem;

namespace {

std::string sha256Of(const std::string& s, size_t pieces = 1) {
    Sha256 h;
    // Fed in uneven pieces, so that the block boundary falls inside one.
    size_t step = s.size() / pieces + 1;
    for (size_t at = 0; at < s.size(); at += step)
        h.add(reinterpret_cast<const uint8_t*>(s.data()) + at, std::min(step, s.size() - at));
    return h.hex();
}

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        size_t pieces;
        const char* digest;
    };
    Case cases[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 3,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 55 and 56 bytes: the length still fits the last block, or needs one more.
        {std::string(55, 'a'), 1, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), 7, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(1000000, 'a'), 13, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(sha256Of(c.input, c.pieces), c.digest);
    }
}

TEST(InstalledPieces, FoundInSearchOrderOrNamedWithEveryPlace) {
    Scratch s;
    fs::path bin = s / "bin";
    fs::create_directories(bin);
    std::vector<fs::path> places = placesOf(bin, "setup-stub.exe", "win/setup/setup-stub.exe");
    ASSERT_EQ(places.size(), 3u);

    try {
        findPiece(places, "setup stub", "give --stub FILE");
        FAIL() << "found a stub in an empty folder";
    } catch (const CliError& e) {
        std::string m = e.what();
        EXPECT_EQ(e.code, ExitUserError);
        EXPECT_NE(m.find("no setup stub found: setup-stub.exe is not in "), std::string::npos) << m;
        for (const char* place : {"share/solosetup/setup-stub.exe", "win/setup/setup-stub.exe", "bin/setup-stub.exe"})
            EXPECT_NE(m.find((s.dir / place).string()), std::string::npos) << place << " in " << m;
        EXPECT_NE(m.find("give --stub FILE"), std::string::npos) << m;
    }

    // Beside the program, then the build tree's place, then the installed
    // one: each found, the earlier place winning.
    const char* order[] = {"bin/setup-stub.exe", "win/setup/setup-stub.exe", "share/solosetup/setup-stub.exe"};
    for (const char* place : order) {
        SCOPED_TRACE(place);
        writeText(s / place, place);
        EXPECT_EQ(findPiece(places, "setup stub", ""), s.dir / place);
    }
    // A folder of the piece's name is no piece.
    EXPECT_EQ(placesOf(bin, "driver.exe", "").size(), 2u);
    fs::create_directories(s / "share/solosetup/driver.exe");
    EXPECT_THROW(findPiece(placesOf(bin, "driver.exe", ""), "test driver", ""), CliError);
}

TEST(InstalledPieces, VersionNamesTheToolAndTheStubItWouldUse) {
    Scratch s;
    std::vector<fs::path> places = placesOf(s / "bin", "setup-stub.exe", "");
    std::string none = versionText(places);
    EXPECT_EQ(none.rfind(std::string("solosetup ") + toolVersion() + "\n", 0), 0u) << none;
    EXPECT_NE(none.find("setup stub: no setup stub found"), std::string::npos) << none;

    writeText(s / "share/solosetup/setup-stub.exe", "abc");
    std::string found = versionText(places);
    EXPECT_NE(found.find("setup stub: " + (s / "share/solosetup/setup-stub.exe").string() +
                         ", 3 bytes, SHA-256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
              std::string::npos)
        << found;
}

}  // namespace
