// The synthesis sums of all 16 history rows at once in AVX registers, four rows per
// register, for the processors that have AVX2: the steps of synth_sums.h with four
// lanes. This file is built with -mavx2 where the build has the AVX2 variants.
#include "decoder/synth/synth_filter.h"

#ifdef BGLOOP_AVX2
#include "decoder/synth/synth_sums.h"

namespace {

inline void store_floats_reversed(float* p, Lanes4 a) {
    const __m128 f = _mm256_cvtpd_ps(a.v);
    _mm_storeu_ps(p, _mm_shuffle_ps(f, f, _MM_SHUFFLE(0, 1, 2, 3)));
}

} // namespace

void synth_sums_avx2(const double (*history)[20], const double (*forward)[16],
                     const double (*mirror)[16], float acc[33]) {
    sum_rows<Lanes4, 4>(history, forward, mirror, 0, acc);
    // The SSE2 code that follows must not run with the AVX registers' upper halves in use.
    _mm256_zeroupper();
}
#endif
