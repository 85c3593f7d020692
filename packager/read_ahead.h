// Reading the sources of the chunks ahead of the threads that compress
// them, on a thread of its own, into a room of fixed size: the opening and
// reading of many small files then no longer adds to the compression's time.
#ifndef SOLOSETUP_PACKAGER_READ_AHEAD_H
#define SOLOSETUP_PACKAGER_READ_AHEAD_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

// The bytes read ahead that wait to be compressed are held in one room of
// `budget` bytes, taken in the order the jobs are wanted; a job bigger than
// the room, or one its thread reaches first, is read by that thread itself.
// Jobs are known by a number of the caller's own, each wanted once.
class ReadAhead {
public:
    explicit ReadAhead(size_t budget);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Job `job` will need the `size` bytes at `offset` of the file at
    // `source`.
    void want(size_t job, const std::string& source, uint64_t offset, size_t size);
    // The job is about to run. True when the reader has its bytes: `data`
    // points at them until release(job), or `error` says why they could not
    // be read, as readSource says it. False when the job's thread is to read
    // them itself: the reader then leaves them alone.
    bool take(size_t job, const uint8_t*& data, std::string& error);
    // The job is done with what take() gave.
    void release(size_t job);
    // Work the reader does while it has nothing to read: `work` does one
    // piece and says whether there was one. Given before any job is wanted.
    void helpWith(std::function<bool()> work);
    // Stops the reader, once what it is doing is done.
    void stop();

    // For the tests: waits until the reader has read all it can now, and
    // gives the most bytes held at any time.
    size_t settle();

private:
    enum State : uint8_t { Queued, Reading, Ready };
    struct Entry {
        std::string source;  // until it is read
        uint64_t offset;
        size_t size;
        State state = Queued;
        size_t at = 0;  // in the room, once placed
        std::string error;
    };
    struct Placed {
        size_t job, at, size;
        bool released;
    };

    void serve();
    void start();
    void dropTaken();
    bool enoughRoom() const;
    void wakeReader();
    bool place(size_t size, size_t& at) const;

    const size_t budget_;
    std::unique_ptr<uint8_t[]> room_;
    mutable std::mutex lock_;  // everything below
    std::condition_variable wake_, ready_;
    std::unordered_map<size_t, Entry> entries_;  // wanted and not yet released
    std::deque<size_t> order_;                   // wanted, not yet read: in order
    std::deque<Placed> placed_;                  // in the room, in the order placed
    size_t held_ = 0, mostHeld_ = 0;
    unsigned waiters_ = 0;  // in take() or settle()
    bool reading_ = false, asleep_ = false, stopping_ = false;
    std::function<bool()> help_;
    std::thread reader_;
};

// The room for a build's read-ahead, whatever the threads: two chunks of
// the largest size, or many small files, ahead of a single compressing
// thread; with more threads the jobs the reader has not reached are read by
// their own threads, and a larger room was only more memory.
constexpr size_t ReadAheadBytes = 2 << 20;

#endif
