// Our block encoder: its streams decode back through our decoder, its block
// sort agrees with sorting the rotations by brute force, small blocks that
// share one sort get the streams they get alone, and its output is as small
// as libbz2's for the same data.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "fixture.h"
#include "packager/block_encoder.h"
#include "packager/compress.h"
#include "package/work_area.h"
#include "packager/package_file.h"

namespace {

Bytes text(size_t n, uint32_t seed) {
    static const char* const words[] = {"the", "setup",  "program", "installs",    "files",  "into", "a",  "folder",
                                        "and", "writes", "an",      "uninstaller", "beside", "them", "of", "for"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 16];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        out.push_back(rng() % 11 == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

Bytes repeated(const Bytes& unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// A run of `length` bytes 'r' between other bytes.
Bytes runBetween(size_t length) {
    Bytes out = {'x', 'y'};
    out.insert(out.end(), length, 'r');
    out.push_back('z');
    return out;
}

// Decodes a whole stream as the setup program would; status and bytes.
int32_t decodeStream(const Bytes& stream, Bytes& output) {
    static DecoderMemory memory;
    size_t produced = 0;
    int32_t status = memory.decode(stream.data(), stream.size(), OutputWindowBytes + 1, &produced);
    output.assign(memory.output.begin(), memory.output.begin() + long(produced));
    return status;
}

TEST(BlockEncoder, StreamsDecodeBackThroughOurDecoder) {
    Bytes allValues(256);
    std::iota(allValues.begin(), allValues.end(), 0);
    Bytes random = randomBytes(900000, 3);
    struct Case {
        std::string name;
        Bytes data;
    };
    std::vector<Case> cases = {
        {"one byte", {7}},
        {"two equal bytes", {9, 9}},
        {"three different bytes", {1, 2, 3}},
        {"four equal bytes", {5, 5, 5, 5}},
        {"five equal bytes", {5, 5, 5, 5, 5}},
        {"all byte values", allValues},
        {"all byte values, falling, many times", repeated(Bytes(allValues.rbegin(), allValues.rend()), 300)},
        {"text", text(300000, 1)},
        {"random bytes", randomBytes(100000, 2)},
        {"random bytes at the decoder's block limit", random},
        {"random bytes at the chunk capacity", Bytes(random.begin(), random.begin() + long(BlockCapacity))},
        {"periodic, period 3", repeated({'a', 'b', 'c'}, 20000)},
        {"periodic, period 1000", repeated(randomBytes(1000, 4), 500)},
        {"one output window of zeros", Bytes(OutputWindowBytes, 0)},
        {"runs of a few bytes each", repeated({1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4}, 10000)},
    };
    for (size_t length : {3, 4, 5, 254, 255, 256, 258, 259, 260, 509, 510, 511, 1000})
        cases.push_back({"a run of " + std::to_string(length), runBetween(length)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockEncoder encoder;
        Bytes stream, back;
        ASSERT_TRUE(encoder.encode(c.data.data(), c.data.size(), stream));
        EXPECT_EQ(decodeStream(stream, back), DecodeEnd);
        EXPECT_TRUE(back == c.data);
    }
}

// Move-to-front the plain way, a list searched and shifted, then each run of
// zeros as a number in base 2 with digits 1 (symbol 0) and 2 (symbol 1),
// lowest digit first, and the end of block.
std::vector<uint16_t> plainMoveToFront(const Bytes& ranks, int count) {
    std::vector<uint8_t> list(static_cast<size_t>(count));
    std::iota(list.begin(), list.end(), 0);
    std::vector<uint16_t> out;
    size_t zeros = 0;
    auto endRun = [&] {
        for (size_t x = zeros + 1; x > 1; x >>= 1) out.push_back(uint16_t(x & 1));
        zeros = 0;
    };
    for (uint8_t r : ranks) {
        const size_t place = size_t(std::find(list.begin(), list.end(), r) - list.begin());
        if (place == 0) {
            ++zeros;
            continue;
        }
        endRun();
        std::rotate(list.begin(), list.begin() + long(place), list.begin() + long(place) + 1);
        out.push_back(uint16_t(place + 1));
    }
    endRun();
    out.push_back(uint16_t(count + 1));
    return out;
}

TEST(BlockEncoder, MoveToFrontAgreesWithThePlainListForEveryCountOfRanks) {
    for (int count :
         {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 97, 128, 129, 160, 161, 192, 200, 224, 225, 255, 256}) {
        SCOPED_TRACE("ranks in use: " + std::to_string(count));
        // Runs, ranks from near the front and ranks from anywhere, so that
        // every place is moved from; a length that ends inside a stretch
        // of sixteen.
        std::mt19937 rng(static_cast<uint32_t>(count));
        std::vector<uint8_t> recent(static_cast<size_t>(count));
        std::iota(recent.begin(), recent.end(), 0);
        Bytes ranks;
        while (ranks.size() < 40001) {
            const uint32_t pick = rng() % 3;
            const size_t place = pick == 0   ? 0
                                 : pick == 1 ? rng() % std::min<size_t>(8, recent.size())
                                             : rng() % recent.size();
            const uint8_t r = recent[place];
            std::rotate(recent.begin(), recent.begin() + long(place), recent.begin() + long(place) + 1);
            ranks.insert(ranks.end(), 1 + rng() % 3, r);
        }
        ranks.resize(40001);
        const std::vector<uint16_t> expected = plainMoveToFront(ranks, count);
        for (bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide" : "narrow");
            EXPECT_TRUE(moveToFrontStage(ranks.data(), ranks.size(), count, wide) == expected);
        }
    }
}

TEST(BlockEncoder, MoveToFrontRefusesWhatAreNotABlocksRanks) {
    const uint8_t ranks[] = {0, 1, 2};
    EXPECT_THROW(moveToFrontStage(ranks, 0, 3, false), std::logic_error);  // no rank at all
    EXPECT_THROW(moveToFrontStage(ranks, 3, 2, false), std::logic_error);  // a rank of 2 among 2
    EXPECT_THROW(moveToFrontStage(ranks, 3, 0, false), std::logic_error);  // no count
    // A run of one zero, the places 1 and 2 moved from, the end of block.
    EXPECT_EQ(moveToFrontStage(ranks, 3, 3, false), (std::vector<uint16_t>{0, 2, 3, 4}));
}

TEST(BlockEncoder, RefusesWhatIsNotOneBlock) {
    BlockEncoder encoder;
    Bytes stream{1};
    Bytes oneTooMany = randomBytes(MaxBlockSymbols + 1, 6);
    EXPECT_FALSE(encoder.encode(nullptr, 0, stream));
    EXPECT_TRUE(stream.empty());
    EXPECT_FALSE(encoder.encode(oneTooMany.data(), oneTooMany.size(), stream));
    // Runs of four take five symbols: 180,000 such runs are 900,000 symbols.
    Bytes fours = repeated({8, 8, 8, 8, 9, 9, 9, 9}, 90000);
    EXPECT_TRUE(encoder.encode(fours.data(), fours.size(), stream));
    fours.push_back(7);
    EXPECT_FALSE(encoder.encode(fours.data(), fours.size(), stream));
}

TEST(BlockEncoder, SmallBlocksSortedTogetherGetTheStreamsTheyGetAlone) {
    Bytes allValues(256);
    std::iota(allValues.begin(), allValues.end(), 0);
    Bytes allButOne(allValues.begin() + 1, allValues.end());
    std::mt19937 rng(21);
    // Blocks that end alike and begin alike, so that a joined sort would
    // run from one into the next if a block's end did not stop it.
    std::vector<Bytes> blocks = {
        {7},
        {7},
        {7, 7},
        {'a', 'b', 'a', 'b', 'a', 'b'},
        repeated({'a', 'b'}, 40),
        allValues,
        repeated(Bytes(allValues.rbegin(), allValues.rend()), 20),
        allButOne,
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {255, 255, 0, 255},
        runBetween(300),
        text(3000, 12),
        text(3000, 12),
        text(SmallBlockBytes, 13),
        randomBytes(SmallBlockBytes, 14),
    };
    for (int i = 0; i < 200; ++i) {
        Bytes unit(1 + rng() % 30);
        for (auto& b : unit) b = uint8_t('x' + rng() % 3);
        blocks.push_back(i % 2 ? repeated(unit, 1 + rng() % 5) : unit);
    }
    BlockEncoder alone, together;
    std::vector<Bytes> expected(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b)
        ASSERT_TRUE(alone.encode(blocks[b].data(), blocks[b].size(), expected[b]));
    // All at once, one at a time, and in groups of a few, with both searches.
    for (TableSearch search : {TableSearch::Quick, TableSearch::Thorough}) {
        for (size_t group : {blocks.size(), size_t(1), size_t(7)}) {
            SCOPED_TRACE("groups of " + std::to_string(group));
            std::vector<Bytes> streams(blocks.size());
            for (size_t first = 0; first < blocks.size(); first += group) {
                std::vector<SmallBlock> several;
                for (size_t b = first; b < std::min(blocks.size(), first + group); ++b)
                    several.push_back({blocks[b].data(), blocks[b].size(), &streams[b]});
                together.encodeSeveral(several.data(), several.size(), search);
            }
            for (size_t b = 0; b < blocks.size(); ++b) {
                SCOPED_TRACE("block " + std::to_string(b));
                Bytes single, back;
                ASSERT_TRUE(alone.encode(blocks[b].data(), blocks[b].size(), single, search));
                EXPECT_TRUE(streams[b] == single);
                EXPECT_EQ(decodeStream(streams[b], back), DecodeEnd);
                EXPECT_TRUE(back == blocks[b]);
            }
        }
    }
    // Too large a block, or too many bytes at once, is a caller's mistake.
    Bytes large(SmallBlockBytes + 1, 'a');
    Bytes out;
    SmallBlock tooLarge{large.data(), large.size(), &out};
    EXPECT_THROW(together.encodeSeveral(&tooLarge, 1), std::logic_error);
    std::vector<SmallBlock> tooMany(SeveralBytes / SmallBlockBytes + 1, {blocks[13].data(), blocks[13].size(), &out});
    EXPECT_THROW(together.encodeSeveral(tooMany.data(), tooMany.size()), std::logic_error);
}

TEST(BlockEncoder, ThoroughSearchIsNeverLarger) {
    BlockEncoder encoder;
    for (const Bytes& data : {text(1000, 15), text(15000, 16), text(300000, 17), randomBytes(50000, 18)}) {
        Bytes quick, thorough, back;
        ASSERT_TRUE(encoder.encode(data.data(), data.size(), quick, TableSearch::Quick));
        ASSERT_TRUE(encoder.encode(data.data(), data.size(), thorough, TableSearch::Thorough));
        EXPECT_LE(thorough.size(), quick.size() + 4) << data.size();
        EXPECT_EQ(decodeStream(thorough, back), DecodeEnd);
        EXPECT_TRUE(back == data);
    }
}

// The symbols' codes follow the code tables at any bit of the writer's
// word. Text with a few of each of many rare byte values below its letters
// makes the first symbols of a block long codes: the rotations that sort
// first start with the rare values, and the letters before them are far
// back in the fresh move-to-front list. Many sizes shift where the tables
// end, in both searches.
TEST(BlockEncoder, LongCodesAfterTablesOfAnyLength) {
    BlockEncoder encoder;
    std::mt19937 rng(21);
    for (int k = 0; k < 64; ++k) {
        Bytes data = text(3000 + size_t(k) * 2099, uint32_t(k));
        for (int value = 1; value <= 150; ++value)
            for (int copy = 0; copy < 3; ++copy) data[rng() % data.size()] = uint8_t(value);
        for (TableSearch search : {TableSearch::Quick, TableSearch::Thorough}) {
            SCOPED_TRACE(std::to_string(data.size()) + (search == TableSearch::Quick ? " quick" : " thorough"));
            Bytes stream, back;
            ASSERT_TRUE(encoder.encode(data.data(), data.size(), stream, search));
            ASSERT_EQ(decodeStream(stream, back), DecodeEnd);
            ASSERT_TRUE(back == data);
        }
    }
}

// The rotations of `block` in order, by comparing them whole.
void bruteForce(const Bytes& block, Bytes& last, std::vector<size_t>& rows) {
    size_t n = block.size();
    rows.resize(n);
    std::iota(rows.begin(), rows.end(), 0);
    auto rotation = [&](size_t start) {
        Bytes r(block.begin() + long(start), block.end());
        r.insert(r.end(), block.begin(), block.begin() + long(start));
        return r;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return rotation(a) < rotation(b); });
    last.resize(n);
    for (size_t k = 0; k < n; ++k) last[k] = block[(rows[k] + n - 1) % n];
}

TEST(SortRotations, AgreesWithSortingTheRotationsWhole) {
    std::mt19937 rng(11);
    std::vector<Bytes> blocks = {{0}, {255}, Bytes(7, 'a'), {'b', 'a'}, {'a', 'b', 'a', 'b'}};
    for (int i = 0; i < 3000; ++i) {
        int letters = 2 + i % 2;
        Bytes unit(1 + rng() % 12);
        for (auto& b : unit) b = uint8_t('a' + rng() % letters);
        // Every third block repeats its unit, so periodic blocks come often.
        blocks.push_back(i % 3 == 0 ? repeated(unit, 2 + rng() % 4) : unit);
    }
    std::vector<int32_t> suffixes;
    std::vector<uint8_t> scratch;
    for (const Bytes& block : blocks) {
        SCOPED_TRACE(std::string(block.begin(), block.end()));
        Bytes expected, last(block.size());
        std::vector<size_t> rows;
        bruteForce(block, expected, rows);
        uint32_t origin = sortRotations(block.data(), block.size(), last.data(), suffixes, scratch);
        EXPECT_EQ(last, expected);
        // Equal rotations may come in either order; the origin row must
        // hold the block itself.
        ASSERT_LT(origin, block.size());
        Bytes atOrigin(block.begin() + long(rows[origin]), block.end());
        atOrigin.insert(atOrigin.end(), block.begin(), block.begin() + long(rows[origin]));
        EXPECT_EQ(atOrigin, block);
    }
}

size_t libbz2Size(const Bytes& data) {
    std::vector<char> out(data.size() + data.size() / 100 + 600);
    unsigned size = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                       unsigned(data.size()), 9, 0, 0),
              BZ_OK);
    return size;
}

TEST(BlockEncoder, NoLargerThanLibbz2AndSmallerOnSmallInputs) {
    // The same transform; on large blocks the same table count, so within
    // a tenth of a percent and a few bytes of libbz2. Small blocks try every table count,
    // where bzip2's fixed choice pays for tables the data cannot use.
    Bytes mixed = text(200000, 7);
    Bytes noise = randomBytes(200000, 8);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(noise[i] % 16 + (i % 5000 < 2500 ? 0 : 128));
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    struct Case {
        const char* name;
        Bytes data;
        double below;  // at least this fraction smaller than libbz2's; 0: near it
    };
    Case cases[] = {
        {"text", text(800000, 5), 0},
        {"random bytes", randomBytes(800000, 6), 0},
        {"text and noise", mixed, 0},
        {"short runs", repeated({1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0}, 20000), 0},
        {"1 KB of text", text(1000, 9), 0.005},
        {"3 KB of text", text(3000, 10), 0.02},
        {"12 KB of text", text(12000, 11), 0.005},
    };
    BlockEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        ASSERT_TRUE(encoder.encode(c.data.data(), c.data.size(), stream));
        double theirs = double(libbz2Size(c.data));
        if (c.below == 0) EXPECT_NEAR(double(stream.size()), theirs, theirs * 0.001 + 16);
        else EXPECT_LE(double(stream.size()), theirs * (1 - c.below)) << theirs;
    }
}

}  // namespace
