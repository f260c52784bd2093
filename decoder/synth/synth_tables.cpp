// Synthesis window and DCT factor tables: from the coefficient table and the
// cosine, the single-precision tables the synthesis filter and dct64 read.
#include "decoder/synth/synth_tables.h"

#include "decoder/synth/synth_window_coeffs.h"
#include "runtime/runtime.h"

float synth_window[544];
alignas(32) double synth_forward_window[8][16][16];
alignas(32) double synth_mirror_window[8][16][16];
float dct_cos16[16];
float dct_cos8[8];
float dct_cos4[4];
float dct_cos2[2];
float dct_cos1[1];
float* const dct_cos_tables[5] = {dct_cos16, dct_cos8, dct_cos4, dct_cos2, dct_cos1};

void init_synth_window(int32_t scale) {
    const double pi = 3.141592653589793;
    for (int s = 0; s < 5; ++s) {
        const int n = 16 >> s;
        const int d = 64 >> s;
        for (int k = 0; k < n; ++k) {
            const double angle = pi * (2 * k + 1) / d;
            dct_cos_tables[s][k] = static_cast<float>(1.0 / (2.0 * rt_cos(angle)));
        }
    }

    // Term J of the window belongs to output sample J mod 32; samples 17..31 are
    // read from rows 15..1 backwards, so only rows 0..16 are stored.
    for (int j = 0; j < 512; ++j) {
        const int r = j & 31;
        if (r > 16) continue;
        const int c = j >> 5;
        const int m = j <= 255 ? j : 512 - j;
        const double sign = (j >> 6) & 1 ? 1.0 : -1.0;
        const float v = static_cast<float>(synth_window_coeffs[m] / 65536.0 * sign * scale);
        synth_window[32 * r + c] = v;
        synth_window[32 * r + c + 16] = v;
    }

    // Sample n < 16 adds the even slots' terms and subtracts the odd ones'; sample
    // 32 - n subtracts every term, reading the row backwards from column 15 + j and
    // taking column 16 + j for the last slot; sample 16 takes the even slots' terms
    // of row 16 only.
    const float* w16 = synth_window + 32 * 16;
    for (int o = 0; o < 8; ++o) {
        const int j = 2 * o + 1;
        for (int n = 0; n < 16; ++n) {
            const float* w = synth_window + 32 * n;
            for (int k = 0; k < 16; ++k) {
                synth_forward_window[o][k][n] = k & 1 ? -w[16 - j + k] : w[16 - j + k];
                synth_mirror_window[o][k][n] = n == 0   ? (k & 1 ? 0.0f : w16[16 - j + k])
                                               : k < 15 ? -w[15 + j - k]
                                                        : -w[16 + j];
            }
        }
    }
}
