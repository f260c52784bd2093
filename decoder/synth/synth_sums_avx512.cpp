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

void synth_sums_stereo_avx512(const double (*history0)[20], const double (*history1)[20],
                              const double (*forward)[16], const double (*mirror)[16],
                              float acc0[33], float acc1[33]) {
    sum_rows_two_channels<Lanes8>(history0, history1, forward, mirror, acc0, acc1);
    // The SSE2 code that follows must not run with the upper halves in use.
    _mm256_zeroupper();
}
#endif
