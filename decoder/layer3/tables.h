// Layer III constant tables: the standard's tables carried as generated data
// (layer3_data.h), and the gain, power, stereo-ratio, band-map, subband-limit and
// scale-factor-length tables that init_layer3_tables builds at decoder_init.
#pragma once

#include <stdint.h>

#include "decoder/layer3/layer3_data.h"

// Builds every computed Layer III table, the filterbank's included; subband_limit
// (1..32) caps long_limit and short_limit.
void init_layer3_tables(int32_t subband_limit);

// Gain positions j = gain_first..gain_last; entry j is 2^(-(j + 210) / 4), stored at
// gain_table[j - gain_first]. The side information and scale factors reach at most
// 2 (mid/side) + 8 * 7 (subblock gain) + (31 << 2) (5-bit scale factor) = 182.
enum { gain_first = -256, gain_last = 182 };
extern float gain_table[gain_last - gain_first + 1];
inline float gain_at(int32_t position) {
    return gain_table[position - gain_first];
}

// i^(4/3) for every Huffman magnitude i = 0..8206 (15 + 2^13 - 1).
extern float pow43_table[8207];

// Intensity-stereo factors by position 0..15, with t = tan(p * pi / 12):
// [0] t / (1 + t), [1] 1 / (1 + t), [2] and [3] the same times sqrt(2).
extern float is_ratio_mpeg1[4][16];
// LSF intensity-stereo factors [array][intensity scale][position]: [0] k1, [1] k2,
// [2] sqrt(2) k1, [3] sqrt(2) k2 (intensity_scale steps of ISO/IEC 13818-3).
extern float is_ratio_lsf[4][2][16];

// One band of a short or mixed map: its pairs in one window (or in the whole band
// when long), its first position among the 576 values, its window (3 = long) and band.
struct BandMapEntry {
    int32_t pairs;
    int32_t position;
    int32_t window;
    int32_t band;
};
struct LongMapEntry {
    int32_t pairs;
    int32_t band;
};
// Per sampling_index: one entry per scale factor in the order the scale-factor
// readers write them. Mixed maps: 8 long bands (6 at the LSF rates), then short
// bands 3..12 window by window.
struct BandMap {
    BandMapEntry mixed_entries[38];
    int32_t mixed_count;
    BandMapEntry short_entries[39];
    int32_t short_count;
    LongMapEntry long_entries[22];
};
extern BandMap band_map[9];

// Subbands the filterbank transforms up to a long band boundary 0..22 or a short
// band boundary 0..13, by sampling_index.
extern int32_t long_limit[9][23];
extern int32_t short_limit[9][14];

// Packed LSF scale-factor lengths: slen of partitions 0..3 in bits 0-2, 3-5, 6-8,
// 9-11, the sfb_partition_table row in bits 12-14, preflag in bit 15.
// slen_table by scalefac_compress; is_slen_table (intensity-coded channel) by
// scalefac_compress >> 1.
extern uint32_t slen_table[512];
extern uint32_t is_slen_table[256];
