#include "packager/block_encoder.h"

#include <divsufsort.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "packager/bzip2_variant.h"
#include "packager/pages.h"

namespace {

// Longer codes would be allowed by the decoder (20 bits), but bzip2 keeps
// them at 17 and so do we: the tables then cost what bzip2's cost.
constexpr int MaxCodeLength = 17;
// Code lengths that the first guess of the tables gives to the symbols
// inside and outside a table's share of the alphabet.
constexpr uint8_t InsideShare = 0, OutsideShare = 15;

// Most significant bit first. The bits not yet written wait at the top of
// a 64-bit word.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : start_(out), at_(out) {}
    void put(int count, uint32_t value) {  // count: 1 to 32
        pending_ |= uint64_t(value) << (64 - bits_ - count);
        bits_ += count;
        if (bits_ >= 32) {
            const uint32_t word = uint32_t(pending_ >> 32);
            at_[0] = uint8_t(word >> 24);
            at_[1] = uint8_t(word >> 16);
            at_[2] = uint8_t(word >> 8);
            at_[3] = uint8_t(word);
            at_ += 4;
            pending_ <<= 32;
            bits_ -= 32;
        }
    }
    void put48(uint64_t value) {
        put(24, uint32_t(value >> 24));
        put(24, uint32_t(value & 0xFFFFFF));
    }
    // Writes the whole bytes waiting, leaving at most seven bits, as
    // putThree and putOne need: after put there may be up to 31, and three
    // long codes on top of those would not fit the word.
    void flushWholeBytes() { writeWholeBytes(); }
    // Three codes of at most 17 bits each, the whole bytes then written with
    // one store of eight: the room written to has eight bytes to spare.
    // At most seven bits may be waiting (see flushWholeBytes).
    // Each code as topCode gives it.
    void putThree(uint64_t a, uint64_t b, uint64_t c) {
        add(a);
        add(b);
        add(c);
        writeWholeBytes();
    }
    void putOne(uint64_t a) {
        add(a);
        writeWholeBytes();
    }
    // A code at the top of a word and its length (1 to 17) in the low five
    // bits: putting it then takes one shift, by the bits waiting.
    static uint64_t topCode(uint32_t code, int length) { return uint64_t(code) << (64 - length) | uint64_t(length); }
    // Pads the last byte with zero bits; gives the bytes written.
    size_t finish() {
        for (; bits_ > 0; bits_ -= std::min(bits_, 8)) {
            *at_++ = uint8_t(pending_ >> 56);
            pending_ <<= 8;
        }
        return size_t(at_ - start_);
    }

private:
    void add(uint64_t code) {
        pending_ |= (code & ~uint64_t(31)) >> bits_;
        bits_ += int(code & 31);
    }
    void writeWholeBytes() {
        const uint64_t word = __builtin_bswap64(pending_);
        std::memcpy(at_, &word, 8);
        at_ += bits_ / 8;
        pending_ <<= bits_ & ~7;
        bits_ &= 7;
    }
    uint8_t* start_;
    uint8_t* at_;
    uint64_t pending_ = 0;
    int bits_ = 0;
};

// How many bytes a and b have in common from the start, up to `limit`.
size_t commonPrefix(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t k = 0;
    for (; k + 8 <= limit; k += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) return k + size_t(__builtin_ctzll(x ^ y) / 8);  // little-endian: the first byte is lowest
    }
    while (k < limit && a[k] == b[k]) ++k;
    return k;
}

// The smallest byte of s[0..n), n at least 1.
uint8_t smallestByte(const uint8_t* s, size_t n) {
    uint8_t low = 255;
    size_t k = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i least = _mm_set1_epi8(char(-1));
        for (; k + 16 <= n; k += 16)
            least = _mm_min_epu8(least, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
        alignas(16) uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), least);
        low = *std::min_element(lanes, lanes + 16);
    }
#endif
    for (; k < n; ++k) low = std::min(low, s[k]);
    return low;
}

// Start of the lexicographically least rotation, in linear time: two
// candidates race, and a mismatch after k equal bytes rules out the k + 1
// starts of the loser at once. Only the starts of the longest runs of the
// smallest byte can win, so the race runs over those alone; that spares
// most of the unpredictable comparisons.
size_t leastRotation(const uint8_t* s, size_t n) {
    const uint8_t low = smallestByte(s, n);
    // A place where a run of the smallest byte ends, to read the runs from
    // there round the block; none when the whole block is that byte.
    size_t from = 0;
    while (from < n && s[from] == low) ++from;
    if (from == n) return 0;
    thread_local std::vector<size_t> starts;
    starts.clear();
    size_t longest = 0;
    auto found = [&](size_t at, size_t length) {
        if (length > longest) {
            longest = length;
            starts.clear();
        }
        if (length == longest) starts.push_back(at);
    };
    // The runs from `from` to the end, the one that reaches the end going
    // on round through s[0..from), which holds only the smallest byte; then
    // that stretch as a run of its own when the block does not end in one.
    for (size_t i = from; i < n;) {
        const void* hit = std::memchr(s + i, low, n - i);
        if (!hit) break;
        const size_t at = size_t(static_cast<const uint8_t*>(hit) - s);
        size_t end = at + 1;
        while (end < n && s[end] == low) ++end;
        found(at, end - at + (end == n ? from : 0));
        i = end;
    }
    if (from > 0 && s[n - 1] != low) found(0, from);
    std::sort(starts.begin(), starts.end());
    if (starts.size() == 1) return starts[0];
    // The first start at or after `at`, or n when there is none.
    auto nextStart = [&](size_t at) {
        auto it = std::lower_bound(starts.begin(), starts.end(), at);
        return it == starts.end() ? n : *it;
    };
    size_t i = starts[0], j = starts[1], k = 0;
    while (i < n && j < n && k < n) {
        size_t a = i + k, b = j + k;
        if (a >= n) a -= n;
        if (b >= n) b -= n;
        size_t stretch = std::min({n - a, n - b, n - k});
        size_t same = commonPrefix(s + a, s + b, stretch);
        k += same;
        if (same == stretch) continue;
        if (s[a + same] > s[b + same]) {
            i = nextStart(i + k + 1);
        } else {
            j = nextStart(j + k + 1);
        }
        if (i == j) j = nextStart(j + 1);
        k = 0;
    }
    return std::min(i, j);
}

// The first run-length stage into `out`; gives the symbol count, or
// `room` + 1 as soon as the symbols would not fit. Bytes outside runs of
// four pass unchanged, so they are copied in stretches.
size_t runLengthStage(const uint8_t* data, size_t size, uint8_t* out, size_t room) {
    size_t n = 0;
    for (size_t i = 0; i < size;) {
        size_t run = nextLongRun(data, i, size);
        if (n + (run - i) > room) return room + 1;
        std::memcpy(out + n, data + i, run - i);
        n += run - i;
        if (run == size) break;
        uint8_t b = data[run];
        size_t end = longRunEnd(data, run, size);
        if (n + 5 > room) return room + 1;
        out[n] = out[n + 1] = out[n + 2] = out[n + 3] = b;
        out[n + 4] = uint8_t(end - run - 4);
        n += 5;
        i = end;
    }
    return n;
}

// The move-to-front list, kept as each rank's place in it rather than as
// the ranks in order: moving a rank to the front adds one to the places
// below its own and makes its own 0, the same few steps on every entry,
// with no search and no branch on how far back the rank was. The places
// stay in registers, `Slices` vectors of them. To read a rank's place, a
// copy one move behind is kept in memory and corrected by the move since,
// so that no move waits for the stores of the move before it.
template <typename Slice, int Slices>
class MoveToFront {
public:
    static constexpr int Lanes = int(sizeof(Slice));
    __attribute__((always_inline)) explicit MoveToFront(int count) {
        // Places of the ranks not in use stay 255: never below a place
        // moved from, so they never change.
        std::memset(behind_, 255, sizeof behind_);
        for (int i = 0; i < count; ++i) behind_[i] = uint8_t(i);
#pragma GCC unroll 16
        for (int s = 0; s < Slices; ++s) place_[s] = behind(s);
    }
    // Moves v (which is in the list, not in front) to the front; gives its
    // old place.
    __attribute__((always_inline)) int moveToFront(uint8_t v) {
        // v is not the rank the move before took to the front (that one is
        // in front now), so the move before only raised v's place by one
        // when it was below the place moved from.
        const uint8_t was = behind_[v];
        const uint8_t p = uint8_t(was + (was < last_ ? 1 : 0));
        const Slice from = Slice{} + p, below = from - 1;
#pragma GCC unroll 16
        for (int s = 0; s < Slices; ++s) {
            const Slice x = place_[s];
            behind(s) = x;
            const Slice least = x < below ? x : below;
            // The comparisons give all ones, so subtracting adds one.
            place_[s] = (x - Slice(least == x)) & ~Slice(x == from);
        }
        last_ = p;
        return p;
    }

private:
    __attribute__((always_inline)) Slice& behind(int s) { return *reinterpret_cast<Slice*>(behind_ + Lanes * s); }
    Slice place_[Slices];
    alignas(Slice) uint8_t behind_[Lanes * Slices];
    uint8_t last_ = 0;
};

// Huffman code lengths for `freq`, none longer than MaxCodeLength. Unused
// symbols count as seen once, since the decoder needs a code for every
// symbol of the alphabet. When the tree grows too deep, the counts are
// halved (keeping them above zero) and the tree is built again.
void makeCodeLengths(const uint32_t* freq, int alphabet, uint8_t* lengths) {
    uint32_t weight[AlphabetLimit];
    for (int s = 0; s < alphabet; ++s) weight[s] = std::max<uint32_t>(freq[s], 1);
    for (;;) {
        // By weight, then by symbol. The symbols of weight 1, which a table
        // often has many of, come first in symbol order; the others are
        // sorted a byte of their weight at a time, each pass keeping the
        // order of equal bytes, so that equal weights stay in symbol order.
        uint16_t order[AlphabetLimit], spare[AlphabetLimit], other[AlphabetLimit];
        int ones = 0, heavier = 0;
        uint32_t heaviest = 0;
        for (int s = 0; s < alphabet; ++s) {
            if (weight[s] == 1) {
                order[ones++] = uint16_t(s);
            } else {
                spare[heavier++] = uint16_t(s);
                heaviest = std::max(heaviest, weight[s]);
            }
        }
        uint16_t* from = spare;
        uint16_t* to = order + ones;
        for (int shift = 0; (heaviest >> shift) != 0; shift += 8) {
            // The last pass needs only the digits up to the heaviest's.
            const int digits = (heaviest >> shift) < 256 ? int(heaviest >> shift) + 1 : 256;
            uint16_t before[257];
            std::memset(before, 0, sizeof(uint16_t) * size_t(digits + 1));
            for (int k = 0; k < heavier; ++k) ++before[((weight[from[k]] >> shift) & 255) + 1];
            for (int d = 1; d < digits; ++d) before[d] = uint16_t(before[d] + before[d - 1]);
            // The last pass puts the symbols in their place in `order`.
            uint16_t* into = (heaviest >> shift) < 256 ? to : from == spare ? other : spare;
            for (int k = 0; k < heavier; ++k) into[before[(weight[from[k]] >> shift) & 255]++] = from[k];
            from = into;
        }
        if (from != to) std::copy(from, from + heavier, to);
        // Two queues: the leaves by weight, and the joined nodes, which
        // are made in order of weight. Nodes 0 .. alphabet-1 are leaves.
        uint32_t nodeWeight[2 * AlphabetLimit];
        int parent[2 * AlphabetLimit];
        for (int k = 0; k < alphabet; ++k) nodeWeight[k] = weight[order[k]];
        int leaf = 0, joined = alphabet, next = alphabet;
        auto take = [&]() {
            // On a tie the leaf goes first, which keeps the tree shallow.
            if (leaf < alphabet && (joined == next || nodeWeight[leaf] <= nodeWeight[joined])) return leaf++;
            return joined++;
        };
        for (; next < 2 * alphabet - 1; ++next) {
            int a = take(), b = take();
            nodeWeight[next] = nodeWeight[a] + nodeWeight[b];
            parent[a] = parent[b] = next;
        }
        int depth[2 * AlphabetLimit];
        depth[next - 1] = 0;
        for (int k = next - 2; k >= 0; --k) depth[k] = depth[parent[k]] + 1;
        int longest = 0;
        for (int k = 0; k < alphabet; ++k) {
            lengths[order[k]] = uint8_t(std::min(depth[k], 255));
            longest = std::max(longest, depth[k]);
        }
        if (longest <= MaxCodeLength) return;
        for (int s = 0; s < alphabet; ++s) weight[s] = 1 + weight[s] / 2;
    }
}

// Canonical codes in the order the decoder rebuilds them: by length, then
// by symbol, each as BitWriter::topCode gives it. The first code of each
// length follows from how many codes are shorter, so one pass over the
// symbols gives every code.
void assignCodes(const uint8_t* lengths, int alphabet, uint64_t* codes) {
    uint32_t next[MaxCodeLength + 1] = {};
    for (int s = 0; s < alphabet; ++s) ++next[lengths[s]];
    uint32_t code = 0;
    for (int len = 0; len <= MaxCodeLength; ++len) {
        const uint32_t count = next[len];
        next[len] = code;
        code = (code + count) << 1;
    }
    for (int s = 0; s < alphabet; ++s) codes[s] = BitWriter::topCode(next[lengths[s]]++, lengths[s]);
}

// First guess of the tables: cut the alphabet into as many slices of about
// equal symbol counts as there are tables; each table starts out cheap for
// its own slice and dear for the rest.
void initialTables(const uint32_t* freq, int alphabet, size_t symbolCount, int groups,
                   uint8_t lengths[][AlphabetLimit]) {
    size_t left = symbolCount;
    int first = 0;
    for (int parts = groups; parts > 0; --parts) {
        size_t target = left / size_t(parts), taken = 0;
        int last = first - 1;
        while (taken < target && last < alphabet - 1) taken += freq[++last];
        // Every other slice gives its last symbol back to the next one, so
        // that the slices do not all lean the same way.
        if (last > first && parts != groups && parts != 1 && (groups - parts) % 2 == 1) taken -= freq[last--];
        uint8_t* table = lengths[parts - 1];
        for (int s = 0; s < alphabet; ++s) table[s] = (s >= first && s <= last) ? InsideShare : OutsideShare;
        first = last + 1;
        left -= taken;
    }
}

}  // namespace

// Since `i` starts a run, so does the place found: the byte before it
// differs, or a run of four would have started earlier.
size_t nextLongRun(const uint8_t* data, size_t i, size_t size) {
#if defined(__SSE2__)
    for (; i + 19 <= size; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 2));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 3));
        __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)), _mm_cmpeq_epi8(c, d));
        unsigned mask = unsigned(_mm_movemask_epi8(same));
        if (mask) return i + size_t(__builtin_ctz(mask));
    }
#endif
    for (; i + 4 <= size; ++i) {
        if (data[i] == data[i + 1] && data[i] == data[i + 2] && data[i] == data[i + 3]) return i;
    }
    return size;
}

size_t longRunEnd(const uint8_t* data, size_t run, size_t size) {
    size_t end = run + 4, limit = std::min(size, run + 255);
    while (end < limit && data[end] == data[run]) ++end;
    return end;
}

namespace {

// Turns block[0..n) in place to start at its least rotation; gives where
// the block itself then starts. The suffixes of the least rotation sort
// like the rotations of the block (a suffix that is a prefix of another is
// a repeat of the rotation's period), so a suffix sorter does the work.
size_t turnToLeastRotation(uint8_t* block, size_t n) {
    const size_t start = leastRotation(block, n);
    if (start != 0) {
        thread_local std::vector<uint8_t> head;
        head.assign(block, block + start);
        std::memmove(block, block + start, n - start);
        std::memcpy(block + n - start, head.data(), start);
    }
    return (n - start) % n;
}

// The last column of the sorted rotations of a block turned to its least
// rotation, each byte b given as rank[b] (as itself when `rank` is null),
// and the row of the rotation that starts at `origin`; `suffixes` takes n
// entries.
uint32_t sortTurnedBlock(const uint8_t* block, size_t n, size_t origin, const uint8_t* rank, uint8_t* last,
                         int32_t* suffixes) {
    if (n == 1) {
        suffixes[0] = 0;
    } else if (divsufsort(block, suffixes, saidx_t(n)) != 0) {
        throw std::runtime_error("the block sort failed");
    }
    uint32_t row = 0;
    auto gather = [&](auto rankOf) {
        for (size_t k = 0; k < n; ++k) {
            size_t p = size_t(suffixes[k]);
            if (p == origin) row = uint32_t(k);
            last[k] = rankOf(block[p ? p - 1 : n - 1]);
        }
    };
    // Blocks of binary data use every value: no table to look through.
    if (rank) gather([rank](uint8_t b) { return rank[b]; });
    else gather([](uint8_t b) { return b; });
    return row;
}

}  // namespace

uint32_t sortRotations(const uint8_t* block, size_t n, uint8_t* last, std::vector<int32_t>& suffixes,
                       std::vector<uint8_t>& scratch) {
    scratch.assign(block, block + n);
    suffixes.resize(n);
    const size_t origin = turnToLeastRotation(scratch.data(), n);
    return sortTurnedBlock(scratch.data(), n, origin, nullptr, last, suffixes.data());
}

namespace {

// The byte values block[0..n) uses, one bit each.
void valuesUsed(const uint8_t* block, size_t n, uint64_t* used) {
    alignas(8) uint8_t seen[256] = {};
    // Large blocks of binary data soon use every value: looked for after
    // each stretch, the rest of the block need not be read.
    constexpr size_t Stretch = 4096;
    size_t k = 0;
    for (; k + Stretch < n; k += Stretch) {
        for (size_t i = k; i < k + Stretch; ++i) seen[block[i]] = 1;
        uint64_t all = ~uint64_t(0);
        for (int w = 0; w < 32; ++w) {
            uint64_t flags;
            std::memcpy(&flags, seen + 8 * w, 8);
            all &= flags;
        }
        if (all == 0x0101010101010101ull) {
            for (int w = 0; w < 4; ++w) used[w] = ~uint64_t(0);
            return;
        }
    }
    for (; k < n; ++k) seen[block[k]] = 1;
    // Eight flags of 0 or 1 at a time into eight bits: the product puts
    // flag i (bit 8i) at bit 56 + i, and no two of its terms meet there.
    for (int w = 0; w < 4; ++w) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            uint64_t flags;
            std::memcpy(&flags, seen + 64 * w + 8 * i, 8);  // little-endian: flag 0 lowest
            bits |= ((flags * 0x0102040810204080ull) >> 56) << (8 * i);
        }
        used[w] = bits;
    }
}

// Which byte values a block uses (a bit each), and the rank of each among
// them; only the used ones get a rank. Small blocks use few values, so the
// used ones are visited alone.
struct SymbolMap {
    uint64_t used[4];
    uint8_t rank[256];
    int count = 0;

    explicit SymbolMap(const uint64_t* bits) {
        for (int w = 0; w < 4; ++w) {
            used[w] = bits[w];
            for (uint64_t left = bits[w]; left != 0; left &= left - 1)
                rank[64 * w + __builtin_ctzll(left)] = uint8_t(count++);
        }
    }
    // The 16 flags of the values 16r to 16r + 15, the lowest value's flag
    // lowest.
    uint32_t range(int r) const { return uint32_t(used[r / 4] >> (16 * (r % 4))) & 0xFFFF; }
    int alphabet() const { return count + 2; }
    // The ranks, or null when every value is used and is its own rank.
    const uint8_t* ranks() const { return count == 256 ? nullptr : rank; }
    uint16_t endOfBlock() const { return uint16_t(count + 1); }
};

// Each byte value with its bits in the other order.
constexpr auto ReversedByte = [] {
    std::array<uint8_t, 256> reversed{};
    for (int v = 0; v < 256; ++v)
        for (int i = 0; i < 8; ++i) reversed[size_t(v)] |= uint8_t(((v >> i) & 1) << (7 - i));
    return reversed;
}();

// How many bits of each byte value are ones.
constexpr auto OnesInByte = [] {
    std::array<uint8_t, 256> ones{};
    for (int v = 1; v < 256; ++v) ones[size_t(v)] = uint8_t(ones[size_t(v / 2)] + (v & 1));
    return ones;
}();

// Of a run of fewer than fifteen zeros, by zeros + 1: its digits 2 (high
// four bits) and its digits 1 (low four bits), most runs being that short.
constexpr auto ShortRun = [] {
    std::array<uint8_t, 16> t{};
    for (int x = 1; x < 16; ++x) {
        const int digits = 31 - __builtin_clz(unsigned(x));
        const int twos = OnesInByte[size_t(x)] - 1;
        t[size_t(x)] = uint8_t(twos << 4 | (digits - twos));
    }
    return t;
}();

// A run of `zeros` zeros of the move-to-front (none to about a million),
// as a number in base 2 with digits 1 (symbol 0) and 2 (symbol 1), lowest
// digit first: the bits of zeros + 1 below its leading one. Four symbols,
// as many as most runs take, are written whatever the run: `sym` has room
// to spare beyond the block's symbols.
// The four lowest digits of a run, by the four lowest bits of zeros + 1:
// the symbols as four 16-bit words, the first lowest.
constexpr auto LowDigits = [] {
    std::array<uint64_t, 16> t{};
    for (int x = 0; x < 16; ++x)
        for (int i = 0; i < 4; ++i) t[size_t(x)] |= uint64_t((x >> i) & 1) << (16 * i);
    return t;
}();

inline void putZeroRun(size_t zeros, uint16_t* sym, size_t& m, uint32_t& ones, uint32_t& twos) {
    const uint32_t x = uint32_t(zeros) + 1;
    std::memcpy(sym + m, &LowDigits[x & 15], 8);
    if (x < 16) {
        const uint8_t d = ShortRun[x];
        twos += d >> 4;
        ones += d & 15;
        m += size_t((d >> 4) + (d & 15));
        return;
    }
    const int digits = 31 - __builtin_clz(x);
    for (int i = 4; i < digits; ++i) sym[m + size_t(i)] = uint16_t((x >> i) & 1);
    // The digits 2 are the ones of x below its leading one, counted a byte
    // at a time (no instruction for it is assumed).
    const int two = OnesInByte[x & 255] + OnesInByte[(x >> 8) & 255] + OnesInByte[x >> 16] - 1;
    twos += uint32_t(two);
    ones += uint32_t(digits - two);
    m += size_t(digits);
}

// Move-to-front of the last column (as ranks) into `sym`, counting each
// symbol in `freq`; gives the symbol count, end of block included. The
// front of the list is always the symbol met last, so the zeros are the
// symbols equal to the one before them, found 64 at a time; only the
// others move in the list.
template <typename Slice, int Slices>
__attribute__((always_inline)) inline size_t moveToFrontWith(const uint8_t* last, size_t n, const SymbolMap& map,
                                                             uint16_t* sym, uint32_t* freq) {
    size_t m = 0;
    MoveToFront<Slice, Slices> front(map.count);
    size_t moved = SIZE_MAX;  // where the last symbol that was not a zero lies
    // The run symbols are counted apart: in `freq`, which the moves' own
    // counts may reach, every run would wait for the count before.
    uint32_t ones = 0, twos = 0;
    // Kept in line: called apart, it cost a twentieth of the encoder's time.
    auto move = [&](size_t k) __attribute__((always_inline)) {
        putZeroRun(k - moved - 1, sym, m, ones, twos);
        const int j = front.moveToFront(last[k]);
        sym[m++] = uint16_t(j + 1);
        ++freq[j + 1];
        moved = k;
    };
    // The list starts with rank 0 in front.
    if (last[0] != 0) move(0);
    size_t k = 1;
#if defined(__SSE2__)
    // Sixty-four symbols at a time: the loop over the moves among them
    // ends, unforeseen, once per stretch.
    for (; k + 64 <= n; k += 64) {
        uint64_t same = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + k + 16 * q));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + k + 16 * q - 1));
            same |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)))) << (16 * q);
        }
        for (uint64_t differ = ~same; differ != 0; differ &= differ - 1) move(k + size_t(__builtin_ctzll(differ)));
    }
#endif
    for (; k < n; ++k) {
        if (last[k] != last[k - 1]) move(k);
    }
    putZeroRun(n - moved - 1, sym, m, ones, twos);
    freq[0] += ones;
    freq[1] += twos;
    sym[m++] = map.endOfBlock();
    ++freq[map.endOfBlock()];
    return m;
}

// Move-to-front with the list in as many vectors as the ranks in use take:
// `Slice` holds 32 places or less, so a block's list is 1 to 8 lots of 32.
template <typename Slice>
__attribute__((always_inline)) inline size_t moveToFrontBy(const uint8_t* last, size_t n, const SymbolMap& map,
                                                           uint16_t* sym, uint32_t* freq) {
    constexpr int PerLot = 32 / int(sizeof(Slice));
    switch ((map.count + 31) / 32) {
    case 1: return moveToFrontWith<Slice, PerLot>(last, n, map, sym, freq);
    case 2: return moveToFrontWith<Slice, 2 * PerLot>(last, n, map, sym, freq);
    case 3: return moveToFrontWith<Slice, 3 * PerLot>(last, n, map, sym, freq);
    case 4: return moveToFrontWith<Slice, 4 * PerLot>(last, n, map, sym, freq);
    case 5: return moveToFrontWith<Slice, 5 * PerLot>(last, n, map, sym, freq);
    case 6: return moveToFrontWith<Slice, 6 * PerLot>(last, n, map, sym, freq);
    case 7: return moveToFrontWith<Slice, 7 * PerLot>(last, n, map, sym, freq);
    default: return moveToFrontWith<Slice, 8 * PerLot>(last, n, map, sym, freq);
    }
}

typedef uint8_t NarrowSlice __attribute__((vector_size(16)));
#if defined(__x86_64__) || defined(__i386__)
// Vectors of 32 places halve the steps per move; the program is built for
// processors without them as well, so they are used when the processor
// has them. Started at a 64-byte boundary: where its loops fell otherwise
// moved its time by 5% from one build to another.
typedef uint8_t WideSlice __attribute__((vector_size(32)));
__attribute__((target("avx2"), aligned(64))) size_t moveToFrontWide(const uint8_t* last, size_t n, const SymbolMap& map,
                                                                    uint16_t* sym, uint32_t* freq) {
    return moveToFrontBy<WideSlice>(last, n, map, sym, freq);
}
#endif

bool wideSlicesRun() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
#else
    return false;
#endif
}

size_t moveToFrontSymbols(const uint8_t* last, size_t n, const SymbolMap& map, uint16_t* sym, uint32_t* freq,
                          bool wide = wideSlicesRun()) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide) return moveToFrontWide(last, n, map, sym, freq);
#endif
    (void)wide;
    return moveToFrontBy<NarrowSlice>(last, n, map, sym, freq);
}

// The code tables of a block and which one codes each group of 50 symbols.
struct Tables {
    int groups = 0;
    uint8_t lengths[GroupLimit][AlphabetLimit];
};

// What a round of refinement does: choose the cheapest table for each
// group of symbols, rebuild every table from the symbols it was chosen
// for, or both.
enum class Round { Choose, Rebuild, ChooseAndRebuild };

// One round of refinement; gives the bits the symbols take under the
// tables chosen (none when the round only rebuilds from `selectors`).
uint64_t refineTables(const uint16_t* sym, size_t m, int alphabet, Tables& tables, uint8_t* selectors,
                      Round round = Round::ChooseAndRebuild) {
    const bool choose = round != Round::Rebuild, rebuild = round != Round::Choose;
    const int groups = tables.groups;
    const size_t selectorCount = (m + GroupSpan - 1) / GroupSpan;
    // A group's cost under all tables at once: ten bits per table hold up
    // to 50 codes of 17 bits.
    uint64_t packed[AlphabetLimit];
    for (int s = 0; choose && s < alphabet; ++s) {
        packed[s] = 0;
        for (int t = 0; t < groups; ++t) packed[s] |= uint64_t(tables.lengths[t][s]) << (10 * t);
    }
    // Counted into two halves, so that a symbol met twice in a row does
    // not wait for its own count. Only the part in use is cleared.
    uint32_t groupFreq[GroupLimit][2][AlphabetLimit];
    if (rebuild) {
        for (int t = 0; t < groups; ++t) {
            std::fill(groupFreq[t][0], groupFreq[t][0] + alphabet, 0);
            std::fill(groupFreq[t][1], groupFreq[t][1] + alphabet, 0);
        }
    }
    uint64_t total = 0;
    for (size_t g = 0; g < selectorCount; ++g) {
        const uint16_t* from = sym + g * GroupSpan;
        const uint16_t* to = sym + std::min(m, (g + 1) * GroupSpan);
        const uint16_t* p = from;
        if (choose) {
            uint64_t a = 0, b = 0, c = 0, d = 0;
            for (; p + 4 <= to; p += 4) {
                a += packed[p[0]];
                b += packed[p[1]];
                c += packed[p[2]];
                d += packed[p[3]];
            }
            for (; p < to; ++p) a += packed[*p];
            const uint64_t cost = (a + b) + (c + d);
            // The cheapest table, the first of equals: each cost with its
            // table's number below it, the least of those.
            uint32_t best = uint32_t(cost & 1023) << 3;
            for (int t = 1; t < groups; ++t)
                best = std::min(best, (uint32_t(cost >> (10 * t)) & 1023) << 3 | uint32_t(t));
            selectors[g] = uint8_t(best & 7);
            total += best >> 3;
        }
        if (!rebuild) continue;
        uint32_t* f0 = groupFreq[selectors[g]][0];
        uint32_t* f1 = groupFreq[selectors[g]][1];
        for (p = from; p + 4 <= to; p += 4) {
            ++f0[p[0]];
            ++f1[p[1]];
            ++f0[p[2]];
            ++f1[p[3]];
        }
        for (; p < to; ++p) ++f0[*p];
    }
    if (!rebuild) return total;
    for (int t = 0; t < groups; ++t) {
        for (int s = 0; s < alphabet; ++s) groupFreq[t][0][s] += groupFreq[t][1][s];
        makeCodeLengths(groupFreq[t][0], alphabet, tables.lengths[t]);
    }
    return total;
}

// The bits that the selectors and the code lengths of `tables` take.
uint64_t tableBits(const Tables& tables, int alphabet, const uint8_t* selectors, size_t selectorCount) {
    uint64_t bits = 0;
    uint8_t order[GroupLimit];
    for (int t = 0; t < tables.groups; ++t) order[t] = uint8_t(t);
    for (size_t g = 0; g < selectorCount; ++g) {
        int place = 0;
        while (order[place] != selectors[g]) ++place;
        std::memmove(order + 1, order, size_t(place));
        order[0] = selectors[g];
        bits += uint64_t(place) + 1;
    }
    for (int t = 0; t < tables.groups; ++t) {
        int current = tables.lengths[t][0];
        bits += 5;
        for (int s = 0; s < alphabet; ++s) {
            bits += 1 + 2 * uint64_t(std::abs(int(tables.lengths[t][s]) - current));
            current = tables.lengths[t][s];
        }
    }
    return bits;
}

// The table count bzip2 takes for a block of m symbols.
int usualGroups(size_t m) { return m < 200 ? 2 : m < 600 ? 3 : m < 1200 ? 4 : m < 2400 ? 5 : 6; }

// Tables for a given count: a first guess, `passes` rounds of refinement,
// and the selectors chosen once more under the final tables. Gives the
// bits of symbols, selectors and code lengths.
uint64_t tablesFor(int groups, const uint16_t* sym, size_t m, const uint32_t* freq, int alphabet, Tables& tables,
                   uint8_t* selectors, int passes) {
    tables.groups = groups;
    initialTables(freq, alphabet, m, groups, tables.lengths);
    for (int pass = 0; pass < passes; ++pass) refineTables(sym, m, alphabet, tables, selectors);
    const uint64_t symbolBits = refineTables(sym, m, alphabet, tables, selectors, Round::Choose);
    return symbolBits + tableBits(tables, alphabet, selectors, (m + GroupSpan - 1) / GroupSpan);
}

// Below this many symbols other table counts are tried: the code lengths
// of a table weigh most there, and trying is cheap.
constexpr size_t TryEveryCount = 20000;
// Below this many symbols the quick search keeps two tables and tries no
// more: more made 3 blocks of the 9,043 of the mixed files' (those under
// 200 KB) smaller, by 3 bytes in all of 17.5 MB, and trying them took a
// third of the time spent on trials there, more than half on files under
// 8 KB.
constexpr size_t TwoTablesBelow = 4000;

// How hard tables are looked for: the rounds of refinement the tables kept
// get, the rounds each count tried gets before the counts are compared,
// and whether every count is tried or only while the block gets smaller.
struct Search {
    int passes, trialPasses;
    bool everyCount;
};
// The quick search gives within a tenth of a percent of the thorough one on
// mixed files, at a fifth less time of the whole encoder.
constexpr Search QuickSearch{2, 1, false}, ThoroughSearch{4, 4, true};

// The tables of the smallest block among the counts tried. Large blocks
// take bzip2's count. On small ones the quick search starts from two
// tables and adds one while the block gets smaller: there each table's code
// lengths cost much of what it saves, and two tables are best for 99
// blocks in 100 of files under 8 KB. The thorough search tries every count,
// from bzip2's down, then up.
void chooseTables(const uint16_t* sym, size_t m, const uint32_t* freq, int alphabet, Tables& tables, uint8_t* selectors,
                  std::vector<uint8_t>& trialSelectors, TableSearch level) {
    const Search& how = level == TableSearch::Thorough ? ThoroughSearch : QuickSearch;
    const size_t selectorCount = (m + GroupSpan - 1) / GroupSpan;
    const int usual = usualGroups(m);
    if (m >= TryEveryCount) {
        tablesFor(usual, sym, m, freq, alphabet, tables, selectors, how.passes);
        return;
    }
    trialSelectors.resize(selectorCount);
    Tables trial;
    uint64_t best = UINT64_MAX;
    // Keeps the count tried when its block is the smallest so far.
    auto tryCount = [&](int groups) {
        const uint64_t bits = tablesFor(groups, sym, m, freq, alphabet, trial, trialSelectors.data(), how.trialPasses);
        if (bits >= best) return false;
        best = bits;
        tables = trial;
        std::copy(trialSelectors.begin(), trialSelectors.end(), selectors);
        return true;
    };
    if (how.everyCount) {
        tryCount(usual);
        for (int groups = usual - 1; groups >= 2; --groups) tryCount(groups);
        for (int groups = usual + 1; groups <= GroupLimit; ++groups) tryCount(groups);
    } else {
        // The sizes after one round are not quite convex in the count: a
        // block of bzip2's six tables looks one count further.
        const int passable = usual == GroupLimit ? 1 : 0;
        const int most = m < TwoTablesBelow ? 2 : GroupLimit;
        int misses = 0;
        for (int groups = 2; groups <= most; ++groups) {
            if (tryCount(groups)) misses = 0;
            else if (++misses > passable) break;
        }
    }
    // The count kept gets the rest of its rounds, and its selectors chosen
    // once more. The selectors kept are the ones its tables choose, so the
    // first of those rounds only rebuilds. Blocks below bzip2's six tables
    // keep their trial's tables: on files under 8 KB the rounds would save
    // 0.016% for 2% more of the encoder's time.
    if (how.trialPasses < how.passes && usual == GroupLimit) {
        refineTables(sym, m, alphabet, tables, selectors, Round::Rebuild);
        for (int pass = how.trialPasses + 1; pass < how.passes; ++pass)
            refineTables(sym, m, alphabet, tables, selectors);
        refineTables(sym, m, alphabet, tables, selectors, Round::Choose);
    }
}

// The stream header and block marker, then the block's check value, not
// randomised, and the origin.
void writeBlockHeader(BitWriter& w, uint32_t blockValue, uint32_t origin) {
    w.put(32, StreamHeaderWord);
    w.put48(BlockMarker);
    w.put(32, blockValue);
    w.put(1, 0);
    w.put(24, origin);
}

// Symbol map: a flag per range of 16 byte values, then the flags of each
// range in use.
void writeSymbolMap(BitWriter& w, const SymbolMap& map) {
    uint32_t ranges = 0;
    for (int r = 0; r < 16; ++r)
        if (map.range(r) != 0) ranges |= 0x8000u >> r;
    w.put(16, ranges);
    for (int r = 0; r < 16; ++r) {
        const uint32_t flags = map.range(r);
        // The stream has the lowest value's flag first, at the top.
        if (flags != 0) w.put(16, uint32_t(ReversedByte[flags & 255]) << 8 | ReversedByte[flags >> 8]);
    }
}

// Selectors: each as its place in a move-to-front list of the tables, in
// unary. Then the code lengths: a start value, then per symbol steps of one
// up (10) or down (11) and a 0.
void writeTables(BitWriter& w, const Tables& tables, int alphabet, const uint8_t* selectors, size_t selectorCount) {
    w.put(3, uint32_t(tables.groups));
    w.put(15, uint32_t(selectorCount));
    uint8_t tableOrder[GroupLimit];
    for (int t = 0; t < tables.groups; ++t) tableOrder[t] = uint8_t(t);
    for (size_t g = 0; g < selectorCount; ++g) {
        uint8_t t = selectors[g];
        int place = 0;
        while (tableOrder[place] != t) ++place;
        std::memmove(tableOrder + 1, tableOrder, size_t(place));
        tableOrder[0] = t;
        // place ones, then a zero
        w.put(place + 1, ((1u << place) - 1) << 1);
    }
    for (int t = 0; t < tables.groups; ++t) {
        int current = tables.lengths[t][0];
        w.put(5, uint32_t(current));
        // A symbol's steps at once: at most MaxCodeLength - 1 of them, two
        // bits each, fit one word.
        for (int s = 0; s < alphabet; ++s) {
            const int length = tables.lengths[t][s];
            const int steps = std::abs(length - current);
            if (steps != 0) w.put(2 * steps, (length > current ? 0xAAAAAAAAu : 0xFFFFFFFFu) >> (32 - 2 * steps));
            w.put(1, 0);
            current = length;
        }
    }
}

// Every symbol in the code of its group's table.
void writeSymbols(BitWriter& w, const Tables& tables, int alphabet, const uint16_t* sym, size_t m,
                  const uint8_t* selectors) {
    uint64_t codes[GroupLimit][AlphabetLimit];
    for (int t = 0; t < tables.groups; ++t) assignCodes(tables.lengths[t], alphabet, codes[t]);
    const size_t selectorCount = (m + GroupSpan - 1) / GroupSpan;
    w.flushWholeBytes();
    for (size_t g = 0; g < selectorCount; ++g) {
        const uint64_t* table = codes[selectors[g]];
        const uint16_t* from = sym + g * GroupSpan;
        const uint16_t* to = sym + std::min(m, (g + 1) * GroupSpan);
        const uint16_t* p = from;
        for (; p + 3 <= to; p += 3) w.putThree(table[p[0]], table[p[1]], table[p[2]]);
        for (; p < to; ++p) w.putOne(table[*p]);
    }
}

}  // namespace

std::vector<uint16_t> moveToFrontStage(const uint8_t* ranks, size_t n, int count, bool wide) {
    if (count < 1 || count > 256) throw std::logic_error("not a count of ranks");
    // The stage itself takes a block's ranks as they are: at least one, each
    // below the count (a larger one would move a place past the list).
    if (n == 0 || std::any_of(ranks, ranks + n, [count](uint8_t r) { return r >= count; }))
        throw std::logic_error("not the ranks of a block");
    uint64_t used[4] = {};
    for (int v = 0; v < count; ++v) used[v / 64] |= uint64_t(1) << (v % 64);
    const SymbolMap map(used);
    // putZeroRun writes four symbols whatever the run.
    std::vector<uint16_t> sym(n + 8);
    uint32_t freq[AlphabetLimit] = {};
    sym.resize(moveToFrontSymbols(ranks, n, map, sym.data(), freq, wide && wideSlicesRun()));
    return sym;
}

namespace {

// The longest stream of one block: every symbol (at most one per block
// symbol and the end of block) at the longest code, a selector per group,
// every table's code lengths, and the headers.
constexpr size_t LongestStream = ((MaxBlockSymbols + 1) * MaxCodeLength + 7) / 8 +
                                 (MaxBlockSymbols + GroupSpan) / GroupSpan + size_t(GroupLimit) * AlphabetLimit * 5 +
                                 256;

}  // namespace

// encodeSeveral finds the joined block of a suffix from the block at the
// start of its stretch of this many symbols: a table small enough to stay
// in the nearest cache.
constexpr int StretchShift = 6;

// The rooms are not filled in: only the pages a block reaches are touched.
BlockEncoder::BlockEncoder()
    : room_(new int32_t[DecoderBlockBytes / sizeof(int32_t)]), scratchOut_(new uint8_t[LongestStream]) {
    static_assert(DecoderBlockBytes / sizeof(int32_t) >= MaxBlockSymbols, "the suffix array fits the room");
    static_assert(SeveralBytes + SeveralBytes / 4 + 5 * SeveralBlocks <= DecoderBlockBytes / sizeof(int32_t),
                  "the joined blocks' suffix array fits the room");
}

void BlockEncoder::givePagesBack() {
    ::givePagesBack(block_);
    ::givePagesBack(last_);
    ::givePagesBack(room_.get(), DecoderBlockBytes);
    ::givePagesBack(scratchOut_.get(), LongestStream);
    ::givePagesBack(joined_);
}

bool BlockEncoder::encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out, TableSearch search) {
    out.clear();
    if (size == 0) return false;
    // Runs of four bytes give five symbols, the most there can be per byte.
    const size_t room = std::min(MaxBlockSymbols, size + size / 4 + 5);
    if (block_.size() < room) block_.resize(room);
    const size_t n = runLengthStage(data, size, block_.data(), room);
    if (n > room) return false;
    if (last_.size() < n) last_.resize(n);
    const size_t start = turnToLeastRotation(block_.data(), n);
    uint64_t used[4];
    valuesUsed(block_.data(), n, used);
    const SymbolMap map(used);
    const uint32_t origin = sortTurnedBlock(block_.data(), n, start, map.ranks(), last_.data(), room_.get());
    finishBlock(last_.data(), used, n, origin, size, out, search);
    return true;
}

// Aligned for the same reason as moveToFrontWide: the loop that places the
// sorted suffixes ran 5% slower or faster from one build to another with
// where unrelated code put it.
__attribute__((aligned(64))) void BlockEncoder::encodeSeveral(const SmallBlock* blocks, size_t count,
                                                              TableSearch search) {
    std::vector<Placed>& placed = placed_;
    placed.assign(count, {});
    size_t room = 0, bytes = 0;
    for (size_t b = 0; b < count; ++b) {
        if (blocks[b].size == 0 || blocks[b].size > SmallBlockBytes) throw std::logic_error("not a small block");
        placed[b].at = room;
        room += blocks[b].size + blocks[b].size / 4 + 5;
        bytes += blocks[b].size;
    }
    if (count > SeveralBlocks || bytes > SeveralBytes) throw std::logic_error("too many small blocks at once");
    if (block_.size() < room) block_.resize(room);
    if (last_.size() < room) last_.resize(room);
    // Each block's bytes become their ranks among the values it uses,
    // raised by one or more, and a zero follows it: a suffix then meets its block's zero
    // before anything of another block decides its order, and the zero is
    // below every rank, as the end of a block sorted alone is. Each block's
    // suffixes come out in the order they have in a sort of that block
    // alone, whatever blocks share the sort.
    //
    // Following the sorted suffixes, each is placed by where it lies in the
    // joined bytes: its block (from the block that starts its stretch, and
    // the ends of the few blocks after it), and the symbol before it read
    // from the joined bytes themselves, a quarter of the room a word per
    // symbol would take, so that the scattered reads stay in a core's
    // own cache.
    //
    // The ranks of each block are raised by an amount of its own, spread
    // over the values the block leaves free: the blocks then share few
    // pairs of leading bytes, so the sort's buckets hold fewer suffixes and
    // the blocks' like stretches (one licence text at the top of many
    // files) are not compared with each other. The sort of the small files
    // took 7% less time; the order within a block stays the same.
    joined_.resize(room);
    joinedBlocks_.clear();
    size_t joinedSize = 0;
    for (size_t b = 0; b < count; ++b) {
        Placed& p = placed[b];
        uint8_t* block = block_.data() + p.at;
        p.n = runLengthStage(blocks[b].data, blocks[b].size, block, room - p.at);
        const size_t origin = turnToLeastRotation(block, p.n);
        valuesUsed(block, p.n, p.used);
        const SymbolMap map(p.used);
        if (map.count == 256) {
            p.row = sortTurnedBlock(block, p.n, origin, nullptr, last_.data() + p.at, room_.get());
            continue;
        }
        // b times the golden ratio, its fraction scaled to the free values:
        // the raises of blocks near each other lie far apart.
        const uint32_t free = uint32_t(256 - map.count);
        const uint8_t lowest = uint8_t(1 + ((uint64_t(uint32_t(b * 2654435769u)) * free) >> 32));
        uint8_t* joined = joined_.data() + joinedSize;
        for (size_t k = 0; k < p.n; ++k) joined[k] = uint8_t(map.rank[block[k]] + lowest);
        joined[p.n] = 0;
        joinedBlocks_.push_back({uint32_t(joinedSize), uint32_t(joinedSize + p.n), uint32_t(joinedSize + origin),
                                 uint16_t(b), lowest, last_.data() + p.at});
        joinedSize += p.n + 1;
    }
    if (joinedSize != 0) {
        int32_t* suffixes = room_.get();
        if (divsufsort(joined_.data(), suffixes, saidx_t(joinedSize)) != 0)
            throw std::runtime_error("the block sort failed");
        stretchBlock_.resize(((joinedSize - 1) >> StretchShift) + 1);
        for (size_t j = 0, stretch = 0; stretch < stretchBlock_.size(); ++stretch) {
            while (joinedBlocks_[j].end < (stretch << StretchShift)) ++j;
            stretchBlock_[stretch] = uint16_t(j);
        }
        const uint8_t* joined = joined_.data();
        for (size_t k = 0; k < joinedSize; ++k) {
            const uint32_t at = uint32_t(suffixes[k]);
            JoinedBlock* j = joinedBlocks_.data() + stretchBlock_[at >> StretchShift];
            while (at > j->end) ++j;
            if (at == j->end) continue;  // the end mark
            if (at == j->origin) placed[j->block].row = uint32_t(j->fill - (last_.data() + placed[j->block].at));
            *j->fill++ = uint8_t(joined[at == j->start ? j->end - 1 : at - 1] - j->lowest);
        }
    }
    for (size_t b = 0; b < count; ++b) {
        const Placed& p = placed[b];
        std::vector<uint8_t>& out = *blocks[b].out;
        out.clear();
        finishBlock(last_.data() + p.at, p.used, p.n, p.row, blocks[b].size, out, search);
    }
}

void BlockEncoder::finishBlock(const uint8_t* last, const uint64_t* used, size_t n, uint32_t origin, size_t size,
                               std::vector<uint8_t>& out, TableSearch search) {
    const SymbolMap map(used);
    const int alphabet = map.alphabet();
    // The suffix array is done with: its room takes the symbols, at most
    // one per byte and the end of block.
    uint16_t* symbols = reinterpret_cast<uint16_t*>(room_.get());
    uint32_t freq[AlphabetLimit] = {};
    const size_t m = moveToFrontSymbols(last, n, map, symbols, freq);

    const size_t selectorCount = (m + GroupSpan - 1) / GroupSpan;
    selectors_.resize(selectorCount);
    Tables tables;
    chooseTables(symbols, m, freq, alphabet, tables, selectors_.data(), trialSelectors_, search);

    BitWriter w(scratchOut_.get());
    const uint32_t blockValue = passingBlockValue(false, size);
    writeBlockHeader(w, blockValue, origin);
    writeSymbolMap(w, map);
    writeTables(w, tables, alphabet, selectors_.data(), selectorCount);
    writeSymbols(w, tables, alphabet, symbols, m, selectors_.data());
    w.put48(EndMarker);
    w.put(32, combineStreamValue(0, blockValue));
    size_t bytes = w.finish();
    out.assign(scratchOut_.get(), scratchOut_.get() + bytes);
}
