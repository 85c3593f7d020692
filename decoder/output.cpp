// The output stage: walks the linked block array (the inverse Burrows-Wheeler
// transform), undoes the first run-length stage (four equal bytes, then a
// count of further repeats) and, for randomised blocks, the randomisation.
// It stops at the end of the block or when the output room is used up, and
// the next call goes on with the very next byte.
#include "decoder/state.h"

namespace {

// The randomisation table of the published bzip2 format. Only the compiler
// reads it: the program carries it packed (below).
constexpr int16_t publishedRandomTable[512] = {
    619, 720, 127, 481, 931, 816, 813, 233, 566, 247, 985, 724, 205, 454, 863, 491, 741, 242, 949, 214, 733, 859, 335,
    708, 621, 574, 73,  654, 730, 472, 419, 436, 278, 496, 867, 210, 399, 680, 480, 51,  878, 465, 811, 169, 869, 675,
    611, 697, 867, 561, 862, 687, 507, 283, 482, 129, 807, 591, 733, 623, 150, 238, 59,  379, 684, 877, 625, 169, 643,
    105, 170, 607, 520, 932, 727, 476, 693, 425, 174, 647, 73,  122, 335, 530, 442, 853, 695, 249, 445, 515, 909, 545,
    703, 919, 874, 474, 882, 500, 594, 612, 641, 801, 220, 162, 819, 984, 589, 513, 495, 799, 161, 604, 958, 533, 221,
    400, 386, 867, 600, 782, 382, 596, 414, 171, 516, 375, 682, 485, 911, 276, 98,  553, 163, 354, 666, 933, 424, 341,
    533, 870, 227, 730, 475, 186, 263, 647, 537, 686, 600, 224, 469, 68,  770, 919, 190, 373, 294, 822, 808, 206, 184,
    943, 795, 384, 383, 461, 404, 758, 839, 887, 715, 67,  618, 276, 204, 918, 873, 777, 604, 560, 951, 160, 578, 722,
    79,  804, 96,  409, 713, 940, 652, 934, 970, 447, 318, 353, 859, 672, 112, 785, 645, 863, 803, 350, 139, 93,  354,
    99,  820, 908, 609, 772, 154, 274, 580, 184, 79,  626, 630, 742, 653, 282, 762, 623, 680, 81,  927, 626, 789, 125,
    411, 521, 938, 300, 821, 78,  343, 175, 128, 250, 170, 774, 972, 275, 999, 639, 495, 78,  352, 126, 857, 956, 358,
    619, 580, 124, 737, 594, 701, 612, 669, 112, 134, 694, 363, 992, 809, 743, 168, 974, 944, 375, 748, 52,  600, 747,
    642, 182, 862, 81,  344, 805, 988, 739, 511, 655, 814, 334, 249, 515, 897, 955, 664, 981, 649, 113, 974, 459, 893,
    228, 433, 837, 553, 268, 926, 240, 102, 654, 459, 51,  686, 754, 806, 760, 493, 403, 415, 394, 687, 700, 946, 670,
    656, 610, 738, 392, 760, 799, 887, 653, 978, 321, 576, 617, 626, 502, 894, 679, 243, 440, 680, 879, 194, 572, 640,
    724, 926, 56,  204, 700, 707, 151, 457, 449, 797, 195, 791, 558, 945, 679, 297, 59,  87,  824, 713, 663, 412, 693,
    342, 606, 134, 108, 571, 364, 631, 212, 174, 643, 304, 329, 343, 97,  430, 751, 497, 314, 983, 374, 822, 928, 140,
    206, 73,  263, 980, 736, 876, 478, 430, 305, 170, 514, 364, 692, 829, 82,  855, 953, 676, 246, 369, 970, 294, 750,
    807, 827, 150, 790, 288, 923, 804, 378, 215, 828, 592, 281, 565, 555, 710, 82,  896, 831, 547, 261, 524, 462, 293,
    465, 502, 56,  661, 821, 976, 991, 658, 869, 905, 758, 745, 193, 768, 550, 608, 933, 378, 286, 215, 979, 792, 961,
    61,  688, 793, 644, 986, 403, 106, 366, 905, 644, 372, 567, 466, 434, 645, 210, 389, 550, 919, 135, 780, 773, 635,
    389, 707, 100, 626, 958, 165, 504, 920, 176, 193, 713, 857, 265, 203, 50,  668, 108, 645, 990, 626, 197, 510, 357,
    358, 850, 858, 364, 936, 638,
};

constexpr RandomTable packRandomTable() {
    RandomTable packed = {};
    for (int32_t i = 0; i < 512; i++) {
        packed.low[i] = static_cast<uint8_t>(publishedRandomTable[i]);
        packed.high[i / 4] |= static_cast<uint8_t>((publishedRandomTable[i] >> 8) << (2 * (i % 4)));
    }
    return packed;
}

constexpr bool everyEntryFitsTenBits() {
    for (int32_t i = 0; i < 512; i++)
        if (publishedRandomTable[i] < 0 || publishedRandomTable[i] >= 1024) return false;
    return true;
}
static_assert(everyEntryFitsTenBits(), "the packed form holds ten bits per entry");

}  // namespace

// Filled by the compiler, so it sits with the read-only data and needs no
// start-up code.
constexpr RandomTable randomTable = packRandomTable();

namespace {

// The chains that measure every segment of a block's walk and note which
// one follows it. Every segment starts at a cut and runs to the next cut on
// its cycle (in a damaged block the links may make several cycles; the
// ones without a cut are never walked), so each position is fetched at
// most once here. Store (the host tools' one walk, see state.h): each
// chain also stores the bytes it fetches into its chunks in the column,
// and each segment is noted as pieces; since no position is fetched twice,
// the chunks taken stay within the column.
template <bool Store>
void measureSegments(DecoderState* state, uint32_t cut, uint32_t segments) {
    const BlockEntry* const block = state->block;
    uint32_t position[WalkLanes], segment[WalkLanes], length[WalkLanes], start[WalkLanes], at[WalkLanes];
    uint32_t nextSegment = 0, spare = segments, freeChunk = 0;
    int32_t lanes = 0;
    for (; lanes < WalkLanes && nextSegment < segments; lanes++, nextSegment++) {
        segment[lanes] = nextSegment;
        position[lanes] = nextSegment << WalkSpacingBits | cut;
        length[lanes] = 0;
        if (Store) at[lanes] = start[lanes] = freeChunk++ << WalkChunkBits;
    }
    while (lanes > 0) {
        for (int32_t lane = 0; lane < lanes;) {
            uint32_t entry = block[position[lane]];
            uint32_t to = 0;
            if (Store) {
                to = at[lane];
                lastColumn(state)[to++] = static_cast<uint8_t>(entry);
                if ((to & (WalkChunkBytes - 1)) == 0) {
                    state->chunkNext[(to - 1) >> WalkChunkBits] = static_cast<uint16_t>(freeChunk);
                    to = freeChunk++ << WalkChunkBits;
                }
                at[lane] = to;
            }
            uint32_t next = entry >> 8;
            uint32_t count = ++length[lane];
            if ((next & (WalkSpacing - 1)) != cut) {
                position[lane] = next;
                if (Store && count == WalkPieceLimit) {
                    // The segment goes on in a piece of its own.
                    state->segmentPiece[segment[lane]] = start[lane] << WalkPieceLengthBits | count;
                    state->segmentNext[segment[lane]] = static_cast<uint16_t>(spare);
                    segment[lane] = spare++;
                    start[lane] = to;
                    length[lane] = 0;
                }
                lane++;
                continue;
            }
            state->segmentLength[segment[lane]] = Store ? start[lane] << WalkPieceLengthBits | count : count;
            state->segmentNext[segment[lane]] = static_cast<uint16_t>(next >> WalkSpacingBits);
            if (nextSegment < segments) {
                segment[lane] = nextSegment;
                position[lane] = nextSegment << WalkSpacingBits | cut;
                length[lane] = 0;
                if (Store) start[lane] = to;
                nextSegment++;
                lane++;
            } else {
                // The last lane takes this one's place.
                lanes--;
                segment[lane] = segment[lanes];
                position[lane] = position[lanes];
                length[lane] = length[lanes];
                if (Store) {
                    start[lane] = start[lanes];
                    at[lane] = at[lanes];
                }
            }
        }
    }
}

}  // namespace

#if defined(SOLOSETUP_DECODER_ONE_WALK)
namespace {

void copyBytes(uint8_t* to, const uint8_t* from, uint32_t count) {
    uint32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        uint64_t word;
        __builtin_memcpy(&word, from + k, 8);
        __builtin_memcpy(to + k, &word, 8);
    }
    for (; k < count; k++) to[k] = from[k];
}

// The next bytes of a block walked both ways into the column.
int32_t copyFromColumn(DecoderState* state) {
    const int32_t count = state->walkLeft < WalkBufferBytes ? state->walkLeft : WalkBufferBytes;
    copyBytes(state->walkBuffer, lastColumn(state) + state->walkPosition, static_cast<uint32_t>(count));
    state->walkPosition += static_cast<uint32_t>(count);
    state->walkLeft -= count;
    return count;
}

// The next bytes of a block walked once: its pieces copied in the walk's
// order, each chunk's end leading to the chunk its chain went on in.
int32_t copyPieces(DecoderState* state) {
    const uint8_t* const store = lastColumn(state);
    uint8_t* const buffer = state->walkBuffer;
    const int32_t count = state->walkLeft < WalkBufferBytes ? state->walkLeft : WalkBufferBytes;
    uint32_t at = state->walkPosition, left = state->walkSegmentLeft, segment = state->walkSegment;
    int32_t filled = 0;
    while (filled < count) {
        if (left == 0) {
            segment = state->segmentNext[segment];
            const uint32_t piece = state->segmentPiece[segment];
            at = piece >> WalkPieceLengthBits;
            left = piece & WalkPieceLimit;
        }
        uint32_t take = static_cast<uint32_t>(count - filled);
        if (take > left) take = left;
        const uint32_t chunkLeft = WalkChunkBytes - (at & (WalkChunkBytes - 1));
        if (take > chunkLeft) take = chunkLeft;
        copyBytes(buffer + filled, store + at, take);
        at += take;
        left -= take;
        filled += static_cast<int32_t>(take);
        if ((at & (WalkChunkBytes - 1)) == 0)
            at = static_cast<uint32_t>(state->chunkNext[(at - 1) >> WalkChunkBits]) << WalkChunkBits;
    }
    state->walkPosition = at;
    state->walkSegmentLeft = left;
    state->walkSegment = segment;
    state->walkLeft -= count;
    return count;
}

}  // namespace
#endif

// The chains of planWalk and fillWalkBuffer: each lane is one chain of
// dependent loads, and the lanes take turns, so that the processor has
// several loads of the block array in flight instead of one.
void planWalk(DecoderState* state, uint32_t first) {
    // The (n + 1)th fetch only marks the end of the block; it is fetched
    // like the others, so that no fetch needs a test of its own.
    state->walkLeft = state->blockLength + 1;
    state->walkPosition = first;
    state->walkRead = 0;
    state->walkFilled = 0;
    state->walkPlain = state->blockLength <= WalkPlainLimit;
#if defined(SOLOSETUP_DECODER_ONE_WALK)
    state->walkOnce = 0;
    state->walkInColumn = 0;
#endif
    if (state->walkPlain) return;
    const uint32_t cut = first & (WalkSpacing - 1);
    const uint32_t segments = (static_cast<uint32_t>(state->blockLength) - cut + WalkSpacing - 1) >> WalkSpacingBits;
#if defined(SOLOSETUP_DECODER_ONE_WALK)
    if (state->blockLength <= LinkDirectLimit) {
        state->walkOnce = 1;
        measureSegments<true>(state, cut, segments);
        state->walkSegment = first >> WalkSpacingBits;
        const uint32_t piece = state->segmentPiece[state->walkSegment];
        state->walkPosition = piece >> WalkPieceLengthBits;
        state->walkSegmentLeft = piece & WalkPieceLimit;
        return;
    }
#endif
    measureSegments<false>(state, cut, segments);
    state->walkCut = cut;
    state->walkSegment = first >> WalkSpacingBits;
    state->walkSegmentLeft = state->segmentLength[state->walkSegment];
}

namespace {

// A small block's whole walk, fetched from both ends at once: one chain
// forward from the first position, the other back from it along the links
// written the other way (each step of it fetches the byte of the position
// it stands on, which is what the step forward into that position
// fetches). Where the two chains meet, they must stand on the same
// position; only in a damaged block, whose links go round a cycle that
// does not divide its length, may they not, and the one chain then walks
// the block alone. Gives false in that case, having changed nothing else.
// The bytes go to `buffer` (n + 1 of them).
bool fetchBothWays(DecoderState* state, uint8_t* const buffer) {
    const BlockEntry* const block = state->block;
    const BlockEntry* const back = backEntries(state->block, state->blockLength);
    const int32_t n = state->blockLength;
    const int32_t behindSteps = n >> 1;
    uint32_t ahead = state->walkPosition, behind = ahead;
    int32_t low = 0;
    for (; low < behindSteps; low++) {
        uint32_t entry = block[ahead];
        uint32_t backEntry = back[behind];
        buffer[low] = static_cast<uint8_t>(entry);
        buffer[n - 1 - low] = static_cast<uint8_t>(backEntry);
        ahead = entry >> 8;
        behind = backEntry >> 8;
    }
    if (low < n - low) {
        uint32_t entry = block[ahead];
        buffer[low] = static_cast<uint8_t>(entry);
        ahead = entry >> 8;
    }
    if (ahead != behind) return false;
    // The (n + 1)th fetch goes round to the first position's link again.
    buffer[n] = buffer[0];
    state->walkLeft = 0;
    return true;
}

}  // namespace

int32_t fillWalkBuffer(DecoderState* state) {
    const BlockEntry* const block = state->block;
    uint8_t* const buffer = state->walkBuffer;
    if (state->walkPlain) {
#if defined(SOLOSETUP_DECODER_ONE_WALK)
        if (state->walkInColumn) return copyFromColumn(state);
        if (state->blockLength > WalkBothWaysLimit && state->blockLength <= WalkBothWaysColumnLimit &&
            state->walkLeft == state->blockLength + 1 && fetchBothWays(state, lastColumn(state))) {
            state->walkInColumn = 1;
            state->walkPosition = 0;
            state->walkLeft = state->blockLength + 1;
            return copyFromColumn(state);
        }
#endif
        if (state->blockLength <= WalkBothWaysLimit && state->walkLeft == state->blockLength + 1 &&
            fetchBothWays(state, buffer))
            return state->blockLength + 1;
        int32_t count = state->walkLeft < WalkBufferBytes ? state->walkLeft : WalkBufferBytes;
        uint32_t at = state->walkPosition;
        for (int32_t i = 0; i < count; i++) {
            uint32_t entry = block[at];
            buffer[i] = static_cast<uint8_t>(entry);
            at = entry >> 8;
        }
        state->walkPosition = at;
        state->walkLeft -= count;
        return count;
    }
#if defined(SOLOSETUP_DECODER_ONE_WALK)
    if (state->walkOnce) return copyPieces(state);
#endif
    uint32_t position[WalkLanes], at[WalkLanes], left[WalkLanes];
    int32_t filled = 0;
    int32_t lanes = 0;
    // The lane whose piece ends inside a segment (the buffer or the block
    // is full before the segment ends): where it stops, the next fill goes on.
    int32_t carrier = -1;
    // Hands the walk's next piece to a lane: the rest of the current
    // segment, or as much of it as the buffer and the block still take.
    auto take = [&](int32_t lane) {
        if (filled == WalkBufferBytes || state->walkLeft == 0) return false;
        uint32_t count = state->walkSegmentLeft;
        uint32_t room = static_cast<uint32_t>(WalkBufferBytes - filled);
        if (count > room) count = room;
        if (count > static_cast<uint32_t>(state->walkLeft)) count = static_cast<uint32_t>(state->walkLeft);
        position[lane] = state->walkPosition;
        at[lane] = static_cast<uint32_t>(filled);
        left[lane] = count;
        filled += static_cast<int32_t>(count);
        state->walkLeft -= static_cast<int32_t>(count);
        state->walkSegmentLeft -= count;
        if (state->walkSegmentLeft == 0) {
            uint32_t next = state->segmentNext[state->walkSegment];
            state->walkSegment = next;
            state->walkSegmentLeft = state->segmentLength[next];
            state->walkPosition = next << WalkSpacingBits | state->walkCut;
        } else {
            carrier = lane;
        }
        return true;
    };
    while (lanes < WalkLanes && take(lanes)) lanes++;
    while (lanes > 0) {
        for (int32_t lane = 0; lane < lanes;) {
            uint32_t entry = block[position[lane]];
            buffer[at[lane]++] = static_cast<uint8_t>(entry);
            position[lane] = entry >> 8;
            if (--left[lane] != 0) {
                lane++;
                continue;
            }
            if (lane == carrier) {
                state->walkPosition = position[lane];
                carrier = -1;
            }
            if (take(lane)) {
                lane++;
                continue;
            }
            lanes--;
            if (carrier == lanes) carrier = lane;
            position[lane] = position[lanes];
            at[lane] = at[lanes];
            left[lane] = left[lanes];
        }
    }
    return filled;
}

namespace {

void addOutput(DecodeStream* stream, uint32_t written) {
    uint32_t low = stream->outTotalLow + written;
    if (low < written) stream->outTotalHigh++;
    stream->outTotalLow = low;
}

// Randomised blocks are rare (old encoders only); this path works on the
// state directly, one byte at a time.
int32_t fetchRandomised(DecoderState* state) {
    uint32_t entry = state->block[state->walkPosition];
    state->walkPosition = entry >> 8;
    state->symbolsConsumed++;
    int32_t byte = static_cast<int32_t>(entry & 0xFF);
    if (state->randomCountdown == 0) {
        state->randomCountdown = randomEntry(state->randomIndex);
        state->randomIndex = (state->randomIndex + 1) & 511;
    }
    state->randomCountdown--;
    return state->randomCountdown == 1 ? byte ^ 1 : byte;
}

void emitRandomised(DecoderState* state) {
    DecodeStream* stream = state->stream;
    const int32_t end = state->blockLength + 1;
    for (;;) {
        while (state->runCount > 0) {
            if (stream->outLeft == 0) return;
            *stream->outPtr++ = state->runByte;
            stream->outLeft--;
            addOutput(stream, 1);
            state->computedBlockValue = 0;
            state->runCount--;
        }
        if (state->symbolsConsumed == end) return;
        state->runByte = static_cast<uint8_t>(state->pendingByte);
        int32_t run = 1;
        int32_t byte = 0;
        for (; run < 4; run++) {
            state->runCount = run;
            byte = fetchRandomised(state);
            if (state->symbolsConsumed == end || byte != state->pendingByte) break;
        }
        if (run < 4) {
            state->pendingByte = byte;
            continue;
        }
        if (state->symbolsConsumed == end - 1) {
            state->phase = failWith(state, FailRunWithoutCount);
            return;
        }
        state->runCount = fetchRandomised(state) + 4;
        state->pendingByte = fetchRandomised(state);
    }
}

// The words in which the output stage looks for four equal bytes: as wide
// as the processor's registers, the first byte the lowest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's first byte is its lowest");
#if defined(__SSE2__)
typedef uint64_t StretchWord;
inline int32_t lowestFlaggedByte(StretchWord flags) { return __builtin_ctzll(flags) >> 3; }
#else
typedef uint32_t StretchWord;
inline int32_t lowestFlaggedByte(StretchWord flags) { return __builtin_ctz(flags) >> 3; }
#endif
constexpr int32_t StretchBytes = sizeof(StretchWord);
constexpr StretchWord LowBits = ~StretchWord(0) / 255;
constexpr StretchWord HighBits = LowBits << 7;

inline StretchWord loadWord(const uint8_t* at) {
    StretchWord word;
    __builtin_memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace

void emitBytes(DecoderState* state) {
    if (state->randomised) {
        emitRandomised(state);
        return;
    }
    DecodeStream* stream = state->stream;
    const uint8_t* const buffer = state->walkBuffer;
    const int32_t end = state->blockLength + 1;
    int32_t read = state->walkRead;
    int32_t filled = state->walkFilled;
    int32_t pending = state->pendingByte;
    int32_t consumed = state->symbolsConsumed;
    uint8_t runByte = state->runByte;
    int32_t runCount = state->runCount;
    uint8_t* out = stream->outPtr;
    uint32_t left = stream->outLeft;
    const uint32_t room = left;

// One step of the walk: the next byte of the buffer, which is filled again
// when it is used up.
#define FETCH(byte)                         \
    do {                                    \
        if (read == filled) {               \
            filled = fillWalkBuffer(state); \
            read = 0;                       \
        }                                   \
        byte = buffer[read++];              \
        consumed++;                         \
    } while (0)

    for (;;) {
        if (runCount > 0) {
            if (static_cast<uint32_t>(runCount) <= left) {
                left -= static_cast<uint32_t>(runCount);
                for (; runCount > 0; runCount--) *out++ = runByte;
            } else {
                for (; left > 0; left--, runCount--) *out++ = runByte;
                break;
            }
        }
        if (consumed == end) break;
        if (read > 0) {
            // The pending byte is the buffer's byte before `read`: the bytes
            // from it up to the next four equal ones (which a count follows)
            // are written as they are, a word at a time, as far as the
            // buffer, the block (its last fetch is no byte of it) and the
            // room allow. Where it stops, the steps below go on.
            const int32_t start = read - 1;
            int32_t limit = end - consumed < filled - start ? start + (end - consumed) : filled;
            if (static_cast<uint32_t>(limit - start) > left) limit = start + static_cast<int32_t>(left);
            int32_t at = start;
            while (at + StretchBytes + 3 <= limit) {
                StretchWord word = loadWord(buffer + at);
                StretchWord differs = (word ^ loadWord(buffer + at + 1)) | (word ^ loadWord(buffer + at + 2)) |
                                      (word ^ loadWord(buffer + at + 3));
                // A byte of `differs` is zero where four equal bytes begin;
                // the lowest one so flagged is the first of them.
                StretchWord fours = (differs - LowBits) & ~differs & HighBits;
                if (fours == 0) {
                    __builtin_memcpy(out, &word, StretchBytes);
                    out += StretchBytes;
                    at += StretchBytes;
                    continue;
                }
                for (int32_t before = lowestFlaggedByte(fours); before > 0; before--) *out++ = buffer[at++];
                break;
            }
            if (at != start) {
                const int32_t written = at - start;
                left -= static_cast<uint32_t>(written);
                consumed += written;
                pending = buffer[at];
                read = at + 1;
            }
        }
        runByte = static_cast<uint8_t>(pending);
        int32_t byte;
        runCount = 1;
        FETCH(byte);
        if (consumed == end) continue;
        if (byte != pending) {
            pending = byte;
            continue;
        }
        runCount = 2;
        FETCH(byte);
        if (consumed == end) continue;
        if (byte != pending) {
            pending = byte;
            continue;
        }
        runCount = 3;
        FETCH(byte);
        if (consumed == end) continue;
        if (byte != pending) {
            pending = byte;
            continue;
        }
        // Four equal bytes: a count of further repeats must follow.
        if (consumed == end - 1) {
            state->phase = failWith(state, FailRunWithoutCount);
            break;
        }
        FETCH(byte);
        runCount = byte + 4;
        FETCH(pending);
    }
#undef FETCH

    uint32_t written = room - left;
    // Each written byte shifts the check value left by 8 bits.
    state->computedBlockValue = written >= 4 ? 0 : state->computedBlockValue << (8 * written);
    state->walkRead = read;
    state->walkFilled = filled;
    state->pendingByte = pending;
    state->symbolsConsumed = consumed;
    state->runByte = runByte;
    state->runCount = runCount;
    stream->outPtr = out;
    stream->outLeft = left;
    addOutput(stream, written);
}
