// What the host and Windows builds of the decoder benchmark share: file
// helpers, the reference check, and the timed run of our decoder.
#ifndef SOLOSETUP_BENCH_DECODER_BENCH_COMMON_H
#define SOLOSETUP_BENCH_DECODER_BENCH_COMMON_H

#include <stdint.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/arena.h"
#include "decoder/decoder.h"
#include "package/adler32.h"

[[noreturn]] inline void fatal(const char* message) {
    std::fprintf(stderr, "decoder_bench: %s\n", message);
    std::exit(1);
}

inline std::vector<uint8_t> readFile(const std::string& path, bool mayBeMissing = false) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (mayBeMissing) return data;
        fatal(("cannot open " + path).c_str());
    }
    uint8_t piece[1 << 16];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) data.insert(data.end(), piece, piece + n);
    std::fclose(f);
    return data;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        fatal(("cannot write " + path).c_str());
    }
}

inline uint32_t adlerOf(uint32_t adler, const uint8_t* data, size_t size) {
    return adler32Update(adler, data, static_cast<uint32_t>(size));
}

inline void writeReference(const std::string& path, size_t size, uint32_t adler) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) fatal(("cannot write " + path).c_str());
    std::fprintf(f, "%llu %lu\n", static_cast<unsigned long long>(size), static_cast<unsigned long>(adler));
    std::fclose(f);
}

inline bool readReference(const std::string& path, size_t& size, uint32_t& adler) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    unsigned long long s = 0;
    unsigned long a = 0;
    bool ok = std::fscanf(f, "%llu %lu", &s, &a) == 2;
    std::fclose(f);
    size = static_cast<size_t>(s);
    adler = static_cast<uint32_t>(a);
    return ok;
}

// Our decoder on the variant stream, whole input at once, into 1 MiB
// windows; returns the seconds taken and checks the result.
inline double decodeVariant(const std::vector<uint8_t>& variant, std::vector<uint8_t>& window, size_t expected,
                            uint32_t expectedAdler) {
    static std::vector<uint8_t> stateSlot(DecoderStateBytes + 64), blockSlot(DecoderBlockBytes + 64);
    stateArena = stateSlot.data();
    blockArena = blockSlot.data();
    auto start = std::chrono::steady_clock::now();
    DecodeStream stream{};
    stream.allocate = arenaAllocate;
    initDecoder(&stream);
    stream.inPtr = variant.data();
    stream.inLeft = static_cast<uint32_t>(variant.size());
    size_t total = 0;
    uint32_t adler = 1;
    int32_t status;
    do {
        stream.outPtr = window.data();
        stream.outLeft = static_cast<uint32_t>(window.size());
        status = runDecoder(&stream);
        size_t produced = window.size() - stream.outLeft;
        adler = adlerOf(adler, window.data(), produced);
        total += produced;
    } while (status == DecodeOk);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != DecodeEnd || total != expected || adler != expectedAdler) {
        std::fprintf(stderr, "status %d, %zu of %zu bytes\n", static_cast<int>(status), total, expected);
        fatal("our decoder decoded the corpus wrongly");
    }
    return seconds;
}

#endif
