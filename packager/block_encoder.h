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

// Working room for one thread, kept from block to block.
class BlockEncoder {
public:
    BlockEncoder();
    // The whole stream (stream header and block marker included) holding
    // `size` bytes in one block. Returns false, leaving `out` empty, when
    // the data is empty or its run-length stage gives more than one block.
    bool encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

    // DecoderBlockBytes of room that the encoder needs only during encode:
    // the decoder that checks the stream may use it in between. Pages of it
    // are touched only as they are used.
    uint8_t* spareRoom() { return reinterpret_cast<uint8_t*>(room_.get()); }

private:
    std::vector<uint8_t> block_;
    std::vector<uint8_t> last_;
    // The suffix array, then the symbols after move-to-front: the one is
    // done with before the other is made.
    std::unique_ptr<int32_t[]> room_;
    std::vector<uint8_t> selectors_;
    std::vector<uint8_t> trialSelectors_;
    std::vector<uint8_t> scratchOut_;
};

#endif
