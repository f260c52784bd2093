// Alias reduction and the hybrid filterbank as the frame driver uses them: which
// lines the butterflies touch, what reaches the output and the overlap store,
// and how the two halves of the store alternate.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "decoder/decoder.h"
#include "decoder/layer3/hybrid_filter.h"

namespace {

const double pi = 3.14159265358979323846;

// Sets only the block type, mixed flag and active_subbands; every other field is zero.
GranuleInfo granule(uint32_t block_type, uint32_t mixed, int32_t active_subbands) {
    GranuleInfo gi = {};
    gi.block_type = block_type;
    gi.mixed_block_flag = mixed;
    gi.active_subbands = active_subbands;
    return gi;
}

// Same lines on each run for a given seed, uniform in [-1, 1).
void random_lines(float* xr, std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int i = 0; i < 576; ++i)
        xr[i] = value(rng);
}

class HybridFilter : public ::testing::Test {
  protected:
    // A fresh decoder per test, made current for the calls under test.
    void SetUp() override {
        decoder_init(&dec);
        current_decoder = &dec;
    }
    // The overlap half that the next hybrid_filter call of channel c reads.
    // By position, then subband.
    float* saved(int c) { return &dec.hybrid_overlap[dec.hybrid_select[c]][c][0][0]; }

    Mp3Decoder dec;
    float xr[576] = {};
    float out[18][32];
};

TEST_F(HybridFilter, ShortBlocksAreReducedOnlyWhenMixedAndOnlyAtLine18) {
    std::mt19937 rng(1);
    random_lines(xr, rng);
    float before[576];
    std::memcpy(before, xr, sizeof xr);
    antialias(xr, granule(2, 0, 32));
    EXPECT_EQ(std::memcmp(before, xr, sizeof xr), 0);
    antialias(xr, granule(2, 1, 32));
    for (int i = 0; i < 576; ++i)
        EXPECT_EQ(xr[i] != before[i], i >= 10 && i <= 25) << i;
}

TEST_F(HybridFilter, LongBlockButterflyReachesEveryActiveBoundary) {
    for (int active : {1, 2, 32}) {
        for (int b = 1; b < 32; ++b) {
            std::memset(xr, 0, sizeof xr);
            xr[18 * b] = 1.0f;
            antialias(xr, granule(0, 0, active));
            const bool treated = b < active;
            for (int i = 0; i < 576; ++i) {
                float expected = 0.0f;
                if (i == 18 * b) expected = treated ? alias_cs[0] : 1.0f;
                if (i == 18 * b - 1 && treated) expected = -alias_ca[0];
                ASSERT_EQ(xr[i], expected) << "active " << active << ", boundary " << b;
            }
        }
    }
}

TEST_F(HybridFilter, ImpulseResponseIsCarriedThroughTheOverlap) {
    // Line 0 of subband 0 (even window), then of subband 1 (odd window).
    for (int sb = 0; sb < 2; ++sb) {
        // Keeps the first subband's overlap out of the second pass.
        SetUp();
        std::memset(xr, 0, sizeof xr);
        xr[18 * sb] = 1.0f;
        hybrid_filter(xr, out, 0, granule(0, 0, 32));
        float first[18][32];
        std::memcpy(first, out, sizeof out);
        std::memset(xr, 0, sizeof xr);
        hybrid_filter(xr, out, 0, granule(0, 0, 32));

        for (int i = 0; i < 36; ++i) {
            // The sine window at position i times the k = 0 cosine term; the odd window negates
            // odd positions.
            double z = std::sin(pi / 36 * (i + 0.5)) * std::cos(pi * (2 * i + 19) / 72);
            if (sb == 1 && (i & 1)) z = -z;
            const float got = i < 18 ? first[i][sb] : out[i - 18][sb];
            EXPECT_NEAR(got, z, 4 * FLT_EPSILON) << "subband " << sb << ", position " << i;
        }
        for (int k = 0; k < 18; ++k)
            for (int s = 0; s < 32; ++s)
                if (s != sb) {
                    ASSERT_EQ(first[k][s], 0.0f) << k << "," << s;
                }
    }
}

// Distinct overlap values make pass-through visible: from subband 4 up the output must be that
// overlap and the half written for the next call must be zero, and below subband 4 neither holds.
TEST_F(HybridFilter, SubbandsAboveTheLimitPassOnTheirOverlap) {
    std::mt19937 rng(3);
    float* prev = saved(0);
    for (int i = 0; i < 576; ++i)
        prev[i] = 0.001f * (i + 1);
    float overlap[576];
    std::memcpy(overlap, prev, sizeof overlap);
    random_lines(xr, rng);

    hybrid_filter(xr, out, 0, granule(0, 0, 3));
    // The select has flipped, so this is the half the call just wrote.
    const float* next = saved(0);
    for (int sb = 0; sb < 32; ++sb) {
        bool passed = true;
        bool cleared = true;
        for (int k = 0; k < 18; ++k) {
            passed = passed && out[k][sb] == overlap[32 * k + sb];
            cleared = cleared && next[32 * k + sb] == 0.0f;
        }
        EXPECT_EQ(passed, sb >= 4) << "subband " << sb;
        EXPECT_EQ(cleared, sb >= 4) << "subband " << sb;
    }
}

// Even with a limit of 1, the two long subbands get the even and odd impulse responses, while
// subband 2's set line must output zeros.
TEST_F(HybridFilter, MixedBlockTransformsTheTwoLongSubbandsWhateverTheLimit) {
    std::memset(xr, 0, sizeof xr);
    xr[0] = 1.0f;
    xr[18] = 1.0f;
    xr[36] = 1.0f;
    hybrid_filter(xr, out, 0, granule(2, 1, 1));
    for (int k = 0; k < 18; ++k) {
        const double z = std::sin(pi / 36 * (k + 0.5)) * std::cos(pi * (2 * k + 19) / 72);
        EXPECT_NEAR(out[k][0], z, 4 * FLT_EPSILON) << k;
        EXPECT_NEAR(out[k][1], k & 1 ? -z : z, 4 * FLT_EPSILON) << k;
        EXPECT_EQ(out[k][2], 0.0f) << k;
    }
}

// The short windows begin at position 6, so the first six outputs of each subband are the overlap
// left by the long granule before.
TEST_F(HybridFilter, ShortBlockStartsWithTheSavedOverlapAlone) {
    std::mt19937 rng(4);
    random_lines(xr, rng);
    hybrid_filter(xr, out, 1, granule(0, 0, 32));
    float overlap[576];
    std::memcpy(overlap, saved(1), sizeof overlap);
    random_lines(xr, rng);
    hybrid_filter(xr, out, 1, granule(2, 0, 32));
    for (int sb = 0; sb < 32; ++sb)
        for (int k = 0; k < 6; ++k)
            ASSERT_EQ(out[k][sb], overlap[32 * k + sb]) << sb << "," << k;
}

// Channel 0 runs each step, so its select is step & 1; channel 1 runs only at step 1, so its
// select is 0 up to step 1 and 1 after.
TEST_F(HybridFilter, EachChannelAlternatesItsOwnHalves) {
    const GranuleInfo gi = granule(0, 0, 32);
    for (int step = 0; step < 5; ++step) {
        EXPECT_EQ(dec.hybrid_select[0], step & 1);
        EXPECT_EQ(dec.hybrid_select[1], step >= 2 ? 1 : 0);
        hybrid_filter(xr, out, 0, gi);
        if (step == 1) hybrid_filter(xr, out, 1, gi);
    }
}

} // namespace
