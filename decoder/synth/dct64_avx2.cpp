// The transforms of eight (or four) time slots side by side in AVX registers, for the
// processors that have AVX2: dct64_network.h with one slot per lane. This file is
// built with -mavx2 where the build has the AVX2 variants.
#include "decoder/synth/dct64.h"

#ifdef BGLOOP_AVX2
#include "decoder/synth/dct64_network.h"

void dct64_eight_slots(const float (*samples)[32], int first, float (*transformed)[20]) {
    const float(*rows)[32] = samples + first;
    Floats8 x[32], a[32], b[32], y[33];
    for (int k = 0; k < 32; k += 4) {
        __m128 low[4], high[4];
        for (int i = 0; i < 4; ++i) {
            low[i] = _mm_loadu_ps(rows[i] + k);
            high[i] = _mm_loadu_ps(rows[4 + i] + k);
        }
        _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
        _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
        for (int i = 0; i < 4; ++i)
            x[k + i] = {_mm256_set_m128(high[i], low[i])};
    }
    dct64_network(x, a, b, y);
    for (int m = 0; m < 33; ++m)
        _mm256_storeu_ps(&transformed[m][first], y[m].v);
    // The SSE2 code that follows must not run with the AVX registers' upper halves in use.
    _mm256_zeroupper();
}
void dct64_four_slots_avx2(const float* const rows[4], float* low, float* high) {
    dct64_four_slots_as<Floats4Avx>(rows, low, high);
    _mm256_zeroupper();
}
#endif
