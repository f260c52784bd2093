// The 64-point DCT of the synthesis: 32 subband samples in, the 33 values of
// the synthesis vector's distinct half out, as a fixed five-stage butterfly
// network and a recombination that scatters the results down the history rows.
#include "decoder/synth/dct64.h"

#include "decoder/synth/synth_tables.h"

// Every value is a float; a difference times a factor is formed in double and
// rounded once. A single sum of two floats is written in float: rounding its
// exact double value once gives the same float.

namespace {

// dst[i] = src[i] + src[j]; dst[j] = (src[i] - src[j]) * c.
inline void butterfly(float* dst, const float* src, int i, int j, float c) {
    dst[i] = src[i] + src[j];
    dst[j] = static_cast<float>((double(src[i]) - src[j]) * c);
}

// dst[i] = src[i] + src[j]; dst[j] = (src[j] - src[i]) * c.
inline void butterfly_reversed(float* dst, const float* src, int i, int j, float c) {
    dst[i] = src[i] + src[j];
    dst[j] = static_cast<float>((double(src[j]) - src[i]) * c);
}

// Stage 5 on the group of eight at q: the last butterflies and the first
// recombining sums, in this order.
inline void stage5_group(float* a, const float* b, int q, float c) {
    butterfly(a, b, q, q + 1, c);
    butterfly_reversed(a, b, q + 2, q + 3, c);
    a[q + 2] = a[q + 2] + a[q + 3];
    butterfly(a, b, q + 4, q + 5, c);
    butterfly_reversed(a, b, q + 6, q + 7, c);
    a[q + 6] = a[q + 6] + a[q + 7];
    a[q + 4] = a[q + 4] + a[q + 6];
    a[q + 6] = a[q + 6] + a[q + 5];
    a[q + 5] = a[q + 5] + a[q + 7];
}

} // namespace

void dct64(float* out0, float* out1, const float* samples) {
    float a[32];
    float b[32];
    dct64_core(out0, out1, a, b, samples);
}

void dct64_core(float* out0, float* out1, float* a, float* b, const float* samples) {
    const float* x = samples;
    const float* c16 = dct_cos_tables[0];
    const float* c8 = dct_cos_tables[1];
    const float* c4 = dct_cos_tables[2];
    const float* c2 = dct_cos_tables[3];
    const float c1 = dct_cos_tables[4][0];

    // Stage 1: x to a.
    butterfly(a, x, 0, 31, c16[0]);
    butterfly(a, x, 1, 30, c16[1]);
    butterfly(a, x, 2, 29, c16[2]);
    butterfly(a, x, 3, 28, c16[3]);
    butterfly(a, x, 4, 27, c16[4]);
    butterfly(a, x, 5, 26, c16[5]);
    butterfly(a, x, 6, 25, c16[6]);
    butterfly(a, x, 7, 24, c16[7]);
    butterfly(a, x, 8, 23, c16[8]);
    butterfly(a, x, 9, 22, c16[9]);
    butterfly(a, x, 10, 21, c16[10]);
    butterfly(a, x, 11, 20, c16[11]);
    butterfly(a, x, 12, 19, c16[12]);
    butterfly(a, x, 13, 18, c16[13]);
    butterfly(a, x, 14, 17, c16[14]);
    butterfly(a, x, 15, 16, c16[15]);
    // Stage 2: a to b; the upper half takes its differences the other way round.
    butterfly(b, a, 0, 15, c8[0]);
    butterfly(b, a, 1, 14, c8[1]);
    butterfly(b, a, 2, 13, c8[2]);
    butterfly(b, a, 3, 12, c8[3]);
    butterfly(b, a, 4, 11, c8[4]);
    butterfly(b, a, 5, 10, c8[5]);
    butterfly(b, a, 6, 9, c8[6]);
    butterfly(b, a, 7, 8, c8[7]);
    butterfly_reversed(b, a, 16, 31, c8[0]);
    butterfly_reversed(b, a, 17, 30, c8[1]);
    butterfly_reversed(b, a, 18, 29, c8[2]);
    butterfly_reversed(b, a, 19, 28, c8[3]);
    butterfly_reversed(b, a, 20, 27, c8[4]);
    butterfly_reversed(b, a, 21, 26, c8[5]);
    butterfly_reversed(b, a, 22, 25, c8[6]);
    butterfly_reversed(b, a, 23, 24, c8[7]);
    // Stage 3: b to a, in groups of 8.
    butterfly(a, b, 0, 7, c4[0]);
    butterfly(a, b, 1, 6, c4[1]);
    butterfly(a, b, 2, 5, c4[2]);
    butterfly(a, b, 3, 4, c4[3]);
    butterfly_reversed(a, b, 8, 15, c4[0]);
    butterfly_reversed(a, b, 9, 14, c4[1]);
    butterfly_reversed(a, b, 10, 13, c4[2]);
    butterfly_reversed(a, b, 11, 12, c4[3]);
    butterfly(a, b, 16, 23, c4[0]);
    butterfly(a, b, 17, 22, c4[1]);
    butterfly(a, b, 18, 21, c4[2]);
    butterfly(a, b, 19, 20, c4[3]);
    butterfly_reversed(a, b, 24, 31, c4[0]);
    butterfly_reversed(a, b, 25, 30, c4[1]);
    butterfly_reversed(a, b, 26, 29, c4[2]);
    butterfly_reversed(a, b, 27, 28, c4[3]);
    // Stage 4: a to b, in groups of 4.
    butterfly(b, a, 0, 3, c2[0]);
    butterfly(b, a, 1, 2, c2[1]);
    butterfly_reversed(b, a, 4, 7, c2[0]);
    butterfly_reversed(b, a, 5, 6, c2[1]);
    butterfly(b, a, 8, 11, c2[0]);
    butterfly(b, a, 9, 10, c2[1]);
    butterfly_reversed(b, a, 12, 15, c2[0]);
    butterfly_reversed(b, a, 13, 14, c2[1]);
    butterfly(b, a, 16, 19, c2[0]);
    butterfly(b, a, 17, 18, c2[1]);
    butterfly_reversed(b, a, 20, 23, c2[0]);
    butterfly_reversed(b, a, 21, 22, c2[1]);
    butterfly(b, a, 24, 27, c2[0]);
    butterfly(b, a, 25, 26, c2[1]);
    butterfly_reversed(b, a, 28, 31, c2[0]);
    butterfly_reversed(b, a, 29, 30, c2[1]);
    // Stage 5: b to a.
    stage5_group(a, b, 0, c1);
    stage5_group(a, b, 8, c1);
    stage5_group(a, b, 16, c1);
    stage5_group(a, b, 24, c1);

    // Stage 6: recombination; out0[16m] is row m of the first output, out1[16m]
    // row m of the second.
    out0[16 * 16] = a[0];
    out0[16 * 12] = a[4];
    out0[16 * 8] = a[2];
    out0[16 * 4] = a[6];
    out0[16 * 0] = a[1];
    out1[16 * 0] = a[1];
    out1[16 * 4] = a[5];
    out1[16 * 8] = a[3];
    out1[16 * 12] = a[7];

    a[8] = a[8] + a[12];
    out0[16 * 14] = a[8];
    a[12] = a[12] + a[10];
    out0[16 * 10] = a[12];
    a[10] = a[10] + a[14];
    out0[16 * 6] = a[10];
    a[14] = a[14] + a[9];
    out0[16 * 2] = a[14];
    a[9] = a[9] + a[13];
    out1[16 * 2] = a[9];
    a[13] = a[13] + a[11];
    out1[16 * 6] = a[13];
    a[11] = a[11] + a[15];
    out1[16 * 10] = a[11];
    out1[16 * 14] = a[15];

    a[24] = a[24] + a[28];
    out0[16 * 15] = a[24] + a[16];
    out0[16 * 13] = a[20] + a[24];
    a[28] = a[28] + a[26];
    out0[16 * 11] = a[28] + a[20];
    out0[16 * 9] = a[18] + a[28];
    a[26] = a[26] + a[30];
    out0[16 * 7] = a[26] + a[18];
    out0[16 * 5] = a[22] + a[26];
    a[30] = a[30] + a[25];
    out0[16 * 3] = a[30] + a[22];
    out0[16 * 1] = a[17] + a[30];
    a[25] = a[25] + a[29];
    out1[16 * 1] = a[25] + a[17];
    out1[16 * 3] = a[21] + a[25];
    a[29] = a[29] + a[27];
    out1[16 * 5] = a[29] + a[21];
    out1[16 * 7] = a[19] + a[29];
    a[27] = a[27] + a[31];
    out1[16 * 9] = a[27] + a[19];
    out1[16 * 11] = a[23] + a[27];
    out1[16 * 13] = a[31] + a[23];
    out1[16 * 15] = a[31];
}
