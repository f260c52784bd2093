// The synthesis window and the factor tables of the 32-point transform,
// built once per decoder_init and read-only afterwards.
#pragma once

#include <stdint.h>

// 17 rows of 32: row r holds in columns 0..15 the window terms of output sample
// r, -scale * D[r + 32c] (ISO/IEC 11172-3 Table B.3), and columns 16..31 repeat them.
extern float synth_window[544];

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
