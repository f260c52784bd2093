// The 64-point DCT of the synthesis: 32 subband samples in, the 33 values of
// the synthesis vector's distinct half out, as a fixed five-stage butterfly
// network and a recombination that scatters the results down the history rows.
#include "decoder/synth/dct64.h"

#include <xmmintrin.h>

#include "decoder/lane_width.h"
#include "decoder/synth/dct64_network.h"

// Every value is a float; a difference times a factor is formed in double and
// rounded once. A single sum of two floats is written in float: rounding its
// exact double value once gives the same float. The network itself is
// dct64_network.h; the transforms of a granule's time slots run side by side, one
// slot per lane, four to an SSE2 register or, on AVX2 processors, eight to an AVX
// register (sixteen to an AVX-512 register where the processor has it).

void dct64(float* out0, float* out1, const float* samples) {
    float a[32];
    float b[32];
    dct64_core(out0, out1, a, b, samples);
}

void dct64_core(float* out0, float* out1, float* a, float* b, const float* samples) {
    float y[33];
    dct64_network(samples, a, b, y);
    for (int m = 0; m < 17; ++m)
        out0[16 * m] = y[m];
    for (int m = 0; m < 16; ++m)
        out1[16 * m] = y[17 + m];
}

// The last group of slots overlaps the one before it: the slots they share are
// transformed twice, to the same values.
void dct64_slots(const float samples[18][32], float transformed[33][20]) {
#ifdef BGLOOP_AVX2
    if (use_avx512) {
        dct64_sixteen_slots(samples, transformed);
        dct64_four_slots_avx2(samples, 14, transformed);
        return;
    }
    if (use_avx2) {
        dct64_eight_slots(samples, 0, transformed);
        dct64_eight_slots(samples, 8, transformed);
        dct64_four_slots_avx2(samples, 14, transformed);
        return;
    }
#endif
    const int firsts[5] = {0, 4, 8, 12, 14};
    for (int first : firsts)
        dct64_four_slots_as<Floats4>(samples, first, transformed);
}
