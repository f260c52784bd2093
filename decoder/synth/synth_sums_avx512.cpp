// The synthesis sums of both channels of a time slot at once, eight history rows per
// AVX-512 register: the steps of synth_sums.h with wider lanes and twice the chains
// in flight. This file is built with -mavx512f where the build has the AVX2 variants.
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

void synth_sums_stereo_avx512(const double (*history0)[20], const double (*history1)[20],
                              const double (*forward)[16], const double (*mirror)[16],
                              float acc0[33], float acc1[33]) {
    sum_rows_two_channels<Lanes8>(history0, history1, forward, mirror, acc0, acc1);
    // The SSE2 code that follows must not run with the upper halves in use.
    _mm256_zeroupper();
}
#endif
