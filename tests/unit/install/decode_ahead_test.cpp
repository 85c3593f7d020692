#include "install/decode_ahead.h"

#include "fake_threads.h"
#include "install_fixture.h"
#include "packager/bzip2_variant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// The fake compression of the worker tests: a chunk's body is its content.
// A body that starts with 0xBD does not decode (what came out is still
// there), as a damaged stream whose checksum the packager made would.
int32_t storedDecode(const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room, uint32_t* produced) {
    uint32_t body = size - ChunkMinimumSize;
    uint32_t n = std::min(body, room);
    std::memcpy(out, chunk + ChunkMinimumSize, n);
    *produced = n;
    if (n < body) return DecodeOk;
    return body != 0 && chunk[ChunkMinimumSize] == 0xBD ? int32_t(DecodeDataError) : int32_t(DecodeEnd);
}

int32_t platformStoredDecode(void*, const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room,
                             uint32_t* produced) {
    return storedDecode(chunk, size, out, room, produced);
}

// The decoders' form, each taking a while that differs from chunk to chunk,
// so that they finish out of order and the worker now waits, now finds a
// chunk ready.
int32_t aheadStoredDecode(void*, DecoderArena*, const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room,
                          uint32_t* produced) {
    uint32_t spin = (size * 2654435761u >> 24) % 400;
    std::this_thread::sleep_for(std::chrono::microseconds(spin));
    return storedDecode(chunk, size, out, room, produced);
}

const Bytes Damaged = {0xBD, 1, 2, 3, 4, 5, 6, 7};

// The decoders over one package and plan, with fakes that count every
// thread, event, block of memory and read.
struct Ahead {
    Bytes package = Bytes(4096, 0xEE);
    PlanBuilder builder{package, {}};
    std::vector<uint32_t> offsets;  // every chunk's place, in plan order
    std::vector<Bytes> bodies;
    FakeThreads threads;
    DecodeThreads operations = threads.operations();
    FakeReader reader;
    PackageAccess access = {};
    DecodeAhead* ahead = nullptr;

    void file(const std::string& path, const std::vector<Bytes>& chunks) {
        uint32_t at = static_cast<uint32_t>(package.size());
        for (const Bytes& body : chunks) {
            offsets.push_back(at);
            bodies.push_back(body);
            at += 4 + static_cast<uint32_t>(body.size());
        }
        builder.file(path, chunks);
    }

    DecodeAhead* start(uint32_t decoders, DecodeInArena decode = aheadStoredDecode) {
        builder.endFiles();
        reader.file = &package;
        access = reader.access();
        DecodeAheadSetup setup = {.threads = &operations,
                                  .reader = &access,
                                  .plan = builder.plan.data(),
                                  .planEnd = builder.plan.data() + builder.plan.size(),
                                  .decode = decode,
                                  .decodeContext = nullptr,
                                  .decoders = decoders};
        ahead = startDecodeAhead(&setup);
        return ahead;
    }

    // After the end: no thread runs or is left unjoined, every event and
    // every block of memory is given back, and nothing reads any more.
    void expectAllGone() {
        EXPECT_EQ(threads.running, 0);
        EXPECT_EQ(threads.threadsJoined, threads.threadsStarted);
        EXPECT_EQ(threads.eventsDropped, threads.eventsMade);
        EXPECT_EQ(threads.finished, 1);
        EXPECT_EQ(reader.blocksOut, 0);
        reader.closed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(reader.readsAfterClose, 0);
    }

    // A test that failed half way still ends its decoders.
    ~Ahead() { stopDecodeAhead(ahead); }

    void stop() {
        stopDecodeAhead(ahead);
        ahead = nullptr;
        expectAllGone();
    }
};

void expectChunk(const ChunkPiece& piece, uint32_t offset, const Bytes& body, int32_t decodeStatus) {
    EXPECT_EQ(piece.readStatus, PackageOk);
    EXPECT_EQ(piece.chunk.chunkSize, body.size() + 10);
    EXPECT_EQ(piece.chunk.nextOffset, offset + 4 + body.size());
    EXPECT_EQ(piece.checksum, adler32Update(1, body.data(), static_cast<uint32_t>(body.size())));
    EXPECT_EQ(piece.decodeStatus, decodeStatus);
    EXPECT_EQ(Bytes(piece.bytes, piece.bytes + piece.produced), body);
}

// Plans of every shape, each taken back chunk by chunk in plan order by any
// number of decoders; after the last chunk there is none, whatever is asked.
TEST(DecodeAhead, GivesEveryChunkInPlanOrderWithItsBytesAndCheck) {
    struct Plan {
        const char* name;
        std::function<void(Ahead&)> make;
    } plans[] = {
        {"no files", [](Ahead&) {}},
        {"only empty files",
         [](Ahead& a) {
             a.file("e1", {});
             a.file("e2", {});
         }},
        {"one file of many chunks",
         [](Ahead& a) {
             std::vector<Bytes> chunks;
             for (int k = 0; k < 30; ++k) chunks.push_back(pattern(100 + 37 * k, uint8_t(k)));
             a.file("big.bin", chunks);
         }},
        {"small and empty files, one not decoding",
         [](Ahead& a) {
             for (int i = 0; i < 25; ++i) {
                 if (i % 4 == 3) a.file("e" + std::to_string(i), {});
                 else if (i == 10) a.file("bad", {Damaged});
                 else a.file("f" + std::to_string(i), {pattern(10 + i, uint8_t(i)), pattern(3, 1)});
             }
         }},
        {"a chunk that fills its window", [](Ahead& a) { a.file("full", {pattern(OutputWindowBytes, 3)}); }},
    };
    for (const Plan& plan : plans) {
        for (uint32_t decoders : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << plan.name << ", " << decoders << " decoders");
            Ahead a;
            plan.make(a);
            ASSERT_TRUE(a.start(decoders));
            EXPECT_EQ(decodeAheadDecoders(a.ahead), decoders);
            for (size_t i = 0; i < a.offsets.size(); ++i) {
                ChunkPiece piece;
                ASSERT_TRUE(takeDecodedChunk(a.ahead, a.offsets[i], &piece)) << i;
                expectChunk(piece, a.offsets[i], a.bodies[i], a.bodies[i] == Damaged ? DecodeDataError : DecodeEnd);
            }
            ChunkPiece piece;
            EXPECT_FALSE(takeDecodedChunk(a.ahead, 4096, &piece));
            a.stop();
        }
    }
}

// A chunk that cannot be read ends its file for the decoders as it does for
// the worker (the next chunk's place is not known); the next file's chunks
// come next.
TEST(DecodeAhead, AChunkThatCannotBeReadEndsItsFile) {
    enum Fault { SizeBelowTen, SizeAboveTheBuffer, PastTheFileEnd };
    struct Case {
        Fault fault;
        int32_t status;
    } cases[] = {
        {SizeBelowTen, PackageChunkMalformed},
        {SizeAboveTheBuffer, PackageChunkMalformed},
        {PastTheFileEnd, PackageChunkMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Ahead a;
        a.file("first", {pattern(50, 1)});
        a.file("broken", {pattern(60, 2), pattern(70, 3), pattern(80, 4)});
        a.file("after", {pattern(90, 5)});
        uint32_t second = a.offsets[2];
        if (c.fault == SizeBelowTen) a.package[second] = 9;
        if (c.fault == SizeAboveTheBuffer) put32(a.package, second, ChunkBufferBytes + 1);
        if (c.fault == PastTheFileEnd) put32(a.package, second, uint32_t(a.package.size()));
        ASSERT_TRUE(a.start(2));
        ChunkPiece piece;
        for (int i : {0, 1}) {
            ASSERT_TRUE(takeDecodedChunk(a.ahead, a.offsets[i], &piece));
            expectChunk(piece, a.offsets[i], a.bodies[i], DecodeEnd);
        }
        ASSERT_TRUE(takeDecodedChunk(a.ahead, second, &piece));
        EXPECT_EQ(piece.readStatus, c.status);
        // The worker asks for no more of "broken"; "after" is next.
        ASSERT_TRUE(takeDecodedChunk(a.ahead, a.offsets[4], &piece));
        expectChunk(piece, a.offsets[4], a.bodies[4], DecodeEnd);
        a.stop();
    }
}

// A chunk asked for out of turn (a file written again from its start after
// Retry) is not the decoders' to give: they keep theirs for when it is asked.
TEST(DecodeAhead, AChunkAskedOutOfTurnIsLeftToTheWorker) {
    Ahead a;
    std::vector<Bytes> chunks;
    for (int k = 0; k < 6; ++k) chunks.push_back(pattern(40 + k, uint8_t(k)));
    a.file("f", chunks);
    ASSERT_TRUE(a.start(2));
    struct Step {
        int chunk;
        bool given;
    } steps[] = {
        {0, true}, {1, true}, {0, false}, {1, false}, {2, true}, {4, false}, {3, true}, {4, true}, {5, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.chunk);
        ChunkPiece piece;
        EXPECT_EQ(takeDecodedChunk(a.ahead, a.offsets[s.chunk], &piece), s.given);
        if (s.given) expectChunk(piece, a.offsets[s.chunk], a.bodies[s.chunk], DecodeEnd);
    }
    a.stop();
}

// The decoders never run more than their windows ahead of the chunk the
// worker holds, and a stop while they wait for a window, while they decode,
// or before the worker took anything ends them all.
TEST(DecodeAhead, StaysWithinItsWindowsAndStopsAtAnyPoint) {
    struct Case {
        uint32_t decoders;
        int taken;
    } cases[] = {
        {2, 3}, {4, 1}, {1, 0}, {4, 0}, {3, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decoders << " decoders, " << c.taken << " taken");
        Ahead a;
        std::vector<Bytes> chunks;
        for (int k = 0; k < 40; ++k) chunks.push_back(pattern(200 + k, uint8_t(k)));
        a.file("many", chunks);
        ASSERT_TRUE(a.start(c.decoders));
        ChunkPiece piece;
        for (int i = 0; i < c.taken; ++i) ASSERT_TRUE(takeDecodedChunk(a.ahead, a.offsets[i], &piece));
        // Each chunk is two reads: its size field, then its body. The
        // decoders never claim beyond the windows; they go on as far as
        // the windows allow, except that idle ones are woken only once
        // half the windows are free, so fewer than half may stay unused.
        int windows = int(c.decoders * DecodeAheadWindowsPerDecoder);
        int released = std::max(c.taken - 1, 0);
        int bound = std::min(40, released + windows);
        int reached = std::min(40, released + windows - (windows + 1) / 2 + 1);
        if (c.taken > 0) {
            for (int waited = 0; a.reader.reads < 2 * reached && waited < 10000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_GE(a.reader.reads, 2 * reached);
        }
        EXPECT_LE(a.reader.reads, 2 * bound);
        a.stop();
    }
}

// When memory, threads or events run short there are fewer decoders, or
// none: then nothing is left behind and the worker decodes by itself.
TEST(DecodeAhead, FewerDecodersOrNoneWhenTheSystemRunsShort) {
    const uint32_t each = DecodeAheadBytesPerDecoder;
    struct Case {
        const char* name;
        uint32_t wanted;
        uint32_t largestBlock;
        int threadsAllowed;
        int eventsAllowed;
        uint32_t decoders;  // 0: none start
    } cases[] = {
        {"all there", 4, ~0u, -1, -1, 4},
        {"memory for two", 4, 2 * each + 100, -1, -1, 2},
        {"memory for one", 3, each, -1, -1, 1},
        {"memory for none", 4, each - 1, -1, -1, 0},
        {"memory for not even the record", 4, 64, -1, -1, 0},
        {"one thread", 4, ~0u, 1, -1, 1},
        {"no thread", 2, ~0u, 0, -1, 0},
        {"too few events", 2, ~0u, -1, 2, 0},
        {"none wanted", 0, ~0u, -1, -1, 0},
        {"more than the most", 40, ~0u, -1, -1, DecodeAheadMostDecoders},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ahead a;
        a.file("a", {pattern(30, 1), pattern(31, 2)});
        a.file("b", {pattern(32, 3)});
        a.reader.largestBlock = c.largestBlock;
        a.threads.threadsAllowed = c.threadsAllowed;
        a.threads.eventsAllowed = c.eventsAllowed;
        a.start(c.wanted);
        EXPECT_EQ(decodeAheadDecoders(a.ahead), c.decoders);
        EXPECT_EQ(a.ahead != nullptr, c.decoders != 0);
        if (!a.ahead) {
            a.expectAllGone();
            continue;
        }
        for (size_t i = 0; i < a.offsets.size(); ++i) {
            ChunkPiece piece;
            ASSERT_TRUE(takeDecodedChunk(a.ahead, a.offsets[i], &piece));
            expectChunk(piece, a.offsets[i], a.bodies[i], DecodeEnd);
        }
        a.stop();
    }
}

// The real decoder on every decoder thread at once: each has memory of its
// own, so that every chunk comes out whole; a damaged stream fails on its
// own without touching the others.
TEST(DecodeAhead, RealStreamsDecodeOnEveryThreadWithItsOwnMemory) {
    Ahead a;
    std::vector<Bytes> contents;
    for (int i = 0; i < 12; ++i) {
        Bytes content = pattern(50000 + 20011 * i, uint8_t(i));
        for (size_t k = 0; k < content.size(); k += 97) content[k] = uint8_t(k * i);
        contents.push_back(content);
    }
    std::vector<std::vector<Bytes>> files(3);
    for (int i = 0; i < 12; ++i) {
        Bytes stream = encodeVariant(contents[i].data(), contents[i].size());
        Bytes body(stream.begin() + 10, stream.end());
        if (i == 7) body.resize(body.size() - 20);  // cut short: it cannot end
        files[i % 3].push_back(body);
    }
    for (int f = 0; f < 3; ++f) a.file("f" + std::to_string(f), files[f]);
    ASSERT_TRUE(a.start(4, nullptr));
    for (int f = 0, n = 0; f < 3; ++f) {
        for (int k = 0; k < 4; ++k, ++n) {
            int i = k * 3 + f;
            SCOPED_TRACE(i);
            ChunkPiece piece;
            ASSERT_TRUE(takeDecodedChunk(a.ahead, a.offsets[n], &piece));
            EXPECT_EQ(piece.checksum, adler32Update(1, a.bodies[n].data(), uint32_t(a.bodies[n].size())));
            if (i == 7) {
                EXPECT_EQ(piece.decodeStatus, DecodeDataError);
            } else {
                EXPECT_EQ(piece.decodeStatus, DecodeEnd);
                EXPECT_EQ(Bytes(piece.bytes, piece.bytes + piece.produced), contents[i]);
            }
        }
    }
    a.stop();
}

// ------------------------------------------------------------ the worker

Installation* current;  // for the hooks, which are plain functions

// Everything the worker did that anyone could see.
struct Outcome {
    InstallOutcome code;
    std::map<std::string, Bytes> files;
    std::vector<std::string> questions, reports, events, shown;
    std::vector<uint32_t> progress;
    int holds;
    uint64_t installedBytes;
    bool operator==(const Outcome&) const = default;
};

struct Scenario {
    const char* name;
    std::function<void(Installation&)> make;       // the plan and the machine
    std::function<void(Installation&)> hook = {};  // platform changes after prepare
};

// One installation of a scenario with that many decoders ahead (0: the
// worker decodes every chunk itself).
Outcome install(const Scenario& s, uint32_t decoders) {
    Installation r;
    current = &r;
    s.make(r);
    r.prepare("C:\\P");
    r.platform.decodeChunk = platformStoredDecode;
    if (s.hook) s.hook(r);
    FakeThreads threads;
    DecodeThreads operations = threads.operations();
    FakeReader reader;
    reader.file = &r.machine.package;
    PackageAccess access = reader.access();
    if (decoders) {
        DecodeAheadSetup setup = {.threads = &operations,
                                  .reader = &access,
                                  .plan = r.job.plan,
                                  .planEnd = r.job.planEnd,
                                  .decode = aheadStoredDecode,
                                  .decodeContext = nullptr,
                                  .decoders = decoders};
        r.job.ahead = startDecodeAhead(&setup);
        EXPECT_EQ(decodeAheadDecoders(r.job.ahead), decoders);
    }
    Outcome o;
    o.code = runInstall(&r.job, &r.platform);
    stopDecodeAhead(r.job.ahead);
    r.job.ahead = nullptr;
    EXPECT_EQ(threads.running, 0);
    EXPECT_EQ(threads.threadsJoined, threads.threadsStarted);
    EXPECT_EQ(threads.eventsDropped, threads.eventsMade);
    EXPECT_EQ(reader.blocksOut, 0);
    o.files = r.machine.files;
    o.questions = r.machine.questions;
    o.reports = r.machine.reports;
    o.events = r.machine.events;
    o.shown = r.machine.shown;
    o.progress = r.machine.progress;
    o.holds = r.machine.holds;
    o.installedBytes = r.job.installedBytes;
    return o;
}

std::vector<Bytes> chunksOf(int count, size_t size, uint8_t seed) {
    std::vector<Bytes> chunks;
    for (int k = 0; k < count; ++k) chunks.push_back(pattern(size + k, uint8_t(seed + k)));
    return chunks;
}

size_t failingWrite;  // the write of big.bin's chunk that fails once, counted from 1

void failWriteOnItsTurn(void*, uint32_t position) {
    FakeMachine& m = current->machine;
    m.progress.push_back(position);
    if (m.progress.size() == failingWrite - 1) m.failWrite["big.bin"] = 1;
}

// A wizard installation of big.bin and a later file whose write of the
// given chunk of big.bin fails once, answered so.
Scenario writeFails(const char* name, size_t chunk, int answer) {
    return {name,
            [chunk, answer](Installation& r) {
                r.machine.wizard = true;
                r.builder.file("big.bin", chunksOf(5, 500, 1));
                r.builder.file("later", chunksOf(8, 50, 2));
                r.filesOnly({});
                r.machine.answers = {answer};
                failingWrite = chunk;
            },
            [](Installation& r) { r.platform.showProgress = failWriteOnItsTurn; }};
}

// Whatever happens on the way, the decoders ahead change nothing the user or
// the system sees: the same files, questions, answers' effects, run log,
// progress and uninstaller as the worker decoding every chunk itself.
TEST(DecodeAheadInstall, TheSameInstallationAsWithOneDecoder) {
    Scenario scenarios[] = {
        {"files of every size",
         [](Installation& r) {
             r.builder.file("empty", {});
             r.builder.file("big.bin", chunksOf(9, 3000, 1));
             for (int i = 0; i < 15; ++i) r.builder.file("d\\f" + std::to_string(i), chunksOf(1 + i % 3, 40, 9));
             r.builder.file("d\\empty", {});
             r.filesOnly({});
         }},
        {"the wizard's progress and holds",
         [](Installation& r) {
             r.machine.wizard = true;
             r.builder.file("a", chunksOf(3, 100, 1));
             r.builder.file("b", {});
             r.builder.file("c", chunksOf(5, 100, 2));
             r.filesOnly({});
         }},
        {"a chunk that does not decode, Yes",
         [](Installation& r) {
             r.builder.file("one", chunksOf(2, 50, 1));
             r.builder.file("bad", {pattern(20, 3), Damaged, pattern(20, 4)});
             r.builder.file("two", chunksOf(3, 50, 5));
             r.filesOnly({});
             r.machine.answers = {AnswerYes};
         }},
        {"a checksum that does not match, No",
         [](Installation& r) {
             r.builder.file("one", chunksOf(4, 50, 1));
             r.builder.file("bad", chunksOf(3, 60, 2), true);
             r.builder.file("never", chunksOf(6, 70, 3));
             r.filesOnly({});
             r.machine.answers = {AnswerNo};
         }},
        {"a chunk size beyond the buffer in the middle of a file",
         [](Installation& r) {
             r.builder.file("one", chunksOf(2, 50, 1));
             uint32_t at = uint32_t(r.package.size()) + 4 + 30;
             r.builder.file("cut", {pattern(30, 2), pattern(31, 3), pattern(32, 4)});
             r.builder.file("two", chunksOf(2, 50, 5));
             r.filesOnly({});
             put32(r.package, at, ChunkBufferBytes + 1);
             r.machine.answers = {AnswerYes};
         }},
        {"the first write fails, Retry",
         [](Installation& r) {
             r.builder.file("big.bin", chunksOf(4, 500, 1));
             r.builder.file("next", chunksOf(3, 50, 2));
             r.filesOnly({});
             r.machine.failWrite["big.bin"] = 1;
             r.machine.answers = {AnswerRetry};
         }},
        writeFails("the third write fails, Retry", 3, AnswerRetry),
        writeFails("the second write fails, Ignore", 2, AnswerIgnore),
        writeFails("the second write fails, Abort", 2, AnswerAbort),
        {"a file that cannot be created, Ignore, its data still read and checked",
         [](Installation& r) {
             r.builder.file("one", chunksOf(2, 50, 1));
             r.builder.file("locked", chunksOf(3, 50, 2), true);
             r.builder.file("two", chunksOf(2, 50, 3));
             r.filesOnly({});
             r.machine.failCreate["locked"] = 99;
             r.machine.answers = {AnswerIgnore, AnswerYes};
         }},
        {"a file that cannot be created, Abort",
         [](Installation& r) {
             r.builder.file("one", chunksOf(2, 50, 1));
             r.builder.file("locked", chunksOf(3, 50, 2));
             r.builder.file("never", chunksOf(9, 50, 3));
             r.filesOnly({});
             r.machine.failCreate["locked"] = 99;
             r.machine.answers = {AnswerAbort};
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        Outcome alone = install(s, 0);
        EXPECT_FALSE(alone.files.empty());
        for (uint32_t decoders : {1u, 2u, 4u}) {
            SCOPED_TRACE(decoders);
            EXPECT_TRUE(install(s, decoders) == alone);
        }
    }
}

// The dialog ends the installation while it holds the worker: the decoders
// are stopped there and then, every thread ended, before the uninstaller is
// completed; the walk (which a real hold never resumes) goes on by itself.
TEST(DecodeAheadInstall, EndingWhileHeldStopsTheDecoders) {
    static FakeThreads* threads;
    static std::vector<std::string> seen;
    struct Hold {
        static void between(void*) {
            if (++current->machine.holds != 3) return;
            bool had = current->job.ahead != nullptr;
            endInstallEarly(&current->job, &current->platform);
            seen.push_back(std::string(had ? "had decoders" : "none") + ", " + std::to_string(threads->running) +
                           " running, " + std::to_string(threads->threadsStarted - threads->threadsJoined) +
                           " not joined, " + std::to_string(threads->eventsMade - threads->eventsDropped) +
                           " events left" + (current->job.ahead ? ", still set" : ""));
        }
    };
    for (uint32_t decoders : {0u, 2u, 4u}) {
        SCOPED_TRACE(decoders);
        FakeThreads fake;
        threads = &fake;
        seen.clear();
        Scenario s = {"held",
                      [](Installation& r) {
                          r.machine.wizard = true;
                          r.builder.file("one.txt", chunksOf(2, 10, 1));
                          r.builder.file("two.txt", chunksOf(6, 10, 2));
                          r.filesOnly({});
                      },
                      [](Installation& r) { r.platform.betweenSteps = Hold::between; }};
        Installation r;
        current = &r;
        s.make(r);
        r.prepare("C:\\P");
        r.platform.decodeChunk = platformStoredDecode;
        s.hook(r);
        DecodeThreads operations = fake.operations();
        FakeReader reader;
        reader.file = &r.machine.package;
        PackageAccess access = reader.access();
        DecodeAheadSetup setup = {.threads = &operations,
                                  .reader = &access,
                                  .plan = r.job.plan,
                                  .planEnd = r.job.planEnd,
                                  .decode = aheadStoredDecode,
                                  .decodeContext = nullptr,
                                  .decoders = decoders};
        r.job.ahead = decoders ? startDecodeAhead(&setup) : nullptr;
        runInstall(&r.job, &r.platform);
        EXPECT_EQ(r.job.ahead, nullptr);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0],
                  std::string(decoders ? "had decoders" : "none") + ", 0 running, 0 not joined, 0 events left");
        EXPECT_EQ(fake.finished, decoders ? 1 : 0);
        EXPECT_EQ(reader.blocksOut, 0);
        // As without decoders: the first file in place, the second one,
        // written in place of none, gone, the uninstaller listing only the
        // first.
        Bytes log;
        for (const char* t : {"Prod", "C:\\P", "one.txt", "", "", ""}) append(log, textBytes(t));
        log.push_back(0);
        EXPECT_EQ(r.uninstallLog("C:\\P\\Uninstall.exe"), log);
        EXPECT_EQ(r.file("C:\\P\\one.txt").size(), 21u);
        EXPECT_FALSE(r.machine.files.count("C:\\P\\two.txt"));
        EXPECT_FALSE(r.machine.files.count("C:\\P\\two.txt.part"));
    }
}

}  // namespace
