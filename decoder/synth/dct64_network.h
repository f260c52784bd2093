// The 64-point DCT of the synthesis as its network of butterflies and sums, for
// any lane type with + and scaled_difference (float, or float_lanes.h's Floats4
// and Floats8, which run one time slot per lane). Internal linkage, like
// float_lanes.h.
#pragma once

#include "decoder/float_lanes.h"
#include "decoder/synth/synth_tables.h"

namespace {

// One float: (a - b) * c in double, rounded once.
inline float scaled_difference(float a, float b, float c) {
    return static_cast<float>((double(a) - b) * c);
}

// From the 32 subband samples x, y[m] = row m of the first output (m = 0..16) and
// y[17 + m] = row m of the second (m = 0..15); a and b are scratch.
template <class F> inline void dct64_network(const F* x, F* a, F* b, F* y) {
    const float* c16 = dct_cos_tables[0];
    const float* c8 = dct_cos_tables[1];
    const float* c4 = dct_cos_tables[2];
    const float* c2 = dct_cos_tables[3];
    const float c1 = dct_cos_tables[4][0];

    // Stage 1: x to a.
    for (int k = 0; k < 16; ++k) {
        a[k] = x[k] + x[31 - k];
        a[31 - k] = scaled_difference(x[k], x[31 - k], c16[k]);
    }
    // Stage 2: a to b; the upper half takes its differences the other way round.
    for (int k = 0; k < 8; ++k) {
        b[k] = a[k] + a[15 - k];
        b[15 - k] = scaled_difference(a[k], a[15 - k], c8[k]);
        b[16 + k] = a[16 + k] + a[31 - k];
        b[31 - k] = scaled_difference(a[31 - k], a[16 + k], c8[k]);
    }
    // Stage 3: b to a, in groups of 8; groups 8 and 24 take their differences the
    // other way round.
    for (int q = 0; q < 32; q += 8) {
        for (int k = 0; k < 4; ++k) {
            a[q + k] = b[q + k] + b[q + 7 - k];
            a[q + 7 - k] = q & 8 ? scaled_difference(b[q + 7 - k], b[q + k], c4[k])
                                 : scaled_difference(b[q + k], b[q + 7 - k], c4[k]);
        }
    }
    // Stage 4: a to b, in groups of 4; every second group the other way round.
    for (int q = 0; q < 32; q += 4) {
        for (int k = 0; k < 2; ++k) {
            b[q + k] = a[q + k] + a[q + 3 - k];
            b[q + 3 - k] = q & 4 ? scaled_difference(a[q + 3 - k], a[q + k], c2[k])
                                 : scaled_difference(a[q + k], a[q + 3 - k], c2[k]);
        }
    }
    // Stage 5: b to a, the thirteen steps of each group of 8 in order.
    for (int q = 0; q < 32; q += 8) {
        a[q] = b[q] + b[q + 1];
        a[q + 1] = scaled_difference(b[q], b[q + 1], c1);
        a[q + 2] = b[q + 2] + b[q + 3];
        a[q + 3] = scaled_difference(b[q + 3], b[q + 2], c1);
        a[q + 2] = a[q + 2] + a[q + 3];
        a[q + 4] = b[q + 4] + b[q + 5];
        a[q + 5] = scaled_difference(b[q + 4], b[q + 5], c1);
        a[q + 6] = b[q + 6] + b[q + 7];
        a[q + 7] = scaled_difference(b[q + 7], b[q + 6], c1);
        a[q + 6] = a[q + 6] + a[q + 7];
        a[q + 4] = a[q + 4] + a[q + 6];
        a[q + 6] = a[q + 6] + a[q + 5];
        a[q + 5] = a[q + 5] + a[q + 7];
    }

    // Stage 6: recombination, in this order; first[m] and second[m] are row m of
    // the first and second output.
    F* first = y;
    F* second = y + 17;
    first[16] = a[0];
    first[12] = a[4];
    first[8] = a[2];
    first[4] = a[6];
    first[0] = a[1];
    second[0] = a[1];
    second[4] = a[5];
    second[8] = a[3];
    second[12] = a[7];

    a[8] = a[8] + a[12];
    first[14] = a[8];
    a[12] = a[12] + a[10];
    first[10] = a[12];
    a[10] = a[10] + a[14];
    first[6] = a[10];
    a[14] = a[14] + a[9];
    first[2] = a[14];
    a[9] = a[9] + a[13];
    second[2] = a[9];
    a[13] = a[13] + a[11];
    second[6] = a[13];
    a[11] = a[11] + a[15];
    second[10] = a[11];
    second[14] = a[15];

    a[24] = a[24] + a[28];
    first[15] = a[24] + a[16];
    first[13] = a[20] + a[24];
    a[28] = a[28] + a[26];
    first[11] = a[28] + a[20];
    first[9] = a[18] + a[28];
    a[26] = a[26] + a[30];
    first[7] = a[26] + a[18];
    first[5] = a[22] + a[26];
    a[30] = a[30] + a[25];
    first[3] = a[30] + a[22];
    first[1] = a[17] + a[30];
    a[25] = a[25] + a[29];
    second[1] = a[25] + a[17];
    second[3] = a[21] + a[25];
    a[29] = a[29] + a[27];
    second[5] = a[29] + a[21];
    second[7] = a[19] + a[29];
    a[27] = a[27] + a[31];
    second[9] = a[27] + a[19];
    second[11] = a[23] + a[27];
    second[13] = a[31] + a[23];
    second[15] = a[31];
}

// The four time slots rows[0..3] into columns of results as dct64_slots lays them out:
// slots 0 and 1 at low[20 m] and low[20 m + 1], slots 2 and 3 at high[20 m] and
// high[20 m + 1], for m = 0..32; F is a lane type of four floats in an SSE register
// (Floats4 or Floats4Avx).
template <class F>
inline void dct64_four_slots_as(const float* const rows[4], float* low, float* high) {
    F x[32], a[32], b[32], y[33];
    for (int k = 0; k < 32; k += 4) {
        __m128 r0 = _mm_loadu_ps(rows[0] + k), r1 = _mm_loadu_ps(rows[1] + k);
        __m128 r2 = _mm_loadu_ps(rows[2] + k), r3 = _mm_loadu_ps(rows[3] + k);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        x[k] = {r0};
        x[k + 1] = {r1};
        x[k + 2] = {r2};
        x[k + 3] = {r3};
    }
    dct64_network(x, a, b, y);
    for (int m = 0; m < 33; ++m) {
        _mm_storel_pi(reinterpret_cast<__m64*>(low + 20 * m), y[m].v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(high + 20 * m), y[m].v);
    }
}

} // namespace
