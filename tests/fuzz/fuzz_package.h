// What the package fuzz targets share: a setup program's file made from a
// fuzz input. The first byte chooses the form. Even: the rest is the whole
// file, as it would lie on disk. Odd: the next two bytes give the length of
// a run of chunk bytes and the rest after that run is a decoded
// configuration, which is compressed and placed after the chunk bytes with
// a locator that matches; so the fuzzer works on the configuration and the
// plan directly instead of on compressed bytes whose checksum would differ.
#ifndef SOLOSETUP_TESTS_FUZZ_FUZZ_PACKAGE_H
#define SOLOSETUP_TESTS_FUZZ_FUZZ_PACKAGE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package/adler32.h"
#include "package/locator.h"
#include "packager/compress.h"

inline void check(bool ok) {
    if (!ok) std::abort();
}

inline void putLittle32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A program file of `head` (its first bytes, the locator's place zero),
// then the chunk bytes right after the headers' slack, where the packager
// puts them, so that plain offsets in a plan find them, then the configuration
// compressed, with a locator that matches.
inline std::vector<uint8_t> assembleProgram(std::vector<uint8_t> head, const uint8_t* chunks, size_t chunkBytes,
                                            const uint8_t* config, size_t configBytes) {
    std::vector<uint8_t> file = std::move(head);
    file.resize(locatorOffset + LocatorBytes, 0);
    std::fill(file.begin() + locatorOffset, file.end(), 0);
    file.insert(file.end(), chunks, chunks + chunkBytes);
    // The packager's compressor makes no stream of nothing; the locator
    // then stays zero.
    if (configBytes == 0) return file;
    std::vector<uint8_t> body = compressStream(config, configBytes);
    uint32_t offset = uint32_t(file.size());
    file.resize(file.size() + 4);
    putLittle32(file, offset, uint32_t(configBytes));
    file.insert(file.end(), body.begin(), body.end());
    uint32_t stored = uint32_t(file.size() - offset);
    putLittle32(file, locatorOffset, adler32Update(1, file.data() + offset, stored));
    putLittle32(file, locatorOffset + 4, offset);
    putLittle32(file, locatorOffset + 8, stored);
    return file;
}

inline std::vector<uint8_t> programFile(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    if ((data[0] & 1) == 0) return std::vector<uint8_t>(data + 1, data + size);
    size_t chunkBytes = size >= 3 ? (data[1] | (data[2] << 8)) : 0;
    size_t at = size >= 3 ? 3 : size;
    if (chunkBytes > size - at) chunkBytes = size - at;
    return assembleProgram({'M', 'Z'}, data + at, chunkBytes, data + at + chunkBytes, size - at - chunkBytes);
}

#endif
