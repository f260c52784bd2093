// Decodes the big-values and count1 regions of a granule through the Huffman
// trees of tables.h and scales every value by its gain, scale factor and
// pre-emphasis; gives the 576 spectral values and the band ends.
#include "decoder/layer3/requantize.h"

#include <emmintrin.h>

#include "decoder/bit_reader.h"
#include "decoder/lane_width.h"
#include "decoder/layer3/tables.h"

const uint8_t* main_data_end;

namespace {

// Each tree's codes by their first lookup_bits bits: a leaf reached within them as
// its value | code length << 8, else 0x8000 | the tree node reached after them.
// The count1 trees are no deeper than lookup_bits, so they always give a leaf.
// 16 distinct big-value trees and the two count1 trees.
const int32_t lookup_bits = 8;
const uint16_t lookup_node = 0x8000;
uint16_t tree_lookup[18][1 << lookup_bits];
const uint16_t* big_value_lookup[32];
const uint16_t* count1_lookup[2];

// Whole pairs by their first pair_bits bits: when the code and its sign bits fit in
// them (and, in a table with linbits, neither value is an escape), the bits taken in
// byte 0 (where a shift finds its count: it starts the next look-up soonest) and the
// two values as magnitude | sign << 4 in bytes 1 and 2; else pair_slow. One for each
// big-value tree and whether its tables have linbits, shared by the tables alike.
const int32_t pair_bits = 10;
// The most bits a pair of each table takes: its longest code, linbits and a sign for
// each value.
int32_t pair_bits_most[32];
const uint32_t pair_slow = 0x80000000u;
uint32_t pair_lookup[32][1 << pair_bits];
const uint32_t* fast_pairs[32];
// +-i^(4/3) by magnitude | sign << 4 for i = 0..15: a product with a negative power
// rounds to the negative of the product with the positive one.
double signed_pow43[32];

// Count1 quadruples by their first quad_bits bits, which always hold the code and
// its sign bits: bits 0-7 the four values v w x y in two bits each (nonzero | sign
// << 1), bits 8-11 the bits taken. quad_masks turns bits 0-7 into the four values'
// float bits from the band's gain: (gain & [0]) | [1].
const int32_t quad_bits = 10;
uint16_t quad_lookup[2][1 << quad_bits];
uint32_t quad_masks[256][2][4];

// The tree's entry for the code that starts with the lookup_bits bits of prefix.
uint16_t lookup_entry(const int16_t* tree, uint32_t prefix) {
    int32_t node = 0;
    for (int32_t len = 0; len < lookup_bits; ++len) {
        if (tree[node] >= 0) return uint16_t(tree[node] | len << 8);
        const uint32_t bit = (prefix >> (lookup_bits - 1 - len)) & 1;
        node += bit ? 1 - tree[node] : 1;
    }
    return tree[node] >= 0 ? uint16_t(tree[node] | lookup_bits << 8) : uint16_t(lookup_node | node);
}

// The lookup of tree, shared with an earlier table of the same tree.
const uint16_t* build_lookup(const int16_t* tree, const int16_t* const* trees, int32_t* count) {
    for (int32_t i = 0; i < *count; ++i)
        if (trees[i] == tree) return tree_lookup[i];
    uint16_t* lookup = tree_lookup[*count];
    for (uint32_t prefix = 0; prefix < (1u << lookup_bits); ++prefix)
        lookup[prefix] = lookup_entry(tree, prefix);
    return tree_lookup[(*count)++];
}

// The pair_lookup entry of tree for the pair_bits bits of prefix.
uint32_t pair_entry(const int16_t* tree, uint32_t prefix, bool escapes) {
    int32_t node = 0, len = 0;
    while (tree[node] < 0) {
        if (len == pair_bits) return pair_slow;
        node += (prefix >> (pair_bits - 1 - len++)) & 1 ? 1 - tree[node] : 1;
    }
    uint32_t entry = 0;
    for (int32_t k = 0; k < 2; ++k) {
        const uint32_t v = uint32_t(tree[node]) >> (4 - 4 * k) & 15;
        if (escapes && v == 15) return pair_slow;
        if (v) {
            if (len == pair_bits) return pair_slow;
            entry |= ((prefix >> (pair_bits - 1 - len++)) & 1) << (12 + 8 * k);
        }
        entry |= v << (8 + 8 * k);
    }
    return entry | uint32_t(len);
}

// The bit buffer's word: a register's width, so that no shift of the buffer needs a
// pair of registers (32 bits on i686, 64 on x86-64).
typedef uintptr_t BitWord;
const int32_t word_bits = int32_t(sizeof(BitWord) * 8);

// The top 32 bits of a word.
inline uint32_t top32(BitWord word) {
    return uint32_t(word >> (word_bits - 32));
}

// The granule's Huffman data in a buffer of one word, first bit at the top: it takes
// over the cursor of bit_reader.h at the start and hands it back at the end, moved
// over the same bits. Filled a word at a time from where its bits end, but never
// from beyond main_data_end + 8: decoding stops once the cursor passes
// main_data_end, and no pair or quadruple reaches further than 8 bytes past it, so
// the zeros read in beyond that byte are never used.
struct BitBuffer {
    const uint8_t* start; // the cursor's byte when the buffer took over
    const uint8_t* next;  // the first byte whose bits are not all counted in bits
    BitWord bits;         // the next count bits at the top
    int32_t count;

    void take_over(const uint8_t* ptr, int32_t index) {
        start = next = ptr;
        bits = 0;
        count = 0;
        refill();
        skip(index);
    }
    // At least word_bits - 8 bits in the buffer. The bits below count are the
    // stream's next bits too, so or-ing the same bits in again changes nothing.
    void refill() {
        BitWord word = 0;
        if (next + sizeof word <= main_data_end + 8) {
            __builtin_memcpy(&word, next, sizeof word);
            // x86: the bytes are little-endian
            word = sizeof word == 8 ? BitWord(__builtin_bswap64(word))
                                    : BitWord(__builtin_bswap32(uint32_t(word)));
        } else {
            for (uint32_t i = 0; i < sizeof word; ++i)
                word = word << 8 | (next + i < main_data_end + 8 ? next[i] : 0);
        }
        bits |= word >> count;
        next += (word_bits - 1 - count) >> 3;
        count |= word_bits - 8;
    }
    void skip(int32_t n) {
        bits <<= n;
        count -= n;
    }
    // The cursor's position in bits from start.
    int64_t position() const { return int64_t(next - start) * 8 - count; }
    // Bits the cursor stands past main_data_end (negative while before it); both lie
    // in one frame buffer, so 32 bits hold it.
    int32_t bits_past_end() const { return int32_t(next - main_data_end) * 8 - count; }
    // Hands the cursor back to bit_reader.h, moved on by n more bits.
    void hand_back(int32_t n) const {
        const int64_t at = position() + n;
        bit_ptr = const_cast<uint8_t*>(start + (at >> 3));
        bit_index = int32_t(at & 7);
    }
};

// The walk through one band map: output position, current band and its gain.
struct Walk {
    float* out;
    const int32_t* scf;
    const int32_t* pre; // pre-emphasis of the long path
    const GranuleInfo* gi;
    const BandMapEntry* entries; // short or mixed map; null on the long path
    const LongMapEntry* long_entries;
    int32_t next; // next map entry, and index of its scale factor
    int32_t shift;
    int32_t pos;
    int32_t step;
    int32_t end; // one step past the last position of the entry in progress
    int32_t pairs_left;
    int32_t band;
    int32_t window;     // of the entry in progress: 0..2, 3 = long
    int32_t nonzero;    // whether the entry in progress has a nonzero value so far
    int32_t* last_band; // [4]: each window's last nonzero band, up to the entry in progress
    float gain;
    int32_t remaining; // bits of part2_3_length not yet read
    BitBuffer bits;
};

// Records the entry in progress as its window's last nonzero band if it has a
// nonzero value.
inline void close_band(Walk& w) {
    if (w.nonzero) w.last_band[w.window] = w.band;
    w.nonzero = 0;
}

inline void load_band(Walk& w) {
    close_band(w);
    int32_t e = w.next++;
    int32_t position;
    if (w.entries) {
        const BandMapEntry& m = w.entries[e];
        w.pos = m.position;
        w.pairs_left = m.pairs;
        w.band = m.band;
        w.window = m.window;
        w.step = m.window == 3 ? 1 : 3;
        int32_t origin = m.window == 3 ? w.gi->long_gain : w.gi->window_gain[m.window];
        position = origin + (w.scf[e] << w.shift);
    } else {
        w.pairs_left = w.long_entries[e].pairs;
        w.band = w.long_entries[e].band;
        position = w.gi->long_gain + ((w.scf[e] + w.pre[e]) << w.shift);
    }
    w.gain = gain_at(position);
    w.end = w.pos + 2 * w.pairs_left * w.step;
}

inline uint32_t float_bits(float f) {
    return __builtin_bit_cast(uint32_t, f);
}

// m with its sign flipped when sign is 1.
inline float apply_sign(float m, uint32_t sign) {
    return __builtin_bit_cast(float, float_bits(m) ^ sign << 31);
}

// Writes r at the current position, notes whether it is nonzero, and steps on.
inline void put(Walk& w, float r, int32_t nonzero) {
    w.nonzero |= nonzero;
    w.out[w.pos] = r;
    w.pos += w.step;
}

// One value of a pair, its extra bits at bit used of ahead (counted from the top):
// an escape (15) takes linbits more bits when the table has them, a nonzero value
// a sign bit. The value decides by selection, not by branches, which it would
// mispredict.
template <bool Escapes>
inline void put_value(Walk& w, int32_t v, int32_t linbits, BitWord ahead, int32_t& used) {
    const uint32_t bits = top32(ahead << used);
    const int32_t nonzero = (v + 15) >> 4; // v is 0..15
    int32_t escape = 0;                    // extra bits
    if (Escapes) {
        escape = linbits & -int32_t(v == 15);
        v += int32_t((bits >> (31 - escape)) >> 1);
    }
    const uint32_t sign = (bits << escape) >> 31 & uint32_t(nonzero);
    used += (escape + 1) & -nonzero;
    // pow43_table[0] is 0: a zero value is +0.0.
    put(w, apply_sign((float)((double)pow43_table[v] * w.gain), sign), nonzero);
}

// The look ahead after the used bits of the last one, when a word cannot hold a whole
// pair: it then holds the code or one value's extra bits.
inline void look_further(Walk& w, BitWord& ahead, int32_t& used) {
    if (word_bits >= 19 + 2 * 14) return;
    w.bits.skip(used);
    w.bits.refill();
    ahead = w.bits.bits;
    used = 0;
}

// One big-value pair: its code (at most 19 bits) and the two values' extra bits
// (at most 14 each) are taken from one look ahead of 64 bits, or three of 32.
template <bool Escapes>
inline void decode_pair(Walk& w, const int16_t* tree, const uint16_t* lookup, int32_t linbits) {
    w.bits.refill();
    BitWord ahead = w.bits.bits;
    const uint32_t code = top32(ahead);
    uint32_t entry = lookup[code >> (32 - lookup_bits)];
    int32_t len = lookup_bits;
    if (entry & lookup_node) {
        // A longer code: walk on from the node the lookup reached, one bit at a time.
        int32_t node = int32_t(entry & ~lookup_node);
        while (tree[node] < 0) {
            node += (code << len) & 0x80000000u ? 1 - tree[node] : 1;
            ++len;
        }
        entry = uint32_t(tree[node]);
    } else {
        len = int32_t(entry >> 8);
    }
    int32_t used = len;
    look_further(w, ahead, used);
    put_value<Escapes>(w, int32_t(entry >> 4) & 15, linbits, ahead, used);
    look_further(w, ahead, used);
    put_value<Escapes>(w, int32_t(entry) & 15, linbits, ahead, used);
    w.bits.skip(used);
}

// The length of the longest code below node.
int32_t tree_depth(const int16_t* tree, int32_t node) {
    if (tree[node] >= 0) return 0;
    const int32_t zero = tree_depth(tree, node + 1), one = tree_depth(tree, node + 1 - tree[node]);
    return 1 + (zero > one ? zero : one);
}

// The quad_lookup entry of tree for the quad_bits bits of prefix.
uint16_t quad_entry(const int16_t* tree, uint32_t prefix) {
    int32_t node = 0, len = 0;
    while (tree[node] < 0)
        node += (prefix >> (quad_bits - 1 - len++)) & 1 ? 1 - tree[node] : 1;
    uint32_t entry = 0;
    for (int32_t k = 0; k < 4; ++k)
        if (tree[node] >> (3 - k) & 1)
            entry |= (1 | ((prefix >> (quad_bits - 1 - len++)) & 1) << 1) << 2 * k;
    return uint16_t(entry | uint32_t(len) << 8);
}

// n pairs of the band in progress with table t, none of which starts past the
// frame's end, Step (w.step) apart. Pairs found in fast_pairs are written here, the
// rest by decode_pair.
template <bool Escapes, int32_t Step>
__attribute__((always_inline)) inline void decode_pairs(Walk& w, uint32_t t, int32_t n) {
    const HuffmanTable& table = huffman_tables[t];
    const uint32_t* fast = fast_pairs[t];
    const double g = (double)w.gain;
    const int32_t step = Step;
    float* out = w.out + w.pos;
    float* const end = out + 2 * step * n;
    // The buffer's fields in locals, handed back to w around the slow path.
    BitWord bits = w.bits.bits;
    int32_t count = w.bits.count;
    uint32_t seen = 0;
    while (out != end) {
        w.bits.bits = bits;
        w.bits.count = count;
        w.bits.refill();
        bits = w.bits.bits;
        count = w.bits.count;
        // A refilled buffer holds the look-ups of this many fast pairs: a refill at
        // every group costs less than a check of the count at every pair, which the
        // processor cannot predict.
#pragma GCC unroll 8
        for (int32_t k = 0; k < (word_bits - 8) / pair_bits; ++k) {
            const uint32_t entry = fast[bits >> (word_bits - pair_bits)];
            if (entry & pair_slow) { // decode_pair refills for itself
                w.bits.bits = bits;
                w.bits.count = count;
                w.pos = int32_t(out - w.out);
                decode_pair<Escapes>(w, table.tree, big_value_lookup[t], table.linbits);
                bits = w.bits.bits;
                count = w.bits.count;
                out = w.out + w.pos;
                break;
            }
            seen |= entry;
            out[0] = (float)(signed_pow43[entry >> 8 & 0xFF] * g);
            out[step] = (float)(signed_pow43[entry >> 16 & 0xFF] * g);
            out += 2 * step;
            // At most pair_bits: the shift's own count mask keeps the byte as it is.
            bits <<= entry & (word_bits - 1);
            count -= int32_t(entry & 0xFF);
            if (out == end) break;
        }
    }
    w.bits.bits = bits;
    w.bits.count = count;
    w.pos = int32_t(out - w.out);
    w.nonzero |= (seen & 0xFFFF00) != 0;
}

// The pairs of one region with table t, a band at a time; false when the data ran
// past the frame's end before a pair, where decoding stops at once. The end is
// checked before as many pairs as pair_bits_most[t] shows cannot reach it.
template <bool Escapes>
__attribute__((always_inline)) inline bool region_pairs(Walk& w, uint32_t t, int32_t pairs) {
    while (pairs > 0) {
        const int32_t past_end = w.bits.bits_past_end();
        if (past_end > 0) return false;
        if (!w.pairs_left) load_band(w);
        int32_t n = pairs < w.pairs_left ? pairs : w.pairs_left;
        const int32_t safe = -past_end / pair_bits_most[t] + 1;
        if (n > safe) n = safe;
        pairs -= n;
        w.pairs_left -= n;
        // A constant step leaves the 32-bit build's loop a register more.
        if (w.step == 1)
            decode_pairs<Escapes, 1>(w, t, n);
        else
            decode_pairs<Escapes, 3>(w, t, n);
    }
    return true;
}

// region_pairs kept out of line: the pairs' loop then holds its state in registers.
template <bool Escapes>
__attribute__((noinline)) bool decode_region(Walk& w, uint32_t t, int32_t pairs) {
    return region_pairs<Escapes>(w, t, pairs);
}

#ifdef BGLOOP_AVX2
// The same with BMI2's shifts, which take their count from any register in one step:
// the fast pairs' loop waits on the shift by each entry's bits.
template <bool Escapes>
__attribute__((noinline, target("bmi2"))) bool decode_region_bmi2(Walk& w, uint32_t t,
                                                                  int32_t pairs) {
    return region_pairs<Escapes>(w, t, pairs);
}
#endif

// The region's pairs by the variant the processor runs.
bool decode_region_variant(Walk& w, uint32_t t, int32_t pairs) {
    const bool escapes = huffman_tables[t].linbits != 0;
#ifdef BGLOOP_AVX2
    if (use_avx2)
        return escapes ? decode_region_bmi2<true>(w, t, pairs)
                       : decode_region_bmi2<false>(w, t, pairs);
#endif
    return escapes ? decode_region<true>(w, t, pairs) : decode_region<false>(w, t, pairs);
}

// gain with sign bit sign, or +0.0 when nonzero is 0.
inline float signed_gain(float gain, uint32_t nonzero, uint32_t sign) {
    return __builtin_bit_cast(float, (float_bits(gain) & -nonzero) ^ (sign & nonzero) << 31);
}

// One value of a count1 quadruple: 0, or the band's gain with the next sign bit
// (at the top of signs). False when the sign bit lies beyond the budget, which ends
// the quadruple before the value is written.
inline bool quad_value(Walk& w, int32_t nonzero, uint32_t& signs, int32_t& used) {
    w.remaining -= nonzero;
    if (w.remaining < 0) {
        w.nonzero = 1;
        w.remaining = 0;
        return false;
    }
    put(w, signed_gain(w.gain, uint32_t(nonzero), signs >> 31), nonzero);
    signs <<= nonzero;
    used += nonzero;
    return true;
}

// Counts one pair of the band, loading the next band first if this one is used up.
inline void next_pair(Walk& w) {
    if (!w.pairs_left) load_band(w);
    w.pairs_left -= 1;
}

// A quadruple that the bit budget ends: a code longer than the bits left takes
// them all and gives the quadruple 0; a sign bit beyond the budget ends it at once.
void decode_last_quad(Walk& w, uint32_t ahead, int32_t used, int32_t value) {
    if (used > w.remaining) {
        used = w.remaining;
        value = 0;
    }
    w.remaining -= used;
    uint32_t signs = ahead << used;
    next_pair(w);
    if (quad_value(w, value >> 3 & 1, signs, used) && quad_value(w, value >> 2 & 1, signs, used)) {
        next_pair(w);
        if (quad_value(w, value >> 1 & 1, signs, used)) quad_value(w, value & 1, signs, used);
    }
    w.bits.skip(used);
}

// One count1 quadruple v w x y, held to the bit budget bit by bit. The code and its
// sign bits (one per nonzero value, in order) come from one look ahead of at most
// 6 + 4 bits.
inline void decode_quad(Walk& w, const uint16_t* lookup) {
    w.bits.refill();
    const uint32_t ahead = top32(w.bits.bits);
    const uint32_t entry = lookup[ahead >> (32 - lookup_bits)];
    const int32_t len = int32_t(entry >> 8);
    const uint32_t quad = entry & 15;
    const uint32_t v = quad >> 3 & 1, wv = quad >> 2 & 1, x = quad >> 1 & 1, y = quad & 1;
    const int32_t taken = len + int32_t(v + wv + x + y);
    if (taken > w.remaining) {
        decode_last_quad(w, ahead, len, int32_t(quad));
        return;
    }
    const uint32_t signs = ahead << len;
    w.remaining -= taken;
    w.bits.skip(taken);
    next_pair(w);
    put(w, signed_gain(w.gain, v, signs >> 31), int32_t(v));
    put(w, signed_gain(w.gain, wv, signs << v >> 31), int32_t(wv));
    next_pair(w);
    put(w, signed_gain(w.gain, x, signs << (v + wv) >> 31), int32_t(x));
    put(w, signed_gain(w.gain, y, signs << (v + wv + x) >> 31), int32_t(y));
}

// n count1 quadruples that lie within the band in progress, the bit budget and
// the frame's data (at most quad_bits each, so neither is checked on the way).
void decode_quads_in_band(Walk& w, const uint16_t* fast, int32_t n) {
    const int64_t start = w.bits.position();
    const uint32_t gain = float_bits(w.gain);
    uint32_t seen = 0;
    float* out = w.out + w.pos;
    if (w.step == 1) {
        const __m128i gains = _mm_set1_epi32(int32_t(gain));
        for (int32_t i = 0; i < n; ++i, out += 4) {
            if (w.bits.count < quad_bits) w.bits.refill();
            const uint32_t entry = fast[w.bits.bits >> (word_bits - quad_bits)];
            w.bits.skip(int32_t(entry >> 8));
            seen |= entry;
            const uint32_t(&mask)[2][4] = quad_masks[entry & 0xFF];
            const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask[0]));
            const __m128i sign = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_or_si128(_mm_and_si128(gains, keep), sign));
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            if (w.bits.count < quad_bits) w.bits.refill();
            const uint32_t entry = fast[w.bits.bits >> (word_bits - quad_bits)];
            w.bits.skip(int32_t(entry >> 8));
            seen |= entry;
            const uint32_t(&mask)[2][4] = quad_masks[entry & 0xFF];
            for (int32_t k = 0; k < 4; ++k, out += w.step)
                *out = __builtin_bit_cast(float, (gain & mask[0][k]) | mask[1][k]);
        }
    }
    w.pos = int32_t(out - w.out);
    w.pairs_left -= 2 * n;
    w.remaining -= int32_t(w.bits.position() - start);
    w.nonzero |= (seen & 0xFF) != 0;
}

// Zeros every position of the map that decoding did not reach.
inline void fill_rest(Walk& w, int32_t count) {
    if (!w.entries) {
        for (int32_t p = w.pos; p < 576; ++p)
            w.out[p] = 0.0f;
        return;
    }
    for (int32_t p = w.pos; p < w.end; p += w.step)
        w.out[p] = 0.0f;
    for (int32_t e = w.next; e < count; ++e) {
        const BandMapEntry& m = w.entries[e];
        int32_t step = m.window == 3 ? 1 : 3;
        for (int32_t j = 0; j < 2 * m.pairs; ++j)
            w.out[m.position + j * step] = 0.0f;
    }
}

} // namespace

void init_huffman_lookup() {
    const int16_t* trees[18];
    int32_t count = 0;
    for (int32_t t = 0; t < 32; ++t) {
        trees[count] = huffman_tables[t].tree;
        big_value_lookup[t] = build_lookup(huffman_tables[t].tree, trees, &count);
    }
    for (int32_t t = 0; t < 2; ++t) {
        trees[count] = count1_tables[t].tree;
        count1_lookup[t] = build_lookup(count1_tables[t].tree, trees, &count);
    }
    for (int32_t t = 0; t < 2; ++t)
        for (uint32_t prefix = 0; prefix < (1u << quad_bits); ++prefix)
            quad_lookup[t][prefix] = quad_entry(count1_tables[t].tree, prefix);
    for (uint32_t i = 0; i < 256; ++i)
        for (int32_t k = 0; k < 4; ++k) {
            quad_masks[i][0][k] = i >> 2 * k & 1 ? ~0u : 0;
            quad_masks[i][1][k] = (i >> 2 * k & 2) << 30;
        }
    int32_t lookups = 0;
    for (int32_t t = 0; t < 32; ++t) {
        const int16_t* tree = huffman_tables[t].tree;
        const bool escapes = huffman_tables[t].linbits != 0;
        int32_t alike = 0;
        while (alike < t && (huffman_tables[alike].tree != tree ||
                             (huffman_tables[alike].linbits != 0) != escapes))
            ++alike;
        if (alike < t) {
            fast_pairs[t] = fast_pairs[alike];
            continue;
        }
        uint32_t* lookup = pair_lookup[lookups++];
        for (uint32_t prefix = 0; prefix < (1u << pair_bits); ++prefix)
            lookup[prefix] = pair_entry(tree, prefix, escapes);
        fast_pairs[t] = lookup;
    }
    for (int32_t t = 0; t < 32; ++t)
        pair_bits_most[t] =
            tree_depth(huffman_tables[t].tree, 0) + 2 * (huffman_tables[t].linbits + 1);
    for (int32_t i = 0; i < 32; ++i)
        signed_pow43[i] = (i & 16 ? -1.0 : 1.0) * (double)pow43_table[i & 15];
}

int32_t dequantize_granule(float* out, const int32_t* scf, GranuleInfo* gi, int32_t sampling_index,
                           int32_t part2_bits) {
    const BandMap& map = band_map[sampling_index];
    Walk w = {};
    w.out = out;
    w.scf = scf;
    w.gi = gi;
    w.shift = (int32_t)gi->scalefac_scale + 1;
    w.remaining = (int32_t)gi->part2_3_length - part2_bits;
    w.step = 1;
    w.bits.take_over(bit_ptr, bit_index);
    int32_t last_band[4] = {-1, -1, -1, -1};
    w.last_band = last_band;
    w.window = 3;
    int32_t count = 22;
    if (gi->block_type == 2) {
        w.entries = gi->mixed_block_flag ? map.mixed_entries : map.short_entries;
        count = gi->mixed_block_flag ? map.mixed_count : map.short_count;
        if (gi->mixed_block_flag) last_band[0] = last_band[1] = last_band[2] = 2;
    } else {
        w.long_entries = map.long_entries;
        w.pre = gi->preflag ? pretab : pretab + 22;
    }

    int32_t bv = (int32_t)gi->big_values, r1 = gi->region1_limit, r2 = gi->region2_limit;
    int32_t region[3] = {bv, 0, 0};
    if (bv > r1) {
        region[0] = r1;
        region[1] = (bv > r2 ? r2 : bv) - r1;
        region[2] = bv > r2 ? bv - r2 : 0;
    }
    // A corrupt granule may walk past the frame's data: stop at once and report an overrun.
    bool stopped = false;
    const int64_t start = w.bits.position();
    for (int32_t r = 0; r < 3 && !stopped; ++r) {
        const uint32_t t = gi->table_select[r];
        stopped = !decode_region_variant(w, t, region[r]);
    }
    w.remaining -= int32_t(w.bits.position() - start);
    const uint16_t* lookup = count1_lookup[gi->count1table_select];
    const uint16_t* fast = quad_lookup[gi->count1table_select];
    // Quadruples within a band and safely within the budget and the data go a band
    // at a time; the rest (across bands, near either end) one by one.
    for (int32_t quads = (288 - bv) >> 1; !stopped && quads && w.remaining > 0;) {
        const int32_t past_end = w.bits.bits_past_end();
        if (past_end > 0) {
            stopped = true;
            break;
        }
        int32_t n = w.pairs_left >> 1;
        if (n > quads) n = quads;
        if (n > w.remaining / quad_bits) n = w.remaining / quad_bits;
        if (n > -past_end / quad_bits) n = -past_end / quad_bits;
        if (n > 0) {
            decode_quads_in_band(w, fast, n);
            quads -= n;
        } else {
            decode_quad(w, lookup);
            quads -= 1;
        }
    }
    close_band(w);
    fill_rest(w, count);

    gi->long_band_end = last_band[3] + 1;
    gi->active_subbands = long_limit[sampling_index][gi->long_band_end];
    if (gi->block_type == 2) {
        int32_t r = 0;
        for (int32_t win = 0; win < 3; ++win) {
            gi->short_band_end[win] = last_band[win] + 1;
            if (last_band[win] + 1 > r) r = last_band[win] + 1;
        }
        if (r) gi->active_subbands = short_limit[sampling_index][r];
    }

    if (stopped || w.remaining < 0 || w.bits.bits_past_end() + w.remaining > 0) {
        w.bits.hand_back(0);
        return 1;
    }
    w.bits.hand_back(w.remaining);
    return 0;
}
