// A scratch folder for the fuzz targets that work on files: in memory where
// the system has /dev/shm, removed when the process ends.
#ifndef SOLOSETUP_TESTS_FUZZ_FUZZ_SCRATCH_H
#define SOLOSETUP_TESTS_FUZZ_FUZZ_SCRATCH_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

struct FuzzScratch {
    std::filesystem::path dir;
    FuzzScratch() {
        namespace fs = std::filesystem;
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "solosetup-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
    }
    ~FuzzScratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;
};

#endif
