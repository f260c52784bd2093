// The inverse MDCTs of the hybrid filterbank with windowing and overlap-add:
// one subband's 18 lines plus the saved half of the previous granule give 18
// time samples and the half saved for the next granule, all three with stride 32
// (one subband's column of rows of 32, as the filterbank keeps them).
#pragma once

// Long block: 36-point transform windowed by w.
void imdct36(const float x[18], const float* prev, float* next, const float w[36], float* ts);

// Long blocks of two adjacent subbands side by side, bit for bit as two imdct36
// calls: x covers both subbands' 18 lines, w gives each position's (even, odd)
// window pair; prev, next and ts are the first subband's columns (the second's
// follow one float after each).
void imdct36_pair(const float x[36], const float* prev, float* next, const double (*w)[2],
                  float* ts);

#ifdef BGLOOP_AVX2
// Four adjacent subbands (the first even) side by side, like two imdct36_pair
// calls; for processors with AVX2 (lane_width.h).
void imdct36_quad(const float x[72], const float* prev, float* next, const double (*w)[2],
                  float* ts);
// Eight adjacent subbands (the first even), like four imdct36_pair calls; for
// processors with AVX-512 (lane_width.h).
void imdct36_octet(const float x[144], const float* prev, float* next, const double (*w)[2],
                   float* ts);
#endif

// Short block: three 12-point transforms of the interleaved windows, windowed
// by w[0..11].
void imdct12(const float x[18], const float* prev, float* next, const float w[36], float* ts);
