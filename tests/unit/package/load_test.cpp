// Loading the configuration stream and reading chunk headers through the
// platform seam, over a file held in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package/adler32.h"
#include "package/chunk.h"
#include "package/load.h"
#include "packager/bzip2_variant.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v low byte first over four bytes that must already be there, since indexing does not grow
// the vector: 0x12345678 is stored as 78 56 34 12.
void putWord(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Backs a PackageAccess with a vector and counts what the loader does through it. The access keeps
// a pointer to this object, so the object must stay in place for as long as the access is used.
struct MemoryFile {
    Bytes file;
    uint32_t shortRead = 0;  // bytes a read falls short by
    uint32_t failAllocationAbove = 0xFFFFFFFFu;
    int answer = 0;  // the user's answer to the checksum question
    int asked = 0;
    int live = 0;  // allocations not yet released

    // The callbacks capture nothing, so that they convert to plain function pointers, and they
    // reach this object through the context. fileSize is copied here, so a change to the length of
    // file has to come before this call; the other settings are looked up on each callback.
    PackageAccess access() {
        PackageAccess a{};
        a.context = this;
        a.fileSize = uint32_t(file.size());
        a.readAt = [](void* c, uint32_t offset, void* buffer, uint32_t count) -> uint32_t {
            auto* m = static_cast<MemoryFile*>(c);
            // Without this return an offset past the end would make the subtraction below wrap to
            // a huge count.
            if (offset >= m->file.size()) return 0;
            uint32_t n = std::min<uint32_t>(count, uint32_t(m->file.size() - offset));
            // Falls to zero rather than wrapping when the read is smaller than the shortfall. With
            // shortRead 1, a request for 4 available bytes copies and reports 3.
            n = n > m->shortRead ? n - m->shortRead : 0;
            std::memcpy(buffer, m->file.data() + offset, n);
            return n;
        };
        a.allocateZeroed = [](void* c, uint32_t size) -> void* {
            auto* m = static_cast<MemoryFile*>(c);
            // A refused request returns before the count goes up, so live covers only the attempts
            // passed on to calloc.
            if (size > m->failAllocationAbove) return nullptr;
            ++m->live;
            return std::calloc(size, 1);
        };
        a.release = [](void* c, void* block) {
            // Counts down for a null block as well, so a stray release would leave live below zero
            // and fail the checks on it.
            --static_cast<MemoryFile*>(c)->live;
            std::free(block);
        };
        // Counting the questions lets a test tell a load that passed its checksum from one that
        // went on because the answer was nonzero.
        a.continueAfterMismatch = [](void* c) -> int32_t {
            auto* m = static_cast<MemoryFile*>(c);
            ++m->asked;
            return m->answer;
        };
        return a;
    }
};

// A file of some leading bytes and then the configuration stream stored as
// the package stores it: decoded size, then the stream without its first ten
// bytes. The locator gives its place and checksum.
struct Stored {
    Bytes file;
    PackageLocator locator{};
};

// decodedSize is separate from the real length of config so that a test can store a false one. The
// stream must be at least ten bytes long, because its first ten are skipped when it is appended.
Stored store(const Bytes& config, uint32_t decodedSize, uint32_t lead = 64) {
    Bytes stream = encodeVariant(config.data(), config.size());
    Stored s;
    s.file.assign(lead, 0xAA);
    s.file.resize(lead + 4);
    putWord(s.file, lead, decodedSize);
    s.file.insert(s.file.end(), stream.begin() + 10, stream.end());
    s.locator.configOffset = lead;
    s.locator.configSize = uint32_t(s.file.size() - lead);
    // The checksum covers the size field too and is taken after that field is written. A false
    // decodedSize therefore still matches, and the fault has to be found by a later step.
    s.locator.configChecksum = adler32Update(1, s.file.data() + lead, s.locator.configSize);
    return s;
}

// The shift term changes the pattern every 32 bytes, so the data does not simply repeat with the
// 256-byte period of i * 7. The length, 5000, is a multiple of 8, which the size cases below
// depend on.
Bytes sampleConfig() {
    Bytes b;
    for (int i = 0; i < 5000; ++i) b.push_back(uint8_t(i * 7 + (i >> 5)));
    return b;
}

TEST(LoadConfiguration, DecodesIntoTheWorkArea) {
    Bytes config = sampleConfig();
    Stored s = store(config, uint32_t(config.size()));
    MemoryFile m{s.file};
    PackageAccess a = m.access();
    DecodeStream stream{};
    WorkArea area{};
    ASSERT_EQ(loadConfiguration(&s.locator, &a, &stream, &area), PackageOk);
    ASSERT_EQ(area.decodedSize, config.size());
    EXPECT_EQ(Bytes(area.base, area.base + config.size()), config);
    EXPECT_EQ(area.outputWindow, area.base + config.size());
    EXPECT_EQ(area.installFolder[0], 0);
    EXPECT_EQ(m.asked, 0);
    EXPECT_EQ(m.live, 1);  // the work area; the input buffer is gone
    // The caller owns the work area after a successful load. Plain free matches the calloc in
    // MemoryFile's allocateZeroed.
    std::free(area.base);
}

// Each case starts from a well-formed file and damages either the locator or the bytes. The stored
// checksum is not recomputed, so changing a covered byte gives a mismatch, while changing the
// locator's sizes tests the range checks.
TEST(LoadConfiguration, ReportsWhatIsWrong) {
    Bytes config = sampleConfig();
    uint32_t n = uint32_t(config.size());
    struct Case {
        const char* name;
        Stored stored;
        void (*damage)(Stored&, MemoryFile&);
        int32_t expected;
        int asked;
    };
    // Two rows rely on 32-bit wrapping. Offset 64 plus size 0xFFFFFFFF wraps to 63, which looks as
    // if it were inside the file, and a decoded size of 0xFFFFFFF0 leaves no room for the rest of
    // the work area. The allocation row sets its limit below the work area's size but far above
    // the stored stream's.
    Case cases[] = {
        {"a changed decoded size field is a checksum mismatch", store(config, n),
         [](Stored& s, MemoryFile& m) { m.file[s.locator.configOffset] ^= 1; }, PackageChecksumMismatch, 1},
        {"a changed byte before the stream is not looked at", store(config, n),
         [](Stored&, MemoryFile& m) { m.file[3] ^= 1; }, PackageOk, 0},
        {"going on after a mismatch still needs a sound stream", store(config, n),
         [](Stored& s, MemoryFile& m) {
             // Offset 20 is past the four-byte size field, so the damage hits the stream itself.
             // The answer of 1 gets the load past the mismatch and on to the decoder.
             m.file[s.locator.configOffset + 20] ^= 0x10;
             m.answer = 1;
         },
         PackageDecodeFailed, 1},
        // Sizes that stay multiples of 8, as the packager writes them, so
        // that the decoder's slot stays aligned.
        {"decoded size smaller than the stream's output", store(config, n - 8), nullptr, PackageDecodeFailed, 0},
        {"decoded size larger than the stream's output", store(config, n + 8), nullptr, PackageDecodeFailed, 0},
        {"decoded size that wraps the work area size", store(config, 0xFFFFFFF0u), nullptr, PackageConfigTooLarge, 0},
        {"work area allocation fails", store(config, n),
         [](Stored&, MemoryFile& m) { m.failAllocationAbove = 1000000; }, PackageNoMemory, 0},
        {"a read falls short", store(config, n), [](Stored&, MemoryFile& m) { m.shortRead = 1; }, PackageFileUnreadable,
         0},
        {"stream beyond the file's end", store(config, n), [](Stored& s, MemoryFile&) { s.locator.configSize += 1; },
         PackageConfigOutsideFile, 0},
        {"offset beyond the file's end", store(config, n),
         [](Stored& s, MemoryFile& m) { s.locator.configOffset = uint32_t(m.file.size()) + 1; },
         PackageConfigOutsideFile, 0},
        {"offset and size that wrap 32 bits", store(config, n),
         [](Stored& s, MemoryFile&) { s.locator.configSize = 0xFFFFFFFFu; }, PackageConfigOutsideFile, 0},
        {"stream shorter than its size field", store(config, n),
         [](Stored& s, MemoryFile&) { s.locator.configSize = 3; }, PackageConfigTooShort, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is copied, so damage to m.file leaves the Stored unchanged, while damage to the
        // locator is made in the Stored that is passed to the loader.
        MemoryFile m{c.stored.file};
        if (c.damage) c.damage(c.stored, m);
        PackageAccess a = m.access();
        DecodeStream stream{};
        WorkArea area{};
        EXPECT_EQ(loadConfiguration(&c.stored.locator, &a, &stream, &area), c.expected);
        EXPECT_EQ(m.asked, c.asked);
        if (c.expected == PackageOk) {
            EXPECT_EQ(m.live, 1);
            std::free(area.base);
        } else {
            EXPECT_EQ(m.live, 0);  // nothing stays allocated
            EXPECT_EQ(area.base, nullptr);
        }
    }
}

// A stream may end exactly at the end of the file: 1100 + 900 = 2000 is sound and 901 is not. In
// the wrapping row, 1100 + 0xFFFFFF00 comes to 844 in 32 bits, which a plain comparison with 2000
// would accept.
TEST(ReadLocator, ChecksTheLocatorAgainstTheFile) {
    struct Case {
        const char* name;
        uint32_t fileSize, offset, size;
        int32_t expected;
    };
    Case cases[] = {
        {"sound", 2000, 1100, 900, PackageOk},
        {"file too short for the locator", locatorOffset + 11, 0, 0, PackageLocatorOutsideFile},
        {"stream past the end", 2000, 1100, 901, PackageConfigOutsideFile},
        {"offset past the end", 2000, 2001, 0, PackageConfigOutsideFile},
        {"sum wraps 32 bits", 2000, 1100, 0xFFFFFF00u, PackageConfigOutsideFile},
        {"stream of three bytes", 2000, 1100, 3, PackageConfigTooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile m{Bytes(c.fileSize, 0)};
        // The locator is twelve bytes: checksum, offset, size. In the short-file row it does not
        // fit, and writing it would run past the vector.
        if (c.fileSize >= locatorOffset + 12) {
            putWord(m.file, locatorOffset, 0x12345678);
            putWord(m.file, locatorOffset + 4, c.offset);
            putWord(m.file, locatorOffset + 8, c.size);
        }
        PackageAccess a = m.access();
        PackageLocator l;
        EXPECT_EQ(readLocator(&a, &l), c.expected);
        if (c.expected == PackageOk) {
            EXPECT_EQ(l.configChecksum, 0x12345678u);
            EXPECT_EQ(l.configOffset, c.offset);
            EXPECT_EQ(l.configSize, c.size);
        }
    }
}

// The size field counts the ten stream bytes that are not stored, so the body takes chunkSize - 10
// bytes. A size of 110 needs 100 bytes after the field, 10 needs none, and 9 would make the body
// length negative.
TEST(DataChunk, SizeFieldLimits) {
    struct Case {
        uint32_t chunkSize;
        uint32_t fileBytesAfterField;
        int32_t expected;
    };
    Case cases[] = {
        {9, 100, PackageChunkMalformed},
        {10, 0, PackageOk},
        {110, 100, PackageOk},
        {111, 100, PackageChunkMalformed},  // body runs past the end
        {1114112, 1114102, PackageOk},
        {1114113, 1114103, PackageChunkMalformed},
        {0xFFFFFFFFu, 100, PackageChunkMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunkSize);
        MemoryFile m{Bytes(8 + 4 + c.fileBytesAfterField, 0)};
        putWord(m.file, 8, c.chunkSize);
        PackageAccess a = m.access();
        DataChunk chunk;
        EXPECT_EQ(readChunkHeader(&a, 8, &chunk), c.expected);
        if (c.expected == PackageOk) {
            // For chunkSize 110 this is 8 + 4 + 100 = 112, the byte after the body and here also
            // the file's size.
            EXPECT_EQ(chunk.nextOffset, 8 + 4 + c.chunkSize - 10);
        }
    }
    // A size field that itself lies past the end.
    MemoryFile m{Bytes(10, 0)};
    // Only two of the field's four bytes, at offsets 8 and 9, are inside this file.
    PackageAccess a = m.access();
    DataChunk chunk;
    EXPECT_EQ(readChunkHeader(&a, 8, &chunk), PackageChunkMalformed);
}

TEST(DataChunk, ReadAndDecodeAsTheWorkerDoes) {
    Bytes content = sampleConfig();
    Bytes stream = encodeVariant(content.data(), content.size());
    Bytes file(4, 0);
    putWord(file, 0, uint32_t(stream.size()));
    file.insert(file.end(), stream.begin() + 10, stream.end());
    MemoryFile m{file};
    PackageAccess a = m.access();
    // The 0xFF fill makes the check for zeros below meaningful: bytes 4 to 9 can be zero only if
    // readChunk wrote them.
    Bytes buffer(ChunkBufferBytes, 0xFF), window(OutputWindowBytes), state(DecoderStateBytes), block(DecoderBlockBytes);
    DataChunk chunk;
    ASSERT_EQ(readChunk(&a, 0, buffer.data(), &chunk), PackageOk);
    EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.begin() + 10), Bytes(6, 0));
    DecodeStream s{};
    // The arena lends the decoder these two vectors, and the stream keeps a pointer to it, so all
    // three must outlive the decoding calls.
    DecoderArena arena{state.data(), block.data()};
    s.allocContext = &arena;
    s.allocate = arenaAllocate;
    uint32_t produced = 0;
    ASSERT_EQ(decodeChunk(&s, buffer.data(), chunk.chunkSize, window.data(), &produced), PackageOk);
    EXPECT_EQ(Bytes(window.begin(), window.begin() + produced), content);
    // A damaged body no longer ends as a stream.
    buffer[chunk.chunkSize - 3] ^= 0x40;
    // The same stream and arena serve a second time, so decodeChunk must be able to start afresh
    // after an earlier chunk.
    EXPECT_EQ(decodeChunk(&s, buffer.data(), chunk.chunkSize, window.data(), &produced), PackageChunkDamaged);
}

}  // namespace
