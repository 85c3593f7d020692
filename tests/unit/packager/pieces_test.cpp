// The packager's pieces that carry a rule of their own: chunk boundaries at
// libbz2's block capacity, code page conversion, bitmap checks.
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "fixture.h"
#include "packager/codepage.h"
#include "packager/compress.h"
#include "packager/pages.h"
#include "packager/picture.h"

namespace {

TEST(Chunking, FollowsTheBlockCapacityAndTheWindow) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<size_t> lengths;
    };
    Bytes runsOfFour;  // "aaaab" gives 6 symbols for 5 bytes
    for (int i = 0; i < 1000000; ++i) {
        for (int k = 0; k < 4; ++k) runsOfFour.push_back('a');
        runsOfFour.push_back(uint8_t('b' + i % 2));
    }
    runsOfFour.resize(2000000);
    Case cases[] = {
        {"empty", {}, {}},
        {"one byte", {7}, {1}},
        {"random bytes fill blocks of 899,981", randomBytes(2000000, 5), {899981, 899981, 200038}},
        {"long runs stop at the 1 MiB window", Bytes(3 << 20, 0), {1048576, 1048576, 1048576}},
        // A run is counted when it ends, and the chunk stops before the
        // byte that would bring the count to 899,981; where it stops within
        // an "aaaab" group decides whether a chunk begins on an "a" run.
        {"runs of four take five symbols", runsOfFour, {749984, 749985, 500031}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunkLengths(c.data.data(), c.data.size()), c.lengths);
    }
}

TEST(Chunking, EveryChunkDecodesBackAndIsHandedOverInOrder) {
    Bytes data = randomBytes(1500000, 9);
    data.insert(data.end(), 2000000, 'z');
    std::vector<ChunkJob> jobs;
    size_t at = 0;
    for (size_t n : chunkLengths(data.data(), data.size())) {
        ChunkJob j;
        j.data = data.data() + at;
        j.size = n;
        jobs.push_back(j);
        at += n;
    }
    // Many small jobs behind the long ones: they finish first, and are
    // still handed over in order.
    Bytes small = randomBytes(3000, 10);
    for (int i = 0; i < 40; ++i) {
        ChunkJob j;
        j.data = small.data();
        j.size = small.size() - size_t(i);
        jobs.push_back(j);
    }
    std::vector<size_t> delivered;
    compressJobs(jobs, 4, [&](size_t i) {
        EXPECT_NE(jobs[i].chunk.size(), 0u) << i;
        delivered.push_back(i);
    });
    ASSERT_EQ(delivered.size(), jobs.size());
    for (size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i);
    for (const ChunkJob& j : jobs) {
        EXPECT_EQ(j.error, "");
        EXPECT_LE(j.chunk.size(), 1114112u);
    }
    // A failure while handing over stops the rest and reaches the caller.
    delivered.clear();
    EXPECT_THROW(compressJobs(jobs, 4,
                              [&](size_t i) {
                                  delivered.push_back(i);
                                  if (i == 2) throw std::runtime_error("cannot be written");
                              }),
                 std::runtime_error);
    EXPECT_EQ(delivered, (std::vector<size_t>{0, 1, 2}));
}

TEST(Chunking, LongJobsTakenOutOfOrderAtTheEndComeOutTheSame) {
    // Once every job is known the longest ones start first, ahead of the
    // small ones before them: each is still compressed once, the same
    // whatever the threads, and handed over in order.
    Bytes small = randomBytes(4000, 31), big = randomBytes(899000, 32);
    std::vector<ChunkJob> jobs;
    auto add = [&](const Bytes& from, size_t size) {
        ChunkJob j;
        j.data = from.data();
        j.size = size;
        jobs.push_back(j);
    };
    for (size_t i = 0; i < 30; ++i) add(small, 1000 + i * 100);
    for (size_t size : {300000, 899000, 600000, 899000, 262144}) add(big, size);
    for (size_t i = 0; i < 20; ++i) add(small, 3000 + i);
    std::vector<Bytes> first;
    for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        std::vector<ChunkJob> run = jobs;
        std::vector<size_t> delivered;
        compressJobs(run, threads, [&](size_t i) { delivered.push_back(i); });
        ASSERT_EQ(delivered.size(), jobs.size());
        for (size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i);
        std::vector<Bytes> chunks;
        for (const ChunkJob& j : run) {
            EXPECT_EQ(j.error, "");
            chunks.push_back(j.chunk);
        }
        if (first.empty()) first = chunks;
        EXPECT_TRUE(chunks == first);
    }
}

// Lines of file names, as a configuration lists them, up to `size` bytes.
Bytes listedNames(size_t size) {
    Bytes words;
    for (int i = 0; words.size() < size; ++i) {
        std::string w = "app\\lib\\file" + std::to_string(i * 7919 % 65521) + ".so\n";
        words.insert(words.end(), w.begin(), w.end());
    }
    return words;
}

TEST(Streams, LongDataIsBlocksMadeOnSeveralThreadsInTheSameBytes) {
    const Bytes words = listedNames(1700000);
    struct Case {
        const char* name;
        Bytes data;
    };
    Case cases[] = {
        {"one block of 128 KiB", Bytes(words.begin(), words.begin() + (128 << 10))},
        {"two blocks, one byte over", Bytes(words.begin(), words.begin() + (128 << 10) + 1)},
        {"thirteen blocks of text", words},
        {"random bytes in five blocks", randomBytes(600000, 4)},
    };
    DecoderMemory memory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string one = "unset", four = "unset";
        Bytes alone = compressStream(c.data.data(), c.data.size(), 1, &one);
        Bytes shared = compressStream(c.data.data(), c.data.size(), 4, &four);
        EXPECT_EQ(one, "");
        EXPECT_EQ(four, "");
        EXPECT_EQ(alone, shared);
        EXPECT_EQ(checkStream(memory, configurationInput(alone, uint32_t(c.data.size())), c.data.data(), c.data.size()),
                  "");
    }
}

TEST(Streams, EachBlockIsCheckedWhereItLiesAndTheStreamWhereItEnds) {
    const Bytes words = listedNames(600000);
    struct Damage {
        const char* name;
        std::function<void(Bytes& stored, std::vector<StreamBlock>& layout, Bytes& data)> apply;
    };
    const Damage damages[] = {
        {"none", [](Bytes&, std::vector<StreamBlock>&, Bytes&) {}},
        {"a bit of the second block",
         [](Bytes& s, std::vector<StreamBlock>& l, Bytes&) { s[(l[1].from + l[1].to) / 16] ^= 0x10; }},
        {"a block said to end a bit later",
         [](Bytes&, std::vector<StreamBlock>& l, Bytes&) { l[0].to += 1, l[1].from += 1; }},
        {"a block said to end a byte sooner",
         [](Bytes&, std::vector<StreamBlock>& l, Bytes&) { l[1].to -= 8, l[2].from -= 8; }},
        {"bytes moved from one block to the next",
         [](Bytes&, std::vector<StreamBlock>& l, Bytes&) { l[0].bytes -= 1, l[1].bytes += 1; }},
        {"the last block left out", [](Bytes&, std::vector<StreamBlock>& l, Bytes&) { l.pop_back(); }},
        {"the stream's check value", [](Bytes& s, std::vector<StreamBlock>&, Bytes&) { s[s.size() - 2] ^= 0x01; }},
        {"the stream cut short", [](Bytes& s, std::vector<StreamBlock>&, Bytes&) { s.pop_back(); }},
        {"a byte after the stream", [](Bytes& s, std::vector<StreamBlock>&, Bytes&) { s.push_back(0); }},
        {"the data, near its end", [](Bytes&, std::vector<StreamBlock>&, Bytes& d) { d[d.size() - 5] ^= 1; }},
    };
    for (const size_t size : {size_t(100000), words.size()}) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::to_string(size) + " bytes, damaged: " + damage.name);
            if (size == 100000 && std::string(damage.name).find("block") != std::string::npos) continue;
            Bytes data(words.begin(), words.begin() + long(size));
            std::vector<StreamBlock> layout;
            std::string problem = "unset";
            Bytes stored = compressStream(data.data(), data.size(), 3, &problem, &layout);
            ASSERT_EQ(problem, "");
            ASSERT_EQ(layout.size(), size == 100000 ? 1u : 5u);
            damage.apply(stored, layout, data);
            const std::string found = checkStreamBlocks(stored.data(), stored.size(), layout, data.data(), data.size(),
                                                        3);
            if (std::string(damage.name) == "none") EXPECT_EQ(found, "");
            else EXPECT_NE(found, "");
        }
    }
}

TEST(Streams, TheThreadsGiveBackTheirRoomAndMakeItAgain) {
    // After the helper threads have freed their encoders and decoders, the
    // next parallel step makes them again and gives the same bytes.
    Bytes data = randomBytes(400000, 14);
    for (size_t i = 0; i < data.size(); i += 2) data[i] = 'q';
    std::string before = "unset", after = "unset";
    Bytes first = compressStream(data.data(), data.size(), 4, &before);
    releaseWorkingMemory();
    Bytes again = compressStream(data.data(), data.size(), 4, &after);
    EXPECT_EQ(before, "");
    EXPECT_EQ(after, "");
    EXPECT_EQ(first, again);
    releaseWorkingMemory();
    std::vector<ChunkJob> jobs(3);
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].data = data.data() + i * 100000;
        jobs[i].size = 100000;
    }
    compressJobs(jobs, 3, [](size_t) {});
    for (const ChunkJob& j : jobs) EXPECT_EQ(j.error, "");
}

TEST(Streams, OnlyTheWholePagesWithinABufferAreGivenBack) {
    // The allocator keeps its records right beside a buffer: the bytes
    // around the buffer's whole pages must stay as they are.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    Bytes buffer(6 * page, 0xAB);
    uint8_t* const base = buffer.data();
    const size_t front = page - reinterpret_cast<uintptr_t>(base + 100) % page;  // from base + 100 to a page
    struct Case {
        size_t from, size;
    };
    for (const Case c :
         {Case{100, 5 * page - 200}, Case{100, front + page - 1}, Case{100 + front, 2 * page}, Case{100, 10}}) {
        std::fill(buffer.begin(), buffer.end(), 0xAB);
        givePagesBack(base + c.from, c.size);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(base + i);
            const uintptr_t start = reinterpret_cast<uintptr_t>(base + c.from), end = start + c.size;
            const bool whole = at / page * page >= start && (at / page + 1) * page <= end;
            ASSERT_EQ(buffer[i], whole ? 0 : 0xAB) << "byte " << i << " of case " << c.from << "+" << c.size;
        }
    }
}

TEST(Streams, TheCheckFindsEveryDifferenceFromTheOriginal) {
    // Longer than the check's window of 64 KiB, so that the output is
    // compared in several pieces.
    Bytes data = randomBytes(200000, 12);
    for (size_t i = 0; i < data.size(); i += 3) data[i] = 'a';
    Bytes stream = configurationInput(compressStream(data.data(), data.size()), uint32_t(data.size()));
    Bytes late = data, shorter(data.begin(), data.end() - 1), longer = data, cut(stream.begin(), stream.end() - 40);
    late[150000] ^= 1;
    longer.push_back(7);
    struct Case {
        const char* name;
        const Bytes& input;
        const Bytes& original;
        std::string problem;
    };
    Case cases[] = {
        {"the same bytes", stream, data, ""},
        {"a byte differs in the third piece", stream, late, "our decoder gives different bytes"},
        {"the stream gives a byte more", stream, shorter, "our decoder reports status 0"},
        {"the stream gives a byte less", stream, longer, "our decoder gives different bytes"},
        {"the stream is cut", cut, data, "our decoder reports status 0"},
    };
    DecoderMemory memory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkStream(memory, c.input, c.original.data(), c.original.size()), c.problem);
    }
}

TEST(CodePage, ConvertsOrNamesTheCharacter) {
    struct Case {
        const char* page;
        std::string utf8;
        bool ok;
        std::string expected;  // the converted bytes, or part of the error
    };
    Case cases[] = {
        {"windows-1252", "Caf\xC3\xA9 \xE2\x82\xAC", true, "Caf\xE9 \x80"},
        {"windows-1252", "a\nb\r\nc\rd", true, "a\r\nb\r\nc\r\nd"},
        {"windows-1252", "\xCE\xA9", false, "U+03A9"},
        {"windows-1253", "\xCE\xA9", true, "\xD9"},
        {"windows-1251", "\xD0\x96", true, "\xC6"},
        {"windows-1252", std::string("a\0b", 3), false, "zero"},
        {"utf-8", "a", false, "unknown code page"},
        {"windows-1252", "ok \xE9 latin-1", false, "not UTF-8 (byte 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string out, error;
        EXPECT_EQ(toCodePage(c.utf8, c.page, out, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.expected);
        } else {
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        }
    }
    EXPECT_EQ(fromCodePage("Caf\xE9 \x80", "windows-1252"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(Pictures, BitmapHeadersAreChecked) {
    Bytes good = bitmapFromRgb(Bytes(2 * 2 * 3, 1).data(), 2, 2);
    auto with = [&](size_t at, uint32_t v) {
        Bytes b = good;
        putWord(b, at, v);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        std::string problem;  // part of the message, empty for a sound bitmap
    };
    Bytes shortPixels = good;
    shortPixels.pop_back();
    Case cases[] = {
        {"24-bit bitmap", good, ""},
        {"no BM", Bytes(good.begin() + 1, good.end()), "not a bitmap"},
        {"unknown header size", with(14, 20), "header size"},
        {"zero width", with(18, 0), "out of range"},
        {"top-down is fine", with(22, uint32_t(-2)), ""},
        {"pixel offset outside the file", with(10, 100000), "pixel offset"},
        {"pixels cut short", shortPixels, "shorter"},
        {"bits per pixel",
         [&] {
             Bytes b = good;
             b[28] = 7;
             return b;
         }(),
         "bits per pixel"},
        {"JPEG compression", with(30, 4), "compression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo info;
        std::string problem = checkBitmap(c.file, info);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    // The converted form: rows bottom-up, blue first, padded to four bytes.
    uint8_t rgb[] = {1, 2, 3, 4, 5, 6};  // one row of two pixels... as two rows of one
    Bytes two = bitmapFromRgb(rgb, 1, 2);
    EXPECT_EQ(Bytes(two.begin() + 54, two.end()), (Bytes{6, 5, 4, 0, 3, 2, 1, 0}));
}

TEST(Pictures, PngChunksMustLieInsideTheFile) {
    // A chunk that claims 4 GiB in a file of a hundred bytes would have the
    // PNG reader reserve that much; it is refused first, as is a cut chunk.
    auto chunk = [](const char* type, Bytes data, uint32_t claimed) {
        Bytes c = {uint8_t(claimed >> 24), uint8_t(claimed >> 16), uint8_t(claimed >> 8), uint8_t(claimed),
                   uint8_t(type[0]),       uint8_t(type[1]),       uint8_t(type[2]),      uint8_t(type[3])};
        c.insert(c.end(), data.begin(), data.end());
        c.insert(c.end(), 4, 0);  // check value, not read
        return c;
    };
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr = chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0}, 13);
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    for (uint32_t claimed : {0xFFFFFFFFu, 40u}) {
        Bytes file = png;
        Bytes idat = chunk("IDAT", Bytes(20, 0x78), claimed);
        file.insert(file.end(), idat.begin(), idat.end());
        Bytes bitmap;
        std::string error;
        EXPECT_FALSE(pictureToBitmap(file, bitmap, error)) << claimed;
        EXPECT_EQ(error, "PNG file cannot be read: a chunk runs past the end of the file") << claimed;
    }
}

}  // namespace
