#include "packager/bzip2_variant.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "decoder/decoder.h"
#include "decoder/state.h"

// libbz2 exports the published randomisation table; we use it rather than
// keep a copy of our own here.
extern "C" int BZ2_rNums[512];

namespace {

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the stream most significant bit first and remembers where each
// field began, so that the check values can be patched in place.
struct BitReader {
    const uint8_t* data;
    size_t size;
    uint64_t pos = 0;  // in bits

    uint32_t bits(int n) {
        if (pos + n > uint64_t(size) * 8) throw ParseError("the data ends inside the stream");
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++pos) {
            value = (value << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
        }
        return value;
    }
    bool bit() { return bits(1) != 0; }
};

void patch32(std::vector<uint8_t>& out, uint64_t bitPos, uint32_t value) {
    for (int i = 0; i < 32; ++i, ++bitPos) {
        uint8_t mask = uint8_t(0x80 >> (bitPos & 7));
        if ((value >> (31 - i)) & 1) {
            out[bitPos >> 3] |= mask;
        } else {
            out[bitPos >> 3] &= uint8_t(~mask);
        }
    }
}

// One coding group's tables, built by the decoder's own builder, so that
// odd code sets (incomplete or over-full) end where the decoder ends them.
struct CodeTable {
    int32_t limit[LengthSlots];
    int32_t base[LengthSlots];
    uint16_t permutation[AlphabetLimit];
    int minLength;
};

void buildTable(CodeTable& t, const uint8_t* lengths, int alphabet) {
    const auto [shortest, longest] = std::minmax_element(lengths, lengths + alphabet);
    t.minLength = *shortest;
    buildCodeTables(t.limit, t.base, t.permutation, lengths, *shortest, *longest, alphabet);
}

int decodeSymbol(BitReader& in, const CodeTable& t) {
    int len = t.minLength;
    int32_t code = int32_t(in.bits(len));
    for (;;) {
        if (len > CodeLengthLimit) throw ParseError("a code is longer than 20 bits");
        if (code <= t.limit[len]) break;
        ++len;
        code = (code << 1) | int32_t(in.bits(1));
    }
    int32_t index = code - t.base[len];
    if (index < 0 || index >= AlphabetLimit) throw ParseError("a code lies outside the code table");
    return t.permutation[index];
}

// What a block's header and tables say, read up to its first symbol.
struct BlockTables {
    bool randomised = false;
    uint32_t origin = 0;
    uint8_t map[256];  // the byte values in use, ascending
    int used = 0;
    std::vector<uint8_t> selectors;
    CodeTable tables[GroupLimit];
};

// Symbol map: 16 range flags, then 16 flags per range in use.
void readSymbolMap(BitReader& in, BlockTables& block) {
    uint32_t ranges = in.bits(16);
    for (int r = 0; r < 16; ++r) {
        if (!(ranges & (0x8000u >> r))) continue;
        uint32_t flags = in.bits(16);
        for (int b = 0; b < 16; ++b) {
            if (flags & (0x8000u >> b)) block.map[block.used++] = uint8_t(r * 16 + b);
        }
    }
    if (block.used == 0) throw ParseError("the block uses no byte value");
}

// Selectors, each in unary as its place in a move-to-front list of the
// groups; those beyond what a block can use are read and ignored.
void readSelectors(BitReader& in, int groups, BlockTables& block) {
    uint32_t selectorCount = in.bits(15);
    if (selectorCount == 0) throw ParseError("the block has no selectors");
    uint8_t order[GroupLimit];
    for (int g = 0; g < groups; ++g) order[g] = uint8_t(g);
    for (uint32_t i = 0; i < selectorCount; ++i) {
        int code = 0;
        while (in.bit()) {
            if (++code >= groups) throw ParseError("a selector names a group that does not exist");
        }
        uint8_t g = order[code];
        std::memmove(order + 1, order, size_t(code));
        order[0] = g;
        if (i < SelectorLimit) block.selectors.push_back(g);
    }
}

// Code lengths: a start value, then per symbol steps up or down and a stop.
void readCodeTables(BitReader& in, int groups, BlockTables& block) {
    const int alphabet = block.used + 2;
    for (int g = 0; g < groups; ++g) {
        uint8_t lengths[AlphabetLimit];
        int len = int(in.bits(5));
        for (int s = 0; s < alphabet; ++s) {
            for (;;) {
                if (len < 1 || len > CodeLengthLimit) throw ParseError("a code length is not 1 to 20");
                if (!in.bit()) break;
                len += in.bit() ? -1 : 1;
            }
            lengths[s] = uint8_t(len);
        }
        buildTable(block.tables[g], lengths, alphabet);
    }
}

void readBlockTables(BitReader& in, BlockTables& block) {
    in.bits(16);
    in.bits(16);
    block.randomised = in.bit();
    block.origin = in.bits(24);
    if (block.origin > OriginLimit) throw ParseError("the origin pointer is too large");
    readSymbolMap(in, block);
    int groups = int(in.bits(3));
    if (groups < 2 || groups > GroupLimit) throw ParseError("the group count is not 2 to 6");
    readSelectors(in, groups, block);
    readCodeTables(in, groups, block);
}

// Symbols: undoes the move-to-front and zero-run coding into tt, counting
// each byte value for the inverse block sort into `counts`. Every entry up
// to the count returned is stored whole, so tt needs no clearing between
// blocks.
uint32_t readSymbols(BitReader& in, const BlockTables& block, std::vector<uint32_t>& tt, uint32_t* counts) {
    uint8_t front[256];
    for (int i = 0; i < 256; ++i) front[i] = uint8_t(i);
    const int endOfBlock = block.used + 1;
    uint32_t n = 0;
    uint64_t run = 0, weight = 1;
    bool inRun = false;
    size_t selector = 0;
    int left = 0;
    const CodeTable* table = nullptr;
    for (;;) {
        if (left == 0) {
            if (selector >= block.selectors.size()) throw ParseError("the selectors are used up before the block ends");
            table = &block.tables[block.selectors[selector++]];
            left = GroupSpan;
        }
        --left;
        int sym = decodeSymbol(in, *table);
        if (sym <= 1) {
            run += weight << sym;
            weight <<= 1;
            inRun = true;
            if (run > BlockSymbolLimit) throw ParseError("a run carries the block past 900000 symbols");
            continue;
        }
        if (inRun) {
            if (n + run > BlockSymbolLimit) throw ParseError("a run carries the block past 900000 symbols");
            uint8_t b = block.map[front[0]];
            counts[b] += uint32_t(run);
            std::fill(tt.begin() + n, tt.begin() + n + run, b);
            n += uint32_t(run);
            run = 0;
            weight = 1;
            inRun = false;
        }
        if (sym == endOfBlock) break;
        if (n >= BlockSymbolLimit) throw ParseError("the block is longer than 900000 symbols");
        int pos = sym - 1;
        uint8_t v = front[pos];
        std::memmove(front + 1, front, size_t(pos));
        front[0] = v;
        uint8_t b = block.map[v];
        counts[b]++;
        tt[n++] = b;
    }
    return n;
}

// Inverse block sort, then counts what the initial run-length stage makes
// of the bytes: after four equal bytes the next one is a count.
uint64_t countOutput(std::vector<uint32_t>& tt, uint32_t n, const uint32_t* counts, uint32_t origin, bool randomised) {
    uint32_t next[256];
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
        next[b] = sum;
        sum += counts[b];
    }
    for (uint32_t i = 0; i < n; ++i) tt[next[tt[i] & 0xFF]++] |= i << 8;
    uint32_t walk = tt[origin] >> 8;
    int32_t countdown = 0;
    int tableIndex = 0;
    uint64_t produced = 0;
    int last = -1, same = 0;
    bool countNext = false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t entry = tt[walk];
        walk = entry >> 8;
        int b = int(entry & 0xFF);
        if (randomised) {
            if (countdown == 0) {
                countdown = BZ2_rNums[tableIndex];
                tableIndex = (tableIndex + 1) & 511;
            }
            if (--countdown == 1) b ^= 1;
        }
        if (countNext) {
            produced += uint64_t(b);
            countNext = false;
            last = -1;
            continue;
        }
        ++produced;
        same = (b == last) ? same + 1 : 1;
        last = b;
        if (same == 4) countNext = true;
    }
    if (countNext) throw ParseError("the block ends after four equal bytes without their count");
    return produced;
}

// Walks one block from just after its marker to its last symbol. Returns
// the number of bytes it produces; `checkPos` receives where its stored
// check value sits.
uint64_t walkBlock(BitReader& in, std::vector<uint32_t>& tt, uint64_t& checkPos, bool& randomised) {
    checkPos = in.pos;
    BlockTables block;
    readBlockTables(in, block);
    randomised = block.randomised;
    uint32_t counts[256] = {};
    const uint32_t n = readSymbols(in, block, tt, counts);
    if (block.origin >= n) throw ParseError("the origin pointer lies outside the block");
    return countOutput(tt, n, counts, block.origin, block.randomised);
}

}  // namespace

uint32_t passingBlockValue(bool randomised, uint64_t outputBytes) {
    // The check starts at all ones and shifts a zero byte in per byte
    // written, then is complemented; randomised blocks clear it outright.
    if (randomised || outputBytes >= 4) return 0xFFFFFFFFu;
    return ~(0xFFFFFFFFu << (8 * outputBytes));
}

uint32_t combineStreamValue(uint32_t streamValue, uint32_t blockValue) {
    return ((streamValue << 1) | (streamValue >> 31)) ^ blockValue;
}

bool bzip2ToVariant(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    if (size < 4 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' || data[3] < '1' || data[3] > '9') {
        error = "not a bzip2 file (it does not start with BZh1 to BZh9)";
        return false;
    }
    BitReader in{data, size};
    in.pos = 32;
    std::vector<uint64_t> checkPositions;
    std::vector<uint32_t> values;
    std::vector<uint32_t> tt;
    uint32_t streamValue = 0;
    uint64_t streamCheckPos = 0;
    try {
        for (;;) {
            uint64_t high = in.bits(24);
            uint64_t marker = (high << 24) | in.bits(24);
            if (marker == EndMarker) {
                streamCheckPos = in.pos;
                in.bits(32);
                break;
            }
            if (marker != BlockMarker) {
                throw ParseError("a block marker is neither a block start nor the end of the stream");
            }
            if (tt.empty()) tt.resize(BlockSymbolLimit);
            uint64_t checkPos;
            bool randomised;
            try {
                uint64_t produced = walkBlock(in, tt, checkPos, randomised);
                checkPositions.push_back(checkPos);
                values.push_back(passingBlockValue(randomised, produced));
                streamValue = combineStreamValue(streamValue, values.back());
            } catch (const ParseError& e) {
                throw ParseError("block " + std::to_string(checkPositions.size() + 1) + ": " + e.what());
            }
        }
    } catch (const ParseError& e) {
        error = e.what();
        return false;
    }
    out.assign(data, data + (in.pos + 7) / 8);
    for (size_t i = 0; i < values.size(); ++i) patch32(out, checkPositions[i], values[i]);
    patch32(out, streamCheckPos, streamValue);
    return true;
}

std::vector<uint8_t> encodeVariant(const uint8_t* data, size_t size) {
    bz_stream z;
    std::memset(&z, 0, sizeof z);
    if (BZ2_bzCompressInit(&z, 9, 0, 0) != BZ_OK) throw std::runtime_error("libbz2 could not start compressing");
    std::vector<uint8_t> packed;
    uint8_t buffer[1 << 16];
    size_t fed = 0;
    int rc;
    do {
        if (z.avail_in == 0 && fed < size) {
            size_t piece = std::min<size_t>(size - fed, UINT_MAX);
            z.next_in = const_cast<char*>(reinterpret_cast<const char*>(data + fed));
            z.avail_in = unsigned(piece);
            fed += piece;
        }
        z.next_out = reinterpret_cast<char*>(buffer);
        z.avail_out = sizeof buffer;
        rc = BZ2_bzCompress(&z, fed == size && z.avail_in == 0 ? BZ_FINISH : BZ_RUN);
        if (rc < 0) {
            BZ2_bzCompressEnd(&z);
            throw std::runtime_error("libbz2 failed while compressing");
        }
        packed.insert(packed.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (rc != BZ_STREAM_END);
    BZ2_bzCompressEnd(&z);
    std::vector<uint8_t> out;
    std::string error;
    if (!bzip2ToVariant(packed.data(), packed.size(), out, error)) {
        throw std::runtime_error("libbz2's output could not be rewritten: " + error);
    }
    return out;
}
