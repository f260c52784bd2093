// The inverse MDCTs of the hybrid filterbank with windowing and overlap-add:
// one subband's 18 lines plus the saved half of the previous granule give 18
// time samples (stride 32 in ts) and the half saved for the next granule.
#pragma once

// Long block: 36-point transform windowed by w. Overwrites x with running sums.
void imdct36(float x[18], const float prev[18], float next[18], const float w[36], float* ts);

// Short block: three 12-point transforms of the interleaved windows, windowed
// by w[0..11].
void imdct12(const float x[18], const float prev[18], float next[18], const float w[36], float* ts);
