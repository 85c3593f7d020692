// Compressing file data into chunks: each chunk holds what libbz2 puts into
// one full block at level 9 (and never more than the output window), every
// stream is decoded again with our own decoder before it is accepted, and
// independent chunks are compressed on all cores.
#ifndef SOLOSETUP_PACKAGER_COMPRESS_H
#define SOLOSETUP_PACKAGER_COMPRESS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "packager/package_file.h"

// Symbols of one block after the first run-length stage, as libbz2 fills it
// at level 9.
const size_t BlockCapacity = 899981;

// Lengths of the chunks a file of `size` bytes is cut into, in order.
std::vector<size_t> chunkLengths(const uint8_t* data, size_t size);

// The stream in the decoder's input form as stored, without its first ten
// bytes (which the package never stores).
std::vector<uint8_t> compressStream(const uint8_t* data, size_t size);

// The ten bytes the decoder is handed in place of the stream's first ten:
// for a chunk its size field then six zeros, for the configuration six zeros
// then its decoded size.
std::vector<uint8_t> chunkInput(const std::vector<uint8_t>& body);
std::vector<uint8_t> configurationInput(const std::vector<uint8_t>& body, uint32_t decodedSize);

// Decodes `input` as the setup program would and compares it with the
// original; empty string when they agree, else what differs.
std::string checkStream(DecoderMemory& memory, const std::vector<uint8_t>& input, const uint8_t* original,
                        size_t size);

struct ChunkJob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> body;  // filled in: the stored stream after its size field
    std::string error;          // filled in when the decoded stream differs
};

// Compresses and checks every job on `threads` threads; progress(done) is
// called from one thread at a time after each job.
void compressJobs(std::vector<ChunkJob>& jobs, unsigned threads, const std::function<void(size_t)>& progress);

#endif
