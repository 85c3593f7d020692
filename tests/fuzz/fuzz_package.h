// What the package fuzz targets share: a setup program's file made from a
// fuzz input. The first byte chooses the form. Even: the rest is the whole
// file, as it would lie on disk. Odd: the next two bytes give the length of
// a run of chunk bytes and the rest after that run is a decoded
// configuration, which is compressed and placed after the chunk bytes with
// a locator that matches; so the fuzzer works on the configuration and the
// plan directly instead of on compressed bytes whose checksum would differ.
#ifndef SOLOSETUP_TESTS_FUZZ_FUZZ_PACKAGE_H
#define SOLOSETUP_TESTS_FUZZ_FUZZ_PACKAGE_H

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

inline std::vector<uint8_t> programFile(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    if ((data[0] & 1) == 0) return std::vector<uint8_t>(data + 1, data + size);
    size_t chunkBytes = size >= 3 ? (data[1] | (data[2] << 8)) : 0;
    size_t at = size >= 3 ? 3 : size;
    if (chunkBytes > size - at) chunkBytes = size - at;
    // The chunk bytes start right after the headers' slack, where the
    // packager puts them, so that plain offsets in a plan find them.
    std::vector<uint8_t> file(locatorOffset + LocatorBytes, 0);
    file[0] = 'M';
    file[1] = 'Z';
    file.insert(file.end(), data + at, data + at + chunkBytes);
    at += chunkBytes;
    // The packager's compressor makes no stream of nothing; the locator
    // then stays zero.
    if (at == size) return file;
    std::vector<uint8_t> body = compressStream(data + at, size - at);
    uint32_t offset = uint32_t(file.size());
    file.resize(file.size() + 4);
    putLittle32(file, offset, uint32_t(size - at));
    file.insert(file.end(), body.begin(), body.end());
    uint32_t stored = uint32_t(file.size() - offset);
    putLittle32(file, locatorOffset, adler32Update(1, file.data() + offset, stored));
    putLittle32(file, locatorOffset + 4, offset);
    putLittle32(file, locatorOffset + 8, stored);
    return file;
}

#endif
