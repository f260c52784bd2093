// Intensity stereo: in each band above channel 1's last non-zero value, channel 1's
// scale factor is an intensity position that shares channel 0's value between the
// two channels; the top band, which has no scale factor, follows the band below it.
#include "decoder/layer3/stereo.h"

#include "decoder/layer3/tables.h"
#include "runtime/runtime.h"

namespace {

const double sqrt2 = 1.414213562373095;

struct Factors {
    float left;
    float right;
};

struct Granule {
    float* left;
    float* right;
    const int32_t* scf;
    const int32_t* scf_bits;
    int32_t ms_stereo;
    int32_t lsf;
    int32_t scale; // LSF intensity scale: 0 for steps of 2^-1/4, 1 for 2^-1/2
};

// The factor pair of an intensity position. LSF positions 16..31 (5-bit scale factors
// of the intensity channel) lie beyond the 16-entry tables and take the tables'
// formula (ISO/IEC 13818-3 2.4.3.2), evaluated here.
Factors factors(const Granule& g, int32_t p) {
    const int32_t m = g.ms_stereo ? 2 : 0;
    if (!g.lsf) return {is_ratio_mpeg1[m][p], is_ratio_mpeg1[m + 1][p]};
    if (p < 16) return {is_ratio_lsf[m][g.scale][p], is_ratio_lsf[m + 1][g.scale][p]};
    const double base = rt_pow(2.0, -0.25 * (g.scale + 1));
    double k1 = 1.0, k2 = 1.0;
    if (p & 1)
        k1 = rt_pow(base, 0.5 * (p + 1));
    else
        k2 = rt_pow(base, 0.5 * p);
    if (g.ms_stereo) return {(float)(sqrt2 * k1), (float)(sqrt2 * k2)};
    return {(float)k1, (float)k2};
}

// Rebuilds count lines from first, step apart, from channel 0's values.
void share(const Granule& g, Factors f, int32_t first, int32_t count, int32_t step) {
    for (int32_t j = 0, k = first; j < count; ++j, k += step) {
        const float v = g.left[k];
        g.left[k] = (float)((double)f.left * v);
        g.right[k] = (float)((double)f.right * v);
    }
}

// A band whose position is scale-factor entry e. A position equal to the entry's
// largest value marks a band that is not intensity-coded: 7 in MPEG-1, and in LSF the
// all-ones value of the entry's width (0 for an entry the reader did not read).
void band(const Granule& g, int32_t e, int32_t first, int32_t count, int32_t step) {
    const int32_t p = g.scf[e];
    const int32_t marker = g.lsf ? (1 << g.scf_bits[e]) - 1 : 7;
    if (p != marker) share(g, factors(g, p), first, count, step);
}

// The top band (long band 21, short band 12), which carries no scale factor: it takes
// the position of the band below (entry e) when that band is intensity-coded. When
// channel 1's values end just below it, LSF streams share it at position 0 while
// MPEG-1 streams still use the band below; when channel 1 has values in the top band
// itself, they are kept.
void top_band(const Granule& g, int32_t band_end, int32_t top, int32_t e, int32_t first,
              int32_t count, int32_t step) {
    if (band_end > top) return;
    if (band_end == top && g.lsf)
        share(g, factors(g, 0), first, count, step);
    else
        band(g, e, first, count, step);
}

} // namespace

void intensity_stereo(float xr[2][576], const int32_t scf[39], const int32_t scf_bits[39],
                      const GranuleInfo& gi, int32_t sampling_index, int32_t ms_stereo,
                      int32_t lsf) {
    const int16_t* row = scale_band_table[sampling_index];
    const int16_t* long_start = row + long_start_at;
    const int16_t* long_width = row + long_width_at;
    const int16_t* short_start = row + short_start_at;
    const int16_t* short_width = row + short_width_at;
    const Granule g = {
        xr[0], xr[1], scf, scf_bits, ms_stereo, lsf, (int32_t)(gi.scalefac_compress & 1)};

    if (gi.block_type != 2) {
        int32_t k = long_start[gi.long_band_end];
        for (int32_t b = gi.long_band_end; b < 21; ++b) {
            band(g, b, k, long_width[b], 1);
            k += long_width[b];
        }
        top_band(g, gi.long_band_end, 21, 20, long_start[21], long_width[21], 1);
        return;
    }

    // A mixed block's scale factors start with its long bands, eight in MPEG-1 (bands
    // 0..7) and six in LSF (bands 0..5), which end where short band 3 begins; short
    // band b of window w is then entry 3b + w + long_bands - 9.
    const int32_t mixed = gi.mixed_block_flag ? 1 : 0;
    const int32_t long_bands = lsf ? 6 : 8;
    const int32_t short_offset = mixed ? long_bands - 9 : 0;
    int32_t long_too = mixed;
    for (int32_t w = 0; w < 3; ++w) {
        const int32_t b0 = gi.short_band_end[w];
        if (b0 > 3) long_too = 0;
        for (int32_t b = b0; b < 12; ++b)
            band(g, 3 * b + w + short_offset, short_start[b] + w, short_width[b], 3);
        top_band(g, b0, 12, 33 + w + short_offset, short_start[12] + w, short_width[12], 3);
    }
    if (long_too) {
        int32_t k = long_start[gi.long_band_end];
        for (int32_t b = gi.long_band_end; b < long_bands; ++b) {
            band(g, b, k, long_width[b], 1);
            k += long_width[b];
        }
    }
}
