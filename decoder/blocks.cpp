// The block decoder: the careful, resumable reader. Every read is a case of
// the switch on the phase; the phase is set before the read, so a call that
// runs out of input returns with the phase naming that read, and the next
// call jumps straight back into it. Loop variables live in the state.
// The bulk of a block's symbols goes through decodeSymbolsFast while plenty
// of input remains; this reader handles the headers, the edges and errors.
#include "decoder/state.h"

namespace {

// The bits each read of the careful reader takes, by its phase: every read
// goes through one fetch, which finds its width here, so the refill is
// written once rather than at each of the fifty-odd reads. The symbol
// phases take no bits there; the code tables give their widths.
struct ReadWidths {
    uint8_t bits[PhaseStreamCheck4 - PhaseHeader1 + 1];
};

constexpr ReadWidths makeReadWidths() {
    ReadWidths widths = {};
    for (int32_t phase = PhaseHeader1; phase <= PhaseStreamCheck4; phase++) {
        uint8_t bits = 8;
        if (phase == PhaseRandomised || phase == PhaseSelectors || phase == PhaseLengthBit || phase == PhaseLengthStep)
            bits = 1;
        else if (phase == PhaseRangeFlags || phase == PhaseUsedFlags) bits = 16;
        else if (phase == PhaseGroupCount) bits = 3;
        else if (phase == PhaseSelectorCount) bits = 15;
        else if (phase == PhaseStartLength) bits = 5;
        else if (phase >= PhaseFirstSymbol && phase <= PhaseSymbolBit) bits = 0;
        widths.bits[phase - PhaseHeader1] = bits;
    }
    return widths;
}

constexpr ReadWidths readWidths = makeReadWidths();

constexpr int32_t readWidth(int32_t phase) {
    return phase >= PhaseHeader1 && phase <= PhaseStreamCheck4 ? readWidths.bits[phase - PhaseHeader1] : 0;
}

constexpr bool eightBitReads(int32_t first, int32_t last) {
    for (int32_t phase = first; phase <= last; phase++)
        if (readWidth(phase) != 8) return false;
    return true;
}

// The end-of-stream marker's bytes after its first (PhaseEnd2 to PhaseEnd6).
constexpr uint8_t EndMarkerRest[] = {0x72, 0x45, 0x38, 0x50, 0x90};
static_assert(sizeof EndMarkerRest == PhaseEnd6 - PhaseEnd2 + 1, "one byte for each end marker phase");

void prepareBlock(DecoderState* state) {
    int32_t* counts = state->byteCounts;
    for (int32_t i = 0; i < 256; i++) counts[i] = 0;
    resetMoveToFront(state);
    state->groupLeft = 0;
    state->selectorNext = 0;
    state->currentGroup = 0;
    state->filled = 0;
    state->endOfBlock = state->usedCount + 1;
    state->runValue = -1;
    state->runWeight = 1;
}

// Undoes the selectors' move-to-front coding where they are stored.
void undoSelectorCoding(DecoderState* state, int32_t kept, int32_t groups) {
    uint8_t order[GroupLimit];
    for (int32_t i = 0; i < groups; i++) order[i] = static_cast<uint8_t>(i);
    uint8_t* selectors = state->selectors;
    for (int32_t i = 0; i < kept; i++) {
        int32_t position = selectors[i];
        uint8_t group = order[position];
        for (; position > 0; position--) order[position] = order[position - 1];
        order[0] = group;
        selectors[i] = group;
    }
}

void buildGroupTables(DecoderState* state, int32_t groups, int32_t alphabet) {
    for (int32_t g = 0; g < groups; g++) {
        const uint8_t* lengths = state->codeLengths[g];
        int32_t shortest = CodeLengthLimit + 1, longest = 0;
        for (int32_t i = 0; i < alphabet; i++) {
            if (lengths[i] < shortest) shortest = lengths[i];
            if (lengths[i] > longest) longest = lengths[i];
        }
        buildCodeTables(state->limit[g], state->base[g], state->permutation[g], lengths, shortest, longest, alphabet);
        state->minLength[g] = shortest;
        buildLookup(state->lookup[g], state->limit[g], state->base[g], state->permutation[g], shortest);
    }
}

// Appends `length` copies of the byte at the front of the move-to-front list.
void appendRun(DecoderState* state, int32_t length) {
    uint8_t byte = state->symbolMap[state->moveList[0]];
    int32_t at = state->filled;
    state->byteCounts[byte] += length;
    uint8_t* column = lastColumn(state) + at;
    for (int32_t i = 0; i < length; i++) column[i] = byte;
    state->filled = at + length;
}

// Links a block of at most LinkDirectLimit symbols from its column: each
// entry is written once, whole. Two at a time: the places of both bytes are
// read before either is written back (the second goes one place further
// when the two are equal), so that a run of equal bytes waits on a
// written-back place once per two bytes, not per byte. WithBack writes the
// links the other way too, for the walk from both ends (the larger blocks
// keep a loop without them).
template <bool WithBack>
void linkFromColumn(int32_t* __restrict next, BlockEntry* __restrict entries, const uint8_t* __restrict column,
                    int32_t n) {
    BlockEntry* __restrict back = backEntries(entries, n);
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        uint32_t b0 = column[i], b1 = column[i + 1];
        uint32_t p0 = static_cast<uint32_t>(next[b0]);
        uint32_t p1 = static_cast<uint32_t>(next[b1]) + (b1 == b0);
        next[b0] = static_cast<int32_t>(p0 + 1);
        next[b1] = static_cast<int32_t>(p1 + 1);
        uint32_t at = static_cast<uint32_t>(i) << 8;
        entries[p0] = at | b0;
        entries[p1] = (at + 256) | b1;
        if (WithBack) {
            back[i] = p0 << 8 | b0;
            back[i + 1] = p1 << 8 | b1;
        }
    }
    if (i < n) {
        uint32_t b = column[i];
        uint32_t p = static_cast<uint32_t>(next[b]++);
        entries[p] = static_cast<uint32_t>(i) << 8 | b;
        if (WithBack) back[i] = p << 8 | b;
    }
}

// Called after the end-of-block symbol: checks the origin, links the block
// array for the inverse transform and fetches the block's first byte
// (randomised blocks one position at a time; the others through the walk's
// plan and buffer, see planWalk).
int32_t finishBlock(DecoderState* state) {
    int32_t n = state->filled;
    if (state->origin < 0 || state->origin >= n) return failWith(state, FailOriginOutsideBlock);
    state->blockLength = n;
    state->runByte = 0;
    state->runCount = 0;
    state->computedBlockValue = 0xFFFFFFFFu;
    int32_t* __restrict next = state->cumulative;
    const int32_t* counts = state->byteCounts;
    next[0] = 0;
    for (int32_t i = 1; i <= 256; i++) next[i] = next[i - 1] + counts[i - 1];
    BlockEntry* const block = state->block;
    uint32_t position;
    if (n <= LinkDirectLimit) {
        if (n <= WalkBothWaysColumnLimit) linkFromColumn<true>(next, block, lastColumn(state), n);
        else linkFromColumn<false>(next, block, lastColumn(state), n);
        position = static_cast<uint32_t>(state->origin);
    } else {
        // The column and the entries overlap here: each byte is read
        // before its entry is written.
        const uint8_t* column = lastColumn(state);
        int32_t i = 0;
#if defined(__SSE2__)
        // With SSE2 (the 64-bit hosts), sixteen at a time: the bytes are read
        // whole before their entries are written, and those end at or below
        // the sixteenth byte.
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + i));
            __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
            __m128i* to = reinterpret_cast<__m128i*>(block + i);
            _mm_storeu_si128(to, _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high, zero));
        }
#endif
        for (; i < n; i++) block[i] = column[i];
        for (i = 0; i < n; i++) {
            uint32_t byte = block[i] & 0xFF;
            block[next[byte]++] |= static_cast<uint32_t>(i) << 8;
        }
        position = block[state->origin] >> 8;
    }
    state->symbolsConsumed = 1;
    if (state->randomised) {
        uint32_t entry = block[position];
        state->walkPosition = entry >> 8;
        int32_t byte = static_cast<int32_t>(entry & 0xFF);
        state->randomCountdown = randomEntry(0) - 1;
        state->randomIndex = 1;
        if (state->randomCountdown == 1) byte ^= 1;
        state->pendingByte = byte;
    } else {
        planWalk(state, position);
        state->walkFilled = fillWalkBuffer(state);
        state->walkRead = 1;
        state->pendingByte = state->walkBuffer[0];
    }
    state->phase = PhaseOutput;
    return DecodeOk;
}

}  // namespace

int32_t decodeBlocks(DecoderState* state) {
    DecodeStream* stream = state->stream;
    // The input position and the bit buffer are kept in locals while the
    // reader runs and given back at `leave`, the one way out.
    const uint8_t* in = stream->inPtr;
    uint32_t inLeft = stream->inLeft;
    uint32_t buffer = state->bitBuffer;
    int32_t count = state->bitCount;
    int32_t result = DecodeOk;
    uint32_t bits = 0;  // what the last read took

// Makes sure n bits are in the buffer, suspending when the input runs dry.
#define NEED_BITS(n)                    \
    while (count < (n)) {               \
        if (inLeft == 0) goto leave;    \
        buffer = (buffer << 8) | *in++; \
        inLeft--;                       \
        count += 8;                     \
    }
#define TAKE_BITS(n) (count -= (n), (buffer >> count) & ((1u << (n)) - 1))
// One read: names the phase first, so that a suspension resumes right here,
// and comes back through the fetch with the bits taken in `bits`.
// The rule that follows: a read may suspend, and the call that resumes it
// jumps to its case label, past every declaration above it. So no local
// may carry a value across a READ (or READ_BYTES): whatever a loop needs on
// the far side of a read lives in the state (index, inner, codeLength...),
// and the locals of this function are only the ones handed back at `leave`.
#define READ(phaseValue, n)                                                \
    static_assert(readWidth(phaseValue) == (n), "the fetch takes n bits"); \
    state->phase = phaseValue;                                             \
    goto fetch;                                                            \
    case phaseValue:
// The bytes of one field: 8-bit reads of the consecutive phases first to
// last, each its own case label; `each` runs after every byte, and after the
// last one the code below goes on.
#define READ_BYTES(first, last, each)                                         \
    static_assert(eightBitReads(first, last), "the fetch takes 8 bits each"); \
    state->phase = first;                                                     \
    goto fetch;                                                               \
    case first ... last:                                                      \
        each;                                                                 \
        if (state->phase != last) {                                           \
            state->phase++;                                                   \
            goto fetch;                                                       \
        }
// The table loops' fast form: tops the bit buffer up to more than 24 bits
// (at least FastTableBytes of input are left), and gives the whole bytes it
// has not used back to the input, so that at most 7 bits stay in the
// buffer, as after any careful read.
#define TOP_UP()                        \
    while (count <= 24) {               \
        buffer = (buffer << 8) | *in++; \
        inLeft--;                       \
        count += 8;                     \
    }
#define GIVE_BACK()                                         \
    do {                                                    \
        uint32_t whole = static_cast<uint32_t>(count >> 3); \
        in -= whole;                                        \
        inLeft += whole;                                    \
        buffer = whole == 4 ? 0 : buffer >> (8 * whole);    \
        count &= 7;                                         \
    } while (0)
#define FAIL(reason)                      \
    do {                                  \
        result = failWith(state, reason); \
        goto leave;                       \
    } while (0)

fetch : {
    int32_t width = readWidth(state->phase);
    NEED_BITS(width);
    bits = TAKE_BITS(width);
}
    switch (state->phase) {
    default:
        FAIL(FailStateDamaged);

        READ_BYTES(PhaseHeader1, PhaseHeader4, (void)bits);
        state->blockSize100k = 9;
        state->block = static_cast<BlockEntry*>(stream->allocate(stream->allocContext, DecoderBlockBytes, 1));
        if (state->block == nullptr) {
            result = DecodeNoMemory;
            goto leave;
        }

        READ(PhaseBlockMark, 8);
        if (bits == 0x17) goto endOfStream;
        READ_BYTES(PhaseMark2, PhaseMark6, (void)bits);
        state->storedBlockValue = 0;
        READ_BYTES(PhaseBlockCheck1, PhaseBlockCheck4, state->storedBlockValue = state->storedBlockValue << 8 | bits);
        READ(PhaseRandomised, 1);
        state->randomised = static_cast<uint8_t>(bits);
        state->origin = 0;
        READ_BYTES(PhaseOrigin1, PhaseOrigin3, state->origin = state->origin << 8 | static_cast<int32_t>(bits));
        if (state->origin > OriginLimit) FAIL(FailOriginTooLarge);

        // The byte values in use, ascending: a flag for each range of
        // sixteen, then for each range flagged, a flag for each of its values.
        READ(PhaseRangeFlags, 16);
        state->inner = static_cast<int32_t>(bits);
        state->usedCount = 0;
        state->index = 0;
        while (state->index < 16) {
            if (state->inner & (0x8000 >> state->index)) {
                READ(PhaseUsedFlags, 16);
                for (int32_t value = 0; value < 16; value++) {
                    if (bits & (0x8000u >> value))
                        state->symbolMap[state->usedCount++] = static_cast<uint8_t>(state->index * 16 + value);
                }
            }
            state->index++;
        }
        if (state->usedCount == 0) FAIL(FailNoBytesUsed);
        state->alphabetSize = state->usedCount + 2;

        READ(PhaseGroupCount, 3);
        if (bits < 2 || bits > GroupLimit) FAIL(FailGroupCount);
        state->groupCount = static_cast<int32_t>(bits);
        READ(PhaseSelectorCount, 15);
        if (bits == 0) FAIL(FailNoSelectors);
        state->selectorsTotal = static_cast<int32_t>(bits);
        state->selectorsKept = bits > SelectorLimit ? SelectorLimit : static_cast<int32_t>(bits);
        state->selectorsRead = 0;
        while (state->selectorsRead < state->selectorsTotal) {
            state->inner = 0;
            for (;;) {
                READ(PhaseSelectors, 1);
                if (bits == 0) break;
                if (++state->inner >= state->groupCount) FAIL(FailSelectorGroup);
            }
            // Selectors beyond what the table holds are read and dropped.
            if (state->selectorsRead < SelectorLimit) {
                state->selectors[state->selectorsRead] = static_cast<uint8_t>(state->inner);
            }
            state->selectorsRead++;
        }
        undoSelectorCoding(state, state->selectorsKept, state->groupCount);

        state->lengthGroup = 0;
        while (state->lengthGroup < state->groupCount) {
            READ(PhaseStartLength, 5);
            state->codeLength = static_cast<int32_t>(bits);
            state->index = 0;
            while (state->index < state->alphabetSize) {
                if (inLeft >= FastTableBytes) {
                    // The same steps from a topped-up bit buffer (as for the
                    // selectors), as far as the input allows; the careful
                    // steps below go on from any step.
                    int32_t length = state->codeLength;
                    int32_t symbol = state->index;
                    uint8_t* lengths = state->codeLengths[state->lengthGroup];
                    for (;;) {
                        if (length < 1 || length > CodeLengthLimit) break;
                        if (count < 2) {
                            if (inLeft < FastTableBytes) break;
                            TOP_UP();
                        }
                        // 0: the length is done; 10: it grows, 11: it shrinks.
                        if (((buffer >> (count - 1)) & 1) == 0) {
                            count--;
                            lengths[symbol++] = static_cast<uint8_t>(length);
                            if (symbol == state->alphabetSize) break;
                            continue;
                        }
                        count -= 2;
                        length += (buffer >> count) & 1 ? -1 : 1;
                    }
                    state->codeLength = length;
                    state->index = symbol;
                    GIVE_BACK();
                    if (symbol == state->alphabetSize) break;
                }
                for (;;) {
                    if (state->codeLength < 1 || state->codeLength > CodeLengthLimit) FAIL(FailCodeLength);
                    READ(PhaseLengthBit, 1);
                    if (bits == 0) break;
                    READ(PhaseLengthStep, 1);
                    state->codeLength += bits == 0 ? 1 : -1;
                }
                state->codeLengths[state->lengthGroup][state->index] = static_cast<uint8_t>(state->codeLength);
                state->index++;
            }
            state->lengthGroup++;
        }
        buildGroupTables(state, state->groupCount, state->alphabetSize);

        prepareBlock(state);
        state->phase = PhaseFirstSymbol;

    nextSymbol:
        // A symbol boundary: the phase is PhaseFirstSymbol, PhaseRunSymbol or
        // PhaseSymbol (no symbol yet, inside a run, after a literal) and no bit
        // of the next symbol is taken. The fast loop is entered here only,
        // with at most 7 bits in the buffer (every read above leaves fewer
        // than 8) and at least FastInputMargin bytes of input; it hands back
        // at a symbol boundary too, with the state this reader would have.
        if (inLeft >= FastInputMargin) {
            countInput(stream, in, inLeft);
            state->bitBuffer = buffer;
            state->bitCount = count;
            int32_t fast = decodeSymbolsFast(state);
            in = stream->inPtr;
            inLeft = stream->inLeft;
            buffer = state->bitBuffer;
            count = state->bitCount;
            if (fast == 1) goto endOfBlock;
        }
        if (state->groupLeft == 0) {
            if (state->selectorNext >= state->selectorsKept) FAIL(FailSelectorsUsedUp);
            state->currentGroup = state->selectors[state->selectorNext++];
            state->groupLeft = GroupSpan;
        }
        state->groupLeft--;
        // The symbol read follows; its phase is already set.
        [[fallthrough]];

    case PhaseFirstSymbol:
    case PhaseRunSymbol:
    case PhaseSymbol: {
        int32_t shortest = state->minLength[state->currentGroup];
        NEED_BITS(shortest);
        state->code = static_cast<int32_t>(TAKE_BITS(shortest));
        state->codeBits = shortest;
        goto checkCode;
    }
    case PhaseFirstSymbolBit:
    case PhaseRunSymbolBit:
    case PhaseSymbolBit:
    symbolBit:
        NEED_BITS(1);
        state->code = state->code << 1 | static_cast<int32_t>(TAKE_BITS(1));
    checkCode : {
        int32_t group = state->currentGroup;
        int32_t length = state->codeBits;
        if (length > CodeLengthLimit) FAIL(FailNoSuchCode);
        if (state->code > state->limit[group][length]) {
            state->codeBits = length + 1;
            state->phase |= 1;
            goto symbolBit;
        }
        int32_t index = state->code - state->base[group][length];
        if (index < 0 || index >= AlphabetLimit) FAIL(FailNoSuchCode);
        int32_t symbol = state->permutation[group][index];
        bool inRun = (state->phase & ~1) == PhaseRunSymbol;
        if (symbol <= 1) {
            if (!inRun) {
                state->runValue = -1;
                state->runWeight = 1;
            }
            // Run symbol 0 adds the weight, 1 adds twice the weight.
            state->runValue += state->runWeight << symbol;
            state->runWeight <<= 1;
            if (state->runValue >= BlockSymbolLimit - state->filled) FAIL(FailBlockTooLong);
            state->phase = PhaseRunSymbol;
            goto nextSymbol;
        }
        if (inRun) appendRun(state, state->runValue + 1);
        if (symbol == state->endOfBlock) goto endOfBlock;
        if (state->filled >= BlockSymbolLimit) FAIL(FailBlockTooLong);
        uint8_t byte = state->symbolMap[moveToFront(state, symbol - 1)];
        state->byteCounts[byte]++;
        lastColumn(state)[state->filled++] = byte;
        state->phase = PhaseSymbol;
        goto nextSymbol;
    }

    endOfBlock:
        result = finishBlock(state);
        goto leave;

    endOfStream:
        READ_BYTES(PhaseEnd2, PhaseEnd6, if (bits != EndMarkerRest[state->phase - PhaseEnd2]) FAIL(FailEndMarker));
        state->storedStreamValue = 0;
        READ_BYTES(PhaseStreamCheck1, PhaseStreamCheck4,
                   state->storedStreamValue = state->storedStreamValue << 8 | bits);
        state->phase = PhaseIdle;
        result = DecodeEnd;
        goto leave;
    }

leave:
    countInput(stream, in, inLeft);
    state->bitBuffer = buffer;
    state->bitCount = count;
    return result;
#undef NEED_BITS
#undef TAKE_BITS
#undef READ
#undef READ_BYTES
#undef TOP_UP
#undef GIVE_BACK
#undef FAIL
}
