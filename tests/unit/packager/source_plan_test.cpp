// The plan of a build's files, worked out while the files already known are
// compressed: the same chunks in the same order whatever the threads, and
// its failures reported as the steps in turn would have found them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixture.h"
#include "packager/cli.h"
#include "packager/source_plan.h"

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file of the plan: its content, or none for a file that is not there,
// and the size the plan is told, when it differs.
struct PlanInput {
    Bytes content;
    bool present = true;
    size_t toldSize = SIZE_MAX;
};

struct Delivered {
    size_t file;
    uint64_t offset;
    size_t size;
    Bytes chunk;
    bool operator==(const Delivered& o) const {
        return file == o.file && offset == o.offset && size == o.size && chunk == o.chunk;
    }
};

struct PlanRun {
    std::vector<Delivered> delivered;
    std::vector<size_t> sameAs;
    std::string error;  // what throwFirstError threw
};

PlanRun runPlan(const Scratch& scratch, const std::vector<PlanInput>& inputs, unsigned threads) {
    SourceNames files;
    NameList targets;
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string path = (scratch / ("f" + std::to_string(i))).string();
        if (inputs[i].present && !std::filesystem::exists(path)) writeBytes(path, inputs[i].content);
        targets.push_back("app\\f" + std::to_string(i));
        files.push_back(path, targets[i]);
        sizes.push_back(uint32_t(inputs[i].toldSize != SIZE_MAX ? inputs[i].toldSize : inputs[i].content.size()));
    }
    SourcePlan plan(files, targets, sizes);
    PlanRun run;
    compressJobs(plan, threads, [&](ChunkJob& job) {
        EXPECT_TRUE(plan.settled());
        EXPECT_EQ(job.error, "") << job.owner;
        run.delivered.push_back({job.owner, job.offset, job.size, job.chunk});
    });
    try {
        plan.throwFirstError();
    } catch (const CliError& e) {
        run.error = e.what();
    }
    for (size_t f = 0; f < inputs.size(); ++f) run.sameAs.push_back(plan.sameAs(f));
    return run;
}

TEST(SourcePlan, SharesAndCutsTheSameWhateverTheThreads) {
    Bytes big = randomBytes(1500000, 21), bigOther = big;
    bigOther[700000] ^= 1;  // the same size and hash group, another content
    std::vector<PlanInput> inputs;
    // Many small files of their own between the shared ones, so that the
    // later ones are compressed while the earlier ones are still compared.
    auto small = [&](uint32_t seed) { inputs.push_back({randomBytes(100 + seed * 37 % 3000, seed)}); };
    inputs.push_back({big});  // 0
    for (uint32_t i = 0; i < 60; ++i) small(i);
    inputs.push_back({text("the same words")});  // 61
    inputs.push_back({bigOther});                // 62
    for (uint32_t i = 60; i < 120; ++i) small(i);
    inputs.push_back({big});                      // 123
    inputs.push_back({{}});                       // 124, empty
    inputs.push_back({text("the same words")});   // 125
    inputs.push_back({text("other  words!!")});   // 126, the size of 61
    inputs.push_back({randomBytes(2000000, 5)});  // 127, several chunks of its own
    inputs.push_back({text("the same words")});   // 128

    Scratch scratch;
    PlanRun one = runPlan(scratch, inputs, 1);
    ASSERT_EQ(one.error, "");
    std::vector<size_t> expected(inputs.size(), SIZE_MAX);
    expected[123] = 0;
    expected[125] = 61;
    expected[128] = 61;
    EXPECT_EQ(one.sameAs, expected);
    // Every file of its own in order, each chunk once, none of the files
    // that share or are empty.
    std::vector<size_t> filesSeen;
    for (const Delivered& d : one.delivered)
        if (filesSeen.empty() || filesSeen.back() != d.file) filesSeen.push_back(d.file);
    std::vector<size_t> own;
    for (size_t f = 0; f < inputs.size(); ++f)
        if (expected[f] == SIZE_MAX && !inputs[f].content.empty()) own.push_back(f);
    EXPECT_EQ(filesSeen, own);
    // Files of several chunks are cut as chunkLengths cuts them whole.
    for (size_t f : {size_t(0), size_t(62), size_t(127)}) {
        std::vector<size_t> lengths;
        uint64_t at = 0;
        for (const Delivered& d : one.delivered)
            if (d.file == f) {
                EXPECT_EQ(d.offset, at) << f;
                lengths.push_back(d.size);
                at += d.size;
            }
        EXPECT_EQ(lengths, chunkLengths(inputs[f].content.data(), inputs[f].content.size())) << f;
    }
    for (unsigned threads : {3u, 8u}) {
        PlanRun many = runPlan(scratch, inputs, threads);
        EXPECT_EQ(many.error, "") << threads;
        EXPECT_EQ(many.sameAs, expected) << threads;
        EXPECT_TRUE(many.delivered == one.delivered) << threads;
    }
}

TEST(SourcePlan, FailuresComeInTheOrderOfTheSteps) {
    Scratch scratch;
    auto path = [&](size_t i) { return (scratch / ("f" + std::to_string(i))).string(); };
    struct Case {
        const char* name;
        std::vector<PlanInput> inputs;
        size_t failing;  // the file named in the error
        const char* why;
    };
    const Bytes big = randomBytes(900000, 3);
    Case cases[] = {
        // A file cut first in file order fails, a later file of a shared
        // size cannot be hashed: the hashing came first.
        {"a hash before a cut",
         {{big, true, 900001}, {randomBytes(50, 1)}, {Bytes(500, 1)}, {Bytes(500, 2), false}},
         3,
         "cannot be opened"},
        {"the first of two hashes",
         {{Bytes(300, 1)}, {Bytes(300, 2), false}, {Bytes(300, 3)}, {Bytes(300, 4), false}},
         1,
         "cannot be opened"},
        {"a file that changed size while being packed",
         {{Bytes(40, 1)}, {Bytes(40, 2), true, 41}, {Bytes(41, 3)}},
         1,
         "cannot be read (it changed while being packed)"},
        {"a cut alone",
         {{randomBytes(70, 5)}, {big, true, 899999}},
         1,
         "cannot be read (it changed while being packed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(scratch.dir);
        std::filesystem::create_directories(scratch.dir);
        for (unsigned threads : {1u, 4u}) {
            PlanRun run = runPlan(scratch, c.inputs, threads);
            EXPECT_EQ(run.error, path(c.failing) + ": " + c.why) << threads;
            // Nothing is delivered once the plan has failed.
            EXPECT_TRUE(run.delivered.empty()) << threads;
        }
    }
}

}  // namespace
