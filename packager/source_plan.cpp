#include "packager/source_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>

#include "packager/cli.h"
#include "package/work_area.h"

namespace {

// A source file, opened, read piece by piece: a file mapped whole would
// count all its bytes in the process's memory while it is read (8 MB of
// the largest file of the mixed payload, more than the compression's own
// memory), and every unmapping stalls all threads of the process.
class SourceFile {
public:
    explicit SourceFile(std::string path) : path_(std::move(path)) {
        fd_ = open(path_.c_str(), O_RDONLY);
        if (fd_ < 0) throw CliError(ExitUserError, path_ + ": cannot be opened");
        struct stat st;
        if (fstat(fd_, &st) != 0) {
            close(fd_);
            throw CliError(ExitUserError, path_ + ": cannot be read");
        }
        size_ = static_cast<size_t>(st.st_size);
    }
    ~SourceFile() { close(fd_); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    size_t size() const { return size_; }
    // The `count` bytes at `at`.
    void read(uint64_t at, size_t count, uint8_t* into) const {
        std::string problem = readOpenSource(fd_, at, count, into);
        if (!problem.empty()) throw CliError(ExitUserError, path_ + ": " + problem);
    }
    // Refused when its size is no longer the one found before.
    void checkSize(size_t size) const {
        if (size_ != size) throw CliError(ExitUserError, path_ + ": cannot be read (it changed while being packed)");
    }

private:
    const std::string path_;
    int fd_ = -1;
    size_t size_ = 0;
};

// Pieces a file is read in; a multiple of the hash's word.
constexpr size_t Piece = 256 * 1024;

// The hash of a file's bytes, fed a piece at a time, every piece but the
// last a multiple of eight bytes.
class ContentHash {
public:
    explicit ContentHash(size_t size) : h_(0x243F6A8885A308D3ull ^ size) {}
    void add(const uint8_t* data, size_t size) {
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t w;
            std::memcpy(&w, data + i, 8);
            h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
            h_ ^= h_ >> 29;
        }
        for (; i < size; ++i) h_ = (h_ ^ data[i]) * 0x100000001B3ull;
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_;
};

}  // namespace

SourcePlan::SourcePlan(const SourceNames& sources, const NameList& targets, std::vector<uint32_t> sizes)
    : sources_(sources),
      targets_(targets),
      sizes_(std::move(sizes)),
      sameAs_(sizes_.size(), None),
      known_(sizes_.size()) {
    // The files by size, then in file order, sorted in one block: a map
    // of the sizes took a record for each (9,380 at mixed 400 MB), and the
    // groups and the tasks grew by doubling. All of it, freed among the
    // groups' records that stay, left holes in the heap that the
    // compression then wrote to, page by page.
    std::vector<uint64_t> bySize;
    bySize.reserve(sizes_.size());
    size_t large = 0;
    for (size_t f = 0; f < sizes_.size(); ++f) {
        if (sizes_[f] == 0) known_[f] = true;
        else bySize.push_back(uint64_t(sizes_[f]) << 32 | f);
        large += sizes_[f] > SingleChunkBytes;
    }
    std::sort(bySize.begin(), bySize.end());
    // Where the files of the size at i end.
    auto sameSize = [&](size_t i) {
        size_t j = i + 1;
        while (j < bySize.size() && bySize[j] >> 32 == bySize[i] >> 32) ++j;
        return j;
    };
    size_t groups = 0, grouped = 0;
    for (size_t i = 0, j; i < bySize.size(); i = j) {
        j = sameSize(i);
        if (j - i > 1) ++groups, grouped += j - i;
    }
    groups_.reserve(groups);
    if (groups != 0) place_.resize(sizes_.size());
    std::vector<Task> room;
    room.reserve(grouped + large);
    tasks_ = decltype(tasks_)(std::greater<Task>(), std::move(room));
    for (size_t i = 0, j; i < bySize.size(); i = j) {
        j = sameSize(i);
        if (j - i == 1) {
            sharesNothing(uint32_t(bySize[i]));
            continue;
        }
        Group& group = groups_.emplace_back();
        group.files.reserve(j - i);
        for (size_t k = i; k < j; ++k) {
            const size_t f = uint32_t(bySize[k]);
            place_[f] = {uint32_t(groups_.size() - 1), uint32_t(k - i), 0, 0};
            group.files.push_back(f);
        }
        group.left = j - i;
        group.hashes.resize(j - i);
        for (size_t f : group.files) add({f, Hash});
    }
}

int SourcePlan::next(ChunkJob& job) {
    std::lock_guard<std::mutex> hold(lock_);
    while (nextFile_ < sizes_.size()) {
        const size_t f = nextFile_;
        if (!known_[f]) {
            // A file of one chunk, unless it shares another's, holds its
            // place meanwhile; the chunks of a larger one are not known.
            if (sizes_[f] > SingleChunkBytes) return 0;
            job.owner = f;
            job.size = sizes_[f];
            ++nextFile_;
            return 2;
        }
        if (sizes_[f] == 0 || sameAs_[f] != None) {
            ++nextFile_;
            continue;
        }
        const std::vector<size_t>* lengths = nullptr;
        if (sizes_[f] > SingleChunkBytes) lengths = &lengths_.at(f);
        job.source = path(f);
        job.offset = offset_;
        job.size = lengths ? (*lengths)[chunk_] : sizes_[f];
        job.owner = f;
        if (!lengths || ++chunk_ == lengths->size()) {
            if (lengths) lengths_.erase(f);
            ++nextFile_;
            chunk_ = 0;
            offset_ = 0;
        } else {
            offset_ += job.size;
        }
        return 1;
    }
    return -1;
}

int SourcePlan::resolve(ChunkJob& job) {
    const size_t f = job.owner;
    if (!known_[f].load(std::memory_order_acquire)) return 0;
    if (sameAs_[f] != None) return -1;
    job.source = path(f);
    job.offset = 0;
    return 1;
}

void SourcePlan::work() {
    Task task;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (tasks_.empty()) return;
        task = tasks_.top();
        tasks_.pop();
        --waiting_;
    }
    try {
        if (task.step == Hash) hash(task.file);
        if (task.step == Compare) compare(task.file);
        if (task.step == Cut) cut(task.file);
    } catch (const CliError& e) {
        std::lock_guard<std::mutex> hold(lock_);
        errors_.push_back({task.step, task.file, e.what()});
        failed_ = true;
        if (task.step == Hash) hashed(task.file, 0, false);
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!unexpected_) unexpected_ = std::current_exception();
        errors_.push_back({task.step, task.file, ""});
        failed_ = true;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // The groups and the tasks' room are done with once all is known.
    if (--unfinished_ == 0 && !failed_) {
        std::vector<Group>().swap(groups_);
        std::vector<Place>().swap(place_);
        decltype(tasks_)().swap(tasks_);
        giveBackFreedMemory();
    }
}

void SourcePlan::throwFirstError() const {
    if (unexpected_) std::rethrow_exception(unexpected_);
    if (errors_.empty()) return;
    const Error& first = *std::min_element(errors_.begin(), errors_.end(), [](const Error& a, const Error& b) {
        return a.step != b.step ? a.step < b.step : a.file < b.file;
    });
    throw CliError(ExitUserError, first.message);
}

void SourcePlan::add(Task task) {
    tasks_.push(task);
    ++waiting_;
    ++unfinished_;
}

// With the lock held: a file known to share nothing.
void SourcePlan::sharesNothing(size_t f) {
    if (sizes_[f] > SingleChunkBytes) add({f, Cut});
    else known_[f].store(true, std::memory_order_release);
}

void SourcePlan::hash(size_t f) {
    const uint64_t h = [&]() {
        SourceFile file(path(f));
        file.checkSize(sizes_[f]);
        std::vector<uint8_t> piece(std::min<size_t>(Piece, sizes_[f]));
        ContentHash hash(sizes_[f]);
        for (uint64_t at = 0; at < sizes_[f]; at += piece.size()) {
            const size_t count = std::min<uint64_t>(piece.size(), sizes_[f] - at);
            file.read(at, count, piece.data());
            hash.add(piece.data(), count);
        }
        return hash.value();
    }();
    std::lock_guard<std::mutex> hold(lock_);
    hashed(f, h, true);
}

// With the lock held. Once every file of a size is hashed, the first
// file of each hash shares nothing, and each later one is compared with
// the earlier ones in turn and takes the chunks of the first equal one:
// that one has chunks of its own, since a file equal to it that came
// earlier still would have come first. So every file is compared on
// its own.
void SourcePlan::hashed(size_t f, uint64_t h, bool good) {
    Group& group = groups_[place_[f].group];
    group.hashes[place_[f].at] = h;
    group.broken = group.broken || !good;
    if (--group.left != 0 || group.broken) return;
    std::unordered_map<uint64_t, size_t> lists;  // hash -> its place in byHash
    for (size_t i = 0; i < group.files.size(); ++i) {
        auto [it, added] = lists.emplace(group.hashes[i], group.byHash.size());
        if (added) group.byHash.emplace_back();
        std::vector<size_t>& list = group.byHash[it->second];
        place_[group.files[i]].list = uint32_t(it->second);
        place_[group.files[i]].inList = uint32_t(list.size());
        list.push_back(group.files[i]);
        if (list.size() == 1) sharesNothing(group.files[i]);
        else add({group.files[i], Compare});
    }
}

void SourcePlan::compare(size_t f) {
    const Place& place = place_[f];
    const std::vector<size_t>& list = groups_[place.group].byHash[place.list];
    size_t equal = SIZE_MAX;
    std::vector<uint8_t> pieceA, pieceB;
    const std::string nameB = path(f);
    for (size_t i = 0; i < place.inList && equal == SIZE_MAX; ++i) {
        SourceFile a(path(list[i])), b(nameB);
        if (a.size() != b.size()) continue;
        pieceA.resize(std::min(Piece, a.size()));
        pieceB.resize(pieceA.size());
        bool same = true;
        for (uint64_t at = 0; same && at < a.size(); at += pieceA.size()) {
            const size_t count = std::min<uint64_t>(pieceA.size(), a.size() - at);
            a.read(at, count, pieceA.data());
            b.read(at, count, pieceB.data());
            same = std::memcmp(pieceA.data(), pieceB.data(), count) == 0;
        }
        if (same) equal = list[i];
    }
    std::lock_guard<std::mutex> hold(lock_);
    sameAs_[f] = equal == SIZE_MAX ? None : uint32_t(equal);
    if (equal != SIZE_MAX) known_[f].store(true, std::memory_order_release);
    else sharesNothing(f);
}

void SourcePlan::cut(size_t f) {
    // A chunk's length follows from the output window's bytes from its
    // start, so that the file is read a window at a time, each chunk's
    // bytes after it kept for the next.
    std::vector<size_t> lengths;
    {
        SourceFile file(path(f));
        file.checkSize(sizes_[f]);
        std::vector<uint8_t> window(std::min<size_t>(OutputWindowBytes, sizes_[f]));
        uint64_t start = 0;
        size_t held = 0;  // bytes from `start` in the window
        while (start < sizes_[f]) {
            const size_t count = std::min<uint64_t>(window.size(), sizes_[f] - start);
            file.read(start + held, count - held, window.data() + held);
            std::vector<size_t> cut = chunkLengths(window.data(), count);
            if (start + count == sizes_[f]) {
                lengths.insert(lengths.end(), cut.begin(), cut.end());
                break;
            }
            lengths.push_back(cut[0]);
            start += cut[0];
            held = count - cut[0];
            std::memmove(window.data(), window.data() + cut[0], held);
        }
    }
    std::lock_guard<std::mutex> hold(lock_);
    lengths_[f] = std::move(lengths);
    known_[f].store(true, std::memory_order_release);
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
