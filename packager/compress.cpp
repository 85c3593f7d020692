#include "packager/compress.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <memory>
#include <thread>

#include "package/codes.h"
#include "package/work_area.h"
#include "packager/block_encoder.h"
#include "packager/bzip2_variant.h"
#include "packager/pages.h"
#include "packager/read_ahead.h"

std::vector<size_t> chunkLengths(const uint8_t* data, size_t size) {
    // The common small file needs no scan.
    if (size != 0 && size <= SingleChunkBytes) return {size};
    std::vector<size_t> lengths;
    size_t start = 0;
    while (start < size) {
        // Follow libbz2's filling of a block: a run is counted once it ends
        // (1 to 3 bytes as themselves, 4 to 255 as four bytes and a count).
        // A run is begun only while the symbols before it stay below
        // capacity; libbz2 then never finds the block full before the chunk
        // ends, and the chunk is one block however libbz2 is fed.
        const size_t limit = std::min(size, start + static_cast<size_t>(OutputWindowBytes));
        size_t symbols = 0, i = start, end = limit;
        while (i < limit) {
            // Up to the next long run every byte is a symbol, and a run
            // begins wherever a byte differs from the one before.
            size_t longRun = nextLongRun(data, i, limit);
            if (symbols + (longRun - i) >= BlockCapacity) {
                size_t j = i + (BlockCapacity > symbols ? BlockCapacity - symbols : 0);
                while (j > i && j < longRun && data[j] == data[j - 1]) ++j;
                end = j;
                break;
            }
            symbols += longRun - i;
            if (longRun == limit) break;
            symbols += 5;
            i = longRunEnd(data, longRun, limit);
        }
        lengths.push_back(end - start);
        start = end;
    }
    return lengths;
}

namespace {

// The encoder of each thread, which keeps its working room, made when the
// thread first needs it.
std::unique_ptr<BlockEncoder>& threadEncoderSlot() {
    thread_local std::unique_ptr<BlockEncoder> encoder;
    return encoder;
}

BlockEncoder& threadEncoder() {
    std::unique_ptr<BlockEncoder>& encoder = threadEncoderSlot();
    if (!encoder) encoder = std::make_unique<BlockEncoder>();
    return *encoder;
}

// Refuses a stream that holds no block: the stored form drops the ten
// bytes of stream header and first block marker, and must keep the rest.
void checkHasBlock(const std::vector<uint8_t>& stream) {
    if (stream.size() <= StreamLeadBytes || stream[4] == 0x17) throw std::runtime_error("compression gave no block");
}

// The whole stream, header and first block marker included: our own
// encoder when the data fits one block, which chunking sees to, else libbz2
// and the general rewrite.
std::vector<uint8_t> encodeStream(const uint8_t* data, size_t size, TableSearch search) {
    // A stream of no bytes opens with the end marker, which the stored form
    // would drop; the package stores empty files without chunks instead.
    if (size == 0) throw std::logic_error("no stream is stored for empty data");
    std::vector<uint8_t> stream;
    if (!threadEncoder().encode(data, size, stream, search)) stream = encodeVariant(data, size);
    checkHasBlock(stream);
    return stream;
}

// The decoder's view of a chunk: the size field, then six zeros in place of
// the stream header and the first block marker.
void toChunk(std::vector<uint8_t>& chunk) {
    uint32_t g = static_cast<uint32_t>(chunk.size());
    for (int i = 0; i < 4; ++i) chunk[i] = static_cast<uint8_t>(g >> (8 * i));
    std::fill(chunk.begin() + 4, chunk.begin() + long(StreamLeadBytes), 0);
}

}  // namespace

std::vector<uint8_t> compressChunk(const uint8_t* data, size_t size, TableSearch search) {
    std::vector<uint8_t> chunk = encodeStream(data, size, search);
    toChunk(chunk);
    return chunk;
}

std::vector<uint8_t> configurationInput(const std::vector<uint8_t>& body, uint32_t decodedSize) {
    std::vector<uint8_t> input(StreamLeadBytes + body.size(), 0);
    for (int i = 0; i < 4; ++i) input[StreamLeadZeros + i] = static_cast<uint8_t>(decodedSize >> (8 * i));
    std::copy(body.begin(), body.end(), input.begin() + StreamLeadBytes);
    return input;
}

// The decoder's output is compared piece by piece as it comes, so that no
// thread holds a whole chunk's output (1 MiB per thread).
constexpr size_t CheckWindow = 64 * 1024;

std::string checkStream(DecoderMemory& memory, const std::vector<uint8_t>& input, const uint8_t* original,
                        size_t size) {
    if (memory.output.size() < CheckWindow) memory.output.resize(CheckWindow);
    DecodeStream& stream = memory.stream;
    stream.inPtr = input.data();
    stream.inLeft = static_cast<uint32_t>(input.size());
    initDecoder(&stream);
    // The room is `size` bytes in all, as if the whole output were kept:
    // a stream that gives more stops with the room full.
    size_t produced = 0;
    bool same = true;
    int32_t status;
    do {
        const size_t room = std::min(CheckWindow, size - produced);
        stream.outPtr = memory.output.data();
        stream.outLeft = static_cast<uint32_t>(room);
        status = runDecoder(&stream);
        const size_t got = room - stream.outLeft;
        same = same && (got == 0 || std::memcmp(memory.output.data(), original + produced, got) == 0);
        produced += got;
        // Decoding goes on only when this piece of the room was filled.
    } while (status == DecodeOk && stream.outLeft == 0 && produced < size);
    if (status != DecodeEnd) return "our decoder reports status " + std::to_string(status);
    if (produced != size || !same) return "our decoder gives different bytes";
    return "";
}

std::string readSource(const char* path, uint64_t offset, size_t size, uint8_t* into) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return "cannot be opened";
    std::string problem = readOpenSource(fd, offset, size, into);
    close(fd);
    return problem;
}

std::string readOpenSource(int fd, uint64_t offset, size_t size, uint8_t* into) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, into + got, size - got, off_t(offset + got));
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got != size) return "cannot be read (it became shorter while being packed)";
    return "";
}

namespace {

// Threads kept for the whole run, so that each parallel step finds its
// helpers started: a thread started while the others fault in their
// working room can wait long for the address space.
class WorkerPool {
public:
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // work(0 .. count-1) on the caller and `helpers` pool threads; false,
    // having run nothing, when the pool is serving another caller.
    bool run(size_t count, unsigned helpers, const std::function<void(size_t)>& work) {
        std::unique_lock<std::mutex> own(use_, std::try_to_lock);
        if (!own.owns_lock()) return false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            while (threads_.size() < helpers) {
                size_t id = threads_.size();
                threads_.emplace_back([this, id]() { serve(id); });
            }
            start(&work, count, helpers);
        }
        wake_.notify_all();
        drain();
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold, [&]() { return running_ == 0; });
        if (failure_) std::rethrow_exception(failure_);
        return true;
    }

    // each(0) once on every pool thread, not on the caller, which waits.
    void runOnEach(const std::function<void(size_t)>& each) {
        std::unique_lock<std::mutex> own(use_);
        {
            std::lock_guard<std::mutex> hold(lock_);
            start(&each, SIZE_MAX, unsigned(threads_.size()));
        }
        wake_.notify_all();
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold, [&]() { return running_ == 0; });
    }

private:
    // With lock_ held: a round of `work` for `helpers` threads; a count of
    // SIZE_MAX runs work(0) once on each of them.
    void start(const std::function<void(size_t)>* work, size_t count, unsigned helpers) {
        work_ = work;
        count_ = count;
        next_ = 0;
        helpers_ = helpers;
        running_ = helpers;
        failure_ = nullptr;
        ++round_;
    }

    void drain() {
        try {
            for (size_t i; (i = next_.fetch_add(1)) < count_;) (*work_)(i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock_);
            if (!failure_) failure_ = std::current_exception();
            next_ = count_;
        }
    }

    void serve(size_t id) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&]() { return stopping_ || round_ != seen; });
                if (stopping_) return;
                seen = round_;
                if (id >= helpers_) continue;  // not wanted this round
            }
            if (count_ == SIZE_MAX) (*work_)(0);
            else drain();
            std::lock_guard<std::mutex> hold(lock_);
            if (--running_ == 0) done_.notify_all();
        }
    }

    std::mutex use_;   // one caller at a time
    std::mutex lock_;  // everything below
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(size_t)>* work_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    unsigned helpers_ = 0, running_ = 0;
    uint64_t round_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
};

WorkerPool& workerPool() {
    static WorkerPool pool;
    return pool;
}

}  // namespace

void parallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
    threads = std::max(1u, static_cast<unsigned>(std::min<size_t>(threads, count)));
    if (threads > 1 && workerPool().run(count, threads - 1, work)) return;
    // One thread, or the pool is busy with another caller: threads of our own.
    std::atomic<size_t> next{0};
    auto run = [&]() {
        for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    std::vector<std::thread> own;
    for (unsigned t = 1; t < threads; ++t) own.emplace_back(run);
    run();
    for (auto& t : own) t.join();
}

namespace {

// The decoder's memory, once per thread; its block takes the room the
// thread's encoder is done with.
std::unique_ptr<DecoderMemory>& threadDecoderSlot() {
    thread_local std::unique_ptr<DecoderMemory> memory;
    return memory;
}

DecoderMemory& threadDecoder() {
    std::unique_ptr<DecoderMemory>& memory = threadDecoderSlot();
    if (!memory) memory = std::make_unique<DecoderMemory>();
    memory->blockRoom = threadEncoder().spareRoom();
    return *memory;
}

// The read buffer of runJobs, once per thread.
std::vector<uint8_t>& threadReadBuffer() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

// Longer streams are made of blocks of at most this many bytes, each
// compressed on its own thread: a configuration of 25,000 files (1.6 MB)
// took 150 ms in one stream through libbz2, the sort of such repetitive
// text being slow, and 10 ms as thirteen blocks on thirteen threads, in
// fewer bytes; blocks of 256 KiB took 14 ms. Four bytes take at most five
// symbols, so every block fits.
constexpr size_t StreamBlockBytes = 128 * 1024;

// Bits of a stream in the order the decoder reads them: from the high bit
// of each byte down.
class BitJoiner {
public:
    // The low `count` bits of `value`, at most 48.
    void put(uint64_t value, int count) {
        held_ = (held_ << count) | (value & ((uint64_t(1) << count) - 1));
        for (heldBits_ += count; heldBits_ >= 8;) {
            heldBits_ -= 8;
            out_.push_back(uint8_t(held_ >> heldBits_));
        }
    }
    // Bits [from, to) of `in`.
    void copy(const uint8_t* in, uint64_t from, uint64_t to) {
        for (; from < to && from % 8 != 0; ++from) put(in[from / 8] >> (7 - from % 8), 1);
        for (; from + 8 <= to; from += 8) put(in[from / 8], 8);
        for (; from < to; ++from) put(in[from / 8] >> (7 - from % 8), 1);
    }
    uint64_t bits() const { return 8 * uint64_t(out_.size()) + uint64_t(heldBits_); }
    // The bits so far, the last byte filled with zeros.
    std::vector<uint8_t> finish() {
        if (heldBits_ != 0) out_.push_back(uint8_t(held_ << (8 - heldBits_)));
        heldBits_ = 0;
        return std::move(out_);
    }

private:
    std::vector<uint8_t> out_;
    uint64_t held_ = 0;
    int heldBits_ = 0;
};

uint64_t bitsAt(const uint8_t* in, uint64_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i, ++at) value = (value << 1) | ((in[at / 8] >> (7 - at % 8)) & 1);
    return value;
}

uint64_t bitsAt(const std::vector<uint8_t>& in, uint64_t at, int count) { return bitsAt(in.data(), at, count); }

// The stored form leaves out the stream's first 80 bits: its header and
// the first block's marker.
constexpr uint64_t LeftOutBits = 8 * StreamLeadBytes;

// Where the end marker of a whole stream starts: the stream ends with its
// check value and zeros up to a byte, and that value's last bit is a one
// whatever the block holds.
uint64_t blockEnd(const std::vector<uint8_t>& s) {
    if (s.size() < 20 || s.back() == 0) throw std::logic_error("a block's stream has no end");
    return 8 * uint64_t(s.size()) - uint64_t(__builtin_ctz(s.back())) - 80;
}

// One stream of the blocks of single-block streams, in order: each
// stream's block (from its marker to the end marker) as it is, then the
// end marker and the combination of the blocks' check values.
std::vector<uint8_t> joinBlocks(const std::vector<std::vector<uint8_t>>& streams, const std::vector<size_t>& sizes,
                                std::vector<StreamBlock>* layout) {
    BitJoiner joined;
    joined.put(StreamHeaderWord, 32);
    uint32_t streamValue = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::vector<uint8_t>& s = streams[i];
        const uint32_t blockValue = passingBlockValue(false, sizes[i]);
        const uint64_t end = blockEnd(s);
        if (bitsAt(s, 32, 48) != BlockMarker || bitsAt(s, 80, 32) != blockValue || bitsAt(s, end, 48) != EndMarker ||
            bitsAt(s, end + 48, 32) != combineStreamValue(0, blockValue))
            throw std::logic_error("a block's stream is not one block");
        const uint64_t marker = joined.bits();
        joined.copy(s.data(), 32, end);
        if (layout) layout->push_back({marker + 48 - LeftOutBits, joined.bits() - LeftOutBits, sizes[i]});
        streamValue = combineStreamValue(streamValue, blockValue);
    }
    joined.put(EndMarker, 48);
    joined.put(streamValue, 32);
    return joined.finish();
}

}  // namespace

std::vector<uint8_t> compressStream(const uint8_t* data, size_t size, unsigned threads, std::string* problem,
                                    std::vector<StreamBlock>* layout) {
    const size_t count = std::max<size_t>(1, (size + StreamBlockBytes - 1) / StreamBlockBytes);
    const size_t each = (size + count - 1) / count;
    std::vector<std::vector<uint8_t>> streams(count);
    std::vector<size_t> sizes(count);
    std::vector<std::string> problems(count);
    parallelFor(count, threads, [&](size_t i) {
        const size_t at = i * each;
        sizes[i] = std::min(each, size - at);
        streams[i] = encodeStream(data + at, sizes[i], TableSearch::Thorough);
        if (!problem) return;
        std::vector<uint8_t> input = configurationInput(
            std::vector<uint8_t>(streams[i].begin() + StreamLeadBytes, streams[i].end()), uint32_t(sizes[i]));
        problems[i] = checkStream(threadDecoder(), input, data + at, sizes[i]);
    });
    if (problem) {
        problem->clear();
        for (size_t i = 0; i < count && problem->empty(); ++i)
            if (!problems[i].empty())
                *problem = count == 1 ? problems[i] : "block " + std::to_string(i + 1) + ": " + problems[i];
    }
    if (layout) layout->clear();
    std::vector<uint8_t> stream = count == 1 ? std::move(streams[0]) : joinBlocks(streams, sizes, layout);
    if (layout && count == 1) layout->push_back({0, blockEnd(stream) - LeftOutBits, size});
    return std::vector<uint8_t>(stream.begin() + StreamLeadBytes, stream.end());
}

std::string checkStreamBlocks(const uint8_t* stored, size_t storedBytes, const std::vector<StreamBlock>& layout,
                              const uint8_t* original, size_t size, unsigned threads) {
    const uint64_t bits = 8 * uint64_t(storedBytes);
    size_t bytes = 0;
    uint32_t streamValue = 0;
    for (size_t i = 0; i < layout.size(); ++i) {
        const StreamBlock& b = layout[i];
        const uint64_t from = i == 0 ? 0 : layout[i - 1].to + 48;
        if (b.from != from || b.to < b.from + 32 || b.to > bits ||
            (i > 0 && bitsAt(stored, from - 48, 48) != BlockMarker))
            return "block " + std::to_string(i + 1) + " is not where it was written";
        streamValue = combineStreamValue(streamValue, uint32_t(bitsAt(stored, b.from, 32)));
        bytes += b.bytes;
    }
    // The end marker and the check value of the whole stream, in its last
    // byte.
    const uint64_t end = layout.empty() ? 0 : layout.back().to;
    if (layout.empty() || bytes != size || end + 80 > bits || (end + 80 + 7) / 8 != storedBytes ||
        bitsAt(stored, end, 48) != EndMarker || bitsAt(stored, end + 48, 32) != streamValue)
        return "the stream does not end where it was written";
    std::vector<std::string> problems(layout.size());
    std::vector<size_t> at(layout.size(), 0);
    for (size_t i = 1; i < layout.size(); ++i) at[i] = at[i - 1] + layout[i - 1].bytes;
    parallelFor(layout.size(), threads, [&](size_t i) {
        // The block alone, as the only one of a stream.
        const StreamBlock& b = layout[i];
        BitJoiner alone;
        for (size_t k = 0; k < StreamLeadZeros; ++k) alone.put(0, 8);
        for (int k = 0; k < 4; ++k) alone.put(uint32_t(b.bytes) >> (8 * k), 8);
        alone.copy(stored, b.from, b.to);
        alone.put(EndMarker, 48);
        alone.put(combineStreamValue(0, uint32_t(bitsAt(stored, b.from, 32))), 32);
        const std::string problem = checkStream(threadDecoder(), alone.finish(), original + at[i], b.bytes);
        if (!problem.empty()) problems[i] = "block " + std::to_string(i + 1) + ": " + problem;
    });
    for (const std::string& problem : problems)
        if (!problem.empty()) return problem;
    return "";
}

namespace {

// Compresses and checks jobs[0 .. count): one chunk alone, or several
// small ones whose blocks share one sort. The jobs are numbers first to
// first + count - 1 of `ahead`, which may have read their bytes already.
void runJobs(ChunkJob* jobs, size_t count, TableSearch search, ReadAhead& ahead, size_t first) {
    DecoderMemory& memory = threadDecoder();
    std::vector<uint8_t>& readBuffer = threadReadBuffer();
    thread_local std::vector<SmallBlock> blocks;
    thread_local std::vector<char> readHere;
    size_t total = 0;
    for (size_t k = 0; k < count; ++k) total += jobs[k].data ? 0 : jobs[k].size;
    if (readBuffer.size() < total) readBuffer.resize(total);
    readHere.assign(count, 0);
    size_t at = 0;
    for (size_t k = 0; k < count; ++k) {
        ChunkJob& job = jobs[k];
        if (job.data) continue;
        if (!ahead.take(first + k, job.data, job.error)) {
            job.error = readSource(job.source.c_str(), job.offset, job.size, readBuffer.data() + at);
            job.data = readBuffer.data() + at;  // until the job is done
            at += job.size;
        }
        job.unreadable = !job.error.empty();
        readHere[k] = 1;
    }
    try {
        if (count == 1) {
            if (!jobs[0].unreadable) jobs[0].chunk = compressChunk(jobs[0].data, jobs[0].size, search);
        } else {
            blocks.clear();
            for (size_t k = 0; k < count; ++k)
                if (!jobs[k].unreadable) blocks.push_back({jobs[k].data, jobs[k].size, &jobs[k].chunk});
            threadEncoder().encodeSeveral(blocks.data(), blocks.size(), search);
            for (size_t k = 0; k < count; ++k) {
                if (jobs[k].unreadable) continue;
                checkHasBlock(jobs[k].chunk);
                toChunk(jobs[k].chunk);
            }
        }
        for (size_t k = 0; k < count; ++k)
            if (!jobs[k].unreadable) jobs[k].error = checkStream(memory, jobs[k].chunk, jobs[k].data, jobs[k].size);
    } catch (const std::exception& e) {
        for (size_t k = 0; k < count; ++k)
            if (!jobs[k].unreadable) jobs[k].error = e.what();
    }
    for (size_t k = 0; k < count; ++k)
        if (readHere[k]) {
            jobs[k].data = nullptr;
            ahead.release(first + k);
        }
}

}  // namespace

// Chunks from this size on sort a block well beyond a core's own cache.
constexpr size_t BigChunk = 256 * 1024;
// Small chunks that follow each other are taken together up to this many
// bytes: one sort for all, one hand-over, and still within a core's cache.
constexpr size_t TakenTogether = 128 * 1024;

void compressJobs(JobFeed& feed, unsigned threads, const std::function<void(ChunkJob&)>& deliver, TableSearch search) {
    threads = std::max(1u, threads);
    // A job starts only while the bytes from the first job not yet
    // delivered up to it stay within a budget, which bounds the finished
    // chunks that wait; two megabytes per thread keep every thread busy
    // while a long chunk holds up the short ones after it. Jobs are taken
    // from the feed only that far, so that the records of the jobs come
    // and go with the window instead of all being held.
    const uint64_t budget = uint64_t(threads) * (2u << 20);
    enum State : char { Waiting, Running, Done, Pending, Dropped };
    struct Slot {
        ChunkJob job;
        uint64_t before;  // bytes of every job before it
        State state;      // Pending: not known yet; Dropped: none after all
    };
    std::deque<Slot> window;  // from the first job not yet delivered
    size_t delivered = 0;     // the number of the job window.front() holds
    uint64_t given = 0;       // bytes of the jobs taken from the feed
    bool allGiven = false;
    auto slot = [&](size_t k) -> Slot& { return window[k - delivered]; };
    auto end = [&]() { return delivered + window.size(); };
    // At most half the threads sort big blocks at once while small jobs
    // are there to start instead, so that the big sorts do not all compete
    // for the shared cache.
    const unsigned bigLimit = std::max(1u, threads / 2);
    unsigned bigRunning = 0;
    // The feed's own work (finding which files share content) takes at
    // most half the threads while there are chunks to compress: the
    // threads that open files at once wait for each other in the kernel.
    const unsigned workLimit = std::max(1u, threads / 2);
    unsigned working = 0;
    std::mutex lock;
    std::condition_variable room;
    size_t firstWaiting = 0;
    bool delivering = false;
    std::exception_ptr failure;
    auto within = [&](size_t k) {
        return k == delivered || slot(k).before + slot(k).job.size - slot(delivered).before <= budget;
    };
    // The big jobs waiting, the longest first: once every job left is in
    // the window they start before the small ones, so that the small ones
    // fill the threads at the end instead of a long sort started last.
    struct Longer {
        bool operator()(const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) const {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        }
    };
    std::set<std::pair<size_t, size_t>, Longer> bigWaiting;  // size, job number
    // The sources are read ahead in the order their jobs become known.
    ReadAhead ahead(ReadAheadBytes);
    auto waits = [&](size_t k) {
        const ChunkJob& job = slot(k).job;
        if (job.size >= BigChunk) bigWaiting.insert({job.size, k});
        if (!job.data) ahead.want(k, job.source, job.offset, job.size);
    };
    auto refill = [&]() {
        while (!allGiven && (window.empty() || within(end() - 1))) {
            ChunkJob job;
            const int got = feed.next(job);
            if (got < 0) allGiven = true;
            if (got <= 0) break;
            const uint64_t bytes = job.size;
            window.push_back({std::move(job), given, got == 1 ? Waiting : Pending});
            given += bytes;
            if (got == 1) waits(end() - 1);
        }
    };
    // A job the feed did not know yet when it was taken, if it is known now.
    auto resolve = [&](size_t k) {
        Slot& s = slot(k);
        if (s.state != Pending) return;
        const int got = feed.resolve(s.job);
        if (got != 0) s.state = got > 0 ? Waiting : Dropped;
        if (got > 0) waits(k);
    };
    // The job to start next, or SIZE_MAX when none may start now: once
    // every job is in the window, the longest big one waiting within the
    // budget; else the first waiting one, unless it is big and enough big
    // ones run, when a small one after it within the budget goes first.
    auto pick = [&]() {
        firstWaiting = std::max(firstWaiting, delivered);  // every job delivered had started
        while (firstWaiting < end() && slot(firstWaiting).state != Waiting && slot(firstWaiting).state != Pending)
            ++firstWaiting;
        if (allGiven)
            for (const auto& waiting : bigWaiting)
                if (within(waiting.second)) return waiting.second;
        size_t big = SIZE_MAX;
        for (size_t k = firstWaiting; k < end() && within(k); ++k) {
            resolve(k);
            if (slot(k).state != Waiting) continue;
            if (slot(k).job.size < BigChunk || bigRunning < bigLimit) return k;
            if (big == SIZE_MAX) big = k;
        }
        return big;
    };
    // Whoever finds the next job done delivers it and every finished one
    // after it; the others go on compressing. Nothing is delivered before
    // the feed has settled every job, so that what its work finds wrong is
    // known, and reported, before any chunk is written.
    auto deliverDone = [&](std::unique_lock<std::mutex>& hold) {
        if (delivering) return;
        delivering = true;
        while (!failure && !feed.failed() && feed.settled() && !window.empty()) {
            resolve(delivered);
            if (window.front().state == Dropped) {
                window.pop_front();
                ++delivered;
                refill();
                continue;
            }
            if (window.front().state != Done) break;
            hold.unlock();
            try {
                deliver(window.front().job);
            } catch (...) {
                hold.lock();
                failure = std::current_exception();
                break;
            }
            hold.lock();
            window.pop_front();
            ++delivered;
            refill();
            room.notify_all();
        }
        delivering = false;
        room.notify_all();
    };
    // The reader takes the feed's work too while it has nothing to read,
    // beside the threads' own share of it: on one thread the files are then
    // hashed while the first chunks are compressed, not all before.
    ahead.helpWith([&]() {
        std::unique_lock<std::mutex> hold(lock);
        if (failure || feed.failed() || !feed.hasWork()) return false;
        ++working;
        hold.unlock();
        std::exception_ptr failed;
        try {
            feed.work();
        } catch (...) {
            failed = std::current_exception();
        }
        hold.lock();
        --working;
        if (failed && !failure) failure = failed;
        room.notify_all();
        deliverDone(hold);
        return true;
    });
    auto compressAll = [&](size_t) {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            size_t k = SIZE_MAX;
            bool work = false;
            room.wait(hold, [&]() {
                refill();
                const bool stop = failure || feed.failed();
                k = stop ? SIZE_MAX : pick();
                work = feed.hasWork() && (working < workLimit || k == SIZE_MAX);
                return work || k != SIZE_MAX || stop || (allGiven && std::max(firstWaiting, delivered) == end());
            });
            if (work) {
                ++working;
                hold.unlock();
                feed.work();
                hold.lock();
                --working;
                room.notify_all();
                deliverDone(hold);
                continue;
            }
            if (k == SIZE_MAX) return;  // stopped, or every job started
            const bool big = slot(k).job.size >= BigChunk;
            size_t last = k + 1;
            if (slot(k).job.size <= SmallBlockBytes) {
                size_t bytes = slot(k).job.size;
                while (last < end() && last - k < SeveralBlocks && (resolve(last), slot(last).state == Waiting) &&
                       slot(last).job.size <= SmallBlockBytes && bytes + slot(last).job.size <= TakenTogether &&
                       within(last))
                    bytes += slot(last++).job.size;
            }
            // The jobs run side by side out of the window, which moves on
            // meanwhile; their slots stay in place.
            thread_local std::vector<ChunkJob> running;
            running.clear();
            if (big) bigWaiting.erase({slot(k).job.size, k});
            for (size_t i = k; i < last; ++i) {
                slot(i).state = Running;
                running.push_back(std::move(slot(i).job));
            }
            bigRunning += big;
            hold.unlock();
            runJobs(running.data(), running.size(), search, ahead, k);
            hold.lock();
            for (size_t i = k; i < last; ++i) {
                slot(i).job = std::move(running[i - k]);
                slot(i).state = Done;
            }
            bigRunning -= big;
            room.notify_all();
            deliverDone(hold);
        }
    };
    try {
        parallelFor(threads, threads, compressAll);
    } catch (...) {
        ahead.stop();
        throw;
    }
    // What the reader is still doing may deliver chunks, or fail.
    ahead.stop();
    if (failure) std::rethrow_exception(failure);
}

namespace {

// The jobs of a list, all known at the start.
class ListFeed : public JobFeed {
public:
    explicit ListFeed(std::vector<ChunkJob>& jobs) : jobs_(jobs) {}
    int next(ChunkJob& job) override {
        if (next_ == jobs_.size()) return -1;
        job = std::move(jobs_[next_]);
        job.owner = next_++;
        return 1;
    }
    int resolve(ChunkJob&) override { return 1; }
    bool hasWork() override { return false; }
    void work() override {}
    bool settled() override { return true; }
    bool failed() override { return false; }

private:
    std::vector<ChunkJob>& jobs_;
    size_t next_ = 0;
};

}  // namespace

void compressJobs(std::vector<ChunkJob>& jobs, unsigned threads, const std::function<void(size_t)>& deliver,
                  TableSearch search) {
    ListFeed feed(jobs);
    compressJobs(
        feed, std::min<size_t>(threads, std::max<size_t>(1, jobs.size())),
        [&](ChunkJob& job) {
            const size_t i = job.owner;
            jobs[i] = std::move(job);
            deliver(i);
        },
        search);
}

void releaseWorkingMemory() {
    workerPool().runOnEach([](size_t) {
        // The pages first, on every thread at once; the frees then wait
        // for each other only to remove the mappings.
        if (threadEncoderSlot()) threadEncoderSlot()->givePagesBack();
        // The decoder's own block room is never touched: it decodes in the
        // encoder's spare room (threadDecoder).
        if (threadDecoderSlot()) givePagesBack(threadDecoderSlot()->output);
        givePagesBack(threadReadBuffer());
        threadDecoderSlot().reset();
        threadEncoderSlot().reset();
        std::vector<uint8_t>().swap(threadReadBuffer());
    });
}
