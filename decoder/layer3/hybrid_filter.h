// Alias reduction and the hybrid filterbank (ISO/IEC 11172-3 2.4.3.4): a
// granule's 576 spectral lines of one channel become 18 time samples in each of
// 32 subbands, with the overlap carried from granule to granule in current_decoder.
#pragma once

#include <stdint.h>

#include "decoder/layer3/side_info.h"

// Filterbank tables, built by init_hybrid_tables and read-only afterwards.
extern float alias_cs[8];
extern float alias_ca[8];
extern float imdct_window[4][36];     // [block type][position]; type 2 uses 0..11
extern float imdct_window_odd[4][36]; // the same with odd positions negated
// [block type][position]: the pair (imdct_window, imdct_window_odd) for imdct36_pair.
extern double imdct_window_pairs[4][36][2];
extern float cos9_table[9];      // cos(k pi/18)
extern float imdct36_twiddle[9]; // 0.5 / cos(pi (2v+1)/36)
extern float imdct12_twiddle[3]; // 0.5 / cos(pi (2v+1)/12)
extern float cos_pi_6;
extern float cos_pi_3;

// Builds the window, cosine and twiddle tables of the filterbank.
void init_hybrid_tables();

// Alias-reduction butterflies across the subband boundaries of xr, in place;
// pure short blocks are left as they are.
void antialias(float xr[576], const GranuleInfo& gi);

#ifdef BGLOOP_AVX2
// The butterflies of boundaries 1..boundaries four at a time, bit for bit as
// antialias with the SSE2 variants; for processors with AVX2 (lane_width.h).
void antialias_boundaries_avx2(float xr[576], int boundaries);
#endif

// Transforms the subbands of xr up to gi.active_subbands (in pairs) into
// out[k][sb], overlap-adding the channel's previous granule; higher subbands
// pass on their stored overlap. xr is only read.
void hybrid_filter(const float xr[576], float out[18][32], int32_t channel, const GranuleInfo& gi);
