// The block's lookup structures: code tables, the fast path's
// prefix lookup and the move-to-front list.
#include "decoder/state.h"

void buildCodeTables(int32_t* limit, int32_t* base, uint16_t* permutation, const uint8_t* lengths, int32_t minLength,
                     int32_t maxLength, int32_t alphabetSize) {
    for (int32_t i = 0; i < LengthSlots; i++) {
        base[i] = 0;
        limit[i] = 0;
    }
    for (int32_t symbol = 0; symbol < alphabetSize; symbol++) base[lengths[symbol] + 1]++;
    for (int32_t i = 1; i < LengthSlots; i++) base[i] += base[i - 1];
    // base[l] now counts the symbols shorter than l, which is where the
    // l-bit ones start in canonical order (shorter codes first, symbol
    // order within one length).
    int32_t place[LengthSlots];
    for (int32_t i = 0; i < LengthSlots; i++) place[i] = base[i];
    for (int32_t symbol = 0; symbol < alphabetSize; symbol++)
        permutation[place[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    // limit[l] becomes the largest l-bit code, and base[l] what to subtract
    // from an l-bit code to get its place in the permutation.
    int32_t code = 0;
    for (int32_t length = minLength; length <= maxLength; length++) {
        code += base[length + 1] - base[length];
        limit[length] = code - 1;
        code <<= 1;
    }
    for (int32_t length = minLength + 1; length <= maxLength; length++) {
        base[length] = ((limit[length - 1] + 1) << 1) - base[length];
    }
}

void buildLookup(uint16_t* lookup, const int32_t* limit, const int32_t* base, const uint16_t* permutation,
                 int32_t minLength) {
    // Entry p answers what the careful reading decides for a code starting
    // with the LookupBits bits p: the first length (from the minimum on) whose
    // limit the code's prefix does not exceed. Those prefixes form a growing
    // range [0, bound) per length, each ending at a whole code of that length,
    // so each code's entries are written at once and each entry once.
    const int32_t size = 1 << LookupBits;
    int32_t filled = 0;
    for (int32_t length = minLength; length <= LookupBits; length++) {
        int32_t shift = LookupBits - length;
        int32_t highest = limit[length];
        int32_t bound = 0;
        if (highest >= 0) bound = highest >= (size >> shift) ? size : (highest + 1) << shift;
        for (int32_t code = filled >> shift; filled < bound; code++) {
            int32_t index = code - base[length];
            uint16_t entry = (index >= 0 && index < AlphabetLimit)
                                 ? static_cast<uint16_t>(permutation[index] << 5 | length)
                                 : 0;
            int32_t end = filled + (1 << shift);
            if (shift >= 2) {
                // Four entries at a time (the code's entries start at a
                // multiple of four then).
                uint64_t four = entry * 0x0001000100010001ull;
                for (; filled < end; filled += 4) __builtin_memcpy(lookup + filled, &four, 8);
            }
            for (; filled < end; filled++) lookup[filled] = entry;
        }
    }
    for (; filled < size; filled++) lookup[filled] = 0;
}

void resetMoveToFront(DecoderState* state) {
    for (int32_t i = 0; i < 256; i++) state->moveList[i] = static_cast<uint8_t>(i);
}
