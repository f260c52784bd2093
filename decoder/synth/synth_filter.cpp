// Synthesis filter and PCM output: a time slot's subband samples go through
// dct64 into the channel's ring of history rows; each output sample is the
// windowed sum down one row, clipped and truncated to 16 bits.
#include "decoder/synth/synth_filter.h"

#include "decoder/decoder.h"
#include "decoder/synth/dct64.h"
#include "decoder/synth/synth_tables.h"
#include "runtime/runtime.h"

// Each sum is a float: every product is exact in double, and every step adds or
// subtracts it in double and rounds to float before the next term.

namespace {

// Output sample n < 16 from history row n: window columns 16 - j .. 31 - j,
// odd slots subtracted.
inline float sum_row(const float* h, const float* w) {
    float acc = h[0] * w[0];
    for (int k = 1; k < 16; ++k) {
        const double product = double(h[k]) * w[k];
        acc = static_cast<float>(k & 1 ? acc - product : acc + product);
    }
    return acc;
}

// Output sample 16 from row 16: the even slots only.
inline float sum_middle(const float* h, const float* w) {
    float acc = h[0] * w[0];
    for (int k = 2; k < 16; k += 2)
        acc = static_cast<float>(acc + double(h[k]) * w[k]);
    return acc;
}

// Output sample 32 - r from row r (1..15), the row's window read backwards from
// column 15 + j, with column 16 + j for the last slot.
inline float sum_mirrored(const float* h, const float* w, int j) {
    float acc = -w[15 + j] * h[0];
    for (int k = 1; k < 15; ++k)
        acc = static_cast<float>(acc - double(h[k]) * w[15 + j - k]);
    return static_cast<float>(acc - double(h[15]) * w[16 + j]);
}

// Stores acc as a 16-bit little-endian sample at p; returns 1 when it was clipped.
inline int32_t store_sample(float acc, uint8_t* p) {
    int32_t v;
    int32_t clipped = 0;
    if (!(acc <= 32767.0f)) {
        v = 0x7FFF;
        clipped = 1;
    } else if (acc < -32768.0f) {
        v = 0x8000;
        clipped = 1;
    } else {
        v = rt_trunc16(acc);
    }
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return clipped;
}

} // namespace

int32_t synth_channel(const float samples[32], int32_t channel, uint8_t* out, int32_t* out_done) {
    Mp3Decoder* dec = current_decoder;
    const int ch = channel ? 1 : 0;
    uint8_t* p = out + *out_done + 2 * ch;

    int32_t bo = dec->synth_offset;
    if (ch == 0) bo = (bo - 1) & 15;

    float* h0 = dec->synth_buffers[ch][0];
    float* h1 = dec->synth_buffers[ch][1];
    const float* b;
    int j;
    if (bo & 1) {
        dct64(h1 + ((bo + 1) & 15), h0 + bo, samples);
        b = h0;
        j = bo;
    } else {
        dct64(h0 + bo, h1 + bo + 1, samples);
        b = h1;
        j = bo + 1;
    }
    dec->synth_offset = bo;

    int32_t clipped = 0;
    for (int n = 0; n < 16; ++n, p += 4)
        clipped += store_sample(sum_row(b + 16 * n, synth_window + 32 * n + 16 - j), p);
    clipped += store_sample(sum_middle(b + 256, synth_window + 32 * 16 + 16 - j), p);
    p += 4;
    for (int r = 15; r >= 1; --r, p += 4)
        clipped += store_sample(sum_mirrored(b + 16 * r, synth_window + 32 * r, j), p);

    *out_done += 128;
    return clipped;
}

int32_t synth_mono(const float samples[32], uint8_t* out, int32_t* out_done) {
    uint8_t interleaved[128];
    int32_t done = 0;
    const int32_t clipped = synth_channel(samples, 0, interleaved, &done);
    uint8_t* p = out + *out_done;
    for (int n = 0; n < 32; ++n) {
        p[2 * n] = interleaved[4 * n];
        p[2 * n + 1] = interleaved[4 * n + 1];
    }
    *out_done += 64;
    return clipped;
}
