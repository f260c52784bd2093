// The transforms of sixteen time slots side by side in AVX-512 registers:
// dct64_network.h with one slot per lane. This file is built with -mavx512f where
// the build has the AVX2 variants.
#include "decoder/synth/dct64.h"

#ifdef BGLOOP_AVX2
#include "decoder/synth/dct64_network.h"

void dct64_sixteen_slots(const float (*samples)[32], float (*transformed)[20]) {
    Floats16 x[32], a[32], b[32], y[33];
    for (int k = 0; k < 32; k += 4) {
        // Four values of each slot, transposed in groups of four slots; the groups go to
        // the four 128-bit quarters of x[k + i].
        __m128 q[4][4];
        for (int g = 0; g < 4; ++g) {
            for (int i = 0; i < 4; ++i)
                q[g][i] = _mm_loadu_ps(samples[4 * g + i] + k);
            _MM_TRANSPOSE4_PS(q[g][0], q[g][1], q[g][2], q[g][3]);
        }
        for (int i = 0; i < 4; ++i) {
            const __m256 low = _mm256_set_m128(q[1][i], q[0][i]);
            const __m256 high = _mm256_set_m128(q[3][i], q[2][i]);
            x[k + i] = {_mm512_castpd_ps(_mm512_maskz_insertf64x4(
                0xFF, _mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1))};
        }
    }
    dct64_network(x, a, b, y);
    for (int m = 0; m < 33; ++m)
        _mm512_storeu_ps(&transformed[m][0], y[m].v);
    // The SSE2 code that follows must not run with the upper halves in use.
    _mm256_zeroupper();
}
#endif
