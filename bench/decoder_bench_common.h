// What the host and Windows builds of the decoder benchmark share: file
// helpers, the reference check, and the runs of our decoder.
#ifndef SOLOSETUP_BENCH_DECODER_BENCH_COMMON_H
#define SOLOSETUP_BENCH_DECODER_BENCH_COMMON_H

#include <stdint.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "package/adler32.h"
#include "tests/fixtures/decode_pieces.h"

[[noreturn]] inline void fatal(const std::string& message) {
    std::fprintf(stderr, "decoder_bench: %s\n", message.c_str());
    std::exit(1);
}

inline std::vector<uint8_t> readFile(const std::string& path, bool mayBeMissing = false) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (mayBeMissing) return data;
        fatal("cannot open " + path);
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
        fatal("cannot write " + path);
    }
}

inline void writeReference(const std::string& path, size_t size, uint32_t adler) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) fatal("cannot write " + path);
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

// Every decoder expands its stream into 1 MiB output windows, as the setup
// program does.
constexpr size_t OutputWindow = 1 << 20;

inline void addAdler(void* context, const uint8_t* data, size_t size) {
    auto* adler = static_cast<uint32_t*>(context);
    *adler = adler32Update(*adler, data, static_cast<uint32_t>(size));
}

inline void discardOutput(void*, const uint8_t*, size_t) {}

// Our decoder on the variant stream, whole input at once. The checked run
// sums the output's Adler-32 and compares it with the reference; the timed
// one only decodes (as the peers do) and returns the seconds taken.
inline void checkVariant(DecoderSlots& slots, const std::vector<uint8_t>& variant, size_t expected,
                         uint32_t expectedAdler) {
    DecodeFeed feed;
    feed.out = OutputWindow;
    feed.outCap = expected + 1;
    uint32_t adler = 1;
    Decoded run = decodePieces(slots, variant.data(), variant.size(), feed, addAdler, &adler);
    if (run.fault) fatal(std::string("our decoder broke a promise: ") + run.fault);
    if (run.status != DecodeEnd || run.produced != expected || adler != expectedAdler) {
        fatal("our decoder decoded the corpus wrongly: status " + std::to_string(run.status) + ", " +
              std::to_string(run.produced) + " of " + std::to_string(expected) + " bytes");
    }
}

inline double timeVariant(DecoderSlots& slots, const std::vector<uint8_t>& variant, size_t expected) {
    DecodeFeed feed;
    feed.out = OutputWindow;
    feed.outCap = expected + 1;
    auto start = std::chrono::steady_clock::now();
    Decoded run = decodePieces(slots, variant.data(), variant.size(), feed, discardOutput, nullptr);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.fault || run.status != DecodeEnd || run.produced != expected) fatal("our decoder failed a timed run");
    return seconds;
}

#endif
