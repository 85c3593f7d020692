// Our own encoder for one-block streams of the variant: the first
// run-length stage, the block sort, move-to-front with zero-run coding and
// Huffman tables chosen by a few rounds of refinement, as bzip2 does; the
// check values are the ones our decoder's cheap check passes.
#ifndef SOLOSETUP_PACKAGER_BLOCK_ENCODER_H
#define SOLOSETUP_PACKAGER_BLOCK_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/decoder.h"

// Most symbols the decoder takes in one block.
const size_t MaxBlockSymbols = BlockSymbolLimit;

// Where the next run of four or more equal bytes starts at or after `i`
// (`size` when none does), `i` being the start of a run. Only such runs are
// changed by the first run-length stage; all other bytes pass unchanged.
size_t nextLongRun(const uint8_t* data, size_t i, size_t size);

// Where the long run found at `run` ends as the first stage takes it: four
// bytes and a count of at most 251 more, so at most 255 bytes.
size_t longRunEnd(const uint8_t* data, size_t run, size_t size);

// Sorts the rotations of block[0..n) and gives the last column in `last`
// (n bytes); returns the row of the rotation that starts at 0. `scratch`
// is working room kept between calls. n must be at least 1.
uint32_t sortRotations(const uint8_t* block, size_t n, uint8_t* last, std::vector<int32_t>& suffixes,
                       std::vector<uint8_t>& scratch);

// The move-to-front stage alone, for its tests: the symbols of ranks[0..n)
// (each below `count`, 1 to 256), zero runs coded and the end of block
// last. `wide` asks for the list in vectors of 32 places, used only where
// the processor has them; otherwise they hold 16.
std::vector<uint16_t> moveToFrontStage(const uint8_t* ranks, size_t n, int count, bool wide);

// How hard the encoder looks for the code tables that make a block
// smallest: the quick search is within a tenth of a percent of the thorough
// one on mixed files, in a fifth less time.
enum class TableSearch { Quick, Thorough };

// A block for BlockEncoder::encodeSeveral: 1 to SmallBlockBytes bytes of
// input, and where its stream goes.
struct SmallBlock {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t>* out = nullptr;
};
const size_t SmallBlockBytes = 64 * 1024;
// encodeSeveral takes at most this many blocks and bytes at once.
const size_t SeveralBlocks = 4096;
const size_t SeveralBytes = 512 * 1024;

// Working room for one thread, kept from block to block.
class BlockEncoder {
public:
    BlockEncoder();
    // The whole stream (stream header and block marker included) holding
    // `size` bytes in one block. Returns false, leaving `out` empty, when
    // the data is empty or its run-length stage gives more than one block.
    bool encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out, TableSearch search = TableSearch::Quick);

    // Each block's whole stream, the same bytes encode() gives it alone.
    // The blocks share one suffix sort: a sort's fixed cost (its tables of
    // every pair of byte values) outweighs its work on a few kilobytes.
    void encodeSeveral(const SmallBlock* blocks, size_t count, TableSearch search = TableSearch::Quick);

    // DecoderBlockBytes of room that the encoder needs only during encode:
    // the decoder that checks the stream may use it in between. Pages of it
    // are touched only as they are used.
    uint8_t* spareRoom() { return reinterpret_cast<uint8_t*>(room_.get()); }

    // Gives the pages of the working room back to the system (see
    // givePagesBack); the encoder is then about to be freed, or fills them
    // again as it works.
    void givePagesBack();

private:
    // Everything after the block sort: the stream of a block of n symbols
    // (from `size` bytes) that uses the byte values of `used` (a bit each),
    // whose sorted rotations end in `last` (each byte as its rank among the
    // values used) and hold the block itself at row `origin`.
    void finishBlock(const uint8_t* last, const uint64_t* used, size_t n, uint32_t origin, size_t size,
                     std::vector<uint8_t>& out, TableSearch search);

    std::vector<uint8_t> block_;
    std::vector<uint8_t> last_;
    // The suffix array, then the symbols after move-to-front: the one is
    // done with before the other is made.
    std::unique_ptr<int32_t[]> room_;
    std::vector<uint8_t> selectors_;
    std::vector<uint8_t> trialSelectors_;
    std::unique_ptr<uint8_t[]> scratchOut_;
    // encodeSeveral's: the blocks joined for their one sort; of each joined
    // block where it starts, where its end mark and its own start lie in the
    // joined bytes, which block it is and where its last column is filled
    // next; the joined block at the start of each stretch of the joined
    // bytes; and where each block lies. `lowest` is the joined value of the
    // block's rank 0.
    std::vector<uint8_t> joined_;
    struct JoinedBlock {
        uint32_t start, end, origin;
        uint16_t block;
        uint8_t lowest;
        uint8_t* fill;
    };
    std::vector<JoinedBlock> joinedBlocks_;
    std::vector<uint16_t> stretchBlock_;
    // Where a block's symbols lie in block_ and last_, the byte values it
    // uses, and the row of the block itself. A block that uses every byte
    // value leaves no value free for the end mark: it is sorted alone.
    struct Placed {
        size_t at, n;
        uint64_t used[4];
        uint32_t row;
    };
    std::vector<Placed> placed_;
};

#endif
