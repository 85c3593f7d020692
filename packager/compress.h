// Compressing file data into chunks: each chunk holds what libbz2 puts into
// one full block at level 9 (and never more than the output window) and is
// compressed by our own block encoder, every stream is decoded again with
// our own decoder before it is accepted, and independent chunks are
// compressed on all cores.
#ifndef SOLOSETUP_PACKAGER_COMPRESS_H
#define SOLOSETUP_PACKAGER_COMPRESS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "packager/block_encoder.h"
#include "packager/decoder_memory.h"

// Symbols of one block after the first run-length stage, as libbz2 fills it
// at level 9.
const size_t BlockCapacity = 899981;

// Data up to this size is always one chunk, even if every run of it took
// five symbols for four bytes.
const size_t SingleChunkBytes = BlockCapacity * 4 / 5;

// Lengths of the chunks a file of `size` bytes is cut into, in order.
std::vector<size_t> chunkLengths(const uint8_t* data, size_t size);

// Where each block of a stream made by compressStream lies, in bits of the
// stored stream, as written.
struct StreamBlock {
    uint64_t from = 0;  // its check value, after its marker
    uint64_t to = 0;    // the next block's marker, or the end marker
    size_t bytes = 0;   // of data
};

// The stream as stored, without its first ten bytes (the stream header and
// the first block marker, which the package never stores). Used for the
// configuration and the uninstaller template, one stream each: they always
// get the thorough search. Data of more than 128 KiB is cut into blocks of
// equal size, at most 128 KiB each, compressed on up to `threads` threads;
// the bytes are the same whatever `threads` is. With `problem`, each block
// is decoded again by our decoder and compared with its data: `problem`
// says what differs (empty when all agree). With `layout`, where each block
// lies.
std::vector<uint8_t> compressStream(const uint8_t* data, size_t size, unsigned threads = 1,
                                    std::string* problem = nullptr, std::vector<StreamBlock>* layout = nullptr);

// Checks a stored stream (without its first ten bytes) against `layout`
// and its data, each block on its own thread, as strictly as decoding the
// whole stream at once: each block must decode alone, through our decoder,
// to its piece of `original` and end exactly where the next block's marker
// starts; the end marker must follow the last one, then the combination of
// the blocks' check values, and then the stream must end. Empty string
// when it holds, else what does not.
std::string checkStreamBlocks(const uint8_t* stored, size_t storedBytes, const std::vector<StreamBlock>& layout,
                              const uint8_t* original, size_t size, unsigned threads);

// One chunk as the setup program hands it to the decoder: its size field g,
// six zeros, then the body that is stored after the size field.
std::vector<uint8_t> compressChunk(const uint8_t* data, size_t size, TableSearch search = TableSearch::Quick);

// The configuration as the setup program hands it to the decoder: six
// zeros, its decoded size, then the stored body.
std::vector<uint8_t> configurationInput(const std::vector<uint8_t>& body, uint32_t decodedSize);

// Decodes `input` as the setup program would and compares it with the
// original; empty string when they agree, else what differs.
std::string checkStream(DecoderMemory& memory, const std::vector<uint8_t>& input, const uint8_t* original, size_t size);

// Reads exactly `size` bytes at `offset` of the file at `path` into
// `into`; empty string on success, else why not.
std::string readSource(const char* path, uint64_t offset, size_t size, uint8_t* into);
// The same from the open file `fd`.
std::string readOpenSource(int fd, uint64_t offset, size_t size, uint8_t* into);

struct ChunkJob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // When `data` is null: the `size` bytes at `offset` of the file at
    // `source`, read by the thread that compresses them.
    std::string source;
    uint64_t offset = 0;
    std::vector<uint8_t> chunk;  // filled in: see compressChunk
    std::string error;           // filled in when the decoded stream differs
    bool unreadable = false;     // the source could not be read; `error` says why
    size_t owner = 0;            // the caller's own number for it, as its file
};

// Runs work(0) to work(count - 1) on `threads` threads, in no fixed order.
void parallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work);

// Frees the working room that the helper threads of parallelFor keep from
// one call to the next (their encoders, decoders and read buffers), each on
// its own thread; a later call makes it again. Waits for them.
void releaseWorkingMemory();

// Jobs that come in order while they are compressed, and the work that
// makes them known, done by the same threads. Every call but work() is made
// with compressJobs' lock held.
class JobFeed {
public:
    virtual ~JobFeed() = default;
    // The next job in order: 1 when given; 2 when only its place and size
    // are known yet, for resolve() later; 0 when not even that is known
    // yet; -1 when every job has been given.
    virtual int next(ChunkJob& job) = 0;
    // A job next() gave as not known: 1 when it is known now (and filled
    // in), -1 when it turned out there is none, 0 when it is still not known.
    virtual int resolve(ChunkJob& job) = 0;
    // Whether a piece of the work is waiting to be taken.
    virtual bool hasWork() = 0;
    // Takes and does one waiting piece of the work, if any.
    virtual void work() = 0;
    // All of the work is done; no job is delivered before.
    virtual bool settled() = 0;
    // The work found something wrong: nothing more is compressed, and the
    // caller reports it.
    virtual bool failed() = 0;
};

// Compresses and checks every job of `feed` on `threads` threads (small
// chunks that follow each other several at a time, in one block sort).
// Jobs start in order, never far ahead of the first one not yet delivered,
// so that only a few finished chunks (and job records) wait at any time;
// deliver is called for every job in order, from one thread at a time, as
// soon as it and all jobs before it are done and the feed is settled. An
// exception from deliver stops the rest and is thrown again.
void compressJobs(JobFeed& feed, unsigned threads, const std::function<void(ChunkJob&)>& deliver,
                  TableSearch search = TableSearch::Quick);

// The same for jobs all known at the start; deliver(i) is given jobs[i].
void compressJobs(std::vector<ChunkJob>& jobs, unsigned threads, const std::function<void(size_t)>& deliver,
                  TableSearch search = TableSearch::Quick);

#endif
