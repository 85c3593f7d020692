// What the host and Windows builds of the decoder benchmark share: file
// helpers, the reference check, and the runs of our decoder.
#ifndef SOLOSETUP_BENCH_DECODER_BENCH_COMMON_H
#define SOLOSETUP_BENCH_DECODER_BENCH_COMMON_H

#include <stdint.h>

#include <chrono>
#include <cstddef>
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

// Many small streams, one for each file of a folder, as the packager makes
// them: it decodes every file's own streams again before it keeps them, so
// there a stream's fixed costs count as much as the decoding of its bytes.
// Kept in one file for the Windows build: a count, then for each stream its
// place in the data, its length, its decoded size and Adler-32, then the
// streams back to back (all numbers 32-bit, little-endian).
struct StreamSet {
    struct Entry {
        uint32_t at, length, size, adler;
    };
    std::vector<Entry> entries;
    std::vector<uint8_t> data;
    uint64_t decodedBytes = 0;
    uint32_t largest = 0;  // decoded size of the largest stream

    void add(const std::vector<uint8_t>& stream, uint32_t size, uint32_t adler) {
        entries.push_back({static_cast<uint32_t>(data.size()), static_cast<uint32_t>(stream.size()), size, adler});
        data.insert(data.end(), stream.begin(), stream.end());
        decodedBytes += size;
        if (size > largest) largest = size;
    }
};

inline void putWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t getWord(const std::vector<uint8_t>& in, size_t at) {
    if (at + 4 > in.size()) fatal("the stream set file is cut short");
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

inline void writeStreamSet(const std::string& path, const StreamSet& set) {
    std::vector<uint8_t> out;
    putWord(out, static_cast<uint32_t>(set.entries.size()));
    for (const StreamSet::Entry& e : set.entries) {
        for (uint32_t value : {e.at, e.length, e.size, e.adler}) putWord(out, value);
    }
    out.insert(out.end(), set.data.begin(), set.data.end());
    writeFile(path, out);
}

inline StreamSet readStreamSet(const std::string& path) {
    std::vector<uint8_t> in = readFile(path);
    StreamSet set;
    uint32_t count = getWord(in, 0);
    size_t dataStart = 4 + 16 * static_cast<size_t>(count);
    if (dataStart > in.size()) fatal("the stream set file is cut short");
    for (uint32_t i = 0; i < count; i++) {
        size_t at = 4 + 16 * static_cast<size_t>(i);
        StreamSet::Entry e{getWord(in, at), getWord(in, at + 4), getWord(in, at + 8), getWord(in, at + 12)};
        if (dataStart + e.at + e.length > in.size()) fatal("a stream lies outside the stream set file");
        set.entries.push_back(e);
        set.decodedBytes += e.size;
        if (e.size > set.largest) set.largest = e.size;
    }
    set.data.assign(in.begin() + static_cast<std::ptrdiff_t>(dataStart), in.end());
    return set;
}

// Our decoder on every stream of the set, as the packager's check calls it:
// a fresh initDecoder on the same two slots, the whole stream as input and
// exactly the decoded size as room, one runDecoder. With `check`, each
// stream's output is compared with its size and Adler-32. Returns the
// seconds taken.
inline double decodeStreamSet(DecoderSlots& slots, const StreamSet& set, bool check) {
    if (slots.room.size() < set.largest) slots.room.resize(set.largest);
    uint8_t* room = slots.room.data();
    auto start = std::chrono::steady_clock::now();
    for (const StreamSet::Entry& e : set.entries) {
        DecodeStream s{};
        s.allocate = allocateFromSlots;
        s.allocContext = &slots;
        s.inPtr = set.data.data() + e.at;
        s.inLeft = e.length;
        s.outPtr = room;
        s.outLeft = e.size;
        initDecoder(&s);
        int32_t status = runDecoder(&s);
        if (status != DecodeEnd || s.outTotalLow != e.size || s.outTotalHigh != 0)
            fatal("our decoder failed on stream " + std::to_string(&e - set.entries.data()) + ": status " +
                  std::to_string(status));
        if (check && adler32Update(1, room, e.size) != e.adler)
            fatal("our decoder decoded stream " + std::to_string(&e - set.entries.data()) + " wrongly");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#endif
