// Which lane width the filterbank and the synthesis use: the AVX2 variants (which
// also fuse exact products into their sums with FMA), where the build has them (x86,
// 32 and 64 bits) and the processor runs AVX2, FMA and BMI2, else SSE2; with them, where
// the processor runs AVX-512, the synthesis sums of both channels in AVX-512 registers.
// The Huffman decoding takes BMI2's shifts with the AVX2 variants. All give the same
// bits; the choice is made at every decoder_init.
#pragma once

// True while the AVX2 variants are in use.
extern bool use_avx2;

// True while the AVX-512 variants are in use (use_avx2 is then true too).
extern bool use_avx512;

// Sets use_avx2 and use_avx512 from the processor, unless they are not allowed.
void select_lane_width();

// Allows or forbids the AVX2 variants, and with them the AVX-512 ones, from the next
// decoder_init on (allowed at start); lets the tests and the benchmark compare widths.
void allow_avx2(bool allowed);

// Allows or forbids the AVX-512 variants alone (allowed at start).
void allow_avx512(bool allowed);
