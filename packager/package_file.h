// A setup program's package as the host tools read it: the whole file in
// memory, seen through the setup program's own readers.
#ifndef SOLOSETUP_PACKAGER_PACKAGE_FILE_H
#define SOLOSETUP_PACKAGER_PACKAGE_FILE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "packager/compress.h"
#include "packager/decoder_memory.h"
#include "package/locator.h"
#include "packager/configuration.h"

// A setup program is under 2 GiB: its offsets are signed 32-bit file positions.
const uint32_t MaxSetupBytes = 0x7FFFFFFFu;

struct LoadedPackage {
    std::string path;
    std::vector<uint8_t> file;  // the whole file, unless it is read through `descriptor`
    struct OpenFile;
    std::shared_ptr<OpenFile> descriptor;  // an open file read piece by piece
    PackageLocator locator{};
    uint32_t locatorOffset = 0;  // where it was found (earlier builds put it elsewhere)
    uint32_t decodedSize = 0;
    std::vector<uint8_t> decoded;  // the decoded configuration
    Configuration config;
    uint32_t certificateBytes = 0;  // size of an Authenticode table after the package, if any

    // Why a path of the plan cannot be used, as the setup program's own
    // check finds it (empty where it can): each file in plan order, each
    // shortcut's target, the relative install folder and the program group.
    // The setup program refuses a package with any of them.
    std::vector<std::string> fileProblems;
    std::vector<std::string> shortcutProblems;
    std::string folderProblem;
    std::string groupProblem;
    size_t pathProblems() const;

    PackageAccess access();
};

// Reads the file and its configuration through the setup program's readers
// and checks the whole plan, chunk headers included. Throws CliError with
// exit code 2 naming the file and what is damaged, or 1 when it cannot be read.
LoadedPackage loadPackage(const std::string& path);
// The same over bytes already in memory; `path` only names them in messages.
LoadedPackage loadPackageBytes(const std::string& path, std::vector<uint8_t> file);
// The same checks on a setup program being built, reading only what they
// need from the file at `path`, never all of it, and in two parts, so that
// the first can run while the configuration is still being compressed;
// `shownAs` names the file in messages. First, with every chunk in the
// file: the configuration `decoded` (as stored, padded) as the readers take
// it, and its plan with every chunk header in the file at `path`.
void checkWrittenPlan(const std::string& path, const std::string& shownAs, const std::vector<uint8_t>& decoded);
// Then, with the file complete: its PE headers, its locator and its
// configuration stream, which must decode to `decoded`. The stream's blocks
// lie as `layout` says (see compressStream) and are decoded each on its own
// thread, on up to `threads`, as strictly as the setup program decodes them
// one after the other; when they do not hold, the setup program's reader
// decodes the stream and says what is damaged.
void checkWrittenConfiguration(const std::string& path, const std::string& shownAs, const std::vector<uint8_t>& decoded,
                               const std::vector<StreamBlock>& layout, unsigned threads);

// Takes one piece of a file's content as it is decoded; gives an empty
// string, or why the piece could not be kept (which ends the file).
using ContentSink = std::function<std::string(const uint8_t* bytes, size_t count)>;

// One file's content read back: every chunk read, checked and decoded, one
// chunk at a time, so that memory stays at one chunk however large the file
// claims to be. With a sink, the stored chunks' checksum is compared before
// the first piece is handed over. Returns an empty string when sound, else
// what is wrong.
std::string extractFile(LoadedPackage& package, const PlanFile& file, DecoderMemory& memory, const ContentSink* sink);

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
