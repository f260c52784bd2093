// Which lane width the filterbank and the synthesis use: the AVX2 variants, where
// the build has them (x86, 32 and 64 bits) and the processor runs them, else SSE2. Both
// give the same bits; the choice is made at every decoder_init.
#pragma once

// True while the AVX2 variants are in use.
extern bool use_avx2;

// Sets use_avx2 from the processor, unless the AVX2 variants are not allowed.
void select_lane_width();

// Allows or forbids the AVX2 variants from the next decoder_init on (allowed at
// start); lets the tests and the benchmark compare the two widths.
void allow_avx2(bool allowed);
