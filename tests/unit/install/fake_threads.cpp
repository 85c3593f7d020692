/*
 * Supplies the decoder's thread operations with real threads and events, and a package reader over
 * a byte array that counts its use. The books mutex guards the handle maps and is held for
 * bookkeeping only, not while waiting for an event or a thread. Each event has its own mutex and
 * condition variable, so the thread that runs the decoder and the one that joins it can signal
 * each other freely.
 */
#include "fake_threads.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

FakeThreads& f(void* context) { return *static_cast<FakeThreads*>(context); }
FakeReader& r(void* context) { return *static_cast<FakeReader*>(context); }

// The reference outlives the lock on the books, so an event must not be dropped while a thread
// still sets or waits on it.
FakeEvent& event(void* context, uintptr_t handle) {
    std::lock_guard<std::mutex> books(f(context).books);
    return *f(context).events.at(handle);
}

}  // namespace

DecodeThreads FakeThreads::operations() {
    DecodeThreads t = {};
    t.context = this;
    t.startThread = [](void* c, void* decoder) -> uintptr_t {
        FakeThreads& ft = f(c);
        std::lock_guard<std::mutex> books(ft.books);
        // A negative limit means no limit. With a limit of 1 the first start succeeds and the
        // second returns 0.
        if (ft.threadsAllowed >= 0 && ft.threadsStarted >= ft.threadsAllowed) return 0;
        ++ft.threadsStarted;
        ++ft.running;
        uintptr_t handle = ft.nextHandle++;
        ft.threads[handle] = std::thread([&ft, decoder] {
            runAheadDecoder(decoder);
            --ft.running;
        });
        return handle;
    };
    t.joinThread = [](void* c, uintptr_t handle) {
        FakeThreads& ft = f(c);
        std::thread thread;
        {
            std::lock_guard<std::mutex> books(ft.books);
            // The thread is moved out under the lock and joined after it is released. Joining with
            // the books held would deadlock once the running decoder looked up an event.
            thread = std::move(ft.threads.at(handle));
            ft.threads.erase(handle);
            ++ft.threadsJoined;
        }
        thread.join();
    };
    t.makeEvent = [](void* c) -> uintptr_t {
        FakeThreads& ft = f(c);
        std::lock_guard<std::mutex> books(ft.books);
        if (ft.eventsAllowed >= 0 && ft.eventsMade >= ft.eventsAllowed) return 0;
        ++ft.eventsMade;
        uintptr_t handle = ft.nextHandle++;
        ft.events[handle] = std::make_unique<FakeEvent>();
        return handle;
    };
    t.setEvent = [](void* c, uintptr_t handle) {
        FakeEvent& e = event(c, handle);
        std::lock_guard<std::mutex> guard(e.mutex);
        // The flag stays set when nobody is waiting, so an early signal is not lost; two signals
        // before a wait count as one.
        e.set = true;
        e.changed.notify_one();
    };
    t.waitEvent = [](void* c, uintptr_t handle) {
        FakeEvent& e = event(c, handle);
        std::unique_lock<std::mutex> guard(e.mutex);
        e.changed.wait(guard, [&e] { return e.set; });
        e.set = false;  // wakes one waiter and clears itself
    };
    t.dropEvent = [](void* c, uintptr_t handle) {
        FakeThreads& ft = f(c);
        std::lock_guard<std::mutex> books(ft.books);
        if (ft.events.erase(handle)) ++ft.eventsDropped;
    };
    t.lock = [](void* c) { f(c).lock.lock(); };
    t.unlock = [](void* c) { f(c).lock.unlock(); };
    t.finished = [](void* c) { ++f(c).finished; };
    return t;
}

PackageAccess FakeReader::access() {
    PackageAccess a = {};
    a.context = this;
    a.fileSize = static_cast<uint32_t>(file->size());
    a.readAt = [](void* c, uint32_t offset, void* out, uint32_t count) -> uint32_t {
        FakeReader& fr = r(c);
        ++fr.reads;
        // A read after closing is counted but still served, so the test can check the count
        // afterwards.
        if (fr.closed) ++fr.readsAfterClose;
        if (offset >= fr.file->size()) return 0;
        uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(fr.file->size() - offset));
        std::memcpy(out, fr.file->data() + offset, n);
        return n;
    };
    a.allocateZeroed = [](void* c, uint32_t size) -> void* {
        // Larger requests fail with null and are not counted as blocks out.
        if (size > r(c).largestBlock) return nullptr;
        ++r(c).blocksOut;
        return std::calloc(size, 1);
    };
    a.release = [](void* c, void* block) {
        // The count returns to zero only when each block handed out has been released once.
        --r(c).blocksOut;
        std::free(block);
    };
    return a;
}
