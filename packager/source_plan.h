// Which files of a build share content and how the others are cut into
// chunks, found while the files already known are compressed.
#ifndef SOLOSETUP_PACKAGER_SOURCE_PLAN_H
#define SOLOSETUP_PACKAGER_SOURCE_PLAN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "packager/compress.h"
#include "packager/name_list.h"
#include "packager/source_names.h"

// The chunks of every file, in file order, for compressJobs. A file whose
// content equals an earlier file's shares that file's chunks. Only files of
// a size met more than once are read for it: hashed first, then, once every
// file of that size is hashed, compared byte for byte with the earlier
// files of the same hash. A file of a size no other file has is known at
// once; one large enough for several chunks is read a window at a time and
// scanned for their lengths, and its chunks are read again, piece by piece,
// by the threads that compress them. A file of one chunk whose sharing is not
// known yet holds its place, so that the files after it are compressed
// meanwhile.
class SourcePlan : public JobFeed {
public:
    // The files are `sources` (beside their `targets`), `sizes` their
    // sizes as found before (each below PackageLimit: four bytes a file); a
    // file whose size has changed since is refused when it is read.
    SourcePlan(const SourceNames& sources, const NameList& targets, std::vector<uint32_t> sizes);

    int next(ChunkJob& job) override;
    int resolve(ChunkJob& job) override;
    bool hasWork() override { return waiting_ != 0; }
    void work() override;
    bool settled() override { return unfinished_ == 0; }
    bool failed() override { return failed_; }

    // Throws (CliError) what was found wrong as the steps in turn would
    // have found it, each over all files: a hash's failure first, then a
    // comparison's, then a cutting's, each of the first file.
    void throwFirstError() const;

    // The earlier file whose chunks file `f` takes (SIZE_MAX for none);
    // known for every file once settled.
    size_t sameAs(size_t f) const { return sameAs_[f] == None ? SIZE_MAX : sameAs_[f]; }

private:
    enum Step : uint8_t { Hash, Compare, Cut };
    struct Task {
        size_t file = 0;
        Step step = Hash;
        // The earliest file first: the chunks go out in file order.
        bool operator>(const Task& other) const { return file != other.file ? file > other.file : step > other.step; }
    };
    struct Group {
        std::vector<size_t> files;  // of one size, in file order
        std::vector<uint64_t> hashes;
        size_t left = 0;                          // not yet hashed
        std::vector<std::vector<size_t>> byHash;  // the files of each hash, in file order
        bool broken = false;                      // a file could not be hashed
    };
    // Where a file of a size met more than once stands in its group.
    struct Place {
        uint32_t group, at;     // its group, and its place among the group's files
        uint32_t list, inList;  // the files of its hash, and its place among them
    };
    struct Error {
        Step step;
        size_t file;
        std::string message;
    };

    void add(Task task);
    void sharesNothing(size_t f);
    void hashed(size_t f, uint64_t hash, bool good);
    void hash(size_t f);
    void compare(size_t f);
    void cut(size_t f);
    std::string path(size_t f) const { return sources_.path(f, targets_); }

    const SourceNames& sources_;
    const NameList& targets_;
    std::mutex lock_;  // everything below but the atomics
    static constexpr uint32_t None = UINT32_MAX;
    const std::vector<uint32_t> sizes_;
    std::vector<uint32_t> sameAs_;          // None for a file with chunks of its own
    std::vector<std::atomic<bool>> known_;  // whether its chunks (or none) are known
    std::vector<Group> groups_;
    std::vector<Place> place_;                                 // for every file while any has a group
    std::unordered_map<size_t, std::vector<size_t>> lengths_;  // of files of several chunks, until given
    std::priority_queue<Task, std::vector<Task>, std::greater<Task>> tasks_;
    std::atomic<size_t> waiting_{0}, unfinished_{0};  // tasks waiting; waiting or running
    std::atomic<bool> failed_{false};
    std::vector<Error> errors_;
    std::exception_ptr unexpected_;
    size_t nextFile_ = 0, chunk_ = 0;
    uint64_t offset_ = 0;
};

// Gives back to the system the pages that many small records freed
// together leave inside the heap (the names of 25,000 files, the plan's
// groups), which the allocator would keep: the large blocks that come next
// are mapped afresh beside them.
void giveBackFreedMemory();

#endif
