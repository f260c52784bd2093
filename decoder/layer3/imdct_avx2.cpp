// The long-block IMDCT of four adjacent subbands side by side in AVX registers,
// and the alias-reduction butterflies four at a time, for the processors that have
// AVX2: the steps of imdct36_lanes.h and of antialias with four lanes. This file
// is built with -mavx2 where the build has the AVX2 variants.
#include "decoder/layer3/hybrid_filter.h"
#include "decoder/layer3/imdct.h"

#ifdef BGLOOP_AVX2
#include "decoder/layer3/imdct36_lanes.h"

namespace {

template <> inline Lanes4 line<Lanes4>(const float* p, int i) {
    return {_mm256_cvtps_pd(_mm_set_ps(p[54 + i], p[36 + i], p[18 + i], p[i]))};
}

template <> inline void lines<Lanes4>(const float* p, Lanes4 v[18]) {
    for (int i = 0; i < 16; i += 4) {
        __m128 r0 = _mm_loadu_ps(p + i), r1 = _mm_loadu_ps(p + 18 + i);
        __m128 r2 = _mm_loadu_ps(p + 36 + i), r3 = _mm_loadu_ps(p + 54 + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        v[i] = {_mm256_cvtps_pd(r0)};
        v[i + 1] = {_mm256_cvtps_pd(r1)};
        v[i + 2] = {_mm256_cvtps_pd(r2)};
        v[i + 3] = {_mm256_cvtps_pd(r3)};
    }
    v[16] = line<Lanes4>(p, 16);
    v[17] = line<Lanes4>(p, 17);
}

template <> inline Lanes4 sample<Lanes4>(const float* p, int k) {
    return {_mm256_cvtps_pd(_mm_loadu_ps(p + 32 * k))};
}

inline void store_sample(float* ts, int k, Lanes4 v) {
    _mm_storeu_ps(ts + 32 * k, _mm256_cvtpd_ps(v.v));
}

// Subbands sb..sb + 3 with sb even take the (even, odd) window pair twice.
template <> inline Lanes4 window<Lanes4>(const double (*w)[2], int i) {
    return {_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(w[i]))};
}

} // namespace

void imdct36_quad(const float x[72], const float* prev, float* next, const double (*w)[2],
                  float* ts) {
    imdct36_lanes<Lanes4>(x, prev, next, w, ts);
    // The SSE2 code that follows must not run with the AVX registers' upper halves in use.
    _mm256_zeroupper();
}

void antialias_boundaries_avx2(float xr[576], int boundaries) {
    const Lanes4 cs[2] = {{_mm256_cvtps_pd(_mm_loadu_ps(alias_cs))},
                          {_mm256_cvtps_pd(_mm_loadu_ps(alias_cs + 4))}};
    const Lanes4 ca[2] = {{_mm256_cvtps_pd(_mm_loadu_ps(alias_ca))},
                          {_mm256_cvtps_pd(_mm_loadu_ps(alias_ca + 4))}};
    for (int b = 1; b <= boundaries; ++b) {
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            // Lane j: line 18b - 1 - (4h + j) below the boundary, 18b + 4h + j above it.
            float* below = xr + 18 * b - 4 - 4 * h;
            float* above = xr + 18 * b + 4 * h;
            const __m128i down = _mm_castps_si128(_mm_loadu_ps(below));
            const Lanes4 lo = {_mm256_cvtps_pd(
                _mm_castsi128_ps(_mm_shuffle_epi32(down, _MM_SHUFFLE(0, 1, 2, 3))))};
            const Lanes4 hi = {_mm256_cvtps_pd(_mm_loadu_ps(above))};
            const __m128i new_lo = _mm_castps_si128(_mm256_cvtpd_ps((cs[h] * lo - ca[h] * hi).v));
            _mm_storeu_ps(below,
                          _mm_castsi128_ps(_mm_shuffle_epi32(new_lo, _MM_SHUFFLE(0, 1, 2, 3))));
            _mm_storeu_ps(above, _mm256_cvtpd_ps((cs[h] * hi + ca[h] * lo).v));
        }
    }
    _mm256_zeroupper();
}
#endif
