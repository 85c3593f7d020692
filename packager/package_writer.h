// Laying out a setup program: the stub, every file's chunks in the order of
// the file table, the configuration stream last, and the locator written
// into the stub's header slack.
#ifndef SOLOSETUP_PACKAGER_PACKAGE_WRITER_H
#define SOLOSETUP_PACKAGER_PACKAGE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "packager/compress.h"
#include "packager/configuration.h"
#include "packager/identity.h"
#include "packager/package_file.h"

// The setup program can seek only with signed 32-bit offsets.
const uint64_t PackageLimit = 0x80000000ull;

// Checks that a stub is a PE image with the locator's twelve bytes in its
// header slack, all zero, and no signature. Empty string when it is usable.
std::string checkStub(const std::vector<uint8_t>& stub);

// The stub with the vendor's identity in its resources: the version
// information (always), and when the project gives an icon, that icon for
// the setup program and for the uninstaller it carries. `fileName` is the
// setup program's own name. Throws CliError naming `stubPath` when the
// stub's resources cannot be rewritten.
std::vector<uint8_t> withIdentity(const std::vector<uint8_t>& stub, const std::string& stubPath,
                                  const Identity& identity, const std::string& fileName, DecoderMemory& memory);

// Writes a setup program as its pieces are ready, so that no more than a
// piece is held at a time: the stub first, then every file's chunks in file
// table order, then the configuration, and last the locator into the stub's
// header, and the PE CheckSum over the whole file. Several files may share
// one run of chunks.
class PackageOutput {
public:
    // Creates `path` (replacing what is there) and writes the stub. Each
    // file's offset, chunk count and checksum go into its record of `files`
    // (the configuration's, which plan() then serialises) as its chunks are
    // added: a record of their own for each file doubled those. Throws
    // CliError when it cannot be written.
    PackageOutput(const std::string& path, const std::vector<uint8_t>& stub, PlanFiles& files);
    ~PackageOutput();
    PackageOutput(const PackageOutput&) = delete;
    PackageOutput& operator=(const PackageOutput&) = delete;

    // Appends the next chunk of `file`, in the decoder's input form (see
    // compressChunk). Files come in order; a file's chunks follow each other.
    void addChunk(size_t file, const std::vector<uint8_t>& chunk);
    // Gives `file` the chunks of the earlier file `earlier`.
    void share(size_t file, size_t earlier);
    // Gives the decoded configuration as it is stored, `config` holding the
    // files given to the constructor; every chunk is in the file then, for
    // the plan to be checked against while the configuration is compressed.
    std::vector<uint8_t> plan(const Configuration& config);
    // Compresses on `threads` threads, checks and appends the configuration
    // that plan() gave, writes the locator and closes the file. Gives the
    // file's size. Throws CliError when the result would reach PackageLimit
    // or a check or a write fails.
    uint64_t finish(const std::vector<uint8_t>& decoded, unsigned threads);
    // Where the blocks of the configuration's stream lie, once finished.
    const std::vector<StreamBlock>& configurationLayout() const { return layout_; }

private:
    void put(const uint8_t* bytes, size_t size);
    // Adds bytes that lie at file offset `at` to the PE CheckSum's sum.
    void sum(uint64_t at, const uint8_t* bytes, size_t size);
    void writeOut(const uint8_t* bytes, size_t size);
    void flush();
    [[noreturn]] void writeFailed();

    std::string path_;
    int fd_ = -1;
    uint64_t end_ = 0;
    uint64_t sum_ = 0;         // of every byte written, in 16-bit little-endian words
    uint32_t checksumAt_ = 0;  // file offset of the CheckSum field
    std::vector<uint8_t> buffer_;
    PlanFiles& files_;
    std::vector<StreamBlock> layout_;
};

#endif
