// The synthesis window and the factor tables of the 32-point transform,
// built once per decoder_init and read-only afterwards.
#pragma once

#include <stdint.h>

// 17 rows of 32: row r holds in columns 0..15 the window terms of output sample
// r, -scale * D[r + 32c] (ISO/IEC 11172-3 Table B.3), and columns 16..31 repeat them.
extern float synth_window[544];

// The window arranged for the synthesis sums that run several history rows side
// by side, for each walk offset j = 2o + 1 (o = 0..7): [o][k][n] is the term that
// multiplies slot k of history row n, with its sign folded in, in output sample n
// (forward, n = 0..15) or in sample 32 - n (mirror, n = 1..15). Mirror n = 0, which
// has no sample of its own, holds sample 16's terms of history row 16 (the even
// slots'; 0 for the odd ones) for sums that take row 16 in that lane.
extern double synth_forward_window[8][16][16];
extern double synth_mirror_window[8][16][16];

// 1 / (2 cos(pi (2k + 1) / 4N)) for N = 16, 8, 4, 2, 1.
extern float dct_cos16[16];
extern float dct_cos8[8];
extern float dct_cos4[4];
extern float dct_cos2[2];
extern float dct_cos1[1];
// The five factor tables in stage order.
extern float* const dct_cos_tables[5];

// Builds the factor tables and the window scaled to scale (32767 for 16-bit output).
void init_synth_window(int32_t scale);
