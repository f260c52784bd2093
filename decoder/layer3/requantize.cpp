// Decodes the big-values and count1 regions of a granule through the Huffman
// trees of tables.h and scales every value by its gain, scale factor and
// pre-emphasis; gives the 576 spectral values and the band ends.
#include "decoder/layer3/requantize.h"

#include "decoder/bit_reader.h"
#include "decoder/layer3/tables.h"

const uint8_t* main_data_end;

namespace {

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
    int32_t* last;        // the last-nonzero-band slot of the entry's window
    int32_t last_band[4]; // windows 0..2; 3 = long bands
    float gain;
    int32_t remaining; // bits of part2_3_length not yet read
};

// Bits the cursor stands past main_data_end (negative while before it).
int64_t bits_past_end() {
    return (int64_t)(bit_ptr - main_data_end) * 8 + bit_index;
}

void load_band(Walk& w) {
    int32_t e = w.next++;
    int32_t position;
    if (w.entries) {
        const BandMapEntry& m = w.entries[e];
        w.pos = m.position;
        w.pairs_left = m.pairs;
        w.band = m.band;
        w.last = &w.last_band[m.window];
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

void put_value(Walk& w, int32_t v, int32_t linbits) {
    float r = 0.0f;
    if (v) {
        *w.last = w.band;
        if (v == 15) {
            w.remaining -= linbits + 1;
            v += get_bits(linbits);
        } else {
            w.remaining -= 1;
        }
        float m = (float)((double)pow43_table[v] * w.gain);
        r = get_bit() ? -m : m;
    }
    w.out[w.pos] = r;
    w.pos += w.step;
}

void decode_pair(Walk& w, const HuffmanTable& table) {
    const int16_t* node = table.tree;
    while (*node < 0) {
        node += get_bit() ? 1 - *node : 1;
        w.remaining -= 1;
    }
    put_value(w, *node >> 4, table.linbits);
    put_value(w, *node & 15, table.linbits);
}

// One count1 quadruple, held to the bit budget bit by bit.
void decode_quad(Walk& w, const int16_t* tree) {
    const int16_t* node = tree;
    while (*node < 0) {
        if (--w.remaining < 0) {
            w.remaining = 0;
            break;
        }
        node += get_bit() ? 1 - *node : 1;
    }
    int32_t value = *node < 0 ? 0 : *node;
    for (int32_t i = 0; i < 4; ++i) {
        if (!(i & 1)) {
            if (!w.pairs_left) load_band(w);
            w.pairs_left -= 1;
        }
        float r = 0.0f;
        if (value & 8 >> i) {
            *w.last = w.band;
            if (--w.remaining < 0) {
                w.remaining = 0;
                return;
            }
            r = get_bit() ? -w.gain : w.gain;
        }
        w.out[w.pos] = r;
        w.pos += w.step;
    }
}

// Zeros every position of the map that decoding did not reach.
void fill_rest(Walk& w, int32_t count) {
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
    for (int32_t& b : w.last_band)
        b = -1;
    w.last = &w.last_band[3];
    int32_t count = 22;
    if (gi->block_type == 2) {
        w.entries = gi->mixed_block_flag ? map.mixed_entries : map.short_entries;
        count = gi->mixed_block_flag ? map.mixed_count : map.short_count;
        if (gi->mixed_block_flag) w.last_band[0] = w.last_band[1] = w.last_band[2] = 2;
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
    for (int32_t r = 0; r < 3 && !stopped; ++r) {
        const HuffmanTable& table = huffman_tables[gi->table_select[r]];
        for (int32_t i = 0; i < region[r]; ++i) {
            if (bits_past_end() > 0) {
                stopped = true;
                break;
            }
            if (!w.pairs_left) load_band(w);
            decode_pair(w, table);
            w.pairs_left -= 1;
        }
    }
    const int16_t* quad_tree = count1_tables[gi->count1table_select].tree;
    for (int32_t quads = (288 - bv) >> 1; !stopped && quads && w.remaining > 0; --quads) {
        if (bits_past_end() > 0)
            stopped = true;
        else
            decode_quad(w, quad_tree);
    }
    fill_rest(w, count);

    gi->long_band_end = w.last_band[3] + 1;
    gi->active_subbands = long_limit[sampling_index][gi->long_band_end];
    if (gi->block_type == 2) {
        int32_t r = 0;
        for (int32_t win = 0; win < 3; ++win) {
            gi->short_band_end[win] = w.last_band[win] + 1;
            if (w.last_band[win] + 1 > r) r = w.last_band[win] + 1;
        }
        if (r) gi->active_subbands = short_limit[sampling_index][r];
    }

    if (stopped || w.remaining < 0 || bits_past_end() + w.remaining > 0) return 1;
    for (; w.remaining > 16; w.remaining -= 16)
        get_bits(16);
    get_bits(w.remaining);
    return 0;
}
