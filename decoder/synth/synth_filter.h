// The polyphase synthesis filter (ISO/IEC 11172-3 2.4.3.2, Annex A Figure
// A.2): 32 subband samples of one time slot in, 32 clipped 16-bit PCM samples
// out, with each channel's history kept in current_decoder.
#pragma once

#include <stdint.h>

// Writes one channel of 32 interleaved sample frames at byte offsets
// *out_done + 4n (channel 0) or *out_done + 2 + 4n (any other channel) and adds
// 128 to *out_done. A channel-0 call moves the ring position; the channel-1 call
// of the same time slot follows it. Returns the number of clipped samples.
int32_t synth_channel(const float samples[32], int32_t channel, uint8_t* out, int32_t* out_done);

// Channel 0 as 32 consecutive samples at byte offset *out_done; adds 64 to
// *out_done. Returns the number of clipped samples.
int32_t synth_mono(const float samples[32], uint8_t* out, int32_t* out_done);

// Both channels of time slot `slot` of a granule whose transforms dct64_slots has made
// (dct64.h), bit for bit as synth_channel with its samples for channel 0 and then 1:
// 32 interleaved sample frames at byte offset *out_done; adds 128 to *out_done.
int32_t synth_stereo_transformed(const float transformed0[33][20], const float transformed1[33][20],
                                 int32_t slot, uint8_t* out, int32_t* out_done);
// synth_mono for time slot `slot` of a granule transformed by dct64_slots.
int32_t synth_mono_transformed(const float transformed[33][20], int32_t slot, uint8_t* out,
                               int32_t* out_done);

#ifdef BGLOOP_AVX2
// Output samples 0..15 and 17..31 (acc[16] and acc[32] are left) of the walked
// history buffer (Mp3Decoder::synth_history), with the window terms of the walk
// offset (synth_tables.h), in AVX registers; for processors with AVX2 (lane_width.h).
void synth_sums_avx2(const double (*history)[20], const double (*forward)[16],
                     const double (*mirror)[16], float acc[33]);
// The 32 sums as clipped 16-bit samples, as the SSE2 clipping gives them, written
// consecutively at out (channel < 0) or as channel 0 or 1 of 32 interleaved sample
// frames; returns the count of clipped ones. For processors with AVX2.
int32_t synth_pcm_avx2(const float acc[32], uint8_t* out, int32_t channel);
// Two channels' sums so clipped, as 32 interleaved sample frames at out.
int32_t synth_pcm_stereo_avx2(const float acc0[32], const float acc1[32], uint8_t* out);
// synth_pcm_stereo_avx2 for processors with AVX-512.
int32_t synth_pcm_stereo_avx512(const float acc0[32], const float acc1[32], uint8_t* out);
// Rows 0..16 of slot's column of dct64_slots' results (dct64.h) into out0[0..16]
// and rows 17..32 into out1[0..15], as doubles; for processors with AVX-512.
void place_transform_avx512(const float (*transformed)[20], int32_t slot, double* out0,
                            double* out1);
// synth_sums_avx2 for two channels' walked buffers at the same walk offset, side by
// side in AVX-512 registers; for processors with AVX-512 (lane_width.h).
void synth_sums_stereo_avx512(const double (*history0)[20], const double (*history1)[20],
                              const double (*forward)[16], const double (*mirror)[16],
                              float acc0[33], float acc1[33]);
#endif
