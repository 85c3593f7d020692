// Each check the block decoder makes, each status of runDecoder and each
// path of the output stage, shown with the smallest stream that reaches it.
#include "tests/fixtures/sample_data.h"
#include "tests/fixtures/stream_writer.h"
#include "tests/unit/decoder/decode_run.h"

#include "decoder/decoder.h"
#include "decoder/state.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>

// libbz2's copy of the published randomisation table.
extern "C" int BZ2_rNums[512];

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> oneBlock(const FixtureBlock& b) {
    FixtureStream s;
    s.blocks.push_back(b);
    return writeStream(s);
}

// A small block that decodes to "abcdefgh"; each case bends one field.
FixtureBlock plain() { return blockFromBytes(bytes("abcdefgh")); }

template <typename Bend>
std::vector<uint8_t> bent(Bend bend) {
    FixtureBlock b = plain();
    bend(b);
    return oneBlock(b);
}

struct FormatCase {
    const char* what;
    std::vector<uint8_t> stream;
    int32_t status;
    const char* failure;  // which check stream decode names
};

// Every failing format check, next to a neighbour that passes, so that each
// row shows the boundary and not just some broken stream.
TEST(DecoderFormat, EachCheckAtItsBoundary) {
    FixtureBlock endMarkerFirst = plain();
    endMarkerFirst.symbols = {endMarkerFirst.endOfBlock()};

    FixtureBlock nothingUsed;
    nothingUsed.symbols = {1};

    auto withMarkerByte = [](int index, uint8_t value) {
        FixtureStream s;
        s.blocks.push_back(plain());
        s.endMarker[size_t(index)] = value;
        return writeStream(s);
    };

    // A complete prefix code with lengths 1, 2, ..., 19, 20, 20 over 21
    // symbols (used count 19): the longest codes take the full 20 bits.
    FixtureBlock longCodes;
    for (int i = 0; i < 19; ++i) longCodes.usedBytes.push_back(uint8_t('a' + i));
    std::vector<int> lengths;
    for (int i = 1; i <= 20; ++i) lengths.push_back(i);
    lengths.push_back(20);
    longCodes.codeLengths = {lengths, lengths};
    longCodes.symbols = {longCodes.literal(18), longCodes.literal(18), longCodes.endOfBlock()};  // 's', 'r'
    longCodes.storedValue = 0x0000FFFF;                                                          // two bytes out

    // Lengths 2, 2, 2 leave the code 11 unused: it can only grow past 20 bits.
    FixtureBlock overlong;
    overlong.usedBytes = {'a'};
    overlong.codeLengths = {{2, 2, 2}, {2, 2, 2}};
    overlong.tailBits = std::string(24, '1');

    FixtureBlock fewSelectors = blockFromBytes(randomBytes(60, 4));
    ASSERT_GT(fewSelectors.symbols.size(), 50u);

    // What stream decode says for each failed check.
    const char* const originTooLarge = "a block's origin pointer is larger than any block";
    const char* const originOutside = "a block's origin pointer lies outside the block";
    const char* const noBytes = "a block uses no byte values";
    const char* const groupCount = "a block's number of code tables is not 2 to 6";
    const char* const noSelectors = "a block has no selectors";
    const char* const selectorGroup = "a selector names a code table the block does not have";
    const char* const codeLength = "a code length is not 1 to 20 bits";
    const char* const noCode = "a code matches no symbol";
    const char* const usedUp = "a block's symbols outlast its selectors";
    const char* const endMarker = "the end marker is damaged";
    const FormatCase cases[] = {
        {"intact block", oneBlock(plain()), DecodeEnd, ""},
        {"origin pointer 900,011 in the header", bent([](FixtureBlock& b) { b.originPointer = 900011; }),
         DecodeDataError, originTooLarge},
        {"origin pointer 900,010 passes the header, not the end",
         bent([](FixtureBlock& b) { b.originPointer = 900010; }), DecodeDataError, originOutside},
        {"origin pointer equal to the symbol count", bent([](FixtureBlock& b) { b.originPointer = 8; }),
         DecodeDataError, originOutside},
        {"no used byte value", oneBlock(nothingUsed), DecodeDataError, noBytes},
        {"end of block as first symbol", oneBlock(endMarkerFirst), DecodeDataError, originOutside},
        {"group count 0", bent([](FixtureBlock& b) { b.groupCount = 0; }), DecodeDataError, groupCount},
        {"group count 1", bent([](FixtureBlock& b) { b.groupCount = 1; }), DecodeDataError, groupCount},
        {"group count 6", bent([](FixtureBlock& b) {
             b.groupCount = 6;
             b.selectors = {5};
         }),
         DecodeEnd, ""},
        {"group count 7", bent([](FixtureBlock& b) { b.groupCount = 7; }), DecodeDataError, groupCount},
        {"selector count 0", bent([](FixtureBlock& b) { b.selectorCountField = 0; }), DecodeDataError, noSelectors},
        {"selector code 1 of 2 groups", bent([](FixtureBlock& b) { b.selectorCodes = {1}; }), DecodeEnd, ""},
        {"selector code 2 of 2 groups", bent([](FixtureBlock& b) { b.selectorCodes = {2}; }), DecodeDataError,
         selectorGroup},
        {"selector code 6 of 6 groups", bent([](FixtureBlock& b) {
             b.groupCount = 6;
             b.selectorCodes = {6};
         }),
         DecodeDataError, selectorGroup},
        {"start length 0", bent([](FixtureBlock& b) { b.startLengths = {0}; }), DecodeDataError, codeLength},
        {"start length 21", bent([](FixtureBlock& b) { b.startLengths = {21}; }), DecodeDataError, codeLength},
        {"a length stepping to 0", bent([](FixtureBlock& b) {
             b.codeLengths = {{4, 4, 1, 0, 4}};
         }),
         DecodeDataError, codeLength},
        {"a length stepping to 21", bent([](FixtureBlock& b) {
             b.codeLengths = {{4, 20, 21, 4}};
         }),
         DecodeDataError, codeLength},
        {"codes of 20 bits", oneBlock(longCodes), DecodeEnd, ""},
        {"a code growing past 20 bits", oneBlock(overlong), DecodeDataError, noCode},
        {"selectors used up while symbols remain",
         [&] {
             FixtureBlock b = fewSelectors;
             b.selectors = {0};
             return oneBlock(b);
         }(),
         DecodeDataError, usedUp},
        {"selectors just enough", oneBlock(fewSelectors), DecodeEnd, ""},
        {"end marker byte 2", withMarkerByte(1, 0x73), DecodeDataError, endMarker},
        {"end marker byte 3", withMarkerByte(2, 0x44), DecodeDataError, endMarker},
        {"end marker byte 4", withMarkerByte(3, 0x00), DecodeDataError, endMarker},
        {"end marker byte 5", withMarkerByte(4, 0xD0), DecodeDataError, endMarker},
        {"end marker byte 6", withMarkerByte(5, 0x91), DecodeDataError, endMarker},
    };
    for (const FormatCase& c : cases) {
        Decoded run = decodeInPieces(c.stream);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_STREQ(run.failure, c.failure) << c.what;
    }
}

// Origin pointer n - 1 is the largest rotation: for "abcdefgh" the one
// starting with 'h'.
TEST(DecoderFormat, OriginPointerPicksTheRotation) {
    struct Case {
        uint32_t origin;
        const char* output;
    };
    const Case cases[] = {{0, "abcdefgh"}, {1, "bcdefgha"}, {7, "habcdefg"}};
    for (const Case& c : cases) {
        Decoded run = decodeInPieces(bent([&](FixtureBlock& b) { b.originPointer = c.origin; }));
        EXPECT_EQ(run.status, DecodeEnd) << c.origin;
        EXPECT_EQ(run.output, bytes(c.output)) << c.origin;
    }
}

// Only byte 4 of the ten leading bytes is looked at, and of a later block's
// marker only its first byte; the header's level never limits the block.
TEST(DecoderFormat, HeaderAndMarkerBytesAreIgnored) {
    std::vector<uint8_t> data = randomBytes(5000, 5);
    data.insert(data.end(), 600, 'r');
    struct Case {
        const char* what;
        std::array<uint8_t, 4> header;
        std::array<uint8_t, 6> marker;
    };
    const Case cases[] = {
        {"level 9", {'B', 'Z', 'h', '9'}, {0x31, 0x41, 0x59, 0x26, 0x53, 0x59}},
        {"level 1", {'B', 'Z', 'h', '1'}, {0x31, 0x41, 0x59, 0x26, 0x53, 0x59}},
        {"zero header, zero marker", {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"marker 0x31 then noise", {0, 0, 0, 0}, {0x31, 0x17, 0xFF, 0x72, 0x00, 0x90}},
        {"marker 0x16", {'B', 'Z', 'h', '9'}, {0x16, 0x72, 0x45, 0x38, 0x50, 0x90}},
    };
    for (const Case& c : cases) {
        FixtureStream s;
        s.header = c.header;
        s.blocks = {blockFromBytes(data), blockFromBytes(bytes("tail"))};
        s.blocks[0].marker = c.marker;
        s.blocks[1].marker = c.marker;
        Decoded run = decodeInPieces(writeStream(s));
        EXPECT_EQ(run.status, DecodeEnd) << c.what;
        std::vector<uint8_t> expected = data;
        expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
        EXPECT_EQ(run.output, expected) << c.what;
    }
    // A level-1 header still takes the largest block.
    FixtureStream big;
    big.header = {'B', 'Z', 'h', '1'};
    big.blocks = {runBlock(900000)};
    Decoded run = decodeInPieces(writeStream(big));
    EXPECT_EQ(run.status, DecodeEnd);
    EXPECT_EQ(run.output, std::vector<uint8_t>(720000, 0));
}

// Every block lies within 900,000 symbols, by a literal or by a run, and no
// number of run symbols can wrap the run length round.
TEST(DecoderFormat, BlockSizeLimit) {
    auto runThenLiteral = [](uint32_t run) {
        FixtureBlock b;
        b.usedBytes = {0, 1};
        b.symbols = runSymbols(run);
        b.symbols.push_back(b.literal(1));
        b.symbols.push_back(b.endOfBlock());
        return oneBlock(b);
    };
    FixtureBlock endless;
    endless.usedBytes = {0};
    endless.symbols.assign(64, RunB);
    endless.symbols.push_back(endless.endOfBlock());
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        int32_t status;
        size_t zeros;  // the output: that many zero bytes
    };
    const Case cases[] = {
        {"run of 900,000", oneBlock(runBlock(900000)), DecodeEnd, 720000},
        {"run of 900,001", oneBlock(runBlock(900001)), DecodeDataError, 0},
        {"run of 899,999 and a literal", runThenLiteral(899999), DecodeEnd, 720000},
        {"run of 900,000 and a literal", runThenLiteral(900000), DecodeDataError, 0},
        {"64 run symbols", oneBlock(endless), DecodeDataError, 0},
    };
    for (const Case& c : cases) {
        Decoded run = decodeInPieces(c.stream);
        EXPECT_EQ(run.status, c.status) << c.what;
        if (c.status == DecodeEnd) {
            EXPECT_EQ(run.output, std::vector<uint8_t>(c.zeros, 0)) << c.what;
        } else {
            EXPECT_STREQ(run.failure, "a block holds more than 900,000 symbols") << c.what;
        }
    }
}

// A block may announce more selectors than the tables hold; the surplus is
// read and ignored.
TEST(DecoderFormat, SurplusSelectorsAreReadAndIgnored) {
    struct Case {
        size_t selectors;
        int32_t status;
    };
    for (const Case& c : {Case{18002, DecodeEnd}, Case{18003, DecodeEnd}, Case{32767, DecodeEnd}}) {
        FixtureStream s;
        s.blocks.push_back(plain());
        s.blocks[0].selectors.assign(c.selectors, 0);
        s.blocks.push_back(blockFromBytes(bytes("next")));
        Decoded run = decodeInPieces(writeStream(s));
        EXPECT_EQ(run.status, c.status) << c.selectors;
        EXPECT_EQ(run.output, bytes("abcdefghnext")) << c.selectors;
    }
}

// The first run-length stage: four equal bytes and a count.
TEST(DecoderOutput, RunLengthStage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> runCoded;
        std::vector<uint8_t> output;
        int32_t status;
    };
    const Case cases[] = {
        {"count 0", {'a', 'a', 'a', 'a', 0, 'b'}, bytes("aaaab"), DecodeEnd},
        {"count 255",
         {'x', 'a', 'a', 'a', 'a', 255},
         [] {
             std::vector<uint8_t> v(260, 'a');
             v[0] = 'x';
             return v;
         }(),
         DecodeEnd},
        {"count then the same byte again", {'a', 'a', 'a', 'a', 1, 'a', 'a'}, bytes("aaaaaaa"), DecodeEnd},
        {"three equal bytes at the end", {'b', 'a', 'a', 'a'}, bytes("baaa"), DecodeEnd},
        {"a count byte equal to the run byte", {'a', 'a', 'a', 'a', 'a'}, std::vector<uint8_t>(101, 'a'), DecodeEnd},
        {"four equal bytes without their count", {'b', 'a', 'a', 'a', 'a'}, {}, DecodeDataError},
    };
    for (const Case& c : cases) {
        Decoded run = decodeInPieces(oneBlock(blockFromRunCoded(c.runCoded, false, c.output.size())));
        EXPECT_EQ(run.status, c.status) << c.what;
        if (c.status == DecodeEnd) {
            EXPECT_EQ(run.output, c.output) << c.what;
        } else {
            EXPECT_STREQ(run.failure, "a block ends with four equal bytes and no count") << c.what;
        }
    }
}

// The stored block value that passes depends on how many bytes the block
// makes; the block's bytes arrive even when the value then fails.
TEST(DecoderChecks, BlockValueTable) {
    struct Case {
        const char* data;
        bool randomised;
        uint32_t stored;
        int32_t status;
    };
    const Case cases[] = {
        {"a", false, 0x000000FF, DecodeEnd},
        {"a", false, 0xFFFFFFFF, DecodeDataError},
        {"a", false, 0x0000FFFF, DecodeDataError},
        {"ab", false, 0x0000FFFF, DecodeEnd},
        {"ab", false, 0x000000FF, DecodeDataError},
        {"ab", false, 0xFFFFFFFF, DecodeDataError},
        {"abc", false, 0x00FFFFFF, DecodeEnd},
        {"abc", false, 0xFFFFFFFF, DecodeDataError},
        {"abcd", false, 0xFFFFFFFF, DecodeEnd},
        {"abcd", false, 0x00FFFFFF, DecodeDataError},
        {"abcdefgh", false, 0xFFFFFFFE, DecodeDataError},
        {"a", true, 0xFFFFFFFF, DecodeEnd},
        {"a", true, 0x000000FF, DecodeDataError},
        {"abc", true, 0xFFFFFFFF, DecodeEnd},
    };
    for (const Case& c : cases) {
        FixtureStream s;
        s.blocks.push_back(blockFromBytes(bytes(c.data), c.randomised));
        s.blocks[0].storedValue = c.stored;
        Decoded run = decodeInPieces(writeStream(s));
        std::string what = std::string(c.data) + (c.randomised ? " randomised" : "") + " with " +
                           std::to_string(c.stored);
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_EQ(run.output, bytes(c.data)) << what;
        if (c.status != DecodeEnd) {
            EXPECT_STREQ(run.failure, "a block's check value does not match") << what;
        }
    }
}

TEST(DecoderChecks, StreamValueTable) {
    auto stream = [](int blocks, std::optional<uint32_t> value) {
        FixtureStream s;
        for (int i = 0; i < blocks; ++i) s.blocks.push_back(blockFromBytes(bytes("abcd")));
        s.storedStreamValue = value;
        return writeStream(s);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        int32_t status;
        size_t outputBytes;
    };
    const Case cases[] = {
        {"no block, 0", stream(0, 0), DecodeEnd, 0},
        {"no block, 1", stream(0, 1), DecodeDataError, 0},
        {"no block, all ones", stream(0, 0xFFFFFFFF), DecodeDataError, 0},
        {"one block, all ones", stream(1, 0xFFFFFFFF), DecodeEnd, 4},
        {"one block, 0", stream(1, 0), DecodeDataError, 4},
        {"two blocks, 0", stream(2, 0), DecodeEnd, 8},
        {"two blocks, all ones", stream(2, 0xFFFFFFFF), DecodeDataError, 8},
        {"three blocks, all ones", stream(3, 0xFFFFFFFF), DecodeEnd, 12},
    };
    for (const Case& c : cases) {
        Decoded run = decodeInPieces(c.stream);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.output.size(), c.outputBytes) << c.what;
        if (c.status != DecodeEnd) {
            EXPECT_STREQ(run.failure, "the stream's check value does not match") << c.what;
        }
    }
    // Mixed block values: 1 byte (0xFF) then 2 bytes (0xFFFF) combine to
    // 0x1FE ^ 0xFFFF = 0xFE01.
    FixtureStream mixed;
    mixed.blocks = {blockFromBytes(bytes("a")), blockFromBytes(bytes("bc"))};
    mixed.storedStreamValue = 0x0000FE01;
    Decoded run = decodeInPieces(writeStream(mixed));
    EXPECT_EQ(run.status, DecodeEnd);
    EXPECT_EQ(run.output, bytes("abc"));
}

// A stream as a stock compressor writes it, with true CRC-32 values: the
// first block's bytes arrive, then its value fails.
TEST(DecoderChecks, TrueCrcFailsAfterTheFirstBlock) {
    FixtureStream s;
    s.blocks = {blockFromBytes(bytes("first block")), blockFromBytes(bytes("second"))};
    s.blocks[0].storedValue = 0x1C3A5F2Bu;  // anything but the passing value
    Decoded run = decodeInPieces(writeStream(s));
    EXPECT_EQ(run.status, DecodeDataError);
    EXPECT_EQ(run.output, bytes("first block"));

    // And as libbz2 writes it: two blocks, of which only the first arrives.
    std::vector<uint8_t> data = sampleText(1500000);
    run = decodeInPieces(libbz2Compress(data));
    EXPECT_EQ(run.status, DecodeDataError);
    EXPECT_GT(run.output.size(), 800000u);
    EXPECT_LT(run.output.size(), data.size());
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin()));
}

// Randomised blocks: the table runs out after 278,212 symbols and starts
// again at its first entry, so a longer block shows the wrap.
TEST(DecoderOutput, RandomisedBlocks) {
    std::vector<uint8_t> longData = randomBytes(300000, 6);
    std::vector<uint8_t> runs(700000, 'z');
    for (size_t i = 0; i < runs.size(); i += 997) runs[i] = uint8_t(i);
    const std::vector<uint8_t> cases[] = {bytes("r"), bytes("randomised"), randomBytes(2000, 7), longData, runs};
    for (const auto& data : cases) {
        Decoded run = decodeInPieces(streamOf(data, true));
        EXPECT_EQ(run.status, DecodeEnd) << data.size();
        EXPECT_TRUE(run.output == data) << data.size();
    }
}

TEST(DecoderOutput, RandomisationTableIsThePublishedOne) {
    for (int i = 0; i < 512; ++i) EXPECT_EQ(randomEntry(i), BZ2_rNums[i]) << "entry " << i;
}

TEST(DecoderStatus, EmptyStream) {
    FixtureStream s;
    std::vector<uint8_t> stream = writeStream(s);
    stream.push_back(0x42);  // never consumed
    Decoded run = decodeInPieces(stream);
    EXPECT_EQ(run.status, DecodeEnd);
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(run.inLeft, 1u);
}

struct Record {
    DecoderSlots slots;
    DecodeStream s;
    std::vector<uint8_t> input;
    std::vector<uint8_t> room = std::vector<uint8_t>(64);

    explicit Record(std::vector<uint8_t> in) : input(std::move(in)) {
        std::memset(&s, 0, sizeof s);
        s.allocate = allocateFromSlots;
        s.allocContext = &slots;
    }
    void start() {
        initDecoder(&s);
        s.inPtr = input.data();
        s.inLeft = uint32_t(input.size());
        s.outPtr = room.data();
        s.outLeft = uint32_t(room.size());
    }
};

TEST(DecoderStatus, CallsOutOfOrder) {
    std::vector<uint8_t> stream = streamOf(bytes("hello"));
    {
        Record r(stream);
        EXPECT_EQ(runDecoder(&r.s), DecodeNoState) << "never prepared";
        EXPECT_EQ(r.slots.requests, 0);
    }
    {
        Record r(stream);
        r.start();
        EXPECT_EQ(r.slots.requests, 1) << "the state, nothing more before the header";
        EXPECT_EQ(runDecoder(&r.s), DecodeEnd);
        EXPECT_EQ(r.slots.requests, 2);
        EXPECT_EQ(std::string(r.room.begin(), r.room.begin() + 5), "hello");
        EXPECT_EQ(runDecoder(&r.s), DecodeSequenceError);
        EXPECT_EQ(runDecoder(&r.s), DecodeSequenceError);
        r.start();
        EXPECT_EQ(runDecoder(&r.s), DecodeEnd) << "a new stream after initDecoder";
    }
    {
        Record a(stream), b(stream);
        a.start();
        b.s = a.s;  // same state, other record
        EXPECT_EQ(runDecoder(&b.s), DecodeNoState);
        EXPECT_EQ(runDecoder(&a.s), DecodeEnd);
    }
    {
        Record r(stream);
        r.slots.refuseBlock = true;
        r.start();
        EXPECT_EQ(runDecoder(&r.s), DecodeNoMemory);
    }
}

// After a failure the stream is over: further calls give the same status
// and touch neither input nor output.
TEST(DecoderStatus, FailureIsSticky) {
    FixtureBlock refused = plain();
    refused.groupCount = 7;
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        bool refuseBlock;
        int32_t status;
    };
    const Case cases[] = {
        {"format", oneBlock(refused), false, DecodeDataError},
        {"block value", bent([](FixtureBlock& b) { b.storedValue = 0; }), false, DecodeDataError},
        {"memory", oneBlock(plain()), true, DecodeNoMemory},
    };
    for (const Case& c : cases) {
        Record r(c.stream);
        r.slots.refuseBlock = c.refuseBlock;
        r.start();
        EXPECT_EQ(runDecoder(&r.s), c.status) << c.what;
        DecodeStream before = r.s;
        std::vector<uint8_t> roomBefore = r.room;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(runDecoder(&r.s), c.status) << c.what;
            EXPECT_EQ(r.s.inPtr, before.inPtr) << c.what;
            EXPECT_EQ(r.s.inLeft, before.inLeft) << c.what;
            EXPECT_EQ(r.s.inTotalLow, before.inTotalLow) << c.what;
            EXPECT_EQ(r.s.outPtr, before.outPtr) << c.what;
            EXPECT_EQ(r.s.outLeft, before.outLeft) << c.what;
            EXPECT_EQ(r.s.outTotalLow, before.outTotalLow) << c.what;
            EXPECT_EQ(r.room, roomBefore) << c.what;
        }
    }
}

// Output room: exactly enough, too little then more, one byte per call.
TEST(DecoderResume, OutputRoom) {
    std::vector<uint8_t> data = bytes("room for exactly this");
    std::vector<uint8_t> stream = streamOf(data);
    {
        Record r(stream);
        r.room.resize(data.size());
        r.start();
        EXPECT_EQ(runDecoder(&r.s), DecodeEnd);
        EXPECT_EQ(r.s.outLeft, 0u);
        EXPECT_EQ(r.s.outTotalLow, data.size());
        EXPECT_EQ(r.room, data);
    }
    {
        Record r(stream);
        r.start();
        r.s.outLeft = 7;
        EXPECT_EQ(runDecoder(&r.s), DecodeOk);
        EXPECT_EQ(r.s.outLeft, 0u);
        EXPECT_EQ(r.s.outTotalLow, 7u);
        r.s.outLeft = 100;
        EXPECT_EQ(runDecoder(&r.s), DecodeEnd);
        EXPECT_EQ(r.s.outTotalLow, data.size());
        EXPECT_EQ(std::vector<uint8_t>(r.room.begin(), r.room.begin() + data.size()), data);
    }
}

// Cut input: the call returns DecodeOk with everything consumed, and the
// rest given later gives what one call gives.
TEST(DecoderResume, InputCutAtEveryByte) {
    FixtureStream s;
    s.blocks = {blockFromBytes(bytes("the first block, some text")),
                blockFromRunCoded({'q', 'q', 'q', 'q', 9}, false, 13), blockFromBytes(randomBytes(200, 8), true),
                blockFromBytes(bytes("ab"))};
    std::vector<uint8_t> stream = writeStream(s);
    Decoded whole = decodeInPieces(stream);
    ASSERT_EQ(whole.status, DecodeEnd);
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        Record r(stream);
        r.room.resize(whole.output.size() + 16);
        r.start();
        r.s.inLeft = uint32_t(cut);
        int32_t first = runDecoder(&r.s);
        ASSERT_EQ(first, DecodeOk) << "cut at " << cut;
        ASSERT_EQ(r.s.inLeft, 0u) << "cut at " << cut;
        r.s.inLeft = uint32_t(stream.size() - cut);
        ASSERT_EQ(runDecoder(&r.s), DecodeEnd) << "cut at " << cut;
        ASSERT_EQ(std::vector<uint8_t>(r.room.begin(), r.room.begin() + r.s.outTotalLow), whole.output)
            << "cut at " << cut;
    }
    struct Pieces {
        size_t in, out;
    };
    for (Pieces p : {Pieces{1, 0}, Pieces{0, 1}, Pieces{1, 1}, Pieces{3, 2}}) {
        Decoded run = decodeInPieces(stream, p.in, p.out);
        EXPECT_EQ(run.status, DecodeEnd) << p.in << "/" << p.out;
        EXPECT_EQ(run.output, whole.output) << p.in << "/" << p.out;
    }
}

// Failures found after pieces of input and output give the same status and
// the same bytes as in one call.
TEST(DecoderResume, FailuresInPieces) {
    FixtureStream s;
    s.blocks = {blockFromBytes(randomBytes(300, 9)), blockFromBytes(bytes("then a bad one"))};
    s.blocks[1].storedValue = 0x12345678;
    const std::vector<uint8_t> streams[] = {writeStream(s), bent([](FixtureBlock& b) { b.selectorCodes = {3}; })};
    for (const auto& stream : streams) {
        Decoded whole = decodeInPieces(stream);
        Decoded pieces = decodeInPieces(stream, 1, 1);
        EXPECT_EQ(whole.status, DecodeDataError);
        EXPECT_EQ(pieces.status, whole.status);
        EXPECT_EQ(pieces.output, whole.output);
    }
}

}  // namespace

namespace {

// The most a block can make: "aaaa" and a count of 255, 180,000 times over,
// 46,620,000 bytes from 900,000 symbols. Its sorted rotations put the 0xFF
// counts first in the last column, then all the 'a's.
FixtureBlock widestBlock() {
    const uint32_t k = 180000;
    FixtureBlock b;
    b.usedBytes = {'a', 0xFF};
    b.symbols = {b.literal(1)};
    for (int r : runSymbols(k - 1)) b.symbols.push_back(r);
    b.symbols.push_back(b.literal(1));
    for (int r : runSymbols(4 * k - 1)) b.symbols.push_back(r);
    b.symbols.push_back(b.endOfBlock());
    return b;
}

// 93 such blocks make more than 4 GiB: both totals' low halves carry into
// their high halves. The output goes through one reused window.
TEST(DecoderStatus, OutputTotalCarriesIntoTheHighHalf) {
    FixtureStream s;
    s.blocks.assign(93, widestBlock());
    std::vector<uint8_t> stream = writeStream(s);
    DecoderSlots slots;
    DecodeStream d;
    std::memset(&d, 0, sizeof d);
    d.allocate = allocateFromSlots;
    d.allocContext = &slots;
    initDecoder(&d);
    d.inPtr = stream.data();
    d.inLeft = uint32_t(stream.size());
    std::vector<uint8_t> window(1 << 24);
    const std::vector<uint8_t> letters(window.size(), 'a');
    int32_t status;
    bool allA = true;
    do {
        d.outPtr = window.data();
        d.outLeft = uint32_t(window.size());
        status = runDecoder(&d);
        size_t produced = window.size() - d.outLeft;
        allA = allA && std::memcmp(window.data(), letters.data(), produced) == 0;
    } while (status == DecodeOk);
    const uint64_t total = 93ull * 46620000;
    EXPECT_EQ(status, DecodeEnd);
    EXPECT_TRUE(allA);
    EXPECT_EQ(d.outTotalHigh, uint32_t(total >> 32));
    EXPECT_EQ(d.outTotalLow, uint32_t(total));
    EXPECT_EQ(d.inTotalLow, stream.size());
    EXPECT_EQ(d.inTotalHigh, 0u);
}

}  // namespace

namespace {

// A random prefix code for `alphabet` symbols with lengths up to 20: start
// from two leaves and split a random leaf until there are enough; with
// `spare` the code keeps a few leaves unused (an incomplete code).
std::vector<int> randomLengths(int alphabet, std::mt19937& rng, int spare) {
    std::vector<int> leaves = {1, 1};
    while (int(leaves.size()) < alphabet + spare) {
        size_t at = rng() % leaves.size();
        if (leaves[at] == 20) continue;
        int deeper = ++leaves[at];
        leaves.insert(leaves.begin() + long(at), deeper);
    }
    std::shuffle(leaves.begin(), leaves.end(), rng);
    leaves.resize(size_t(alphabet));
    return leaves;
}

// Blocks coded with 2 to 6 random tables of all code lengths, switching
// table every 50 symbols, decode alike whole and byte by byte.
TEST(DecoderFormat, RandomCodeTables) {
    std::mt19937 rng(20);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> data = randomBytes(2000 + rng() % 20000, unsigned(round), 2 + rng() % 255);
        data.insert(data.end(), rng() % 300, 'q');
        FixtureBlock b = blockFromBytes(data);
        b.groupCount = 2 + int(rng() % 5);
        b.codeLengths.clear();
        for (int g = 0; g < b.groupCount; ++g) {
            b.codeLengths.push_back(randomLengths(b.alphabetSize(), rng, round % 3 == 0 ? int(rng() % 4) : 0));
        }
        b.selectors.clear();
        for (size_t i = 0; i < (b.symbols.size() + 49) / 50; ++i) b.selectors.push_back(int(rng() % b.groupCount));
        std::vector<uint8_t> stream = oneBlock(b);
        Decoded whole = decodeInPieces(stream);
        EXPECT_EQ(whole.status, DecodeEnd) << "round " << round;
        EXPECT_TRUE(whole.output == data) << "round " << round;
        Decoded pieces = decodeInPieces(stream, 1 + round % 5, 0);
        EXPECT_EQ(pieces.status, DecodeEnd) << "round " << round;
        EXPECT_TRUE(pieces.output == data) << "round " << round;
    }
}

}  // namespace

namespace {

// The block array is asked for once the fourth header byte is in.
TEST(DecoderStatus, MemoryRequests) {
    std::vector<uint8_t> stream = streamOf(bytes("requests"));
    struct Case {
        uint32_t given;
        int requests;
    };
    for (Case c : {Case{0, 1}, Case{3, 1}, Case{4, 2}, Case{uint32_t(stream.size()), 2}}) {
        Record r(stream);
        r.start();
        r.s.inLeft = c.given;
        runDecoder(&r.s);
        EXPECT_EQ(r.slots.requests, c.requests) << c.given << " bytes";
    }
}

// A new stream on a record and slots that another stream left behind, at
// any point of it, decodes as on fresh ones.
TEST(DecoderResume, NewStreamOnUsedSlots) {
    FixtureBlock tables = blockFromBytes(randomBytes(3000, 13, 40));
    tables.groupCount = 6;
    for (size_t i = 0; i < (tables.symbols.size() + 49) / 50; ++i) tables.selectors.push_back(int(i % 6));
    const std::vector<uint8_t> streams[] = {
        streamOf(randomBytes(5000, 14), true),
        oneBlock(tables),
        streamOf(sampleRuns(100000)),
        bent([](FixtureBlock& b) { b.groupCount = 7; }),
    };
    for (const auto& first : streams) {
        for (const auto& second : streams) {
            Decoded fresh = decodeInPieces(second);
            for (size_t cut : {first.size() / 3, first.size()}) {
                Record r(first);
                r.room.resize(1 << 20);
                r.start();
                r.s.inLeft = uint32_t(cut);
                runDecoder(&r.s);
                r.input = second;
                r.start();
                int32_t status = runDecoder(&r.s);
                EXPECT_EQ(status, fresh.status);
                EXPECT_EQ(std::vector<uint8_t>(r.room.begin(), r.room.begin() + r.s.outTotalLow), fresh.output);
            }
        }
    }
}

}  // namespace
