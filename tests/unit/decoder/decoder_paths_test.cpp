// The decoder has two ways through a block's symbols (the fast loop while
// plenty of input remains, the careful resumable reader near the end of the
// input) and through its output (a locals-only loop and the byte-by-byte
// randomised one). These cases hold them together: the same stream fed whole
// (fast path), one input byte per call (careful reader only), in pieces
// around the hand-over point and with one byte of output room per call must
// give the same bytes, the same status and the same input consumption.
#include "tests/fixtures/sample_data.h"
#include "tests/fixtures/stream_writer.h"

#include "tests/fixtures/decode_pieces.h"

#include "decoder/decoder.h"
#include "decoder/state.h"
#include "packager/bzip2_variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int32_t status = DecodeOk;
    std::vector<uint8_t> output;
    uint64_t consumed = 0;  // inTotal at the end

    bool operator==(const Outcome& o) const {
        return status == o.status && output == o.output && consumed == o.consumed;
    }
};

// How input and room are handed over: pieces of at most `in` / `out` bytes
// per call (0: all that is left). The input pieces sit just below, at and
// just above the fast loop's margin, where the hand-over happens.
struct Feed {
    std::string name;
    size_t in, out;
};

const Feed feeds[] = {
    {"whole", 0, 0},
    {"input 1 byte a call", 1, 0},
    {"output 1 byte a call", 0, 1},
    {"input one byte below the fast margin", FastInputMargin - 1, 0},
    {"input at the fast margin", FastInputMargin, 0},
    {"input one byte above the fast margin", FastInputMargin + 1, 0},
    {"input 200, output 333", 200, 333},
    {"input 4096, output 1", 4096, 1},
};

constexpr size_t OutputCap = 4u << 20;

// Runs one stream to its end (or to OutputCap bytes). The unconsumed rest of
// each piece is offered again with the next one, as a caller reading a file
// would; every decode reuses the same two slots, as the setup program does.
Outcome decode(const std::vector<uint8_t>& input, const Feed& feed) {
    static DecoderSlots slots;
    DecodeFeed how;
    how.in = feed.in;
    how.out = feed.out;
    how.outCap = OutputCap;
    Decoded run = decodePieces(slots, input.data(), input.size(), how);
    EXPECT_EQ(run.fault, nullptr) << feed.name << ": " << run.fault;
    Outcome result;
    result.status = run.status;
    result.output = std::move(run.output);
    result.consumed = run.consumed;
    return result;
}

struct PathCase {
    std::string name;
    std::vector<uint8_t> stream;
    int32_t status;                 // expected status of every feed
    std::vector<uint8_t> expected;  // expected output, when known
    bool checkOutput;
};

void expectAllFeedsAgree(const PathCase& c) {
    Outcome whole = decode(c.stream, feeds[0]);
    EXPECT_EQ(whole.status, c.status) << c.name;
    if (c.checkOutput) {
        EXPECT_TRUE(whole.output == c.expected) << c.name << ": " << whole.output.size() << " bytes";
    }
    for (const Feed& feed : feeds) {
        if (&feed == &feeds[0]) continue;
        Outcome other = decode(c.stream, feed);
        EXPECT_EQ(other.status, whole.status) << c.name << ", " << feed.name;
        EXPECT_EQ(other.consumed, whole.consumed) << c.name << ", " << feed.name;
        EXPECT_TRUE(other.output == whole.output) << c.name << ", " << feed.name << ": " << other.output.size()
                                                  << " bytes instead of " << whole.output.size();
    }
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Bytes with a steep distribution, so that the rare ones get codes longer
// than the fast path's lookup covers.
std::vector<uint8_t> skewedBytes(size_t n) {
    std::vector<uint8_t> out(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        uint8_t b = 0;
        uint32_t bitsLeft = x;
        while ((bitsLeft & 1) && b < 40) {
            ++b;
            bitsLeft = (bitsLeft >> 1) | (b & 1 ? 0x80000000u : 0);
        }
        out[i] = uint8_t(b * 6 + (x >> 29));
    }
    return out;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A standard stream with the randomised flag of its first block set: the
// block then decodes to other bytes, through the randomised output path.
std::vector<uint8_t> randomisedVariant(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> standard = libbz2Compress(data);
    standard[14] |= 0x80;  // the flag is the first bit after the 14 header, marker and check bytes
    std::vector<uint8_t> variant;
    std::string error;
    EXPECT_TRUE(bzip2ToVariant(standard.data(), standard.size(), variant, error)) << error;
    return variant;
}

// A block of many symbols whose codes have every length from 1 to 20 bits.
FixtureBlock longCodeBlock() {
    FixtureBlock b;
    for (int i = 0; i < 19; ++i) b.usedBytes.push_back(uint8_t('a' + i));
    std::vector<int> lengths;  // symbol i gets i + 1 bits, end of block 20: a complete code
    for (int i = 0; i < 20; ++i) lengths.push_back(i + 1);
    lengths.push_back(20);
    b.codeLengths = {lengths, lengths};
    for (int round = 0; round < 40; ++round) {
        for (int s = 0; s < b.endOfBlock(); ++s) b.symbols.push_back((s * 7 + round) % b.endOfBlock());
    }
    b.symbols.push_back(b.endOfBlock());
    b.selectors.assign((b.symbols.size() + 49) / 50, 0);
    for (size_t i = 0; i < b.selectors.size(); i += 2) b.selectors[i] = 1;
    return b;
}

std::vector<uint8_t> oneBlockStream(const FixtureBlock& b) {
    FixtureStream s;
    s.blocks.push_back(b);
    return writeStream(s);
}

// The same block with each table's lengths starting at 20 bits: its first
// length is reached by 19 steps down, and the later ones by steps of one,
// so that the table reader's steps run across its bit buffer's refills.
FixtureBlock longClimbBlock() {
    FixtureBlock b = longCodeBlock();
    b.startLengths = {20, 20};
    return b;
}

// Literal symbols cycling over the move-to-front positions 1 to `depth`.
std::vector<int> literals(const FixtureBlock& b, size_t count, int depth) {
    std::vector<int> out;
    for (size_t i = 0; i < count; ++i) out.push_back(b.literal(1 + int(i % size_t(depth))));
    return out;
}

// Blocks that fail while the fast path is running: the careful reader must
// reach the same verdict at the same place.
std::vector<PathCase> failingBlocks() {
    std::vector<PathCase> cases;
    const std::string padding(2000, '0');  // keeps the input long past the failure
    FixtureBlock base;
    for (int i = 0; i < 40; ++i) base.usedBytes.push_back(uint8_t(i * 3));

    FixtureBlock tooLong = base;  // an incomplete code: twenty 1 bits match nothing
    tooLong.codeLengths = {std::vector<int>(size_t(base.alphabetSize()), 7)};
    tooLong.symbols = literals(base, 600, 30);
    tooLong.tailBits = std::string(21, '1') + padding;
    cases.push_back({"code longer than 20 bits", oneBlockStream(tooLong), DecodeDataError, {}, false});

    FixtureBlock noSelectors = base;
    noSelectors.symbols = literals(base, 900, 39);
    noSelectors.selectors = {0, 1, 0};
    noSelectors.tailBits = padding;
    cases.push_back({"selectors used up", oneBlockStream(noSelectors), DecodeDataError, {}, false});

    FixtureBlock literalOverflow = base;  // a run up to 899,990 then literals past 900,000
    literalOverflow.symbols = runSymbols(899990);
    std::vector<int> more = literals(base, 300, 5);
    literalOverflow.symbols.insert(literalOverflow.symbols.end(), more.begin(), more.end());
    literalOverflow.tailBits = padding;
    cases.push_back({"literal past 900,000 symbols", oneBlockStream(literalOverflow), DecodeDataError, {}, false});

    for (bool endsBlock : {false, true}) {  // the run is ended by a literal or by the end of the block
        FixtureBlock runOverflow = base;
        runOverflow.symbols = literals(base, 300, 5);
        std::vector<int> run = runSymbols(900000 - 300 + 1);
        runOverflow.symbols.insert(runOverflow.symbols.end(), run.begin(), run.end());
        runOverflow.symbols.push_back(endsBlock ? base.endOfBlock() : base.literal(2));
        runOverflow.tailBits = padding;
        cases.push_back(
            {endsBlock ? "run past 900,000 symbols, then the end" : "run past 900,000 symbols, then a literal",
             oneBlockStream(runOverflow),
             DecodeDataError,
             {},
             false});
    }

    FixtureBlock exactlyFull;  // the neighbour that passes: 900,000 symbols
    exactlyFull.usedBytes = {0, 1};
    exactlyFull.symbols = runSymbols(900000 - 1);
    exactlyFull.symbols.push_back(exactlyFull.literal(1));
    exactlyFull.symbols.push_back(exactlyFull.endOfBlock());
    cases.push_back({"exactly 900,000 symbols", oneBlockStream(exactlyFull), DecodeEnd, {}, false});
    return cases;
}

TEST(DecoderPaths, StreamsDecodeAlikeWhateverTheFeed) {
    std::vector<uint8_t> text = sampleText(300000);
    std::vector<uint8_t> mixed = concat(concat(sampleText(700000), randomBytes(500000, 3)), sampleRuns(800000));
    std::vector<uint8_t> allValues;
    for (int i = 0; i < 20000; ++i) allValues.push_back(uint8_t(i * 37 + (i >> 8)));
    std::vector<uint8_t> fourRuns;  // runs of exactly 4, 5, 259 and 260 bytes
    for (int length : {4, 5, 259, 260, 3, 4}) fourRuns.insert(fourRuns.end(), size_t(length), uint8_t(length));

    std::vector<PathCase> cases = {
        {"empty", encodeVariant(nullptr, 0), DecodeEnd, {}, true},
        {"1 byte", encodeVariant(text.data(), 1), DecodeEnd, {text.begin(), text.begin() + 1}, true},
        {"3 bytes", encodeVariant(text.data(), 3), DecodeEnd, {text.begin(), text.begin() + 3}, true},
        {"text", encodeVariant(text.data(), text.size()), DecodeEnd, text, true},
        {"random bytes",
         encodeVariant(mixed.data() + 700000, 500000),
         DecodeEnd,
         {mixed.begin() + 700000, mixed.begin() + 1200000},
         true},
        {"skewed bytes", encodeVariant(skewedBytes(200000).data(), 200000), DecodeEnd, skewedBytes(200000), true},
        {"all byte values", encodeVariant(allValues.data(), allValues.size()), DecodeEnd, allValues, true},
        {"runs around four", encodeVariant(fourRuns.data(), fourRuns.size()), DecodeEnd, fourRuns, true},
        {"three blocks", encodeVariant(mixed.data(), mixed.size()), DecodeEnd, mixed, true},
        {"randomised block", randomisedVariant(text), DecodeEnd, {}, false},
        {"codes of 1 to 20 bits", oneBlockStream(longCodeBlock()), DecodeEnd, {}, false},
        {"code lengths reached by long climbs", oneBlockStream(longClimbBlock()), DecodeEnd, {}, false},
    };
    for (PathCase& c : failingBlocks()) cases.push_back(std::move(c));
    for (const PathCase& c : cases) expectAllFeedsAgree(c);
}

// Damaged streams end the same way on every path: each bit flip and cut
// below gives the same bytes, status and input consumption whatever the feed.
TEST(DecoderPaths, DamageEndsAlikeWhateverTheFeed) {
    std::vector<uint8_t> data = concat(sampleText(6000), randomBytes(3000, 5));
    std::vector<uint8_t> stream = encodeVariant(data.data(), data.size());
    int failures = 0;
    for (size_t bit = 37; bit < stream.size() * 8; bit += 89) {
        std::vector<uint8_t> bent = stream;
        bent[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
        Outcome whole = decode(bent, feeds[0]);
        if (whole.status < 0) ++failures;
        for (const Feed& feed : {feeds[1], feeds[2], feeds[4], feeds[6]}) {
            Outcome other = decode(bent, feed);
            ASSERT_TRUE(other == whole) << "bit " << bit << " flipped, " << feed.name << ": status " << other.status
                                        << " vs " << whole.status << ", " << other.output.size() << " vs "
                                        << whole.output.size() << " bytes";
        }
    }
    EXPECT_GT(failures, 0);  // the flips do reach the failure paths
    for (size_t cut = 0; cut < stream.size(); cut += 97) {
        std::vector<uint8_t> part(stream.begin(), stream.begin() + cut);
        Outcome whole = decode(part, feeds[0]);
        EXPECT_EQ(whole.status, DecodeOk) << "cut at " << cut;
        EXPECT_TRUE(decode(part, feeds[1]) == whole) << "cut at " << cut;
    }
}

// The choices the format leaves open, on every feed.
TEST(DecoderPaths, OpenChoices) {
    FixtureBlock surplus = blockFromBytes(bytesOf("surplus selectors are read and dropped"));
    surplus.selectors.assign(18100, 0);
    const PathCase cases[] = {
        {"18,100 selectors", oneBlockStream(surplus), DecodeEnd, bytesOf("surplus selectors are read and dropped"),
         true},
        {"four equal bytes, then no count", oneBlockStream(blockFromRunCoded(bytesOf("xyzzzz"), false, 6)),
         DecodeDataError, bytesOf("xy"), true},
        {"four equal bytes and a count of 0",
         oneBlockStream(blockFromRunCoded(bytesOf(std::string("xzzzz\0", 6)), false, 5)), DecodeEnd, bytesOf("xzzzz"),
         true},
        {"three equal bytes at the end", oneBlockStream(blockFromRunCoded(bytesOf("xzzz"), false, 4)), DecodeEnd,
         bytesOf("xzzz"), true},
    };
    for (const PathCase& c : cases) expectAllFeedsAgree(c);
}

// The output stage as the format describes it: one chain of n fetches from
// the origin pointer, then the first run-length stage undone.
struct OneChainWalk {
    std::vector<uint8_t> output;
    bool fails = false;      // four equal bytes end the block without their count
    size_t cycleLength = 0;  // of the cycle the walk goes round
};

OneChainWalk walkOneChain(const std::vector<uint8_t>& last, uint32_t origin) {
    const size_t n = last.size();
    std::vector<uint32_t> next(257, 0), links(n);
    for (uint8_t b : last) next[b + 1]++;
    for (int i = 1; i <= 256; ++i) next[i] += next[i - 1];
    for (size_t i = 0; i < n; ++i) links[next[last[i]]++] = uint32_t(i);
    OneChainWalk walk;
    std::vector<uint8_t> fetched;
    const uint32_t first = links[origin];
    uint32_t position = first;
    for (size_t i = 0; i < n; ++i) {
        fetched.push_back(last[position]);
        position = links[position];
        if (walk.cycleLength == 0 && position == first) walk.cycleLength = i + 1;
    }
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && j - i < 4 && fetched[j] == fetched[i]) ++j;
        size_t copies = j - i;
        if (copies == 4) {
            if (j == n) {
                walk.fails = true;
                break;
            }
            copies += fetched[j++];
        }
        walk.output.insert(walk.output.end(), copies, fetched[i]);
        i = j;
    }
    return walk;
}

// Symbols that no block sort gave link into several cycles, and the walk
// goes round the origin's cycle again and again. The decoder walks a block
// that fits its buffer from both ends at once (one chain again when the two
// do not meet), a small block as one chain and a larger one as many chains
// at once, cut into pieces; it links a block up to LinkDirectLimit symbols
// from its bytes and a longer one in place. On every size around the
// pieces, its buffer and those limits, and from several origins, it must
// give what one chain gives, on every feed (one byte of output a call
// among them).
TEST(DecoderPaths, WalkOfSymbolsFromNoSort) {
    struct Shape {
        size_t n;
        int alphabet;
    };
    const Shape shapes[] = {{1, 1},
                            {2, 2},
                            {127, 3},
                            {128, 3},
                            {129, 3},
                            {5000, 16},
                            {WalkBothWaysLimit - 1, 7},
                            {WalkBothWaysLimit, 2},
                            {WalkBothWaysLimit + 1, 7},
                            {40000, 2},
                            {40000, 200},
                            {WalkPlainLimit, 3},
                            {WalkPlainLimit + 1, 3},
                            {WalkPlainLimit + 129, 200},
                            {LinkDirectLimit, 5},
                            {LinkDirectLimit + 1, 5},
                            {LinkDirectLimit + 3, 60}};
    uint32_t x = 2463534242u;
    bool severalCycles = false;
    for (const Shape& shape : shapes) {
        std::vector<uint8_t> last(shape.n);
        for (uint8_t& b : last) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t('a' + x % uint32_t(shape.alphabet));
        }
        for (uint32_t origin : {uint32_t(0), uint32_t(shape.n / 2), uint32_t(shape.n - 1)}) {
            OneChainWalk walk = walkOneChain(last, origin);
            severalCycles |= walk.cycleLength < shape.n;
            FixtureBlock block = blockFromLastColumn(last, origin);
            block.storedValue = passingBlockValue(false, walk.output.size());
            expectAllFeedsAgree({std::to_string(shape.n) + " symbols of " + std::to_string(shape.alphabet) +
                                     " values, origin " + std::to_string(origin),
                                 oneBlockStream(block), walk.fails ? DecodeDataError : DecodeEnd, walk.output, true});
        }
    }
    EXPECT_TRUE(severalCycles);  // the shapes do reach walks round a part of the block
}

// A column of `step` ones, then zeros, links each position to the one
// `step` further on (round the end), in one cycle when the two counts share
// no factor. With a step that is a multiple of the cuts' spacing and a
// length one short of one, the walk meets a position of the first one's
// low bits only at every 128th time round the end: tens of thousands of
// fetches apart, so that the segments between them outgrow a piece (see
// WalkPieceLimit) and cross many chunks, from every origin.
TEST(DecoderPaths, WalkOfLongSegments) {
    const size_t n = 1024 * WalkSpacing - 1;
    const size_t step = 4 * WalkSpacing;
    static_assert(1024 * WalkSpacing - 1 > WalkPlainLimit && 1024 * WalkSpacing - 1 <= LinkDirectLimit,
                  "the block is walked in segments, its links below the column");
    std::vector<uint8_t> last(n, 0);
    std::fill(last.begin(), last.begin() + step, 1);
    for (uint32_t origin : {uint32_t(0), uint32_t(n / 2), uint32_t(n - 1)}) {
        OneChainWalk walk = walkOneChain(last, origin);
        ASSERT_EQ(walk.cycleLength, n);
        // The longest stretch of the decoder's walk (from the origin, each
        // position to the one `step` on) between two positions of the
        // origin's low bits.
        size_t longest = 0, stretch = 0;
        for (size_t i = 0, position = origin; i < n; ++i) {
            position = (position + step) % n;
            stretch++;
            if ((position & (WalkSpacing - 1)) == (origin & (WalkSpacing - 1))) {
                longest = std::max(longest, stretch);
                stretch = 0;
            }
        }
        EXPECT_GT(longest, 7 * size_t(4095));  // several of the host form's pieces
        FixtureBlock block = blockFromLastColumn(last, origin);
        block.storedValue = passingBlockValue(false, walk.output.size());
        expectAllFeedsAgree({"a step of " + std::to_string(step) + ", origin " + std::to_string(origin),
                             oneBlockStream(block), walk.fails ? DecodeDataError : DecodeEnd, walk.output, true});
    }
}

}  // namespace
