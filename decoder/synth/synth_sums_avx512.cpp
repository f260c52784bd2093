// The synthesis sums of both channels of a time slot at once, eight history rows per
// AVX-512 register: the steps of synth_sums.h with wider lanes and twice the chains
// in flight; the slot's transform into the history and both channels' clipping to
// 16 bits. This file is built with -mavx512f where the build has the AVX2 variants.
#include "decoder/synth/synth_filter.h"

#ifdef BGLOOP_AVX2
#include "decoder/synth/synth_sums.h"

namespace {

inline void store_floats_reversed(float* p, Lanes8 a) {
    const __m256 f = to_floats(a);
    _mm256_storeu_ps(p, _mm256_permutevar8x32_ps(f, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

} // namespace

void place_transform_avx512(const float (*transformed)[20], int32_t slot, double* out0,
                            double* out1) {
    // Rows m and 17 + m of the slot's column, for m = 0..15.
    const __m512i rows =
        _mm512_mullo_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                           _mm512_set1_epi32(20));
    const float* column = &transformed[0][slot];
    const __m512 first = _mm512_i32gather_ps(rows, column, 4);
    const __m512 second = _mm512_i32gather_ps(rows, column + 17 * 20, 4);
    _mm512_storeu_pd(out0, _mm512_cvtps_pd(_mm512_castps512_ps256(first)));
    _mm512_storeu_pd(out0 + 8, _mm512_cvtps_pd(_mm256_castpd_ps(
                                   _mm512_extractf64x4_pd(_mm512_castps_pd(first), 1))));
    out0[16] = column[16 * 20];
    _mm512_storeu_pd(out1, _mm512_cvtps_pd(_mm512_castps512_ps256(second)));
    _mm512_storeu_pd(out1 + 8, _mm512_cvtps_pd(_mm256_castpd_ps(
                                   _mm512_extractf64x4_pd(_mm512_castps_pd(second), 1))));
    _mm256_zeroupper();
}

int32_t synth_pcm_stereo_avx512(const float acc0[32], const float acc1[32], uint8_t* out) {
    // Clamped by MINPS and MAXPS, which give their second operand for NaN: NaN and
    // sums above 32767 become 32767, sums below -32768 become -32768, and the rest
    // are truncated toward zero, as the SSE2 clipping does.
    const __m512 high_limit = _mm512_set1_ps(32767.0f);
    const __m512 low_limit = _mm512_set1_ps(-32768.0f);
    int32_t clipped = 0;
    __m512i words[2][2];
    const float* acc[2] = {acc0, acc1};
#pragma GCC unroll 2
    for (int ch = 0; ch < 2; ++ch) {
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            const __m512 v = _mm512_loadu_ps(acc[ch] + 16 * i);
            clipped += __builtin_popcount(_mm512_cmp_ps_mask(v, high_limit, _CMP_NLE_US)) +
                       __builtin_popcount(_mm512_cmp_ps_mask(v, low_limit, _CMP_LT_OS));
            words[ch][i] =
                _mm512_cvttps_epi32(_mm512_max_ps(_mm512_min_ps(v, high_limit), low_limit));
        }
    }
    // Each sample frame is a 32-bit lane: channel 0 low, channel 1 high.
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i)
        _mm512_storeu_si512(
            out + 64 * i, _mm512_or_si512(_mm512_and_si512(words[0][i], _mm512_set1_epi32(0xFFFF)),
                                          _mm512_slli_epi32(words[1][i], 16)));
    _mm256_zeroupper();
    return clipped;
}

void synth_sums_stereo_avx512(const double (*history0)[20], const double (*history1)[20],
                              const double (*forward)[16], const double (*mirror)[16],
                              float acc0[33], float acc1[33]) {
    sum_rows_two_channels<Lanes8>(history0, history1, forward, mirror, acc0, acc1);
    // The SSE2 code that follows must not run with the upper halves in use.
    _mm256_zeroupper();
}
#endif
