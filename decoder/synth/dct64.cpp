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

namespace {

// The four slots rows[0..3] into the columns at low and high (dct64_network.h).
void four_slots(const float* const rows[4], float* low, float* high) {
#ifdef BGLOOP_AVX2
    if (use_avx2) {
        dct64_four_slots_avx2(rows, low, high);
        return;
    }
#endif
    dct64_four_slots_as<Floats4>(rows, low, high);
}

// Slots first .. first + 3 of a channel.
void four_slots_from(const float samples[18][32], int first, float transformed[33][20]) {
    const float* const rows[4] = {samples[first], samples[first + 1], samples[first + 2],
                                  samples[first + 3]};
    four_slots(rows, &transformed[0][first], &transformed[0][first + 2]);
}

// Slots 0..15 of a channel.
void first_sixteen_slots(const float samples[18][32], float transformed[33][20]) {
#ifdef BGLOOP_AVX2
    if (use_avx512) {
        dct64_sixteen_slots(samples, transformed);
        return;
    }
    if (use_avx2) {
        dct64_eight_slots(samples, 0, transformed);
        dct64_eight_slots(samples, 8, transformed);
        return;
    }
#endif
    for (int first = 0; first < 16; first += 4)
        four_slots_from(samples, first, transformed);
}

} // namespace

// Slots 16 and 17 go with the two before them: those are transformed twice, to the
// same values.
void dct64_slots(const float samples[18][32], float transformed[33][20]) {
    first_sixteen_slots(samples, transformed);
    four_slots_from(samples, 14, transformed);
}

void dct64_slots_stereo(const float samples0[18][32], const float samples1[18][32],
                        float transformed0[33][20], float transformed1[33][20]) {
    first_sixteen_slots(samples0, transformed0);
    first_sixteen_slots(samples1, transformed1);
    const float* const rows[4] = {samples0[16], samples0[17], samples1[16], samples1[17]};
    four_slots(rows, &transformed0[0][16], &transformed1[0][16]);
}
