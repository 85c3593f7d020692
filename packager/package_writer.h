// Laying out a setup program: the stub, every file's chunks in the order of
// the file table, the configuration stream last, and the locator written
// into the stub's header slack.
#ifndef SOLOSETUP_PACKAGER_PACKAGE_WRITER_H
#define SOLOSETUP_PACKAGER_PACKAGE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "packager/configuration.h"
#include "packager/package_file.h"

// The setup program can seek only with signed 32-bit offsets.
const uint64_t PackageLimit = 0x80000000ull;

// Checks that a stub is a PE image with the locator's twelve bytes in its
// header slack, all zero, and no signature. Empty string when it is usable.
std::string checkStub(const std::vector<uint8_t>& stub);

// Each file's chunks in the decoder's input form (see compressChunk), in
// file table order; a file without chunks is empty.
using FileChunks = std::vector<std::vector<uint8_t>>;

// Fills in every file's offset, chunk count and checksum in `config`,
// compresses and checks the configuration, and gives the whole setup
// program. Throws CliError when the result would reach PackageLimit or a
// check fails. The chunks are copied and summed on `threads` threads.
std::vector<uint8_t> assemblePackage(const std::vector<uint8_t>& stub, Configuration& config,
                                     const std::vector<FileChunks>& chunks, DecoderMemory& memory,
                                     unsigned threads = 1);

#endif
