/*
 * Redraws one status line in place on standard error and erases it at the end. The terminal test
 * is made once, at construction; without a terminal, update returns at once, shown_ stays false
 * and finish prints nothing.
 */
#include "packager/progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(std::string what, uint64_t total, Unit unit)
    : what_(std::move(what)), total_(total), unit_(unit), shown_(false), active_(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() { finish(); }

void Progress::update(uint64_t done) {
    if (!active_) return;
    auto now = std::chrono::steady_clock::now();
    // A few updates a second are enough for the eye and cost nothing.
    if (shown_ && done != total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    // A zero total counts as 100 percent, which avoids dividing by zero.
    unsigned percent = total_ ? static_cast<unsigned>(done * 100 / total_) : 100;
    if (unit_ == Bytes)
        std::fprintf(stderr, "\r%s %llu of %llu bytes (%u%%)", what_.c_str(), static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total_), percent);
    else
        std::fprintf(stderr, "\r%s %llu/%llu (%u%%)", what_.c_str(), static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total_), percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (shown_) std::fputs("\r\033[K", stderr);
    // Makes a repeated call, such as the destructor's, print nothing.
    shown_ = false;
}
