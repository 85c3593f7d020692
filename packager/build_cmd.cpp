// solosetup build: a project file in, one setup program out.
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <exception>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "packager/cli.h"
#include "packager/compress.h"
#include "packager/input_file.h"
#include "packager/installed.h"
#include "packager/package_writer.h"
#include "packager/progress.h"
#include "packager/source_plan.h"
#include "packager/project.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string problem = readInputFile(path, MaxSetupBytes, bytes);
    if (!problem.empty()) throw CliError(ExitUserError, path + ": " + problem);
    return bytes;
}

// The setup program being written, under a name of its own until it is
// complete. Its missing folders are made before the first chunk is
// written (and removed again, with the partial file, when the build fails),
// so that an output that cannot be written is reported before more than the
// first chunks are compressed.
class PartialFile {
public:
    explicit PartialFile(const std::string& target)
        : target_(target), path_(target + ".partial-" + std::to_string(getpid())) {
        std::error_code ec;
        if (fs::is_directory(target_, ec)) throw CliError(ExitUserError, target_ + ": is a folder");
        fs::path folder = fs::path(target_).parent_path();
        for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            made_.push_back(p);
            if (p == p.parent_path()) break;
        }
        if (made_.empty() && !folder.empty() && !fs::is_directory(folder, ec))
            throw CliError(ExitUserError, target_ + ": " + folder.string() + " is not a folder");
        std::error_code made;
        if (!made_.empty()) fs::create_directories(folder, made);
        if (made) {
            removeFolders();
            throw CliError(ExitUserError, target_ + ": its folder cannot be made (" + made.message() + ")");
        }
    }
    ~PartialFile() {
        std::error_code ec;
        if (committed_) return;
        fs::remove(path_, ec);
        removeFolders();
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    const std::string& path() const { return path_; }
    void commit() {
        std::error_code ec;
        fs::rename(path_, target_, ec);
        if (ec) throw CliError(ExitUserError, target_ + ": cannot be written");
        committed_ = true;
    }

private:
    void removeFolders() {
        std::error_code ec;
        for (const fs::path& p : made_) fs::remove(p, ec);  // deepest first; only if still empty
    }

    std::string target_, path_;
    std::vector<fs::path> made_;
    bool committed_ = false;
};

// The output must not be one of the inputs: writing it would destroy the
// input, and a later build would read the setup program in its place. Links
// and other names of the same file count too. The output is looked up once,
// each input once: a comparison of two names looks up both (8,084 sources
// took 16,168 lookups).
void refuseOutputOverInput(const std::string& output, const Project& project, const std::string& stub) {
    struct stat out;
    if (stat(output.c_str(), &out) != 0) return;
    auto check = [&](const std::string& input, const std::string& what) {
        struct stat in;
        if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw CliError(ExitUserError, output + ": the output would overwrite " + what + " " + input);
    };
    check(project.path, "the project file");
    check(stub, "the stub");
    for (size_t f = 0; f < project.sources.size(); ++f) check(project.source(f), "the source");
    for (const std::string& input : project.otherInputs) check(input, "the input");
}

struct BuildOptions {
    std::string project;
    std::string output;
    std::string stub;
    unsigned jobs = 0;
    bool quiet = false;
    bool best = false;
};

// The stub, checked, with the vendor's identity in its resources.
std::vector<uint8_t> readStub(const BuildOptions& o, const Project& project, const std::string& output) {
    std::string stubPath =
        o.stub.empty() ? findPiece(stubPlaces(), "setup stub", "build the Windows tree, or give --stub FILE").string()
                       : o.stub;
    refuseOutputOverInput(output, project, stubPath);
    std::vector<uint8_t> stub = readFile(stubPath);
    std::string problem = checkStub(stub);
    if (!problem.empty()) throw CliError(ExitUserError, stubPath + ": " + problem);
    Identity identity = project.identity;
    identity.asInvoker = project.config.perUser;
    // Its own decoder memory, given back once the stub is done: a stub
    // that takes an icon decodes the uninstaller into it.
    DecoderMemory memory;
    return withIdentity(stub, stubPath, identity, fs::path(output).filename().string(), memory);
}

std::string outputPath(const BuildOptions& o) {
    return o.output.empty() ? fs::path(o.project).stem().string() + "-setup.exe" : o.output;
}

// Every file's size; gives their total, which must stay addressable (a size
// that reaches PackageLimit is kept as PackageLimit: the total then reaches
// it too, where the file comes, and nothing is built). The
// files are not opened: the threads that open files at once wait for each
// other on the process's table of open files (25,000 files took 25 ms at
// 15 threads). A file the effective user cannot read is refused as an
// opening would refuse it. Failures count in file order, as if the files
// were read in turn.
uint64_t sizeSources(const Project& project, std::vector<uint32_t>& sizes, unsigned threads) {
    sizes.assign(project.sources.size(), 0);
    std::mutex lock;
    std::vector<std::pair<size_t, std::string>> errors;  // few, if any
    parallelFor(sizes.size(), threads, [&](size_t f) {
        const std::string path = project.source(f);
        // The project reader saw a regular file; it may have been swapped
        // for a FIFO or a folder since.
        uint64_t size = 0;
        const std::string problem = inputFileProblem(path, &size);
        if (!problem.empty()) {
            std::lock_guard<std::mutex> hold(lock);
            errors.push_back({f, path + ": " + problem});
            return;
        }
        sizes[f] = static_cast<uint32_t>(std::min(size, PackageLimit));
    });
    auto first = std::min_element(errors.begin(), errors.end());
    uint64_t payload = 0;
    for (size_t f = 0; f < sizes.size(); ++f) {
        if (first != errors.end() && first->first == f) throw CliError(ExitUserError, first->second);
        payload += sizes[f];
        // Long before compression: nothing that large can be addressed.
        if (payload >= PackageLimit)
            throw CliError(ExitUserError, "the files add up to 2 GiB or more, more than a setup program can address");
    }
    return payload;
}

void build(const BuildOptions& o) {
#ifdef __GLIBC__
    // Blocks of half a megabyte and more come from the system and go back
    // to it when freed. The allocator would otherwise raise that limit as
    // such blocks are freed and serve them from the threads' heaps, where
    // the chunks of every size made and freed in turn fragment the heaps: the
    // peak then grew with the payload (mixed files at every core: 189 MB at
    // 100 MB, 235 MB at 400 MB; with the fixed limit 177 and 200 MB, the
    // rest being the names and plan of the files, for the same time).
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
    const unsigned threads = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    Project project = loadProject(o.project, threads);
    giveBackFreedMemory();
    for (const std::string& warning : project.warnings) std::fprintf(stderr, "solosetup: %s\n", warning.c_str());
    const std::string output = outputPath(o);
    // On one thread the work beside the main line is done in line, when its
    // result is wanted, in the memory the main line has freed.
    const std::launch beside = threads > 1 ? std::launch::async : std::launch::deferred;
    // The stub is checked and given the identity while the files are sized,
    // compared, cut and the first of them compressed, which only reads them;
    // its mistakes are still reported first, and nothing is written before
    // it is done.
    auto stubReady = std::async(beside, [&]() { return readStub(o, project, output); });
    std::vector<uint32_t> sizes;
    uint64_t payload = 0;
    std::exception_ptr sourceProblem;
    try {
        payload = sizeSources(project, sizes, threads);
    } catch (...) {
        sourceProblem = std::current_exception();
    }
    std::unique_ptr<PartialFile> partial;
    std::unique_ptr<PackageOutput> out;
    auto openOutput = [&]() {
        if (out) return;
        std::vector<uint8_t> stub = stubReady.get();
        partial = std::make_unique<PartialFile>(output);
        out = std::make_unique<PackageOutput>(partial->path(), stub, project.config.files);
    };
    if (sourceProblem) {
        openOutput();
        std::rethrow_exception(sourceProblem);
    }
    auto plan = std::make_unique<SourcePlan>(project.sources, project.config.files.paths(), std::move(sizes));

    // Each chunk is written as soon as it and all before it are done, and
    // it is known which files share content.
    size_t chunks = 0;
    {
        Progress progress("solosetup: compressing", payload, Progress::Bytes);
        uint64_t done = 0;
        compressJobs(
            *plan, threads,
            [&](ChunkJob& job) {
                openOutput();
                if (job.unreadable) throw CliError(ExitUserError, job.source + ": " + job.error);
                if (!job.error.empty())
                    throw CliError(ExitUserError,
                                   job.source + ": the compressed data does not decode back (" + job.error + ")");
                out->addChunk(job.owner, job.chunk);
                std::vector<uint8_t>().swap(job.chunk);
                done += job.size;
                ++chunks;
                if (!o.quiet) progress.update(done);
            },
            o.best ? TableSearch::Thorough : TableSearch::Quick);
    }
    openOutput();
    plan->throwFirstError();
    for (size_t f = 0; f < project.config.files.size(); ++f)
        if (plan->sameAs(f) != SIZE_MAX) out->share(f, plan->sameAs(f));
    // The records of the files' sizes and sharing, and their sources, are
    // done with: the read-back takes their room. On more threads the peak
    // was the compression's, and the heap's pages are not given back here:
    // that took 2.7 ms at 100 MB, 4.3 ms at 400 MB, with every core idle.
    plan.reset();
    project.sources.clear();
    if (threads == 1) giveBackFreedMemory();
    // Read back through the setup program's own readers before the file
    // takes its name: the plan with every chunk header while the
    // configuration is compressed, then the locator and the configuration.
    const std::vector<uint8_t> decoded = out->plan(project.config);
    // The files' names are done with too, now that the decoded
    // configuration holds them.
    const size_t files = project.config.files.size();
    project.config.files.clear();
    if (threads == 1) giveBackFreedMemory();
    auto planChecked = std::async(beside, [&]() { checkWrittenPlan(partial->path(), output, decoded); });
    // On one thread the plan's check runs first, not after the
    // configuration's compression and read-back, whose memory it would add
    // to. What it finds is still reported after what they find, by get().
    if (threads == 1) planChecked.wait();
    uint64_t written = 0;
    try {
        written = out->finish(decoded, threads);
        // Its blocks are read back on the threads that compressed them, in
        // the working room they keep.
        checkWrittenConfiguration(partial->path(), output, decoded, out->configurationLayout(), threads);
    } catch (...) {
        planChecked.wait();
        throw;
    }
    // Nothing more is compressed: the helper threads free their working
    // room now, instead of at exit, when that took some 15 ms at 100 MB with
    // every core idle.
    if (threads > 1) releaseWorkingMemory();
    planChecked.get();
    partial->commit();
    if (!o.quiet)
        std::printf("%s: %zu files, %zu chunks, %llu bytes of files in %llu bytes\n", output.c_str(), files, chunks,
                    static_cast<unsigned long long>(payload), static_cast<unsigned long long>(written));
}

}  // namespace

void addBuildCommand(CLI::App& app) {
    auto options = std::make_shared<BuildOptions>();
    CLI::App* cmd = app.add_subcommand("build", "Build a setup program from a project file");
    cmd->add_option("project", options->project, "Project file (TOML)")->required();
    cmd->add_option("-o,--output", options->output,
                    "Setup program to write; missing folders are made (default: PROJECT-setup.exe here)");
    cmd->add_option("--stub", options->stub, "Setup program without a package to build on");
    cmd->add_option("-j,--jobs", options->jobs, "Threads that compress (default: all cores)")
        ->check(CLI::Range(1u, 1024u));
    cmd->add_flag("--best", options->best,
                  "Search harder for the smallest code tables: about 0.1% smaller, a fifth more time");
    cmd->add_flag("-q,--quiet", options->quiet, "Print nothing but errors and warnings (no progress, no summary)");
    cmd->callback([options]() { build(*options); });
}
