// solosetup build: a project file in, one setup program out.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "packager/cli.h"
#include "packager/compress.h"
#include "packager/package_writer.h"
#include "packager/progress.h"
#include "packager/project.h"

namespace fs = std::filesystem;

#ifndef SOLOSETUP_STUB_PATH
#define SOLOSETUP_STUB_PATH ""
#endif

namespace {

// A source file mapped read-only, so that the worker threads read it in
// place however large the payload is.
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
        if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    std::string path_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CliError(ExitUserError, path + ": cannot be read");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The built stub: the path the build tree compiled in, else beside this
// program (an installed copy keeps them together).
std::string findStub() {
    std::vector<fs::path> places;
    if (std::string(SOLOSETUP_STUB_PATH).size()) places.push_back(SOLOSETUP_STUB_PATH);
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        places.push_back(self.parent_path() / "setup-stub.exe");
        places.push_back(self.parent_path() / "../share/solosetup/setup-stub.exe");
    }
    for (const auto& p : places)
        if (fs::is_regular_file(p, ec)) return p.string();
    throw CliError(ExitUserError, "no setup stub found (build the Windows tree, or give --stub FILE)");
}

void writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::path target(path);
    fs::path temp = target;
    temp += ".partial-" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw CliError(ExitUserError, path + ": cannot be written");
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw CliError(ExitUserError, path + ": cannot be written");
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw CliError(ExitUserError, path + ": cannot be written");
    }
}

struct BuildOptions {
    std::string project;
    std::string output;
    std::string stub;
    unsigned jobs = 0;
};

// A file to pack: its size, and the lengths of the chunks it is cut into.
// The few files large enough for several chunks are mapped and cut up
// front; all others are read by the thread that compresses them, which
// spares mapping and unmapping them one by one.
struct Source {
    size_t size = 0;
    std::unique_ptr<MappedFile> mapped;
    std::vector<size_t> lengths;
    std::string error;
};

std::vector<uint8_t> readStub(const BuildOptions& o) {
    std::string stubPath = o.stub.empty() ? findStub() : o.stub;
    std::vector<uint8_t> stub = readFile(stubPath);
    std::string problem = checkStub(stub);
    if (!problem.empty()) throw CliError(ExitUserError, stubPath + ": " + problem);
    return stub;
}

// Failures count in file order, as if the files were read in turn.
void throwFirstError(const std::vector<Source>& sources) {
    for (const Source& source : sources)
        if (!source.error.empty()) throw CliError(ExitUserError, source.error);
}

// Every file's size; gives their total, which must stay addressable.
uint64_t sizeSources(const Project& project, std::vector<Source>& sources, unsigned threads) {
    parallelFor(sources.size(), threads, [&](size_t f) {
        const std::string& path = project.sources[f].source;
        Source& source = sources[f];
        int fd = open(path.c_str(), O_RDONLY);
        struct stat st;
        if (fd < 0) {
            source.error = path + ": cannot be opened";
            return;
        }
        bool known = fstat(fd, &st) == 0;
        close(fd);
        if (!known) {
            source.error = path + ": cannot be read";
            return;
        }
        source.size = static_cast<size_t>(st.st_size);
    });
    uint64_t payload = 0;
    for (const Source& source : sources) {
        if (!source.error.empty()) throw CliError(ExitUserError, source.error);
        payload += source.size;
        // Long before compression: nothing that large can be addressed.
        if (payload >= PackageLimit) throw CliError(ExitUserError, "the files add up to 2 GiB or more, more than a setup program can address");
    }
    return payload;
}

void cutSources(const Project& project, std::vector<Source>& sources, unsigned threads) {
    parallelFor(sources.size(), threads, [&](size_t f) {
        Source& source = sources[f];
        if (source.size <= SingleChunkBytes) {
            if (source.size != 0) source.lengths = {source.size};
            return;
        }
        try {
            source.mapped = std::make_unique<MappedFile>(project.sources[f].source);
        } catch (const CliError& e) {
            source.error = e.what();
            return;
        }
        source.size = source.mapped->size();
        source.lengths = chunkLengths(source.mapped->data(), source.size);
    });
    throwFirstError(sources);
}

// One job per chunk, in file order; firstJob[f] is file f's first, and
// one more entry ends the last file's.
std::vector<ChunkJob> makeJobs(const Project& project, const std::vector<Source>& sources,
                               std::vector<size_t>& firstJob) {
    std::vector<ChunkJob> jobs;
    for (size_t f = 0; f < sources.size(); ++f) {
        firstJob.push_back(jobs.size());
        size_t at = 0;
        for (size_t length : sources[f].lengths) {
            ChunkJob job;
            if (sources[f].mapped) job.data = sources[f].mapped->data() + at;
            else job.source = &project.sources[f].source;
            job.size = length;
            jobs.push_back(job);
            at += length;
        }
    }
    firstJob.push_back(jobs.size());
    return jobs;
}

// Each file's compressed chunks, or the first file's failure.
std::vector<FileChunks> collectChunks(const Project& project, std::vector<ChunkJob>& jobs,
                                      const std::vector<size_t>& firstJob) {
    std::vector<FileChunks> chunks(project.sources.size());
    for (size_t f = 0; f < project.sources.size(); ++f) {
        for (size_t j = firstJob[f]; j < firstJob[f + 1]; ++j) {
            if (jobs[j].unreadable) throw CliError(ExitUserError, project.sources[f].source + ": " + jobs[j].error);
            if (!jobs[j].error.empty())
                throw CliError(ExitUserError, project.sources[f].source + ": the compressed data does not decode back (" +
                                                  jobs[j].error + ")");
            chunks[f].push_back(std::move(jobs[j].chunk));
        }
    }
    return chunks;
}

void build(const BuildOptions& o) {
    Project project = loadProject(o.project);
    std::vector<uint8_t> stub = readStub(o);
    unsigned threads = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());

    std::vector<Source> sources(project.sources.size());
    const uint64_t payload = sizeSources(project, sources, threads);
    cutSources(project, sources, threads);
    std::vector<size_t> firstJob;
    std::vector<ChunkJob> jobs = makeJobs(project, sources, firstJob);
    {
        Progress progress("solosetup: compressing chunk", jobs.size());
        compressJobs(jobs, threads, [&](size_t done) { progress.update(done); });
    }
    std::vector<FileChunks> chunks = collectChunks(project, jobs, firstJob);

    DecoderMemory memory;
    std::vector<uint8_t> image = assemblePackage(stub, project.config, chunks, memory, threads);
    std::string output = o.output;
    if (output.empty()) output = fs::path(o.project).stem().string() + "-setup.exe";
    // Read back through the setup program's own readers before anything is
    // written: locator, configuration and every chunk header.
    image = loadPackageBytes(output, std::move(image)).file;
    writeAtomically(output, image);
    std::printf("%s: %zu files, %zu chunks, %llu bytes of files in %zu bytes\n", output.c_str(),
                project.config.files.size(), jobs.size(), static_cast<unsigned long long>(payload), image.size());
}

}  // namespace

void addBuildCommand(CLI::App& app) {
    auto options = std::make_shared<BuildOptions>();
    CLI::App* cmd = app.add_subcommand("build", "Build a setup program from a project file");
    cmd->add_option("project", options->project, "Project file (TOML)")->required();
    cmd->add_option("-o,--output", options->output, "Setup program to write (default: PROJECT-setup.exe here)");
    cmd->add_option("--stub", options->stub, "Setup program without a package to build on");
    cmd->add_option("-j,--jobs", options->jobs, "Threads that compress (default: all cores)")->check(CLI::Range(1u, 1024u));
    cmd->callback([options]() { build(*options); });
}
