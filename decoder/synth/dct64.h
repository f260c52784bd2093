// The matrixing step of the polyphase synthesis (ISO/IEC 11172-3 2.4.3.2): a
// fast 32-point DCT of one time slot's subband samples, written one value per
// history row (stride 16).
#pragma once

// With X(n) = sum over k of x[k] cos(n pi (2k + 1) / 64): out0[16m] = X(16 - m)
// for m = 0..16 and out1[16m] = X(16 + m) for m = 0..15. Nothing else is written.
void dct64(float* out0, float* out1, const float* samples);

// dct64 with caller-provided scratch arrays a and b of 32 floats each.
void dct64_core(float* out0, float* out1, float* a, float* b, const float* samples);

// The transforms of the 18 time slots of a granule side by side, bit for bit as 18
// dct64 calls: transformed[m][t] is row m of slot t's first output (m = 0..16) or,
// for m = 17..32, row m - 17 of its second output. Columns 18 and 19 are not used.
void dct64_slots(const float samples[18][32], float transformed[33][20]);

// dct64_slots for both channels of a granule, the two channels' last two slots side
// by side.
void dct64_slots_stereo(const float samples0[18][32], const float samples1[18][32],
                        float transformed0[33][20], float transformed1[33][20]);

#ifdef BGLOOP_AVX2
// Slots first .. first + 7 (first 0..10) of dct64_slots in AVX registers; for
// processors with AVX2 (lane_width.h).
void dct64_eight_slots(const float (*samples)[32], int first, float (*transformed)[20]);
// Four slots (rows) of dct64_slots, the first two into the columns at low, the
// others into those at high (dct64_network.h), each difference in an AVX register.
void dct64_four_slots_avx2(const float* const rows[4], float* low, float* high);
// Slots 0..15 of dct64_slots in AVX-512 registers; for processors with AVX-512.
void dct64_sixteen_slots(const float (*samples)[32], float (*transformed)[20]);
#endif
