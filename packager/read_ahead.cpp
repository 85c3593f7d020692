#include "packager/read_ahead.h"

#include <algorithm>

#include "packager/compress.h"

ReadAhead::ReadAhead(size_t budget) : budget_(budget) {}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (reader_.joinable()) reader_.join();
}

void ReadAhead::want(size_t job, const std::string& source, uint64_t offset, size_t size) {
    // Nothing to gain for a job that cannot be held, nor for no bytes.
    if (size == 0 || size > budget_) return;
    std::lock_guard<std::mutex> hold(lock_);
    entries_.emplace(job, Entry{source, offset, size, Queued, 0, {}});
    order_.push_back(job);
    // The room comes with the first job, so that a build whose jobs need
    // no reading costs none.
    if (!room_) room_.reset(new uint8_t[budget_]);
    start();
    wakeReader();
}

void ReadAhead::helpWith(std::function<bool()> work) {
    std::lock_guard<std::mutex> hold(lock_);
    help_ = std::move(work);
    start();
}

// With the lock held.
void ReadAhead::start() {
    if (!reader_.joinable() && !stopping_) reader_ = std::thread([this]() { serve(); });
}

bool ReadAhead::take(size_t job, const uint8_t*& data, std::string& error) {
    std::unique_lock<std::mutex> hold(lock_);
    auto it = entries_.find(job);
    if (it == entries_.end()) return false;
    if (it->second.state == Queued) {
        // Reached before the reader: its thread reads it, as without us.
        entries_.erase(it);
        return false;
    }
    // Being read now: its bytes are nearly there. (New entries may move
    // the others, so the entry is looked up again.)
    ++waiters_;
    ready_.wait(hold, [&]() { return entries_.at(job).state == Ready; });
    --waiters_;
    Entry& entry = entries_.at(job);
    data = room_.get() + entry.at;
    error = std::move(entry.error);
    return true;
}

void ReadAhead::release(size_t job) {
    std::lock_guard<std::mutex> hold(lock_);
    if (entries_.erase(job) == 0) return;
    // Each job is placed once, and jobs are mostly released in the order
    // placed: the search ends at the job's own entry, near the front.
    for (Placed& p : placed_)
        if (p.job == job) {
            p.released = true;
            break;
        }
    while (!placed_.empty() && placed_.front().released) {
        held_ -= placed_.front().size;
        placed_.pop_front();
    }
    wakeReader();
}

size_t ReadAhead::settle() {
    std::unique_lock<std::mutex> hold(lock_);
    size_t at;
    ++waiters_;
    ready_.wait(hold, [&]() {
        dropTaken();
        return !reading_ &&
               (order_.empty() || !place(entries_.at(order_.front()).size, at) || (asleep_ && !enoughRoom()));
    });
    --waiters_;
    return mostHeld_;
}

// With the lock held. A reader that found the room full sleeps until half
// of it is free, and then reads several jobs in one go: waking it for every
// job released would cost more than the reads it takes over.
bool ReadAhead::enoughRoom() const { return held_ <= budget_ / 2; }

void ReadAhead::wakeReader() {
    if (asleep_ && enoughRoom()) {
        asleep_ = false;
        wake_.notify_one();
    }
}

// With the lock held: a job its thread reached first is gone from the
// entries, and is not read.
void ReadAhead::dropTaken() {
    while (!order_.empty() && entries_.count(order_.front()) == 0) order_.pop_front();
}

// With the lock held: where `size` bytes fit in the room after the ones
// placed. The room is a ring: bytes are freed from the oldest placed job on,
// once it and every one before it are released.
bool ReadAhead::place(size_t size, size_t& at) const {
    if (placed_.empty()) {
        at = 0;
        return size <= budget_;
    }
    const size_t front = placed_.front().at, back = placed_.back().at + placed_.back().size;
    if (back > front) {  // not wrapped: room after the last, else at the start
        if (size <= budget_ - back) at = back;
        else if (size <= front) at = 0;
        else return false;
        return true;
    }
    at = back;
    return size <= front - back;
}

void ReadAhead::serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        size_t at = 0;
        dropTaken();
        if (!stopping_ && (order_.empty() || !place(entries_.at(order_.front()).size, at))) {
            if (help_) {
                hold.unlock();
                const bool helped = help_();
                hold.lock();
                if (helped) continue;
            }
            asleep_ = true;
            if (waiters_ != 0) ready_.notify_all();  // settle() waits for this
            wake_.wait(hold, [&]() {
                dropTaken();
                if (stopping_ || (!asleep_ && !order_.empty() && place(entries_.at(order_.front()).size, at)))
                    return true;
                asleep_ = true;  // woken too soon: the next job still does not fit
                return false;
            });
        }
        if (stopping_) return;
        const size_t job = order_.front();
        order_.pop_front();
        Entry& entry = entries_.at(job);
        entry.state = Reading;
        entry.at = at;
        placed_.push_back({job, at, entry.size, false});
        held_ += entry.size;
        mostHeld_ = std::max(mostHeld_, held_);
        reading_ = true;
        const std::string source = std::move(entry.source);
        const uint64_t offset = entry.offset;
        const size_t size = entry.size;
        hold.unlock();
        std::string error = readSource(source.c_str(), offset, size, room_.get() + at);
        hold.lock();
        // Only its own thread releases a job, after taking it, so the
        // entry is still there.
        Entry& done = entries_.at(job);
        done.error = std::move(error);
        done.state = Ready;
        reading_ = false;
        if (waiters_ != 0) ready_.notify_all();
    }
}
