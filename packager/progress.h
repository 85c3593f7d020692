// A one-line progress display for long work, shown only on a terminal.
#ifndef SOLOSETUP_PACKAGER_PROGRESS_H
#define SOLOSETUP_PACKAGER_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class Progress {
public:
    // Counts `what` items, or bytes: "what 1200 of 5000 bytes (24%)".
    enum Unit { Items, Bytes };
    Progress(std::string what, uint64_t total, Unit unit = Items);
    ~Progress();
    void update(uint64_t done);
    void finish();

private:
    std::string what_;
    uint64_t total_;
    Unit unit_;
    bool shown_;
    bool active_;
    std::chrono::steady_clock::time_point last_;
};

#endif
