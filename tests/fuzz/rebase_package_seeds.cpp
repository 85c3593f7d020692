// Moves the package seeds of fuzz_package and fuzz_host_package to the
// build's locator offset. A seed's plan names its chunks by file offset, and
// the chunks lie right after the locator's slack, so seeds made for another
// offset have every chunk offset pointing into the header's zeros, where
// the chunk reader refuses them at once. Run by hand after the offset moves:
//   rebase_package_seeds OLD_OFFSET SEED...
// rewrites each seed in place. A seed of the plain-configuration form
// (first byte odd) gets its plan's chunk offsets moved; a whole file (first
// byte even) is laid out anew: its headers before the old locator, the
// locator at its new place, its chunk bytes right after it and its
// configuration, moved the same way, compressed again.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "package/load.h"
#include "package/locator.h"
#include "package/plan.h"
#include "package/setup_config.h"
#include "packager/compress.h"
#include "tests/fuzz/fuzz_package.h"

namespace {

// Moves every chunk offset of the configuration's plan by `shift`; false
// when the configuration does not parse.
bool moveChunkOffsets(std::vector<uint8_t>& config, int64_t shift) {
    std::vector<uint8_t> parsed = config;  // the parser may change what it reads in place
    SetupConfig setup{};
    if (parseConfiguration(parsed.data(), uint32_t(parsed.size()), &setup) != PackageOk) return false;
    PlanCursor cursor = {setup.recordCursor, setup.configEnd};
    FileEntry entry;
    while (readFileEntry(&cursor, &entry) == PackageOk) {
        if (entry.dataOffset == 0) continue;
        size_t at = size_t(reinterpret_cast<uint8_t*>(entry.relativePath) - parsed.data()) +
                    std::char_traits<char>::length(entry.relativePath) + 1;
        putLittle32(config, at, uint32_t(int64_t(entry.dataOffset) + shift));
    }
    return true;
}

uint32_t readAt(void* context, uint32_t offset, void* out, uint32_t count) {
    auto* file = static_cast<const std::vector<uint8_t>*>(context);
    if (offset >= file->size()) return 0;
    size_t n = std::min<size_t>(count, file->size() - offset);
    std::memcpy(out, file->data() + offset, n);
    return uint32_t(n);
}

// The file through the package readers' table; a checksum that differs
// never goes on.
PackageAccess accessTo(std::vector<uint8_t>& file) {
    return {.context = &file,
            .fileSize = uint32_t(file.size()),
            .readAt = readAt,
            .allocateZeroed = [](void*, uint32_t size) -> void* { return std::calloc(size ? size : 1, 1); },
            .release = [](void*, void* block) { std::free(block); },
            .continueAfterMismatch = nullptr};
}

// The decoded configuration of a whole file whose locator lies at `at`, and
// the chunk bytes between the locator and the configuration stream.
bool configurationOf(std::vector<uint8_t>& file, uint32_t at, std::vector<uint8_t>& chunks,
                     std::vector<uint8_t>& config) {
    PackageAccess access = accessTo(file);
    PackageLocator locator;
    if (readLocatorAt(&access, at, &locator) != PackageOk) return false;
    DecodeStream stream{};
    WorkArea area{};
    if (loadConfiguration(&locator, &access, &stream, &area) != PackageOk) return false;
    config.assign(area.base, area.base + area.decodedSize);
    std::free(area.base);
    chunks.assign(file.begin() + at + LocatorBytes, file.begin() + locator.configOffset);
    return true;
}

// Whether the seed's file has a plan whose every chunk header reads, with
// its locator where this build or an earlier one puts it.
bool reachesChunkCheck(const std::vector<uint8_t>& seed) {
    std::vector<uint8_t> file = programFile(seed.data(), seed.size());
    std::vector<uint32_t> offsets = {locatorOffset};
    offsets.insert(offsets.end(), std::begin(earlierLocatorOffsets), std::end(earlierLocatorOffsets));
    for (uint32_t at : offsets) {
        std::vector<uint8_t> chunks, config;
        if (!configurationOf(file, at, chunks, config)) continue;
        SetupConfig setup{};
        if (parseConfiguration(config.data(), uint32_t(config.size()), &setup) != PackageOk) return false;
        PackageAccess access = accessTo(file);
        uint8_t* finishing = nullptr;
        PackageExtension extension;
        return checkPlan(setup.recordCursor, setup.configEnd, &access, &finishing, &extension) == PackageOk;
    }
    return false;
}

std::vector<uint8_t> readSeed(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int check(int argc, char** argv) {
    namespace fs = std::filesystem;
    int failed = 0, seeds = 0;
    for (int i = 2; i < argc; ++i) {
        for (const auto& item : fs::directory_iterator(argv[i])) {
            std::string name = item.path().filename().string();
            if (name.rfind("crash-", 0) == 0) continue;
            ++seeds;
            if (!reachesChunkCheck(readSeed(item.path().string()))) {
                std::fprintf(stderr,
                             "%s: its plan does not reach the chunk check (locator offset %u): "
                             "run rebase_package_seeds with the offset it was made for\n",
                             item.path().string().c_str(), unsigned(locatorOffset));
                ++failed;
            }
        }
    }
    std::printf("%d seeds, %d that do not reach the chunk check\n", seeds, failed);
    return failed || seeds == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--check") return check(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: rebase_package_seeds OLD_OFFSET SEED... | --check FOLDER...\n");
        return 2;
    }
    uint32_t old = uint32_t(std::strtoul(argv[1], nullptr, 10));
    int64_t shift = int64_t(locatorOffset) - int64_t(old);
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<uint8_t> seed = readSeed(argv[i]);
        std::vector<uint8_t> out;
        if (!seed.empty() && (seed[0] & 1)) {
            size_t chunkBytes = seed.size() >= 3 ? (seed[1] | (seed[2] << 8)) : 0;
            size_t at = 3 + chunkBytes;
            std::vector<uint8_t> config(seed.begin() + std::min(at, seed.size()), seed.end());
            if (at < seed.size() && !moveChunkOffsets(config, shift)) {
                std::fprintf(stderr, "%s: its configuration does not parse\n", argv[i]);
                ++failed;
                continue;
            }
            out.assign(seed.begin(), seed.begin() + std::min(at, seed.size()));
            out.insert(out.end(), config.begin(), config.end());
        } else if (!seed.empty()) {
            std::vector<uint8_t> file(seed.begin() + 1, seed.end()), chunks, config;
            if (!configurationOf(file, old, chunks, config) || !moveChunkOffsets(config, shift)) {
                std::fprintf(stderr, "%s: no configuration at locator offset %u\n", argv[i], old);
                ++failed;
                continue;
            }
            // The same headers, the locator moved, the chunks after it.
            std::vector<uint8_t> head(file.begin(), file.begin() + std::min<size_t>(old, locatorOffset));
            std::vector<uint8_t> whole = assembleProgram(head, chunks.data(), chunks.size(), config.data(),
                                                         config.size());
            out = {0};
            out.insert(out.end(), whole.begin(), whole.end());
        } else {
            continue;
        }
        std::ofstream(argv[i], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
        std::printf("%s: %zu bytes\n", argv[i], out.size());
    }
    return failed ? 1 : 0;
}
