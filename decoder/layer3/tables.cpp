// Builds the computed Layer III tables from the generated constant tables; the
// filterbank's own tables come from init_hybrid_tables. Every value is computed
// in double precision with the literal constants below and stored as a float.
#include "decoder/layer3/tables.h"

#include "decoder/layer3/hybrid_filter.h"
#include "decoder/layer3/requantize.h"
#include "runtime/runtime.h"

float gain_table[gain_last - gain_first + 1];
float pow43_table[8207];
float is_ratio_mpeg1[4][16];
float is_ratio_lsf[4][2][16];
BandMap band_map[9];
int32_t long_limit[9][23];
int32_t short_limit[9][14];
uint32_t slen_table[512];
uint32_t is_slen_table[256];

namespace {

// These decimal values, not the correctly rounded ones, define the tables.
const double pi = 3.141592653589793;
const double sqrt2 = 1.414213562373095;

uint32_t pack_slen(uint32_t s1, uint32_t s2, uint32_t s3, uint32_t s4, uint32_t row,
                   uint32_t preflag) {
    return s1 | s2 << 3 | s3 << 6 | s4 << 9 | row << 12 | preflag << 15;
}

void build_intensity_ratios() {
    for (int32_t p = 0; p < 16; ++p) {
        double t = rt_tan(pi * p / 12.0);
        is_ratio_mpeg1[0][p] = (float)(t / (1 + t));
        is_ratio_mpeg1[1][p] = (float)(1 / (1 + t));
        is_ratio_mpeg1[2][p] = (float)(sqrt2 * t / (1 + t));
        is_ratio_mpeg1[3][p] = (float)(sqrt2 / (1 + t));
    }
    for (int32_t s = 0; s < 2; ++s) {
        double b = rt_pow(2.0, -0.25 * (s + 1));
        for (int32_t p = 0; p < 16; ++p) {
            double k1 = 1, k2 = 1;
            if (p & 1)
                k1 = rt_pow(b, 0.5 * (p + 1));
            else if (p > 0)
                k2 = rt_pow(b, 0.5 * p);
            is_ratio_lsf[0][s][p] = (float)k1;
            is_ratio_lsf[1][s][p] = (float)k2;
            is_ratio_lsf[2][s][p] = (float)(sqrt2 * k1);
            is_ratio_lsf[3][s][p] = (float)(sqrt2 * k2);
        }
    }
}

// 2^(-n / 4) for n = j + 210 is 2^(-n / 4 + q) scaled by 2^-q, with -n / 4 + q one of
// 0, -1/4, -1/2, -3/4: scaling by a power of two changes no rounding in this range, so
// four powers give every float that rt_pow(2.0, -0.25 * n) would.
void build_gains() {
    float quarter[4];
    for (int32_t r = 0; r < 4; ++r)
        quarter[r] = (float)rt_pow(2.0, -0.25 * r);
    for (int32_t j = gain_first; j <= gain_last; ++j) {
        const int32_t n = j + 210;
        const int32_t q = n >> 2; // floor(n / 4), n < 0 included
        const float scale = __builtin_bit_cast(float, uint32_t(127 - q) << 23); // 2^-q
        gain_table[j - gain_first] = quarter[n & 3] * scale;
    }
}

// i^(4/3) as rt_pow(i, 1.333333333333333) would give it, rounded to float, without
// resting on every system's pow to round 8,207 values alike: y solves y^3 = i^4
// (exact in double below 2^53) by Newton's steps from the last entry's root, until a
// step moves it by less than 2^-40 of itself, when it is closer than double precision
// (the steps converge quadratically). The exponent's literal lies 3.3e-16 below 4/3,
// which moves the powers by less than 3.1e-15 of themselves (ln 8206 < 9.02), far
// below a float's resolution: the floats are the same for every i (the table's digest
// holds it).
void build_powers() {
    pow43_table[0] = 0.0f;
    double y = 1.0;
    for (int32_t i = 1; i < 8207; ++i) {
        const double n = (double)i * i * i * i;
        if (i > 1) {
            const double s = 1.0 / (i - 1); // (1 + s)^(4/3), to its s^2 term
            y = y * (1.0 + s * (4.0 / 3.0 + s * (2.0 / 9.0)));
        }
        for (;;) {
            const double step = (y * y * y - n) / (3.0 * y * y);
            y -= step;
            if (step < y * 0x1p-40 && step > -y * 0x1p-40) break;
        }
        pow43_table[i] = (float)y;
    }
}

// Short bands from..12 window by window from position pos; returns the entries added.
int32_t add_short_bands(BandMapEntry* e, const int16_t* row, int32_t from, int32_t pos) {
    int32_t n = 0;
    for (int32_t b = from; b < 13; ++b) {
        int32_t w = row[short_width_at + b] / 2;
        for (int32_t window = 0; window < 3; ++window)
            e[n++] = {w, pos + window, window, b};
        pos += 6 * w;
    }
    return n;
}

void build_band_maps() {
    for (int32_t s = 0; s < 9; ++s) {
        const int16_t* row = scale_band_table[s];
        BandMap& map = band_map[s];
        // Mixed blocks at the rates of ISO/IEC 13818-3 (and the 8 kHz row, our choice) switch
        // after long band 5, where short band 3 starts (line 36; line 72 in the 8 kHz row),
        // so that the map takes the 6 long and 27 short scale factors in the readers' order.
        int32_t long_bands = s < 3 ? 8 : 6;
        for (int32_t b = 0; b < long_bands; ++b)
            map.mixed_entries[b] = {row[long_width_at + b] / 2, row[long_start_at + b], 3, b};
        map.mixed_count = long_bands + add_short_bands(map.mixed_entries + long_bands, row, 3,
                                                       row[short_start_at + 3]);
        map.short_count = add_short_bands(map.short_entries, row, 0, 0);
        for (int32_t b = 0; b < 22; ++b)
            map.long_entries[b] = {row[long_width_at + b] / 2, b};
    }
}

void build_limits(int32_t subband_limit) {
    for (int32_t s = 0; s < 9; ++s) {
        for (int32_t b = 0; b < 23; ++b) {
            int32_t v = (scale_band_table[s][long_start_at + b] + 7) / 18 + 1;
            long_limit[s][b] = v > subband_limit ? subband_limit : v;
        }
        for (int32_t b = 0; b < 14; ++b) {
            int32_t v = (scale_band_table[s][short_start_at + b] - 1) / 18 + 1;
            short_limit[s][b] = v > subband_limit ? subband_limit : v;
        }
    }
}

// The decoding of the 9-bit scalefac_compress into slen1..slen4 of ISO/IEC 13818-3.
void build_slen_tables() {
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t j = 0; j < 6; ++j)
            for (uint32_t k = 0; k < 6; ++k)
                is_slen_table[36 * i + 6 * j + k] = pack_slen(i, j, k, 0, 3, 0);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t k = 0; k < 4; ++k)
                is_slen_table[180 + 16 * i + 4 * j + k] = pack_slen(i, j, k, 0, 4, 0);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 3; ++j) {
            is_slen_table[244 + 3 * i + j] = pack_slen(i, j, 0, 0, 5, 0);
            slen_table[500 + 3 * i + j] = pack_slen(i, j, 0, 0, 2, 1);
        }
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t j = 0; j < 5; ++j)
            for (uint32_t k = 0; k < 4; ++k) {
                for (uint32_t l = 0; l < 4; ++l)
                    slen_table[80 * i + 16 * j + 4 * k + l] = pack_slen(i, j, k, l, 0, 0);
                slen_table[400 + 20 * i + 4 * j + k] = pack_slen(i, j, k, 0, 1, 0);
            }
}

} // namespace

void init_layer3_tables(int32_t subband_limit) {
    build_gains();
    build_powers();
    init_hybrid_tables();
    build_intensity_ratios();
    build_band_maps();
    build_limits(subband_limit);
    build_slen_tables();
    init_huffman_lookup();
}
