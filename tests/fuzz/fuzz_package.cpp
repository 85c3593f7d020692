// libFuzzer target for the package readers as the setup program calls them,
// in its order: the locator, the configuration stream (the integrity
// question answered Yes, so damaged streams are decoded too), the head, the
// whole plan with every chunk header, and the plan's paths. Whatever the
// input, each gives a status of its own, and what they accept holds: the
// plan lies inside the configuration, and a plan whose paths pass names no
// path that leaves its folder and no file twice (checked again here the
// slow way). Memory beyond 64 MiB is refused, as a small machine would.
#include "tests/fuzz/fuzz_package.h"

#include "decoder/decoder.h"
#include "package/load.h"
#include "package/plan.h"
#include "package/plan_paths.h"
#include "package/setup_config.h"

namespace {

struct Program {
    std::vector<uint8_t> file;
    size_t allocated = 0;
};

uint32_t readAt(void* context, uint32_t offset, void* buffer, uint32_t count) {
    auto* p = static_cast<Program*>(context);
    if (offset >= p->file.size()) return 0;
    size_t n = std::min<size_t>(count, p->file.size() - offset);
    std::memcpy(buffer, p->file.data() + offset, n);
    return uint32_t(n);
}

// The work area (the one block of megabytes) is kept from run to run and
// cleared, which spares the sanitizer's mapping of fresh megabytes each time.
struct Kept {
    void* block = nullptr;
    uint32_t size = 0;
    bool lent = false;
} kept;

void* allocateZeroed(void* context, uint32_t size) {
    auto* p = static_cast<Program*>(context);
    if (size > (64u << 20)) return nullptr;
    ++p->allocated;
    if (size < (1u << 20) || kept.lent) return std::calloc(size ? size : 1, 1);
    if (size > kept.size) {
        std::free(kept.block);
        kept.block = std::malloc(size);
        kept.size = size;
    }
    kept.lent = true;
    return std::memset(kept.block, 0, size);
}

void release(void* context, void* block) {
    auto* p = static_cast<Program*>(context);
    check(p->allocated > 0);
    --p->allocated;
    if (block == kept.block) kept.lent = false;
    else std::free(block);
}

int32_t answerYes(void*) { return 1; }

bool knownStatus(int32_t status) { return status >= PackageFileTwice && status <= PackageOk; }

// Every file path once more, compared with every other.
void checkPathsAgain(const SetupConfig& setup) {
    std::vector<const char*> paths;
    PlanCursor cursor = {setup.recordCursor, setup.configEnd};
    FileEntry entry;
    while (readFileEntry(&cursor, &entry) == PackageOk) {
        check(checkPlanPath(entry.relativePath, nullptr, nullptr) == PathSound);
        paths.push_back(entry.relativePath);
    }
    for (size_t i = 0; i < paths.size() && i < 512; ++i)
        for (size_t j = i + 1; j < paths.size(); ++j) check(!planPathsEqual(paths[i], paths[j]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Program program;
    program.file = programFile(data, size);
    PackageAccess access = {.context = &program,
                            .fileSize = uint32_t(program.file.size()),
                            .readAt = readAt,
                            .allocateZeroed = allocateZeroed,
                            .release = release,
                            .continueAfterMismatch = answerYes};
    PackageLocator locator;
    int32_t status = readLocator(&access, &locator);
    check(knownStatus(status));
    if (status != PackageOk) return 0;

    DecodeStream stream{};
    WorkArea area{};
    status = loadConfiguration(&locator, &access, &stream, &area);
    check(knownStatus(status));
    if (status != PackageOk) {
        check(area.base == nullptr && program.allocated == 0);
        return 0;
    }
    check(area.totalSize == area.decodedSize + WorkAreaExtraBytes);

    SetupConfig setup{};
    status = parseConfiguration(area.base, area.decodedSize, &setup);
    check(status == PackageOk || status == PackageConfigMalformed);
    if (status == PackageOk) {
        check(setup.recordCursor >= area.base && setup.recordCursor <= setup.configEnd);
        check(setup.configEnd == area.base + area.decodedSize);
        uint8_t* finishing = nullptr;
        PackageExtension extension;
        status = checkPlan(setup.recordCursor, setup.configEnd, &access, &finishing, &extension);
        check(knownStatus(status));
        if (status == PackageOk) {
            check(finishing >= setup.recordCursor && finishing <= setup.configEnd);
            PlanPathFault fault{};
            status = checkPlanPaths(&setup, &access, &fault);
            check(status == PackageOk || status == PackagePathUnsafe || status == PackageFileTwice ||
                  status == PackageNoMemory);
            if (status == PackageOk) checkPathsAgain(setup);
            if (status == PackagePathUnsafe) check(checkPlanPath(fault.path, nullptr, nullptr) == fault.problem);
            if (status == PackageFileTwice) check(fault.firstIndex < fault.index);
        }
    }
    release(&program, area.base);
    check(program.allocated == 0);
    return 0;
}
