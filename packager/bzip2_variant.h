// Turning standard bzip2 data into the variant the setup program decodes.
// The variant keeps the bzip2 bit stream as it is; only the check values
// differ: each block carries the value our cheap per-byte check leaves for
// it, and the stream carries their combination.
#ifndef SOLOSETUP_PACKAGER_BZIP2_VARIANT_H
#define SOLOSETUP_PACKAGER_BZIP2_VARIANT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The words of the stream's frame: its header ("BZh9", level 9), the
// marker before each block and the one after the last.
const uint32_t StreamHeaderWord = 0x425A6839;
const uint64_t BlockMarker = 0x314159265359ull, EndMarker = 0x177245385090ull;

// Rewrites the first stream of a standard .bz2 file. Every bit is kept
// except the block and stream check values. `out` receives the whole stream
// (header and first block marker included), ending with the byte that holds
// the last bit of the stream check value; whatever follows that byte in
// `data` (a second stream, trailing garbage) is left out. Returns false with
// a reason in `error` when the data is not a bzip2 stream this program can
// walk; `out` is then empty.
bool bzip2ToVariant(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error);

// Compresses with libbz2 at level 9 and rewrites the result: one stream of
// the variant, any size, any number of blocks.
std::vector<uint8_t> encodeVariant(const uint8_t* data, size_t size);

// The check value a block passes with, given whether it is randomised and how
// many bytes it produces (at least 1).
uint32_t passingBlockValue(bool randomised, uint64_t outputBytes);

// The stream check value after one more block.
uint32_t combineStreamValue(uint32_t streamValue, uint32_t blockValue);

#endif
