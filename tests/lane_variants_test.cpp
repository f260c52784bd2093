// The side-by-side variants against the one-at-a-time functions they stand for, at
// every lane width: dct64_slots (one channel and two) against dct64, the long-block
// IMDCTs of two, four and eight subbands against imdct36, the synthesis of
// transformed slots (both channels at once) against synth_channel, the stereo PCM
// writers against each other, and the alias-reduction butterflies against their
// scalar formula. Every comparison is of bits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "decoder/decoder.h"
#include "decoder/lane_width.h"
#include "decoder/layer3/hybrid_filter.h"
#include "decoder/layer3/imdct.h"
#include "decoder/synth/dct64.h"
#include "decoder/synth/synth_filter.h"
#include "decoder/synth/synth_tables.h"

namespace {

bool same_bits(const float* a, const float* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// Runs body with the SSE2 variants, with the AVX2 ones and with the AVX-512 ones, as
// far as the processor has them.
template <class Body> void for_each_width(Body body) {
    for (int width = 0; width < 3; ++width) {
        allow_avx2(width >= 1);
        allow_avx512(width >= 2);
        select_lane_width();
        SCOPED_TRACE(use_avx512 ? "AVX-512" : use_avx2 ? "AVX2" : "SSE2");
        body();
    }
    allow_avx2(true);
    allow_avx512(true);
}

class LaneVariants : public ::testing::Test {
  protected:
    void SetUp() override {
        init_synth_window(32767);
        init_hybrid_tables();
    }
    std::mt19937 rng{8};
    float value() { return std::uniform_real_distribution<float>(-1e4f, 1e4f)(rng); }
};

TEST_F(LaneVariants, SlotTransformsAreThoseOfDct64) {
    float samples[2][18][32];
    for (auto& channel : samples)
        for (auto& slot : channel)
            for (float& x : slot)
                x = value();
    for_each_width([&] {
        float mono[33][20], stereo[2][33][20];
        dct64_slots(samples[0], mono);
        dct64_slots_stereo(samples[0], samples[1], stereo[0], stereo[1]);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 18; ++t) {
                float out0[272], out1[272];
                dct64(out0, out1, samples[c][t]);
                for (int m = 0; m < 33; ++m) {
                    const float* expected = m < 17 ? &out0[16 * m] : &out1[16 * (m - 17)];
                    ASSERT_TRUE(same_bits(expected, &stereo[c][m][t], 1)) << c << " " << t;
                    ASSERT_TRUE(c || same_bits(expected, &mono[m][t], 1)) << t << " " << m;
                }
            }
    });
}

TEST_F(LaneVariants, LongBlockPairsQuadsAndOctetsAreThoseOfImdct36) {
    for (int type : {0, 1, 3}) {
        // Overlap and time samples in rows of 32, subbands 0..7 in the first columns.
        float x[144], prev[18][32] = {};
        for (float& v : x)
            v = value();
        for (auto& row : prev)
            for (int sb = 0; sb < 8; ++sb)
                row[sb] = value();
        float next[18][32] = {}, ts[18][32] = {};
        for (int sb = 0; sb < 8; ++sb)
            imdct36(x + 18 * sb, &prev[0][sb], &next[0][sb],
                    sb & 1 ? imdct_window_odd[type] : imdct_window[type], &ts[0][sb]);
        float pair_next[18][32] = {}, pair_ts[18][32] = {};
        for (int sb = 0; sb < 8; sb += 2)
            imdct36_pair(x + 18 * sb, &prev[0][sb], &pair_next[0][sb], imdct_window_pairs[type],
                         &pair_ts[0][sb]);
        EXPECT_TRUE(same_bits(&next[0][0], &pair_next[0][0], 18 * 32)) << type;
        EXPECT_TRUE(same_bits(&ts[0][0], &pair_ts[0][0], 18 * 32)) << type;
#ifdef BGLOOP_AVX2
        allow_avx2(true);
        select_lane_width();
        if (use_avx2) {
            float quad_next[18][32] = {}, quad_ts[18][32] = {};
            for (int sb = 0; sb < 8; sb += 4)
                imdct36_quad(x + 18 * sb, &prev[0][sb], &quad_next[0][sb], imdct_window_pairs[type],
                             &quad_ts[0][sb]);
            EXPECT_TRUE(same_bits(&next[0][0], &quad_next[0][0], 18 * 32)) << type;
            EXPECT_TRUE(same_bits(&ts[0][0], &quad_ts[0][0], 18 * 32)) << type;
        }
        if (use_avx512) {
            float octet_next[18][32] = {}, octet_ts[18][32] = {};
            imdct36_octet(x, &prev[0][0], &octet_next[0][0], imdct_window_pairs[type],
                          &octet_ts[0][0]);
            EXPECT_TRUE(same_bits(&next[0][0], &octet_next[0][0], 18 * 32)) << type;
            EXPECT_TRUE(same_bits(&ts[0][0], &octet_ts[0][0], 18 * 32)) << type;
        }
#endif
    }
}

TEST_F(LaneVariants, AliasButterfliesAreTheirScalarFormula) {
    float xr[576];
    for (float& x : xr)
        x = value();
    // Every boundary of a long block, and the one of a mixed block.
    for (uint32_t mixed : {0u, 1u}) {
        GranuleInfo gi = {};
        gi.block_type = mixed ? 2 : 0;
        gi.mixed_block_flag = mixed;
        gi.active_subbands = 32;
        float expected[576];
        std::memcpy(expected, xr, sizeof xr);
        for (int b = 1; b <= (mixed ? 1 : 31); ++b)
            for (int i = 0; i < 8; ++i) {
                const double lo = expected[18 * b - 1 - i], hi = expected[18 * b + i];
                expected[18 * b - 1 - i] = float(alias_cs[i] * lo - alias_ca[i] * hi);
                expected[18 * b + i] = float(alias_cs[i] * hi + alias_ca[i] * lo);
            }
        for_each_width([&] {
            float lines[576];
            std::memcpy(lines, xr, sizeof xr);
            antialias(lines, gi);
            EXPECT_TRUE(same_bits(lines, expected, 576)) << mixed;
        });
    }
}

TEST_F(LaneVariants, TransformedSlotsSynthesizeAsTheirSamples) {
    for_each_width([&] {
        std::unique_ptr<Mp3Decoder> one(new Mp3Decoder), all(new Mp3Decoder);
        decoder_init(one.get());
        decoder_init(all.get());
        uint8_t pcm_one[18 * 128], pcm_all[18 * 128];
        // Two granules, so that the ring of history rows wraps.
        for (int g = 0; g < 2; ++g) {
            float samples[2][18][32];
            for (auto& channel : samples)
                for (auto& slot : channel)
                    for (float& x : slot)
                        x = value();
            float transformed[2][33][20];
            dct64_slots(samples[0], transformed[0]);
            dct64_slots(samples[1], transformed[1]);
            int32_t done_one = 0, done_all = 0;
            for (int t = 0; t < 18; ++t) {
                int32_t start = done_one;
                current_decoder = one.get();
                synth_channel(samples[0][t], 0, pcm_one, &start);
                synth_channel(samples[1][t], 1, pcm_one, &done_one);
                current_decoder = all.get();
                synth_stereo_transformed(transformed[0], transformed[1], t, pcm_all, &done_all);
            }
            ASSERT_EQ(std::memcmp(pcm_one, pcm_all, sizeof pcm_one), 0) << g;
        }
        EXPECT_EQ(std::memcmp(one->synth_history, all->synth_history, sizeof one->synth_history),
                  0);
        EXPECT_EQ(one->synth_offset, all->synth_offset);
    });
}

#ifdef BGLOOP_AVX2
// The sums at and past the limits, NaN among them, clip and truncate alike in the
// AVX-512 and the AVX2 writers of both channels, and count the same clips.
TEST_F(LaneVariants, StereoPcmWritersClipAlike) {
    select_lane_width();
    if (!use_avx512) GTEST_SKIP() << "no AVX-512 here";
    const float edges[] = {32767.0f, 32767.5f, 1.0e6f, -32768.0f, -32768.5f, -1.0e6f,
                           1.75f,    -1.75f,   -0.5f,  NAN,       -0.0f,     3.4e38f};
    float acc0[32], acc1[32];
    for (int n = 0; n < 32; ++n) {
        acc0[n] = n < 12 ? edges[n] : value() * 8;
        acc1[n] = n >= 20 ? edges[n - 20] : value() * 8;
    }
    uint8_t wide[128], narrow[128];
    EXPECT_EQ(synth_pcm_stereo_avx512(acc0, acc1, wide), synth_pcm_stereo_avx2(acc0, acc1, narrow));
    EXPECT_EQ(std::memcmp(wide, narrow, sizeof wide), 0);
}
#endif

} // namespace
