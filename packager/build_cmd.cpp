// solosetup build: a project file in, one setup program out.
#include <fcntl.h>
#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <exception>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <unordered_map>

#include "packager/cli.h"
#include "packager/compress.h"
#include "packager/input_file.h"
#include "packager/installed.h"
#include "packager/package_writer.h"
#include "packager/progress.h"
#include "packager/project.h"

namespace fs = std::filesystem;

namespace {

// A source file's bytes: mapped read-only, so that the worker threads read
// it in place however large the payload is, or read when it is small, since
// mapping and unmapping costs more than reading it and every unmapping
// stalls all threads of the process.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) : path_(path) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) throw CliError(ExitUserError, path + ": cannot be opened");
        struct stat st;
        if (fstat(fd, &st) != 0) {
            close(fd);
            throw CliError(ExitUserError, path + ": cannot be read");
        }
        size_ = static_cast<size_t>(st.st_size);
        if (size_ != 0 && size_ <= ReadBelow) {
            read_.resize(size_);
            std::string problem = readOpenSource(fd, 0, size_, read_.data());
            close(fd);
            if (!problem.empty()) throw CliError(ExitUserError, path + ": " + problem);
            data_ = read_.data();
            return;
        }
        if (size_ != 0) {
            void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                close(fd);
                throw CliError(ExitUserError, path + ": cannot be read");
            }
            data_ = static_cast<const uint8_t*>(p);
        }
        close(fd);
    }
    ~MappedFile() {
        if (data_ && read_.empty()) munmap(const_cast<uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    static constexpr size_t ReadBelow = 256 * 1024;
    std::string path_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::vector<uint8_t> read_;
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string problem = readInputFile(path, MaxSetupBytes, bytes);
    if (!problem.empty()) throw CliError(ExitUserError, path + ": " + problem);
    return bytes;
}

// The setup program being written, under a name of its own until it is
// complete. Its missing folders are made before any work (and removed
// again, with the partial file, when the build fails), so that an output
// that cannot be written is reported before anything is compressed.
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
// and other names of the same file count too.
void refuseOutputOverInput(const std::string& output, const Project& project, const std::string& stub) {
    std::error_code ec;
    if (!fs::exists(output, ec)) return;
    auto check = [&](const std::string& input, const std::string& what) {
        std::error_code same;
        if (fs::equivalent(output, input, same))
            throw CliError(ExitUserError, output + ": the output would overwrite " + what + " " + input);
    };
    check(project.path, "the project file");
    check(stub, "the stub");
    for (const ProjectFile& source : project.sources) check(source.source, "the source");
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

// A file to pack: its size, the lengths of the chunks it is cut into, and
// the earlier file of the same content whose chunks it shares, if any.
struct Source {
    size_t size = 0;
    std::vector<size_t> lengths;
    size_t sameAs = SIZE_MAX;
    std::string error;
};

// The stub, checked, with the vendor's identity in its resources.
std::vector<uint8_t> readStub(const BuildOptions& o, const Project& project, const std::string& output,
                              DecoderMemory& memory) {
    std::string stubPath =
        o.stub.empty() ? findPiece(stubPlaces(), "setup stub", "build the Windows tree, or give --stub FILE").string()
                       : o.stub;
    refuseOutputOverInput(output, project, stubPath);
    std::vector<uint8_t> stub = readFile(stubPath);
    std::string problem = checkStub(stub);
    if (!problem.empty()) throw CliError(ExitUserError, stubPath + ": " + problem);
    Identity identity = project.identity;
    identity.asInvoker = project.config.perUser;
    return withIdentity(stub, stubPath, identity, fs::path(output).filename().string(), memory);
}

std::string outputPath(const BuildOptions& o) {
    return o.output.empty() ? fs::path(o.project).stem().string() + "-setup.exe" : o.output;
}

// Failures count in file order, as if the files were read in turn.
void throwFirstError(const std::vector<Source>& sources) {
    for (const Source& source : sources)
        if (!source.error.empty()) throw CliError(ExitUserError, source.error);
}

// Every file's size; gives their total, which must stay addressable. The
// files are not opened: the threads that open files at once wait for each
// other on the process's table of open files (25,000 files took 25 ms at
// 15 threads). A file the effective user cannot read is refused as an
// opening would refuse it.
uint64_t sizeSources(const Project& project, std::vector<Source>& sources, unsigned threads) {
    parallelFor(sources.size(), threads, [&](size_t f) {
        const std::string& path = project.sources[f].source;
        Source& source = sources[f];
        // The project reader saw a regular file; it may have been swapped
        // for a FIFO or a folder since.
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
            // The reason is asked for again; a file that passes this time
            // has changed in between.
            const std::string problem = inputFileProblem(path);
            source.error = path + ": " +
                           (problem.empty() ? "cannot be opened (it changed while being packed)" : problem);
            return;
        }
        source.size = static_cast<size_t>(st.st_size);
    });
    uint64_t payload = 0;
    for (const Source& source : sources) {
        if (!source.error.empty()) throw CliError(ExitUserError, source.error);
        payload += source.size;
        // Long before compression: nothing that large can be addressed.
        if (payload >= PackageLimit)
            throw CliError(ExitUserError, "the files add up to 2 GiB or more, more than a setup program can address");
    }
    return payload;
}

uint64_t contentHash(const uint8_t* data, size_t size) {
    uint64_t h = 0x243F6A8885A308D3ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
    return h;
}

// A file whose content equals an earlier file's shares that file's chunks.
// Only files of a size met more than once are read for it: hashed first,
// then compared byte for byte with the earlier file of the same hash.
void findSharedContent(const Project& project, std::vector<Source>& sources, unsigned threads) {
    std::unordered_map<size_t, std::vector<size_t>> bySize;
    for (size_t f = 0; f < sources.size(); ++f)
        if (sources[f].size != 0) bySize[sources[f].size].push_back(f);
    std::vector<size_t> candidates;
    for (const auto& [size, files] : bySize)
        if (files.size() > 1) candidates.insert(candidates.end(), files.begin(), files.end());
    if (candidates.empty()) return;
    std::sort(candidates.begin(), candidates.end());
    std::vector<uint64_t> hashes(sources.size());
    parallelFor(candidates.size(), threads, [&](size_t k) {
        const size_t f = candidates[k];
        try {
            MappedFile file(project.sources[f].source);
            if (file.size() != sources[f].size)
                throw CliError(ExitUserError,
                               project.sources[f].source + ": cannot be read (it changed while being packed)");
            hashes[f] = contentHash(file.data(), file.size());
        } catch (const CliError& e) {
            sources[f].error = e.what();
        }
    });
    throwFirstError(sources);
    // Each file is compared byte for byte with the earlier files of its
    // hash in turn, and takes the chunks of the first equal one: that one
    // has chunks of its own, since a file equal to it that came earlier
    // still would have come first. So every file is compared on its own,
    // all of them on every thread.
    std::unordered_map<uint64_t, std::vector<size_t>> byHash;  // each in file order
    for (size_t f : candidates) byHash[hashes[f] ^ sources[f].size].push_back(f);
    std::vector<std::pair<const std::vector<size_t>*, size_t>> later;  // a hash's files, and a place after the first
    for (const auto& [hash, files] : byHash)
        for (size_t i = 1; i < files.size(); ++i) later.push_back({&files, i});
    parallelFor(later.size(), threads, [&](size_t k) {
        const std::vector<size_t>& files = *later[k].first;
        const size_t f = files[later[k].second];
        try {
            for (size_t i = 0; i < later[k].second; ++i) {
                MappedFile a(project.sources[files[i]].source), b(project.sources[f].source);
                if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) {
                    sources[f].sameAs = files[i];
                    break;
                }
            }
        } catch (const CliError& e) {
            sources[f].error = e.what();
        }
    });
    throwFirstError(sources);
}

// The chunk lengths of every file with chunks of its own. Files large
// enough for several chunks are mapped and scanned here; the chunks are
// read again, piece by piece, by the threads that compress them.
void cutSources(const Project& project, std::vector<Source>& sources, unsigned threads) {
    parallelFor(sources.size(), threads, [&](size_t f) {
        Source& source = sources[f];
        if (source.sameAs != SIZE_MAX || source.size == 0) return;
        if (source.size <= SingleChunkBytes) {
            source.lengths = {source.size};
            return;
        }
        try {
            MappedFile file(project.sources[f].source);
            if (file.size() != source.size)
                throw CliError(ExitUserError,
                               project.sources[f].source + ": cannot be read (it changed while being packed)");
            source.lengths = chunkLengths(file.data(), file.size());
        } catch (const CliError& e) {
            source.error = e.what();
        }
    });
    throwFirstError(sources);
}

// One job per chunk, in file order; owner[j] is the file of job j. The
// sources' chunk lengths go into the jobs.
std::vector<ChunkJob> makeJobs(const Project& project, std::vector<Source>& sources, std::vector<size_t>& owner) {
    std::vector<ChunkJob> jobs;
    for (size_t f = 0; f < sources.size(); ++f) {
        uint64_t at = 0;
        for (size_t length : sources[f].lengths) {
            ChunkJob job;
            job.source = &project.sources[f].source;
            job.offset = at;
            job.size = length;
            jobs.push_back(job);
            owner.push_back(f);
            at += length;
        }
        std::vector<size_t>().swap(sources[f].lengths);  // in the jobs now
    }
    return jobs;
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
    for (const std::string& warning : project.warnings) std::fprintf(stderr, "solosetup: %s\n", warning.c_str());
    const std::string output = outputPath(o);
    DecoderMemory memory;
    // On one thread the work beside the main line is done in line, when its
    // result is wanted, in the memory the main line has freed.
    const std::launch beside = threads > 1 ? std::launch::async : std::launch::deferred;
    // The stub is checked and given the identity while the files are sized,
    // compared and cut, which only reads them; its mistakes are still
    // reported first, and nothing is written before it is done.
    auto stubReady = std::async(beside, [&]() { return readStub(o, project, output, memory); });
    std::vector<Source> sources(project.sources.size());
    uint64_t payload = 0;
    std::exception_ptr sourceProblem;
    try {
        payload = sizeSources(project, sources, threads);
        findSharedContent(project, sources, threads);
        cutSources(project, sources, threads);
    } catch (...) {
        sourceProblem = std::current_exception();
    }
    std::vector<uint8_t> stub = stubReady.get();
    PartialFile partial(output);
    PackageOutput out(partial.path(), stub, project.sources.size());
    if (sourceProblem) std::rethrow_exception(sourceProblem);
    std::vector<size_t> owner;
    std::vector<ChunkJob> jobs = makeJobs(project, sources, owner);
    // Of the sources only the files they share with remain to be known,
    // during the compression, which needs the room.
    std::vector<size_t> sameAs(sources.size());
    for (size_t f = 0; f < sources.size(); ++f) sameAs[f] = sources[f].sameAs;
    std::vector<Source>().swap(sources);

    // Each chunk is written as soon as it and all before it are done.
    {
        Progress progress("solosetup: compressing", payload, Progress::Bytes);
        uint64_t done = 0;
        compressJobs(
            jobs, threads,
            [&](size_t j) {
                ChunkJob& job = jobs[j];
                const std::string& path = project.sources[owner[j]].source;
                if (job.unreadable) throw CliError(ExitUserError, path + ": " + job.error);
                if (!job.error.empty())
                    throw CliError(ExitUserError,
                                   path + ": the compressed data does not decode back (" + job.error + ")");
                out.addChunk(owner[j], job.chunk);
                std::vector<uint8_t>().swap(job.chunk);
                done += job.size;
                if (!o.quiet) progress.update(done);
            },
            o.best ? TableSearch::Thorough : TableSearch::Quick);
    }
    for (size_t f = 0; f < sameAs.size(); ++f)
        if (sameAs[f] != SIZE_MAX) out.share(f, sameAs[f]);
    // The records of the chunks and files are done with: the read-back
    // takes their room.
    const size_t chunks = jobs.size();
    std::vector<ChunkJob>().swap(jobs);
    std::vector<size_t>().swap(owner);
    std::vector<size_t>().swap(sameAs);
    // Read back through the setup program's own readers before the file
    // takes its name: the plan with every chunk header while the
    // configuration is compressed, then the locator and the configuration.
    const std::vector<uint8_t> decoded = out.plan(project.config);
    // The files' names and sources are done with too, now that the decoded
    // configuration holds them.
    const size_t files = project.config.files.size();
    std::vector<PlanFile>().swap(project.config.files);
    std::vector<ProjectFile>().swap(project.sources);
    auto planChecked = std::async(beside, [&]() { checkWrittenPlan(partial.path(), output, decoded); });
    uint64_t written = 0;
    try {
        written = out.finish(decoded, threads);
        checkWrittenConfiguration(partial.path(), output, decoded);
    } catch (...) {
        planChecked.wait();
        throw;
    }
    planChecked.get();
    partial.commit();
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
