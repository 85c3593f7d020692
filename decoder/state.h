// The decoder's private state and the procedures that share it. Everything
// that must survive between two runDecoder calls lives in DecoderState, which
// the caller's callback hands us as one fixed block of DecoderStateBytes.
#ifndef SOLOSETUP_DECODER_STATE_H
#define SOLOSETUP_DECODER_STATE_H

#include <stdint.h>
#if defined(__SSE2__)
// Only the compiler's vector operations; no library code.
#include <emmintrin.h>
#endif

#include "decoder/decoder.h"

// Where the decoder stands. Each value names what it waits for; a call that
// runs out of input or output room returns with the phase naming the read or
// the write that could not be done, and the next call resumes exactly there.
//
//   initDecoder
//       |
//   Header1 .. Header4            four bytes, ignored; then the block array
//       |                         is asked for (refused: NoMemory)
//       v
//   BlockMark <--------------------------------------------------------+
//       | first byte not 0x17                       0x17                |
//       v                                             |                 |
//   Mark2 .. Mark6                                    v                 |
//   BlockCheck1 .. BlockCheck4                  End2 .. End6            |
//   Randomised                                  StreamCheck1 .. 4       |
//   Origin1 .. Origin3                                |                 |
//   RangeFlags (16 bits)                              v                 |
//   UsedFlags (16 bits for each set range)          Idle  (DecodeEnd)   |
//   GroupCount, SelectorCount                                           |
//   Selectors (a unary code per selector)                               |
//   StartLength, then LengthBit [LengthStep] .. per symbol, per group   |
//       |                                                               |
//       v                                                               |
//   FirstSymbol --> RunSymbol <--> Symbol      each with its ...Bit     |
//       |  the end-of-block symbol             twin for one more bit    |
//       v                                      of a longer code         |
//   Output   the block is written out and its check value judged -------+
//
// Any failed check leaves DataError, a refused block array NoMemory; both
// stay until initDecoder. The symbol phases are read by the fast loop too
// (decodeSymbolsFast), which leaves them exactly as the careful reader would.
enum DecoderPhase : int32_t {
    PhaseDataError = -4,       // sticky: a format or check-value test failed; waits for initDecoder
    PhaseNoMemory = -3,        // sticky: the block array was refused; waits for initDecoder
    PhaseIdle = 1,             // end of stream reached; waits for initDecoder
    PhaseOutput = 2,           // waits for output room to emit the decoded block
    PhaseHeader1 = 10,         // waits for stream header byte 1 (ignored)
    PhaseHeader2 = 11,         // waits for stream header byte 2 (ignored)
    PhaseHeader3 = 12,         // waits for stream header byte 3 (ignored)
    PhaseHeader4 = 13,         // waits for stream header byte 4 (ignored), then asks for the block array
    PhaseBlockMark = 14,       // waits for the first byte of a block marker or of the end marker
    PhaseMark2 = 15,           // waits for block marker byte 2 (ignored)
    PhaseMark3 = 16,           // waits for block marker byte 3 (ignored)
    PhaseMark4 = 17,           // waits for block marker byte 4 (ignored)
    PhaseMark5 = 18,           // waits for block marker byte 5 (ignored)
    PhaseMark6 = 19,           // waits for block marker byte 6 (ignored)
    PhaseBlockCheck1 = 20,     // waits for the stored block value's most significant byte
    PhaseBlockCheck2 = 21,     // waits for the stored block value's second byte
    PhaseBlockCheck3 = 22,     // waits for the stored block value's third byte
    PhaseBlockCheck4 = 23,     // waits for the stored block value's least significant byte
    PhaseRandomised = 24,      // waits for the randomised flag bit
    PhaseOrigin1 = 25,         // waits for the origin pointer's most significant byte
    PhaseOrigin2 = 26,         // waits for the origin pointer's middle byte
    PhaseOrigin3 = 27,         // waits for the origin pointer's least significant byte
    PhaseRangeFlags = 28,      // waits for the 16 range flag bits
    PhaseUsedFlags = 29,       // waits for the 16 used flag bits of a set range
    PhaseGroupCount = 30,      // waits for the 3-bit group count
    PhaseSelectorCount = 31,   // waits for the 15-bit selector count
    PhaseSelectors = 32,       // waits for one unary bit of a selector's move-to-front code
    PhaseStartLength = 33,     // waits for a group's 5-bit starting code length
    PhaseLengthBit = 34,       // waits for the bit that ends a symbol's code length or changes it
    PhaseLengthStep = 35,      // waits for the bit that says whether the length grows or shrinks
    PhaseFirstSymbol = 36,     // waits for the minimum-length bits of the block's first symbol
    PhaseFirstSymbolBit = 37,  // waits for one more bit of the block's first symbol
    PhaseRunSymbol = 38,       // waits for the minimum-length bits of a symbol inside a run
    PhaseRunSymbolBit = 39,    // waits for one more bit of a symbol inside a run
    PhaseSymbol = 40,          // waits for the minimum-length bits of a symbol after a literal
    PhaseSymbolBit = 41,       // waits for one more bit of a symbol after a literal
    PhaseEnd2 = 42,            // waits for end marker byte 2 (must be 0x72)
    PhaseEnd3 = 43,            // waits for end marker byte 3 (must be 0x45)
    PhaseEnd4 = 44,            // waits for end marker byte 4 (must be 0x38)
    PhaseEnd5 = 45,            // waits for end marker byte 5 (must be 0x50)
    PhaseEnd6 = 46,            // waits for end marker byte 6 (must be 0x90)
    PhaseStreamCheck1 = 47,    // waits for the stored stream value's most significant byte
    PhaseStreamCheck2 = 48,    // waits for the stored stream value's second byte
    PhaseStreamCheck3 = 49,    // waits for the stored stream value's third byte
    PhaseStreamCheck4 = 50,    // waits for the stored stream value's least significant byte
};

// The numbering the code relies on.
// A failure is kept as the phase and handed back as the status.
static_assert(int32_t(PhaseDataError) == int32_t(DecodeDataError) && int32_t(PhaseNoMemory) == int32_t(DecodeNoMemory),
              "a sticky failure phase is its status");
// Each symbol phase is even and its ...Bit twin the odd number above it:
// `phase | 1` goes on to the next bit, `phase & ~1` tells which symbol it is.
static_assert(PhaseFirstSymbol % 2 == 0 && PhaseRunSymbol % 2 == 0 && PhaseSymbol % 2 == 0, "symbol phases are even");
static_assert(PhaseFirstSymbolBit == (PhaseFirstSymbol | 1) && PhaseRunSymbolBit == (PhaseRunSymbol | 1) &&
                  PhaseSymbolBit == (PhaseSymbol | 1),
              "each ...Bit twin is its symbol phase with the lowest bit set");
// The bytes of one field are consecutive phases, read by one case range.
static_assert(PhaseHeader4 - PhaseHeader1 == 3 && PhaseMark6 - PhaseMark2 == 4 &&
                  PhaseBlockCheck4 - PhaseBlockCheck1 == 3 && PhaseOrigin3 - PhaseOrigin1 == 2 &&
                  PhaseEnd6 - PhaseEnd2 == 4 && PhaseStreamCheck4 - PhaseStreamCheck1 == 3,
              "a field's bytes are consecutive phases");
// The careful reader's reads run from PhaseHeader1 to PhaseStreamCheck4,
// the two below them wait for nothing it reads.
static_assert(PhaseIdle < PhaseHeader1 && PhaseOutput < PhaseHeader1, "only reads lie in the read range");

// The decoder's own table sizes (the format's limits are in decoder.h).
enum : int32_t {
    LengthSlots = 23,  // entries of a group's limit and base tables
    LookupBits = 10,   // prefix width of the fast path's lookup tables
};

// The fast loop is entered at a symbol boundary only while at least this
// much input is left (below it the careful reader goes on alone: near the
// end of the input the few symbols left are not worth the hand-over). It
// stops itself when fewer than FastRefillBytes remain, since each step
// loads that many bytes at once.
enum : uint32_t {
    FastInputMargin = 64,
    FastRefillBytes = 8,
};
// The selectors and code lengths are read the same way without
// suspension points while at least this much input is left: enough to top
// a bit buffer holding up to 7 bits up to 25 bits or more.
enum : uint32_t { FastTableBytes = 4 };
static_assert(FastInputMargin >= FastRefillBytes, "the fast loop always gets at least one step");

// The output stage walks a block's links (the inverse Burrows-Wheeler
// transform) as several independent chains at once, since one chain waits
// on each load in turn (the block array does not fit the nearer caches).
// The walk's one cycle is cut at every position whose low WalkSpacingBits
// match those of the first position: the pieces between two cuts are the
// walk's segments, each known by the cut it starts at (position >>
// WalkSpacingBits). When a block is ready, WalkLanes chains measure every
// segment and note which one follows it (planWalk); the output stage then
// has the same number of chains fetch consecutive segments, in the walk's
// order, into a buffer of WalkBufferBytes fetched bytes (fillWalkBuffer),
// from which the run-length stage takes them.
enum : int32_t {
    WalkSpacingBits = 7,
    WalkSpacing = 1 << WalkSpacingBits,
    WalkSegmentLimit = (BlockSymbolLimit + WalkSpacing - 1) / WalkSpacing,
    WalkLanes = 12,
    WalkBufferBytes = 8192,
};
static_assert(WalkSegmentLimit <= 65536, "a segment's successor fits 16 bits");
// A block of at most WalkPlainLimit symbols is walked as one plain chain
// into the same buffer instead: its links (256 KB at most) stay in the
// nearer caches, where the plan costs more than the overlapping chains
// save (measured: 10% of the time of a stream of a 3 KB file).
enum : int32_t { WalkPlainLimit = 65536 };
// A block whose whole walk fits the buffer (at most WalkBothWaysLimit
// symbols: the files of a few kilobytes) is walked from both ends at once,
// as two chains: the links are then written the other way too, each
// position's entry naming the position that links to it, into
// WalkBackEntries onwards of the block array (above the forward entries).
// The host tools walk the larger plain blocks too (up to
// WalkBothWaysColumnLimit symbols) from both ends, into the column, which
// is no longer needed once the links are made, and fill the output stage's
// buffer from there; their links the other way lie from
// WalkColumnBackEntries on.
enum : int32_t {
    WalkBothWaysLimit = WalkBufferBytes - 1,
    WalkBackEntries = WalkBufferBytes,
#if defined(SOLOSETUP_DECODER_ONE_WALK)
    WalkBothWaysColumnLimit = WalkPlainLimit,
#else
    WalkBothWaysColumnLimit = WalkBothWaysLimit,
#endif
    WalkColumnBackEntries = WalkPlainLimit,
};

// Which check a stream failed. Host builds keep it in the state, and
// decodeFailureText names it; the Windows programs only need the status.
enum DecodeFailure : int32_t {
    FailNone = 0,
    FailStateDamaged,
    FailOriginTooLarge,
    FailNoBytesUsed,
    FailGroupCount,
    FailNoSelectors,
    FailSelectorGroup,
    FailCodeLength,
    FailNoSuchCode,
    FailSelectorsUsedUp,
    FailBlockTooLong,
    FailOriginOutsideBlock,
    FailRunWithoutCount,
    FailBlockCheck,
    FailEndMarker,
    FailStreamCheck,
};

// The block array's slot lies right after the decoded configuration in the
// setup program, so it may start at any address: its entries are accessed
// through a type that asks for no alignment (the same plain loads on x86).
typedef uint32_t BlockEntry __attribute__((aligned(1)));

// While a block's symbols are decoded, its bytes (the last column of the
// block sort) go one to a byte into the top BlockSymbolLimit bytes of the
// block array; finishBlock then links the entries below them. A block of
// at most LinkDirectLimit symbols has its entries all below that column,
// so each entry is written once, whole, from the column (the byte it holds
// is the one of the position it links to, so the walk starts at the
// origin). A longer block's column is first spread out into the entries,
// each byte into its own position's (read before its entry overwrites it,
// since entry i ends at or below byte i of the column), and the links are
// then added to them (the walk starts one step on, at the origin's link).
enum : int32_t {
    LastColumnOffset = int32_t(DecoderBlockBytes) - int32_t(BlockSymbolLimit),
    LinkDirectLimit = LastColumnOffset / 4,
};
static_assert(LastColumnOffset >= 3 * BlockSymbolLimit, "the column is read ahead of the spreading entries");
// The host tools walk a block of more than WalkPlainLimit and at most
// LinkDirectLimit symbols once instead of twice: its links lie below the
// column, which is no longer needed once they are made, so the chains that
// measure the segments also store the bytes they fetch there, each chain
// into chunks of WalkChunkBytes that follow each other through chunkNext
// (a chain goes on in a fresh chunk when its own is full). Each segment is
// then noted as a piece: where its bytes start and how many there are, in
// one word. A segment longer than WalkPieceLimit is noted as several
// pieces, the later ones numbered from the segments' count upwards. The
// output stage then copies the pieces in the walk's order into the buffer.
// The setup program keeps the two walks (the code this needs is not worth
// its size there).
enum : int32_t {
    WalkChunkBits = 10,
    WalkChunkBytes = 1 << WalkChunkBits,
    WalkChunkLimit = BlockSymbolLimit / WalkChunkBytes,
    WalkPieceLengthBits = 12,
    WalkPieceLimit = (1 << WalkPieceLengthBits) - 1,
};
static_assert(int32_t(LinkDirectLimit) / int32_t(WalkChunkBytes) + 2 * int32_t(WalkLanes) + 1 <=
                  int32_t(WalkChunkLimit),
              "every chain's chunk fits the column, a fresh one taken at each end included");
static_assert(BlockSymbolLimit < (1 << (32 - WalkPieceLengthBits)), "a piece's start fits its word");
static_assert((int32_t(LinkDirectLimit) + int32_t(WalkSpacing) - 1) / int32_t(WalkSpacing) +
                      int32_t(LinkDirectLimit) / int32_t(WalkPieceLimit) + 1 <=
                  int32_t(WalkSegmentLimit),
              "the pieces of long segments have numbers of their own");
static_assert(int32_t(WalkBothWaysLimit) <= int32_t(WalkBothWaysColumnLimit) &&
                  int32_t(WalkBothWaysColumnLimit) <= int32_t(WalkPlainLimit) &&
                  int32_t(WalkBothWaysLimit) <= int32_t(WalkBackEntries) &&
                  int32_t(WalkBothWaysColumnLimit) <= int32_t(WalkColumnBackEntries) &&
                  4 * (int32_t(WalkColumnBackEntries) + int32_t(WalkBothWaysColumnLimit)) <= int32_t(LastColumnOffset),
              "a block walked both ways is a plain walk, and its two sets of links lie apart below the column");

struct DecoderState {
    DecodeStream* stream;  // owner: a state prepared for one record refuses others
    int32_t phase;         // a DecoderPhase

    // Bit reader: valid bits sit at the low end, read from the top valid bit.
    uint32_t bitBuffer;
    int32_t bitCount;

    // Block parameters.
    int32_t blockSize100k;
    int32_t origin;
    BlockEntry* block;    // DecoderBlockBytes: byte in the low 8 bits, link above; see lastColumn
    int32_t blockLength;  // symbols of the decoded block (n)

    // Output stage.
    uint32_t walkPosition;     // randomised blocks and the plain walk: the next position to fetch;
                               // others: where the current segment goes on
    uint32_t walkCut;          // low WalkSpacingBits of the first position: the cuts' residue
    uint32_t walkSegment;      // segment being fetched into the buffer
    uint32_t walkSegmentLeft;  // its positions not yet fetched
    int32_t walkLeft;          // positions of the block not yet fetched into the buffer
    int32_t walkRead;          // next byte of the buffer for the run-length stage
    int32_t walkFilled;        // bytes in the buffer
    int32_t pendingByte;
    int32_t symbolsConsumed;
    int32_t runCount;
    int32_t randomCountdown;
    int32_t randomIndex;

    // Check values.
    uint32_t storedBlockValue;
    uint32_t storedStreamValue;
    uint32_t computedBlockValue;
    uint32_t computedStreamValue;

    int32_t usedCount;
    int32_t minLength[GroupLimit];

    // The careful reader's loop variables, kept here while it is suspended
    // between two calls (no local survives a read: see READ in blocks.cpp).
    // Table and selector headers:
    int32_t index;           // position in the current header loop: range of byte values, symbol
    int32_t inner;           // the range flags while the used flags are read; a selector's unary count
    int32_t groupCount;      // code tables in this block
    int32_t selectorsKept;   // selectors stored (at most SelectorLimit)
    int32_t selectorsRead;   // selectors read so far, the surplus ones included
    int32_t selectorsTotal;  // selectors the header announces
    int32_t lengthGroup;     // group whose code lengths are being read
    int32_t codeLength;      // current code length while they are read
    int32_t alphabetSize;    // used count + 2
    // Symbols (the fast loop reads and hands back these too):
    int32_t endOfBlock;    // the end-of-block symbol (used count + 1)
    int32_t currentGroup;  // group whose tables decode the current symbols
    int32_t groupLeft;     // symbols left before the next selector is due
    int32_t selectorNext;  // next selector to take
    int32_t code;          // code value of the symbol being read
    int32_t codeBits;      // its length so far
    int32_t runValue;      // run accumulator (starts at -1)
    int32_t runWeight;     // weight of the next run symbol
    int32_t filled;        // symbols placed in the block array so far
#ifdef SOLOSETUP_DECODER_FAILURE_REASONS
    int32_t failure;  // a DecodeFailure, once the stream failed
#endif

    uint8_t randomised;
    uint8_t runByte;
    uint8_t walkPlain;  // the block is walked as one chain, without a plan
#if defined(SOLOSETUP_DECODER_ONE_WALK)
    uint8_t walkOnce;      // the block was walked once, its bytes stored in pieces in the column
    uint8_t walkInColumn;  // the block was walked both ways into the column
#endif

    // The block decoder's tables are only read until a block is ready, the
    // walk's plan and buffer only while it is written out: the two share
    // their place. Each block's header fills the tables again before they
    // are read, and planWalk fills the plan from the finished links.
    union {
        struct {
            int32_t byteCounts[256];
            int32_t cumulative[257];

            // Per group: limit and base by code length, symbols in code order, and the
            // fast path's lookup of the next LookupBits bits (symbol << 5 | length;
            // 0 where the careful reading must decide).
            int32_t limit[GroupLimit][LengthSlots];
            int32_t base[GroupLimit][LengthSlots];
            uint16_t permutation[GroupLimit][AlphabetLimit];
            uint16_t lookup[GroupLimit][1 << LookupBits];

            uint8_t symbolMap[256];             // used byte values, ascending
            alignas(16) uint8_t moveList[256];  // move-to-front list: positions into symbolMap
            uint8_t selectors[SelectorLimit];   // move-to-front codes, undone in place
            uint8_t codeLengths[GroupLimit][AlphabetLimit];
        };
        struct {
            union {
                uint32_t segmentLength[WalkSegmentLimit];  // positions of each segment
                uint32_t segmentPiece[WalkSegmentLimit];   // walked once: start << WalkPieceLengthBits | length
            };
            uint16_t segmentNext[WalkSegmentLimit];  // the segment (or piece) that follows it in the walk
            uint8_t walkBuffer[WalkBufferBytes];     // fetched bytes in the walk's order
            uint16_t chunkNext[WalkChunkLimit];      // walked once: the chunk a chain went on in
        };
    };
};

// The slot may start at any address (initDecoder aligns the state inside it).
static_assert(sizeof(DecoderState) + alignof(DecoderState) - 1 <= DecoderStateBytes,
              "the state must fit its fixed slot");

inline uint8_t* lastColumn(DecoderState* state) { return reinterpret_cast<uint8_t*>(state->block) + LastColumnOffset; }

// Where a block of n symbols walked both ways has its links the other way.
inline BlockEntry* backEntries(BlockEntry* block, int32_t n) {
    return block + (n <= WalkBothWaysLimit ? int32_t(WalkBackEntries) : int32_t(WalkColumnBackEntries));
}

// Records which check failed (host builds) and gives the status to return.
inline int32_t failWith(DecoderState* state, DecodeFailure reason) {
#ifdef SOLOSETUP_DECODER_FAILURE_REASONS
    state->failure = reason;
#else
    (void)state;
    (void)reason;
#endif
    return DecodeDataError;
}

// The block decoder: reads from the stream header to the stored stream value.
// Returns DecodeOk when input ran out or a block is ready (phase PhaseOutput),
// DecodeEnd after the stored stream value, or a negative status.
int32_t decodeBlocks(DecoderState* state);

// Builds one group's limit, base and permutation tables from its code lengths.
void buildCodeTables(int32_t* limit, int32_t* base, uint16_t* permutation, const uint8_t* lengths, int32_t minLength,
                     int32_t maxLength, int32_t alphabetSize);

// Builds one group's lookup table from its finished limit/base/permutation.
void buildLookup(uint16_t* lookup, const int32_t* limit, const int32_t* base, const uint16_t* permutation,
                 int32_t minLength);

// Measures the segments of a ready block's walk, which starts at `first`
// (the output stage's plan; not used for randomised blocks).
void planWalk(DecoderState* state, uint32_t first);

// Fetches the next bytes of the walk into walkBuffer, as many as it holds
// or as the block has left; returns how many.
int32_t fillWalkBuffer(DecoderState* state);

// The output stage: emits the decoded block until it is exhausted or the
// output room is used up. Sets PhaseDataError if the block ends inside a run
// header (four equal bytes without their count).
void emitBytes(DecoderState* state);

// Symbols of the current block while plenty of input remains. Returns 1 at
// the end-of-block symbol, 0 when it hands back to the careful reader (too
// little input left, or a symbol that needs the careful checks).
int32_t decodeSymbolsFast(DecoderState* state);

void resetMoveToFront(DecoderState* state);

// Takes the entry at `position` of the move-to-front list out, puts it at the
// front and returns it. The list is a plain array of 256 entries, and the
// entries before it move up by one place. With SSE2 (the 64-bit hosts) that
// is done in aligned pieces of sixteen. Otherwise they move sixteen at a
// time from the top (each piece is read whole before it is written one place
// higher); the first eight entries are read before anything is written and
// written back last as one word, so that no read waits on a partly
// overlapping write.
inline uint8_t moveToFront(DecoderState* state, int32_t position) {
    uint8_t* list = state->moveList;
    uint8_t value = list[position];
#if defined(__SSE2__)
    // Sixteen entries at a time, each piece read and written back at its
    // own aligned place, so that the next symbol's reads find the writes
    // whole: every piece below the one holding the entry moves up one
    // place, taking the top entry of the piece below (the value itself for
    // the first), and in that piece only the entries below it move.
    __m128i* pieces = reinterpret_cast<__m128i*>(list);
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    if (position < 32) {
        // The usual near entry: the first two pieces, both written back
        // whatever the position, so that no branch waits on it; in each,
        // the entries up to the position move.
        __m128i first = _mm_load_si128(pieces), second = _mm_load_si128(pieces + 1);
        __m128i movedFirst = _mm_or_si128(_mm_slli_si128(first, 1), _mm_cvtsi32_si128(value));
        __m128i movedSecond = _mm_or_si128(_mm_slli_si128(second, 1), _mm_srli_si128(first, 15));
        __m128i inFirst = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(position + 1)), places);
        __m128i inSecond = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(position - 15)), places);
        _mm_store_si128(pieces, _mm_or_si128(_mm_and_si128(inFirst, movedFirst), _mm_andnot_si128(inFirst, first)));
        _mm_store_si128(pieces + 1,
                        _mm_or_si128(_mm_and_si128(inSecond, movedSecond), _mm_andnot_si128(inSecond, second)));
        return value;
    }
    const int32_t last = position >> 4;
    __m128i carry = _mm_cvtsi32_si128(value);
    for (int32_t k = 0; k < last; k++) {
        __m128i piece = _mm_load_si128(pieces + k);
        _mm_store_si128(pieces + k, _mm_or_si128(_mm_slli_si128(piece, 1), carry));
        carry = _mm_srli_si128(piece, 15);
    }
    __m128i piece = _mm_load_si128(pieces + last);
    __m128i moved = _mm_or_si128(_mm_slli_si128(piece, 1), carry);
    __m128i below = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>((position & 15) + 1)), places);
    _mm_store_si128(pieces + last, _mm_or_si128(_mm_and_si128(below, moved), _mm_andnot_si128(below, piece)));
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t front;
    __builtin_memcpy(&front, list, 8);
    if (position < 8) {
        // Entries 0 to position - 1 move up one place, the ones above stay.
        uint64_t keep = position == 7 ? 0 : ~static_cast<uint64_t>(0) << (8 * (position + 1));
        front = ((front << 8) & ~keep) | (front & keep) | value;
    } else {
        int32_t below = position;
        for (; below >= 16; below -= 16) {
            uint64_t low, high;
            __builtin_memcpy(&low, list + below - 16, 8);
            __builtin_memcpy(&high, list + below - 8, 8);
            __builtin_memcpy(list + below - 15, &low, 8);
            __builtin_memcpy(list + below - 7, &high, 8);
        }
        if (below >= 8) {
            uint64_t word;
            __builtin_memcpy(&word, list + below - 8, 8);
            __builtin_memcpy(list + below - 7, &word, 8);
        }
        // Whatever the pieces wrote into the first eight entries is what
        // this word holds too.
        front = (front << 8) | value;
    }
    __builtin_memcpy(list, &front, 8);
#else
    for (int32_t below = position; below > 0; below--) list[below] = list[below - 1];
    list[0] = value;
#endif
    return value;
}

// The randomisation table: 512 values below 1,024, stored as their low
// bytes and, four to a byte, their two high bits (640 bytes instead of 1,024;
// the table is read once per few hundred bytes of a randomised block only).
struct RandomTable {
    uint8_t low[512];
    uint8_t high[128];  // entry i's bits 8 and 9 at bits 2 * (i % 4) of high[i / 4]
};
extern const RandomTable randomTable;

inline int32_t randomEntry(int32_t index) {
    int32_t high = (randomTable.high[index >> 2] >> (2 * (index & 3))) & 3;
    return randomTable.low[index] | high << 8;
}

// Hands a reader's input position back to the record, counting what it used
// into the 64-bit input total.
inline void countInput(DecodeStream* stream, const uint8_t* in, uint32_t inLeft) {
    uint32_t used = stream->inLeft - inLeft;
    stream->inPtr = in;
    stream->inLeft = inLeft;
    uint32_t low = stream->inTotalLow + used;
    if (low < used) stream->inTotalHigh++;
    stream->inTotalLow = low;
}

#endif
