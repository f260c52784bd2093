// The matrixing step of the polyphase synthesis (ISO/IEC 11172-3 2.4.3.2): a
// fast 32-point DCT of one time slot's subband samples, written one value per
// history row (stride 16).
#pragma once

// With X(n) = sum over k of x[k] cos(n pi (2k + 1) / 64): out0[16m] = X(16 - m)
// for m = 0..16 and out1[16m] = X(16 + m) for m = 0..15. Nothing else is written.
void dct64(float* out0, float* out1, const float* samples);

// dct64 with caller-provided scratch arrays a and b of 32 floats each.
void dct64_core(float* out0, float* out1, float* a, float* b, const float* samples);
