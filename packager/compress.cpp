#include "packager/compress.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "package/work_area.h"
#include "packager/bzip2_variant.h"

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

std::vector<uint8_t> chunkInput(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> input(StreamLead + body.size(), 0);
    uint32_t g = static_cast<uint32_t>(input.size());
    for (int i = 0; i < 4; ++i) input[i] = static_cast<uint8_t>(g >> (8 * i));
    std::copy(body.begin(), body.end(), input.begin() + StreamLead);
    return input;
}

std::vector<uint8_t> configurationInput(const std::vector<uint8_t>& body, uint32_t decodedSize) {
    std::vector<uint8_t> input(StreamLead + body.size(), 0);
    for (int i = 0; i < 4; ++i) input[6 + i] = static_cast<uint8_t>(decodedSize >> (8 * i));
    std::copy(body.begin(), body.end(), input.begin() + StreamLead);
    return input;
}

std::string checkStream(DecoderMemory& memory, const std::vector<uint8_t>& input, const uint8_t* original,
                        size_t size) {
    std::vector<uint8_t> decoded;
    int32_t status = memory.decode(input.data(), input.size(), size, decoded);
    if (status != DecodeEnd) return "our decoder reports status " + std::to_string(status);
    if (decoded.size() != size || (size != 0 && std::memcmp(decoded.data(), original, size) != 0))
        return "our decoder gives different bytes";
    return "";
}

void compressJobs(std::vector<ChunkJob>& jobs, unsigned threads, const std::function<void(size_t)>& progress) {
    std::atomic<size_t> next{0};
    std::mutex progressLock;
    size_t done = 0;
    auto work = [&]() {
        DecoderMemory memory;
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            ChunkJob& job = jobs[i];
            try {
                job.body = compressStream(job.data, job.size);
                job.error = checkStream(memory, chunkInput(job.body), job.data, job.size);
            } catch (const std::exception& e) {
                job.error = e.what();
            }
            std::lock_guard<std::mutex> hold(progressLock);
            progress(++done);
        }
    };
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}
