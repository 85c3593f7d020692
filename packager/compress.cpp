#include "packager/compress.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <memory>
#include <thread>

#include "package/work_area.h"
#include "packager/bzip2_variant.h"

#include <bzlib.h>

namespace {
// Stream header and first block marker: the bytes the package leaves out.
const size_t StreamLead = 10;

size_t runSymbols(size_t run) { return run < 4 ? run : 5; }
}  // namespace

std::vector<size_t> chunkLengths(const uint8_t* data, size_t size) {
    std::vector<size_t> lengths;
    size_t start = 0;
    while (start < size) {
        // Follow libbz2's filling of a block: a run is counted once it ends
        // (1 to 3 bytes as themselves, 4 to 255 as four bytes and a count).
        // A byte is taken only while the counted symbols stay below capacity
        // after it; libbz2 then never finds the block full before the chunk
        // ends, and the chunk is one block however libbz2 is fed.
        size_t symbols = 0, run = 0, i = start;
        int runByte = -1;
        size_t limit = std::min(size, start + static_cast<size_t>(OutputWindowBytes));
        while (i < limit) {
            bool extends = data[i] == runByte && run < 255;
            size_t counted = extends ? symbols : symbols + runSymbols(run);
            if (counted >= BlockCapacity) break;
            symbols = counted;
            if (extends) {
                ++run;
            } else {
                runByte = data[i];
                run = 1;
            }
            ++i;
        }
        lengths.push_back(i - start);
        start = i;
    }
    return lengths;
}

std::vector<uint8_t> compressStream(const uint8_t* data, size_t size) {
    // A stream of no bytes opens with the end marker, which the stored form
    // would drop; the package stores empty files without chunks instead.
    if (size == 0) throw std::logic_error("no stream is stored for empty data");
    std::vector<uint8_t> stream = encodeVariant(data, size);
    if (stream.size() <= StreamLead || stream[4] == 0x17) throw std::runtime_error("compression gave no block");
    return std::vector<uint8_t>(stream.begin() + StreamLead, stream.end());
}

namespace {

// libbz2 asks for the same few large blocks for every chunk; handing back
// this thread's blocks from the chunk before spares the system fresh pages.
struct BlockCache {
    std::vector<std::pair<size_t, void*>> blocks;
    ~BlockCache() {
        for (auto& b : blocks) std::free(b.second);
    }
};
thread_local BlockCache blockCache;
const size_t BlockHeader = 16;  // keeps the size, and the block aligned

void* cachedAllocate(void*, int items, int size) {
    size_t n = size_t(items) * size_t(size);
    for (size_t i = 0; i < blockCache.blocks.size(); ++i) {
        if (blockCache.blocks[i].first == n) {
            void* block = blockCache.blocks[i].second;
            blockCache.blocks.erase(blockCache.blocks.begin() + long(i));
            return static_cast<char*>(block) + BlockHeader;
        }
    }
    void* block = std::malloc(n + BlockHeader);
    if (!block) return nullptr;
    std::memcpy(block, &n, sizeof n);
    return static_cast<char*>(block) + BlockHeader;
}

void cachedFree(void*, void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - BlockHeader;
    size_t n;
    std::memcpy(&n, block, sizeof n);
    blockCache.blocks.emplace_back(n, block);
}

thread_local std::vector<uint8_t> packedBuffer;

// libbz2 at level 9, the whole input at once, into this thread's buffer.
size_t packWithLibbz2(const uint8_t* data, size_t size) {
    size_t room = size + size / 100 + 600;  // libbz2's own bound for its output
    if (packedBuffer.size() < room) packedBuffer.resize(room);
    bz_stream z;
    std::memset(&z, 0, sizeof z);
    z.bzalloc = cachedAllocate;
    z.bzfree = cachedFree;
    if (BZ2_bzCompressInit(&z, 9, 0, 0) != BZ_OK) throw std::runtime_error("libbz2 could not start compressing");
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    z.avail_in = static_cast<unsigned>(size);
    z.next_out = reinterpret_cast<char*>(packedBuffer.data());
    z.avail_out = static_cast<unsigned>(room);
    int rc = BZ2_bzCompress(&z, BZ_FINISH);
    size_t packed = room - z.avail_out;
    BZ2_bzCompressEnd(&z);
    if (rc != BZ_STREAM_END) throw std::runtime_error("libbz2 failed while compressing");
    return packed;
}

uint64_t readBits(const uint8_t* s, uint64_t pos, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((s[pos >> 3] >> (7 - (pos & 7))) & 1);
    return v;
}

void writeBits32(uint8_t* s, uint64_t pos, uint32_t v) {
    for (int i = 31; i >= 0; --i, ++pos) {
        uint8_t mask = uint8_t(0x80 >> (pos & 7));
        if ((v >> i) & 1) s[pos >> 3] |= mask;
        else s[pos >> 3] &= uint8_t(~mask);
    }
}

const uint64_t EndMarker = 0x177245385090ull;

// A stream of one block whose check values can be set without walking its
// Huffman data: the block value sits right after the first marker (bytes
// 10 to 13), and the stream value, which for one block equals the block
// value, right after the end marker in the last bits. Gives false for
// anything else (several blocks, a randomised block).
bool rewriteOneBlock(uint8_t* s, size_t n, size_t produced) {
    if (n < 14 + 10 || ((s[14] >> 7) & 1) != 0) return false;
    uint32_t blockValue = uint32_t(s[10]) << 24 | uint32_t(s[11]) << 16 | uint32_t(s[12]) << 8 | s[13];
    for (int pad = 0; pad < 8; ++pad) {
        uint64_t end = uint64_t(n) * 8 - pad - 80;
        if (readBits(s, end, 48) != EndMarker || readBits(s, end + 48, 32) != blockValue) continue;
        uint32_t passing = passingBlockValue(false, produced);
        writeBits32(s, 80, passing);
        writeBits32(s, end + 48, combineStreamValue(0, passing));
        return true;
    }
    return false;
}

}  // namespace

std::vector<uint8_t> compressChunk(const uint8_t* data, size_t size) {
    if (size == 0) throw std::logic_error("no chunk is stored for empty data");
    size_t packed = packWithLibbz2(data, size);
    std::vector<uint8_t> chunk(packedBuffer.begin(), packedBuffer.begin() + long(packed));
    if (!rewriteOneBlock(chunk.data(), chunk.size(), size)) {
        // Not the one block chunking aims for: take the general rewrite.
        chunk = encodeVariant(data, size);
        if (chunk.size() <= StreamLead || chunk[4] == 0x17) throw std::runtime_error("compression gave no block");
    }
    // The decoder's view: the size field, then six zeros in place of the
    // stream header and the first block marker.
    uint32_t g = static_cast<uint32_t>(chunk.size());
    for (int i = 0; i < 4; ++i) chunk[i] = static_cast<uint8_t>(g >> (8 * i));
    std::fill(chunk.begin() + 4, chunk.begin() + long(StreamLead), 0);
    return chunk;
}

std::vector<uint8_t> configurationInput(const std::vector<uint8_t>& body, uint32_t decodedSize) {
    std::vector<uint8_t> input(StreamLead + body.size(), 0);
    for (int i = 0; i < 4; ++i) input[6 + i] = static_cast<uint8_t>(decodedSize >> (8 * i));
    std::copy(body.begin(), body.end(), input.begin() + StreamLead);
    return input;
}

std::string checkStream(DecoderMemory& memory, const std::vector<uint8_t>& input, const uint8_t* original,
                        size_t size) {
    size_t produced = 0;
    int32_t status = memory.decode(input.data(), input.size(), size, &produced);
    if (status != DecodeEnd) return "our decoder reports status " + std::to_string(status);
    if (produced != size || (size != 0 && std::memcmp(memory.output.data(), original, size) != 0))
        return "our decoder gives different bytes";
    return "";
}

void parallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto run = [&]() {
        for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    threads = std::max(1u, static_cast<unsigned>(std::min<size_t>(threads, count)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (auto& t : pool) t.join();
}

void compressJobs(std::vector<ChunkJob>& jobs, unsigned threads, const std::function<void(size_t)>& progress) {
    // Largest first, so that no long chunk is left for the end while the
    // other threads idle; each result still lands in its own job.
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });
    std::mutex lock;
    size_t done = 0;
    parallelFor(order.size(), threads, [&](size_t k) {
        // The decoder's memory, once per thread.
        thread_local DecoderMemory memory;
        ChunkJob& job = jobs[order[k]];
        try {
            job.chunk = compressChunk(job.data, job.size);
            job.error = checkStream(memory, job.chunk, job.data, job.size);
        } catch (const std::exception& e) {
            job.error = e.what();
        }
        std::lock_guard<std::mutex> hold(lock);
        progress(++done);
    });
}
