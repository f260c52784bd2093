// The long-block IMDCT of eight adjacent subbands side by side in AVX-512 registers:
// the steps of imdct36_lanes.h with eight lanes. This file is built with -mavx512f
// where the build has the AVX2 variants.
#include "decoder/layer3/imdct.h"

#ifdef BGLOOP_AVX2
#include "decoder/layer3/imdct36_lanes.h"

namespace {

template <> inline Lanes8 line<Lanes8>(const float* p, int i) {
    return {_mm512_cvtps_pd(_mm256_set_ps(p[126 + i], p[108 + i], p[90 + i], p[72 + i], p[54 + i],
                                          p[36 + i], p[18 + i], p[i]))};
}

template <> inline void lines<Lanes8>(const float* p, Lanes8 v[18]) {
    for (int i = 0; i < 16; i += 4) {
        __m128 r[2][4];
        for (int h = 0; h < 2; ++h) {
            for (int j = 0; j < 4; ++j)
                r[h][j] = _mm_loadu_ps(p + 18 * (4 * h + j) + i);
            _MM_TRANSPOSE4_PS(r[h][0], r[h][1], r[h][2], r[h][3]);
        }
        for (int j = 0; j < 4; ++j)
            v[i + j] = {_mm512_cvtps_pd(_mm256_set_m128(r[1][j], r[0][j]))};
    }
    v[16] = line<Lanes8>(p, 16);
    v[17] = line<Lanes8>(p, 17);
}

template <> inline Lanes8 sample<Lanes8>(const float* p, int k) {
    return {_mm512_cvtps_pd(_mm256_loadu_ps(p + 32 * k))};
}

inline void store_sample(float* ts, int k, Lanes8 v) {
    _mm256_storeu_ps(ts + 32 * k, to_floats(v));
}

// Subbands sb..sb + 7 with sb even take the (even, odd) window pair four times.
template <> inline Lanes8 window<Lanes8>(const double (*w)[2], int i) {
    const __m512d pair = _mm512_castpd128_pd512(_mm_load_pd(w[i]));
    return {_mm512_shuffle_f64x2(pair, pair, 0)};
}

} // namespace

void imdct36_octet(const float x[144], const float* prev, float* next, const double (*w)[2],
                   float* ts) {
    imdct36_lanes<Lanes8>(x, prev, next, w, ts);
    // The SSE2 code that follows must not run with the upper halves in use.
    _mm256_zeroupper();
}
#endif
