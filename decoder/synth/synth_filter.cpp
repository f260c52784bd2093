// Synthesis filter and PCM output: a time slot's subband samples go through
// dct64 into the channel's ring of history rows; each output sample is the
// windowed sum down one row, clipped and truncated to 16 bits.
#include "decoder/synth/synth_filter.h"

#include "decoder/decoder.h"
#include "decoder/lane_width.h"
#include "decoder/synth/dct64.h"
#include "decoder/synth/synth_sums.h"
#include "decoder/synth/synth_tables.h"

// Each sum is a float: every product is exact in double, and every step adds or
// subtracts it in double and rounds to float before the next term. The sums of
// samples 0..15 and 17..31 run side by side, one history row per lane
// (synth_sums.h): two rows per SSE2 register, or four per AVX register; sample 16
// runs in the lane of sample 32, which does not exist. The history is kept as
// doubles, slot by slot, so that the lanes load it without conversion.

namespace {

// The 32 sums as 16-bit samples: not (acc <= 32767), NaN included, gives 32767,
// acc < -32768 gives -32768, both counted as clipped; any other sum is truncated
// toward zero. Returns the clip count.
inline int32_t to_pcm(const float acc[32], int16_t pcm[32]) {
    const __m128 high_limit = _mm_set1_ps(32767.0f);
    const __m128 low_limit = _mm_set1_ps(-32768.0f);
    __m128i clips = _mm_setzero_si128();
    for (int i = 0; i < 32; i += 8) {
        __m128i words[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 v = _mm_loadu_ps(acc + i + 4 * h);
            const __m128i high = _mm_castps_si128(_mm_cmpnle_ps(v, high_limit));
            const __m128i low = _mm_castps_si128(_mm_cmplt_ps(v, low_limit));
            const __m128i clipped = _mm_or_si128(high, low);
            const __m128i truncated = _mm_andnot_si128(clipped, _mm_cvttps_epi32(v));
            words[h] =
                _mm_or_si128(truncated, _mm_or_si128(_mm_and_si128(high, _mm_set1_epi32(32767)),
                                                     _mm_and_si128(low, _mm_set1_epi32(-32768))));
            clips = _mm_sub_epi32(clips, clipped); // each clipped lane is -1
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + i), _mm_packs_epi32(words[0], words[1]));
    }
    int32_t count[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(count), clips);
    return count[0] + count[1] + count[2] + count[3];
}

// Where a time slot's transform comes from: its subband samples, transformed here,
// or column slot of dct64_slots' results.
struct SlotTransform {
    const float* samples;
    const float (*transformed)[20];
    int32_t slot;
};

// Writes the slot's transform into the history: rows m of out0 and out1 (slots of
// the two buffers) take rows m of the first and second output.
inline void place_transform(const SlotTransform& t, double* out0, double* out1) {
    if (t.samples) {
        float first[16 * 16 + 1], second[16 * 16];
        dct64(first, second, t.samples);
        for (int m = 0; m < 17; ++m)
            out0[m] = first[16 * m];
        for (int m = 0; m < 16; ++m)
            out1[m] = second[16 * m];
        return;
    }
    const float(*column)[20] = t.transformed;
    const int32_t slot = t.slot;
#ifdef BGLOOP_AVX2
    if (use_avx512) {
        place_transform_avx512(column, slot, out0, out1);
        return;
    }
#endif
#pragma GCC unroll 17
    for (int m = 0; m < 17; ++m)
        out0[m] = column[m][slot];
#pragma GCC unroll 16
    for (int m = 0; m < 16; ++m)
        out1[m] = column[17 + m][slot];
}

// Sample n of pcm as a 16-bit little-endian value at out + stride * n.
inline void write_samples(const int16_t pcm[32], uint8_t* out, int stride) {
    for (int n = 0; n < 32; ++n, out += stride)
        __builtin_memcpy(out, &pcm[n], 2); // x86: little-endian
}

// The buffer a slot's sums walk and its walk offset.
struct Walk {
    const double (*buffer)[20];
    int offset;
};

// Places the slot's transform into channel ch's history at ring position bo.
inline Walk place_slot(const SlotTransform& t, int ch, int32_t bo) {
    double(*h0)[20] = current_decoder->synth_history[ch][0];
    double(*h1)[20] = current_decoder->synth_history[ch][1];
    if (bo & 1) {
        place_transform(t, h1[(bo + 1) & 15], h0[bo]);
        return {h0, bo};
    }
    place_transform(t, h0[bo], h1[bo + 1]);
    return {h1, bo + 1};
}

// One time slot of one channel: the transform into the history, then the 32
// windowed sums as PCM at out, consecutive (channel < 0, which is channel 0) or as
// channel 0 or 1 of 32 interleaved sample frames. Returns the clip count.
int32_t synthesize(const SlotTransform& t, int32_t channel, uint8_t* out) {
    const int ch = channel > 0 ? 1 : 0;
    Mp3Decoder* dec = current_decoder;
    int32_t bo = dec->synth_offset;
    if (ch == 0) bo = (bo - 1) & 15;
    dec->synth_offset = bo;
    const Walk w = place_slot(t, ch, bo);
    const double(*b)[20] = w.buffer;
    const int j = w.offset;

    float acc[33];
    const double(*forward)[16] = synth_forward_window[(j - 1) / 2];
    const double(*mirror)[16] = synth_mirror_window[(j - 1) / 2];
#ifdef BGLOOP_AVX2
    if (use_avx2) {
        synth_sums_avx2(b, forward, mirror, acc);
        return synth_pcm_avx2(acc, out, channel);
    }
#endif
    sum_rows<Lanes2, 4>(b, forward, mirror, 0, acc);
    sum_rows<Lanes2, 4>(b, forward, mirror, 8, acc);
    int16_t pcm[32];
    const int32_t clipped = to_pcm(acc, pcm);
    if (channel < 0)
        write_samples(pcm, out, 2);
    else
        write_samples(pcm, out + 2 * ch, 4);
    return clipped;
}

#ifdef BGLOOP_AVX2
// Both channels of one time slot as 32 interleaved sample frames at out, as
// synthesize gives them for channel 0 and then channel 1: the sums of the two side by
// side in AVX-512 registers, or one after the other in AVX registers, then written
// once as whole sample frames. Returns the clip count.
int32_t synthesize_stereo_wide(const SlotTransform& t0, const SlotTransform& t1, uint8_t* out) {
    Mp3Decoder* dec = current_decoder;
    const int32_t bo = (dec->synth_offset - 1) & 15;
    dec->synth_offset = bo;
    const Walk w0 = place_slot(t0, 0, bo);
    const Walk w1 = place_slot(t1, 1, bo);
    float acc0[33], acc1[33];
    const int walk = (w0.offset - 1) / 2;
    const double(*forward)[16] = synth_forward_window[walk];
    const double(*mirror)[16] = synth_mirror_window[walk];
    if (use_avx512) {
        synth_sums_stereo_avx512(w0.buffer, w1.buffer, forward, mirror, acc0, acc1);
        return synth_pcm_stereo_avx512(acc0, acc1, out);
    }
    synth_sums_avx2(w0.buffer, forward, mirror, acc0);
    synth_sums_avx2(w1.buffer, forward, mirror, acc1);
    return synth_pcm_stereo_avx2(acc0, acc1, out);
}
#endif

// One channel of 32 interleaved sample frames (channel 0 or 1).
int32_t channel_slot(const SlotTransform& t, int32_t channel, uint8_t* out, int32_t* out_done) {
    const int32_t clipped = synthesize(t, channel ? 1 : 0, out + *out_done);
    *out_done += 128;
    return clipped;
}

// Channel 0 as 32 consecutive samples.
int32_t mono_slot(const SlotTransform& t, uint8_t* out, int32_t* out_done) {
    const int32_t clipped = synthesize(t, -1, out + *out_done);
    *out_done += 64;
    return clipped;
}

} // namespace

int32_t synth_channel(const float samples[32], int32_t channel, uint8_t* out, int32_t* out_done) {
    return channel_slot({samples, nullptr, 0}, channel, out, out_done);
}

int32_t synth_mono(const float samples[32], uint8_t* out, int32_t* out_done) {
    return mono_slot({samples, nullptr, 0}, out, out_done);
}

int32_t synth_stereo_transformed(const float transformed0[33][20], const float transformed1[33][20],
                                 int32_t slot, uint8_t* out, int32_t* out_done) {
    const SlotTransform t0 = {nullptr, transformed0, slot};
    const SlotTransform t1 = {nullptr, transformed1, slot};
#ifdef BGLOOP_AVX2
    if (use_avx2) {
        const int32_t clipped = synthesize_stereo_wide(t0, t1, out + *out_done);
        *out_done += 128;
        return clipped;
    }
#endif
    int32_t done = *out_done;
    return channel_slot(t0, 0, out, &done) + channel_slot(t1, 1, out, out_done);
}

int32_t synth_mono_transformed(const float transformed[33][20], int32_t slot, uint8_t* out,
                               int32_t* out_done) {
    return mono_slot({nullptr, transformed, slot}, out, out_done);
}
