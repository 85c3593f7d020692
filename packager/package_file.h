// A setup program's package as the host tools read it: the whole file in
// memory, seen through the setup program's own readers.
#ifndef SOLOSETUP_PACKAGER_PACKAGE_FILE_H
#define SOLOSETUP_PACKAGER_PACKAGE_FILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "packager/decoder_memory.h"
#include "package/locator.h"
#include "packager/configuration.h"

struct LoadedPackage {
    std::string path;
    std::vector<uint8_t> file;  // the whole file, unless it is read through `descriptor`
    std::shared_ptr<const int> descriptor;  // an open file read piece by piece
    PackageLocator locator{};
    uint32_t locatorOffset = 0;  // where it was found (earlier builds put it elsewhere)
    uint32_t decodedSize = 0;
    std::vector<uint8_t> decoded;  // the decoded configuration
    Configuration config;
    uint32_t certificateBytes = 0;  // size of an Authenticode table after the package, if any

    PackageAccess access();
};

// Reads the file and its configuration through the setup program's readers
// and checks the whole plan, chunk headers included. Throws CliError with
// exit code 2 naming the file and what is damaged, or 1 when it cannot be read.
LoadedPackage loadPackage(const std::string& path);
// The same over bytes already in memory; `path` only names them in messages.
LoadedPackage loadPackageBytes(const std::string& path, std::vector<uint8_t> file);
// The same reading only what the checks need from the file, never all of
// it; `shownAs` names the file in messages.
LoadedPackage loadPackagePieces(const std::string& path, const std::string& shownAs);

// One file's content read back: every chunk read, checked and decoded.
// Returns an empty string when sound, else what is wrong.
std::string extractFile(LoadedPackage& package, const PlanFile& file, DecoderMemory& memory,
                        std::vector<uint8_t>& content);

// The PE layout facts the packager relies on in a stub.
struct StubLayout {
    uint32_t sectionTableEnd = 0;
    uint32_t firstRawData = 0;
    uint32_t certificateOffset = 0;  // security directory entry
    uint32_t certificateSize = 0;
};

// Reads the PE headers; empty string when the file is a PE image, else why not.
std::string readStubLayout(const std::vector<uint8_t>& file, StubLayout& layout);

#endif
