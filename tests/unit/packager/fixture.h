// What the packager tests share: a small hand-made PE stub, a scratch folder
// per test, and running solosetup's commands in-process.
#ifndef SOLOSETUP_TESTS_PACKAGER_FIXTURE_H
#define SOLOSETUP_TESTS_PACKAGER_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A PE image of headers (SizeOfHeaders 0x400, `sections` sections) and one
// 0x200-byte section at 0x400: enough for the packager, never run.
Bytes minimalStub(uint16_t sections = 1, uint32_t firstRawData = 0x400);

void putWord(Bytes& b, size_t at, uint32_t v);
Bytes readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const Bytes& b);
void writeText(const std::filesystem::path& p, const std::string& text);
Bytes randomBytes(size_t n, uint32_t seed);

// An .ico file of the given images, in order, each with its directory entry.
struct IcoImage {
    uint8_t width, height;  // 0 stands for 256
    uint16_t bits;
    Bytes bytes;
};
Bytes icoFile(const std::vector<IcoImage>& images);

struct CliResult {
    int code;
    std::string message;  // the error message, empty on success
    std::string out;      // what the command printed
};

// Runs `solosetup ARGS...` in-process.
CliResult runCli(const std::vector<std::string>& args);

// A fresh folder below the system's temporary folder, removed at the end.
struct Scratch {
    std::filesystem::path dir;
    Scratch();
    ~Scratch();
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
    // Writes stub.exe there and gives its path.
    std::string stub() const;
};

#endif
