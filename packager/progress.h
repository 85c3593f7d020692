// A one-line progress display for long work, shown only on a terminal.
#ifndef SOLOSETUP_PACKAGER_PROGRESS_H
#define SOLOSETUP_PACKAGER_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <string>

class Progress {
public:
    Progress(std::string what, size_t total);
    ~Progress();
    void update(size_t done);
    void finish();

private:
    std::string what_;
    size_t total_;
    bool shown_;
    bool active_;
    std::chrono::steady_clock::time_point last_;
};

#endif
