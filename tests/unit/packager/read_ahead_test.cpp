// Reading the chunks' sources ahead of the compressing threads: the bytes
// and the messages are those the threads would have read themselves, the
// room is never more than its budget, and a job bigger than it is left to
// its thread.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"
#include "packager/compress.h"
#include "packager/read_ahead.h"

namespace {

// A job's file as the test makes it, and the job as told.
struct AheadJob {
    Bytes content;
    bool present;
    uint64_t offset;
    size_t size;
};

// What a thread reading for itself gets.
std::pair<Bytes, std::string> readAlone(const std::string& path, uint64_t offset, size_t size) {
    Bytes into(size);
    std::string error = readSource(path.c_str(), offset, size, into.data());
    return {error.empty() ? into : Bytes(), error};
}

TEST(ReadAhead, GivesWhatTheThreadWouldReadWithinItsBudget) {
    Scratch scratch;
    const size_t budget = 64 * 1024;
    const AheadJob jobs[] = {
        {randomBytes(20000, 1), true, 0, 20000},
        {randomBytes(100000, 2), true, 0, 100000},  // bigger than the room
        {Bytes(5000, 3), false, 0, 5000},           // not there
        {randomBytes(10000, 4), true, 0, 30000},    // shorter than told
        {randomBytes(40000, 5), true, 10000, 30000},
        {randomBytes(20000, 6), true, 0, 20000},
        {randomBytes(20000, 7), true, 0, 20000},
    };
    const size_t count = sizeof jobs / sizeof jobs[0];
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
        paths.push_back((scratch / ("f" + std::to_string(i))).string());
        if (jobs[i].present) writeBytes(paths[i], jobs[i].content);
    }
    ReadAhead ahead(budget);
    for (size_t i = 0; i < count; ++i) ahead.want(i, paths[i].c_str(), jobs[i].offset, jobs[i].size);
    // Which jobs the reader holds after each round, the room being a ring:
    // 0, 2 and 3 fit (55,000 bytes), 4 does not; once those are released,
    // 4 and 5 fit, 6 does not; then 6.
    const std::vector<std::vector<size_t>> rounds = {{0, 2, 3}, {4, 5}, {6}};
    for (const auto& round : rounds) {
        const size_t most = ahead.settle();
        EXPECT_LE(most, budget);
        for (size_t i : round) {
            SCOPED_TRACE(i);
            const uint8_t* data = nullptr;
            std::string error;
            ASSERT_TRUE(ahead.take(i, data, error));
            const auto alone = readAlone(paths[i], jobs[i].offset, jobs[i].size);
            EXPECT_EQ(error, alone.second);
            if (error.empty()) {
                EXPECT_EQ(Bytes(data, data + jobs[i].size), alone.first);
            }
        }
        for (size_t i : round) ahead.release(i);
    }
    const uint8_t* data = nullptr;
    std::string error;
    EXPECT_FALSE(ahead.take(1, data, error));  // left to its thread
    EXPECT_EQ(readAlone(paths[2], 0, 5000).second, "cannot be opened");
    EXPECT_EQ(readAlone(paths[3], 0, 30000).second, "cannot be read (it became shorter while being packed)");
}

// Chunks compressed from files on any number of threads, read ahead, are
// those of the same bytes compressed from memory, and a file that cannot be
// read gives the message its thread gives.
TEST(ReadAhead, CompressedJobsAreThoseOfTheBytesWhateverTheThreads) {
    Scratch scratch;
    std::vector<Bytes> contents;
    std::vector<std::string> paths;
    std::vector<bool> present;
    for (size_t i = 0; i < 300; ++i) {
        // Mostly small files, some large, one missing, one shorter than told.
        const size_t size = i % 50 == 7 ? 700000 + i : 100 + (i * 37) % 3000;
        contents.push_back(i % 3 == 0 ? Bytes(size, uint8_t(i)) : randomBytes(size, uint32_t(i)));
        paths.push_back((scratch / ("f" + std::to_string(i))).string());
        present.push_back(i != 120);
        if (!present[i]) continue;
        Bytes written = contents[i];
        if (i == 200) written.resize(written.size() / 2);
        writeBytes(paths[i], written);
    }
    for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        std::vector<ChunkJob> jobs(contents.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            jobs[i].source = paths[i];
            jobs[i].size = contents[i].size();
        }
        std::vector<size_t> order;
        compressJobs(jobs, threads, [&](size_t i) {
            order.push_back(i);
            const auto alone = readAlone(paths[i], 0, contents[i].size());
            EXPECT_EQ(jobs[i].error, alone.second) << i;
            EXPECT_EQ(jobs[i].unreadable, !alone.second.empty()) << i;
            if (alone.second.empty()) {
                EXPECT_EQ(jobs[i].chunk, compressChunk(contents[i].data(), contents[i].size())) << i;
            } else {
                EXPECT_TRUE(i == 120 || i == 200) << i;
            }
            EXPECT_EQ(jobs[i].data, nullptr) << i;
        });
        ASSERT_EQ(order.size(), contents.size());
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    }
}

}  // namespace
