// A fixed pseudo-random run of granules through alias reduction, the hybrid
// filterbank and the synthesis, reduced to a hash of the PCM. The Linux tests
// and the Windows test program both run it, so it uses the core only.
#pragma once

#include <stdint.h>

#include "decoder/decoder.h"
#include "decoder/layer3/hybrid_filter.h"
#include "decoder/synth/synth_filter.h"

// FNV-1a 64 of the run's PCM, the same on every target.
const uint64_t filterbank_run_expected_hash = 0x35714AB255A7B753ull;

// Work space of the run; large, so callers keep it in static storage.
struct FilterbankRun {
    Mp3Decoder dec;
    float xr[2][576];
    float out[2][18][32];
    uint8_t pcm[128];
    uint32_t seed;
    uint64_t hash;
    int32_t clipped;
};

// xorshift32: a fixed sequence of 32-bit values.
inline uint32_t filterbank_run_random(FilterbankRun& run) {
    run.seed ^= run.seed << 13;
    run.seed ^= run.seed >> 17;
    run.seed ^= run.seed << 5;
    return run.seed;
}

inline void filterbank_run_hash_bytes(FilterbankRun& run, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        run.hash ^= run.pcm[i];
        run.hash *= 0x100000001B3ull;
    }
}

// Runs 48 granules of mixed block types, limits, levels and channel counts from
// a fresh decoder and returns the hash; run.clipped counts the clipped samples.
inline uint64_t filterbank_run_hash(FilterbankRun& run) {
    struct Shape {
        uint32_t block_type, mixed;
        int32_t active_subbands;
    };
    const Shape shapes[8] = {{0, 0, 32}, {1, 0, 32}, {2, 0, 32}, {3, 0, 20},
                             {2, 1, 32}, {0, 0, 7},  {2, 1, 1},  {2, 0, 12}};

    decoder_init(&run.dec);
    current_decoder = &run.dec;
    run.seed = 0x2545F491u;
    run.hash = 0xCBF29CE484222325ull;
    run.clipped = 0;

    for (int g = 0; g < 48; ++g) {
        const int channels = g % 5 == 4 ? 1 : 2;
        // Every seventh granule is loud enough to clip.
        const float level = (g % 7 == 6 ? 0.2f : 0.02f) / 2147483648.0f;
        for (int c = 0; c < channels; ++c) {
            const Shape s = shapes[(g + 3 * c) % 8];
            GranuleInfo gi = {};
            gi.block_type = s.block_type;
            gi.mixed_block_flag = s.mixed;
            gi.active_subbands = s.active_subbands;
            for (int i = 0; i < 576; ++i)
                run.xr[c][i] =
                    static_cast<float>(static_cast<int32_t>(filterbank_run_random(run))) * level;
            if (g == 30) run.xr[c][100] = __builtin_nanf(""); // a NaN reaches the clipping
            antialias(run.xr[c], gi);
            hybrid_filter(run.xr[c], run.out[c], c, gi);
        }
        for (int k = 0; k < 18; ++k) {
            int32_t done = 0;
            if (channels == 1) {
                run.clipped += synth_mono(run.out[0][k], run.pcm, &done);
            } else {
                int32_t count = 0;
                run.clipped += synth_channel(run.out[0][k], 0, run.pcm, &count);
                run.clipped += synth_channel(run.out[1][k], 1, run.pcm, &done);
            }
            filterbank_run_hash_bytes(run, done);
        }
    }
    return run.hash;
}
