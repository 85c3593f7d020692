/*
 * Assembles PE and icon images in memory, moves bytes to and from disk, and runs the command line
 * inside the test process. The image builders start from a zeroed buffer and patch fields at
 * computed offsets through putHalf and putWord, so whatever they do not write stays zero. A test
 * can make a Scratch, write inputs into its folder, pass their paths to runCli and check the
 * CliResult.
 */
#include "fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "packager/cli.h"

// Lowest byte first, as PE and .ico fields are stored: 0x400 becomes 00 04 00 00. The buffer is
// not grown, so four bytes must already exist at `at`.
void putWord(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

static void putHalf(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

Bytes minimalStub(uint16_t sections, uint32_t firstRawData) {
    Bytes f(0x600, 0);
    f[0] = 'M';
    f[1] = 'Z';
    putWord(f, 0x3C, 0x40);
    f[0x40] = 'P';
    f[0x41] = 'E';
    putHalf(f, 0x44, 0x14C);  // i386
    putHalf(f, 0x46, sections);
    putHalf(f, 0x54, 0xE0);  // optional header size
    putHalf(f, 0x56, 0x0102);
    const size_t optional = 0x58;
    putHalf(f, optional, 0x10B);
    putWord(f, optional + 32, 0x1000);                    // section alignment
    putWord(f, optional + 36, 0x200);                     // file alignment
    putWord(f, optional + 56, 0x1000 * (sections + 1u));  // SizeOfImage
    putWord(f, optional + 60, 0x400);                     // SizeOfHeaders
    putWord(f, optional + 92, 16);                        // data directories
    size_t table = optional + 0xE0;
    // The table starts at 0x138, so the 0x600-byte buffer has room for 30 entries of 40 bytes; a
    // larger count still stands in the file header.
    for (uint16_t i = 0; i < sections && table + 40 * (i + 1) <= f.size(); ++i) {
        size_t s = table + 40 * i;
        f[s] = '.';
        f[s + 1] = 't';
        putWord(f, s + 8, 0x200);
        putWord(f, s + 12, 0x1000 * (i + 1u));
        putWord(f, s + 16, 0x200);
        putWord(f, s + 20, firstRawData + 0x200 * i);
        // Data directory 2 is the resource table; its 16 bytes are a directory header whose entry
        // counts are zero.
        if (i + 1 == sections) {  // the last one holds an empty resource directory
            std::memcpy(&f[s], ".rsrc", 5);
            putWord(f, optional + 96 + 8 * 2, 0x1000 * (i + 1u));
            putWord(f, optional + 96 + 8 * 2 + 4, 16);
        }
    }
    return f;
}

Bytes icoFile(const std::vector<IcoImage>& images) {
    Bytes f(6 + 16 * images.size(), 0);
    putHalf(f, 2, 1);
    putHalf(f, 4, uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        size_t e = 6 + 16 * i;
        f[e] = images[i].width;
        f[e + 1] = images[i].height;
        putHalf(f, e + 4, 1);
        putHalf(f, e + 6, images[i].bits);
        putWord(f, e + 8, uint32_t(images[i].bytes.size()));
        // Read before the append, so the current size is this image's offset: of two images, the
        // first starts at 38.
        putWord(f, e + 12, uint32_t(f.size()));
        f.insert(f.end(), images[i].bytes.begin(), images[i].bytes.end());
    }
    return f;
}

Bytes readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& p, const Bytes& b) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void writeText(const std::filesystem::path& p, const std::string& text) {
    writeBytes(p, Bytes(text.begin(), text.end()));
}

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    // The standard fixes mt19937's sequence, so a seed gives the same bytes with every library.
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

CliResult runCli(const std::vector<std::string>& args) {
    CLI::App app{"solosetup"};
    app.require_subcommand(1);
    addBuildCommand(app);
    addExamineCommands(app);
    addInitCommand(app);
    std::vector<const char*> argv = {"solosetup"};
    for (const auto& a : args) argv.push_back(a.c_str());
    CliResult r{0, "", ""};
    testing::internal::CaptureStdout();
    try {
        app.parse(int(argv.size()), argv.data());
        r.code = ExitSuccess;
    } catch (const CLI::ParseError& e) {
        r.code = ExitUserError;
        r.message = e.what();
    } catch (const CliError& e) {
        // A CliError brings its own exit code, whereas a ParseError counts as the user's error.
        r.code = e.code;
        r.message = e.what();
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

Scratch::Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "solosetup-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string.
    dir = mkdtemp(pattern.data());
}

Scratch::~Scratch() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(dir, ec);
}

std::string Scratch::stub() const {
    writeBytes(dir / "stub.exe", minimalStub());
    return (dir / "stub.exe").string();
}
