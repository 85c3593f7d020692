// The decoders' thread and event operations on the host: real threads
// (std::thread), events made of a mutex and a condition variable, one mutex
// for the lock. Every thread, event and lock use is counted, so that a test
// can hold the decoders to ending every thread and dropping every event, and
// a test can refuse threads or events after a number of them.
#ifndef SOLOSETUP_TESTS_INSTALL_FAKE_THREADS_H
#define SOLOSETUP_TESTS_INSTALL_FAKE_THREADS_H

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "install/decode_ahead.h"

struct FakeEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
};

struct FakeThreads {
    std::mutex lock;   // the decoders' one lock
    std::mutex books;  // guards the maps
    std::map<uintptr_t, std::thread> threads;
    std::map<uintptr_t, std::unique_ptr<FakeEvent>> events;
    uintptr_t nextHandle = 1;
    std::atomic<int> running{0};  // threads inside runAheadDecoder
    int threadsStarted = 0, threadsJoined = 0, eventsMade = 0, eventsDropped = 0, finished = 0;
    int threadsAllowed = -1;  // -1: as many as asked for
    int eventsAllowed = -1;

    DecodeThreads operations();
    // A thread nobody joined is joined here, so that a test that lost one
    // fails on its counts instead of ending the whole run.
    ~FakeThreads() {
        for (auto& thread : threads) thread.second.join();
    }
};

// A package reader over bytes in memory whose memory can be refused above
// a size; counts what it hands out and gets back, and the chunk reads.
struct FakeReader {
    const std::vector<uint8_t>* file = nullptr;
    uint32_t largestBlock = ~0u;      // larger requests get null
    std::atomic<int> blocksOut{0};    // handed out and not released
    std::atomic<int> reads{0};        // readAt calls
    std::atomic<bool> closed{false};  // set by a test: no read may come after it
    std::atomic<int> readsAfterClose{0};

    PackageAccess access();
};

#endif
