// The fast path of the block decoder. While at least FastRefillBytes input
// bytes remain, a block's symbols are decoded with everything in locals: a
// 64-bit bit buffer refilled eight bytes at a time, codes of up to LookupBits bits
// by one table lookup, longer ones by the limit tables, and no suspension
// checks. It hands back to the careful reader, with exactly the state that
// reader would have had, when the input gets short or when a symbol would
// fail a check (the careful reader then reports the failure itself).
#include "decoder/state.h"

namespace {

inline uint64_t loadBigEndian64(const uint8_t* p) {
    return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 | static_cast<uint64_t>(p[2]) << 40 |
           static_cast<uint64_t>(p[3]) << 32 | static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
           static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
}

}  // namespace

// Entered by the careful reader at a symbol boundary only: the phase is one
// of the three symbol phases, no bit of the next symbol is taken, at most 7
// bits wait in the bit buffer, and at least FastInputMargin input bytes are
// left. It leaves at a symbol boundary with the same promises but the last.
int32_t decodeSymbolsFast(DecoderState* state) {
    DecodeStream* stream = state->stream;
    const uint8_t* in = stream->inPtr;
    const uint8_t* const end = in + stream->inLeft;
    // The careful reader leaves at most 7 bits between two reads; here they
    // go to the top of a 64-bit buffer, whose valid bits are always the
    // input's next ones.
    int32_t bits = state->bitCount;
    uint64_t buffer = bits == 0 ? 0 : static_cast<uint64_t>(state->bitBuffer & ((1u << bits) - 1)) << (64 - bits);

    int32_t groupLeft = state->groupLeft;
    int32_t selectorNext = state->selectorNext;
    const int32_t selectorCount = state->selectorsKept;
    int32_t length = state->filled;
    const int32_t endOfBlock = state->endOfBlock;
    int32_t runValue = state->runValue;
    int32_t runWeight = state->runWeight;
    int32_t group = state->currentGroup;
    int32_t phase = state->phase;
    const uint16_t* lookup = state->lookup[group];
    uint8_t* const column = lastColumn(state);
    int32_t* const counts = state->byteCounts;
    const uint8_t* const symbolMap = state->symbolMap;
    uint8_t* const list = state->moveList;
    int32_t result = 0;

    for (;;) {
        // A code has at most CodeLengthLimit bits: the buffer is topped up
        // only when it may hold fewer (every few symbols).
        if (bits < CodeLengthLimit) {
            if (static_cast<uint32_t>(end - in) < FastRefillBytes) break;
            buffer |= loadBigEndian64(in) >> bits;
            in += (63 - bits) >> 3;
            bits |= 56;
        }

        // The selector is only taken once the symbol is known to pass.
        int32_t g = group;
        const uint16_t* table = lookup;
        if (groupLeft == 0) {
            if (selectorNext >= selectorCount) break;
            g = state->selectors[selectorNext];
            table = state->lookup[g];
        }
        uint32_t entry = table[buffer >> (64 - LookupBits)];
        int32_t symbol, codeLength;
        if (entry != 0) {
            symbol = static_cast<int32_t>(entry >> 5);
            codeLength = static_cast<int32_t>(entry & 31);
        } else {
            const int32_t* limit = state->limit[g];
            codeLength = state->minLength[g];
            int32_t code = static_cast<int32_t>(buffer >> (64 - codeLength));
            while (code > limit[codeLength]) {
                if (++codeLength > CodeLengthLimit) goto handBack;
                code = static_cast<int32_t>(buffer >> (64 - codeLength));
            }
            int32_t index = code - state->base[g][codeLength];
            if (index < 0 || index >= AlphabetLimit) goto handBack;
            symbol = state->permutation[g][index];
        }

        bool inRun = phase == PhaseRunSymbol;
        int32_t newRunValue = 0;
        if (symbol <= 1) {
            newRunValue = (inRun ? runValue : -1) + ((inRun ? runWeight : 1) << symbol);
            if (newRunValue >= BlockSymbolLimit - length) goto handBack;
        } else if (symbol != endOfBlock) {
            int32_t filled = inRun ? length + runValue + 1 : length;
            if (filled >= BlockSymbolLimit) goto handBack;
        }

        // The symbol passes: take its bits and, if due, the selector.
        if (groupLeft == 0) {
            selectorNext++;
            groupLeft = GroupSpan;
            group = g;
            lookup = table;
        }
        groupLeft--;
        buffer <<= codeLength;
        bits -= codeLength;

        if (symbol <= 1) {
            runWeight = inRun ? runWeight << 1 : 2;
            runValue = newRunValue;
            phase = PhaseRunSymbol;
            continue;
        }
        if (inRun) {
            uint32_t byte = symbolMap[list[0]];
            int32_t run = runValue + 1;
            counts[byte] += run;
            uint8_t* to = column + length;
            if (run <= 16 && length + 16 <= BlockSymbolLimit) {
                // The usual short run: sixteen bytes written at once, the
                // ones past the run to be written over by what follows.
                uint64_t eight = byte * 0x0101010101010101ull;
                __builtin_memcpy(to, &eight, 8);
                __builtin_memcpy(to + 8, &eight, 8);
            } else {
                for (int32_t i = 0; i < run; i++) to[i] = static_cast<uint8_t>(byte);
            }
            length += run;
        }
        if (symbol == endOfBlock) {
            result = 1;
            break;
        }
        uint8_t byte = symbolMap[moveToFront(state, symbol - 1)];
        counts[byte]++;
        column[length++] = byte;
        phase = PhaseSymbol;
    }

handBack:
    state->groupLeft = groupLeft;
    state->selectorNext = selectorNext;
    state->filled = length;
    state->runValue = runValue;
    state->runWeight = runWeight;
    state->currentGroup = group;
    state->phase = phase;
    // Give back the whole bytes still unread, so that the input position is
    // the one the careful reader would have reached.
    in -= bits >> 3;
    bits &= 7;
    state->bitBuffer = bits == 0 ? 0 : static_cast<uint32_t>(buffer >> (64 - bits));
    state->bitCount = bits;
    countInput(stream, in, static_cast<uint32_t>(end - in));
    return result;
}
