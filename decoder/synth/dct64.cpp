// The 64-point DCT of the synthesis: 32 subband samples in, the 33 values of
// the synthesis vector's distinct half out, as a fixed five-stage butterfly
// network and a recombination that scatters the results down the history rows.
#include "decoder/synth/dct64.h"

#include <emmintrin.h>

#include "decoder/synth/synth_tables.h"

// Every value is a float; a difference times a factor is formed in double and
// rounded once. A single sum of two floats is written in float: rounding its
// exact double value once gives the same float. The butterflies of stages 1 to 5
// run four (stage 4: two) at once in SSE2 registers: the sums in floats, the
// differences times their factors in doubles, each lane as one butterfly alone.

namespace {

inline __m128 reverse4(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// (a - b) * c lane by lane in double, rounded to float.
inline __m128 scaled_difference4(__m128 a, __m128 b, __m128 c) {
    const __m128d low = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), _mm_cvtps_pd(c));
    const __m128d high =
        _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b))),
                   _mm_cvtps_pd(_mm_movehl_ps(c, c)));
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// The butterflies (i + k, j - k), k = 0..3: dst[i + k] = src[i + k] + src[j - k] and
// dst[j - k] = (src[i + k] - src[j - k]) * c[k], the difference taken the other way
// round when reversed is set.
inline void butterflies4(float* dst, const float* src, int i, int j, const float* c,
                         bool reversed) {
    const __m128 lower = _mm_loadu_ps(src + i);
    const __m128 upper = reverse4(_mm_loadu_ps(src + j - 3)); // src[j - k] in lane k
    _mm_storeu_ps(dst + i, _mm_add_ps(lower, upper));
    const __m128 factors = _mm_loadu_ps(c);
    const __m128 d = reversed ? scaled_difference4(upper, lower, factors)
                              : scaled_difference4(lower, upper, factors);
    _mm_storeu_ps(dst + j - 3, reverse4(d));
}

// The butterflies (i, i + 3) and (i + 1, i + 2) with factors c[0..1], likewise.
inline void butterflies2(float* dst, const float* src, int i, const float* c, bool reversed) {
    const __m128 lower = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(src + i)));
    const __m128 two = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(src + i + 2)));
    const __m128 upper = _mm_shuffle_ps(two, two, _MM_SHUFFLE(3, 2, 0, 1)); // src[i + 3 - k]
    _mm_store_sd(reinterpret_cast<double*>(dst + i), _mm_castps_pd(_mm_add_ps(lower, upper)));
    const __m128d factors =
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(c))));
    const __m128d lo = _mm_cvtps_pd(lower);
    const __m128d up = _mm_cvtps_pd(upper);
    const __m128 d =
        _mm_cvtpd_ps(_mm_mul_pd(reversed ? _mm_sub_pd(up, lo) : _mm_sub_pd(lo, up), factors));
    _mm_store_sd(reinterpret_cast<double*>(dst + i + 2),
                 _mm_castps_pd(_mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 2, 0, 1))));
}

// Stage 5 on the group of eight at q: the four butterflies (the second and fourth
// reversed) side by side, then the recombining sums in their order.
inline void stage5_group(float* a, const float* b, int q, float c) {
    const __m128 b0 = _mm_loadu_ps(b + q);
    const __m128 b4 = _mm_loadu_ps(b + q + 4);
    const __m128 sums = _mm_add_ps(_mm_shuffle_ps(b0, b4, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm_shuffle_ps(b0, b4, _MM_SHUFFLE(3, 1, 3, 1)));
    // (b[q] - b[q+1]), (b[q+3] - b[q+2]), (b[q+4] - b[q+5]), (b[q+7] - b[q+6])
    const __m128 differences =
        scaled_difference4(_mm_shuffle_ps(b0, b4, _MM_SHUFFLE(3, 0, 3, 0)),
                           _mm_shuffle_ps(b0, b4, _MM_SHUFFLE(2, 1, 2, 1)), _mm_set1_ps(c));
    _mm_storeu_ps(a + q, _mm_unpacklo_ps(sums, differences));
    _mm_storeu_ps(a + q + 4, _mm_unpackhi_ps(sums, differences));
    a[q + 2] = a[q + 2] + a[q + 3];
    a[q + 6] = a[q + 6] + a[q + 7];
    a[q + 4] = a[q + 4] + a[q + 6];
    a[q + 6] = a[q + 6] + a[q + 5];
    a[q + 5] = a[q + 5] + a[q + 7];
}

} // namespace

void dct64(float* out0, float* out1, const float* samples) {
    float a[32];
    float b[32];
    dct64_core(out0, out1, a, b, samples);
}

void dct64_core(float* out0, float* out1, float* a, float* b, const float* samples) {
    const float* x = samples;
    const float* c16 = dct_cos_tables[0];
    const float* c8 = dct_cos_tables[1];
    const float* c4 = dct_cos_tables[2];
    const float* c2 = dct_cos_tables[3];
    const float c1 = dct_cos_tables[4][0];

    // Stage 1: x to a.
    for (int k = 0; k < 16; k += 4)
        butterflies4(a, x, k, 31 - k, c16 + k, false);
    // Stage 2: a to b; the upper half takes its differences the other way round.
    for (int k = 0; k < 8; k += 4) {
        butterflies4(b, a, k, 15 - k, c8 + k, false);
        butterflies4(b, a, 16 + k, 31 - k, c8 + k, true);
    }
    // Stage 3: b to a, in groups of 8.
    butterflies4(a, b, 0, 7, c4, false);
    butterflies4(a, b, 8, 15, c4, true);
    butterflies4(a, b, 16, 23, c4, false);
    butterflies4(a, b, 24, 31, c4, true);
    // Stage 4: a to b, in groups of 4.
    for (int q = 0; q < 32; q += 8) {
        butterflies2(b, a, q, c2, false);
        butterflies2(b, a, q + 4, c2, true);
    }
    // Stage 5: b to a.
    stage5_group(a, b, 0, c1);
    stage5_group(a, b, 8, c1);
    stage5_group(a, b, 16, c1);
    stage5_group(a, b, 24, c1);

    // Stage 6: recombination; out0[16m] is row m of the first output, out1[16m]
    // row m of the second.
    out0[16 * 16] = a[0];
    out0[16 * 12] = a[4];
    out0[16 * 8] = a[2];
    out0[16 * 4] = a[6];
    out0[16 * 0] = a[1];
    out1[16 * 0] = a[1];
    out1[16 * 4] = a[5];
    out1[16 * 8] = a[3];
    out1[16 * 12] = a[7];

    a[8] = a[8] + a[12];
    out0[16 * 14] = a[8];
    a[12] = a[12] + a[10];
    out0[16 * 10] = a[12];
    a[10] = a[10] + a[14];
    out0[16 * 6] = a[10];
    a[14] = a[14] + a[9];
    out0[16 * 2] = a[14];
    a[9] = a[9] + a[13];
    out1[16 * 2] = a[9];
    a[13] = a[13] + a[11];
    out1[16 * 6] = a[13];
    a[11] = a[11] + a[15];
    out1[16 * 10] = a[11];
    out1[16 * 14] = a[15];

    a[24] = a[24] + a[28];
    out0[16 * 15] = a[24] + a[16];
    out0[16 * 13] = a[20] + a[24];
    a[28] = a[28] + a[26];
    out0[16 * 11] = a[28] + a[20];
    out0[16 * 9] = a[18] + a[28];
    a[26] = a[26] + a[30];
    out0[16 * 7] = a[26] + a[18];
    out0[16 * 5] = a[22] + a[26];
    a[30] = a[30] + a[25];
    out0[16 * 3] = a[30] + a[22];
    out0[16 * 1] = a[17] + a[30];
    a[25] = a[25] + a[29];
    out1[16 * 1] = a[25] + a[17];
    out1[16 * 3] = a[21] + a[25];
    a[29] = a[29] + a[27];
    out1[16 * 5] = a[29] + a[21];
    out1[16 * 7] = a[19] + a[29];
    a[27] = a[27] + a[31];
    out1[16 * 9] = a[27] + a[19];
    out1[16 * 11] = a[23] + a[27];
    out1[16 * 13] = a[31] + a[23];
    out1[16 * 15] = a[31];
}
