// The fixture writer is checked against libbz2: its blocks, given true
// CRC-32 values, must decompress there to the bytes they were made from.
#include "tests/fixtures/sample_data.h"
#include "tests/fixtures/stream_writer.h"

#include "packager/bzip2_variant.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>

namespace {

// The CRC-32 that bzip2 stores takes the highest bit of each byte first, unlike the reflected one
// of zlib, so the two are not interchangeable. The register starts as all ones and is inverted at
// the end, which gives 0 for empty data.
uint32_t bzip2Crc(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        crc ^= uint32_t(b) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

std::vector<uint8_t> libbz2Decompress(const std::vector<uint8_t>& stream, size_t expected, int& rc) {
    // With one spare byte, a stream that yields one byte too many comes back as a longer vector,
    // which the caller's comparison catches.
    std::vector<uint8_t> out(expected + 1);
    unsigned int size = unsigned(out.size());
    rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                    const_cast<char*>(reinterpret_cast<const char*>(stream.data())),
                                    unsigned(stream.size()), 0, 0);
    out.resize(size);
    return out;
}

TEST(StreamWriter, BlocksDecompressInLibbz2) {
    std::vector<uint8_t> allBytes(256);
    for (int i = 0; i < 256; ++i) allBytes[i] = uint8_t(255 - i);
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> blocks;
        bool randomised;
    };
    // A coded run covers at most 4 + 255 = 259 bytes, so the 300 equal bytes need a second run of
    // 41. The four in the next block need a count of 0.
    const Case cases[] = {
        {"one byte", {{'x'}}, false},
        {"text", {{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}}, false},
        {"runs of every length", {std::vector<uint8_t>(300, 'a'), std::vector<uint8_t>(4, 'b')}, false},
        {"all byte values", {allBytes}, false},
        {"few values", {randomBytes(20000, 1, 3)}, false},
        {"randomised", {randomBytes(5000, 2)}, true},
        {"randomised past the table's end", {randomBytes(300000, 3)}, true},
    };
    for (const Case& c : cases) {
        FixtureStream s;
        std::vector<uint8_t> all;
        uint32_t streamCrc = 0;
        for (const auto& data : c.blocks) {
            s.blocks.push_back(blockFromBytes(data, c.randomised));
            // The check value covers the original bytes, before run-length coding and randomising.
            // libbz2 compares it after undoing both.
            s.blocks.back().storedValue = bzip2Crc(data);
            // Blocks must be folded in stream order, because the value is rotated by one bit
            // before each block's CRC is mixed in. With one block it equals that block's CRC.
            streamCrc = combineStreamValue(streamCrc, bzip2Crc(data));
            all.insert(all.end(), data.begin(), data.end());
        }
        s.storedStreamValue = streamCrc;
        int rc;
        std::vector<uint8_t> out = libbz2Decompress(writeStream(s), all.size(), rc);
        EXPECT_EQ(rc, BZ_OK) << c.what;
        EXPECT_EQ(out, all) << c.what;
    }
}

TEST(StreamWriter, RunSymbolsCountInBijectiveBaseTwo) {
    struct Case {
        uint32_t length;
        std::vector<int> symbols;
    };
    // The symbol at place k, counted from 0, adds 1 << k for RunA and 2 << k for RunB, lowest
    // place first. So RunB, RunA is 2 + 2 = 4 and RunB, RunB is 2 + 4 = 6. A length of 0 has no
    // symbols.
    const Case cases[] = {
        {0, {}},
        {1, {RunA}},
        {2, {RunB}},
        {3, {RunA, RunA}},
        {4, {RunB, RunA}},
        {6, {RunB, RunB}},
        {7, {RunA, RunA, RunA}},
    };
    for (const Case& c : cases) EXPECT_EQ(runSymbols(c.length), c.symbols) << c.length;
}

}  // namespace
