// Both inverse MDCTs against the windowed cosine sums of ISO/IEC 11172-3
// 2.4.3.4.10, for every block type, with the even and the odd-subband windows.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "decoder/layer3/hybrid_filter.h"
#include "decoder/layer3/imdct.h"

namespace {

const double pi = 3.14159265358979323846;

// The standard's window of a long block type at position i (0..35).
double long_window(int type, int i) {
    const double sine36 = std::sin(pi / 36 * (i + 0.5));
    switch (type) {
    case 1:
        if (i < 18) return sine36;
        if (i < 24) return 1.0;
        if (i < 30) return std::sin(pi / 12 * (i - 18 + 0.5));
        return 0.0;
    case 3:
        if (i < 6) return 0.0;
        if (i < 12) return std::sin(pi / 12 * (i - 6 + 0.5));
        if (i < 18) return 1.0;
        return sine36;
    default:
        return sine36;
    }
}

// The 36 windowed values of a long block: positions 0..17 are time samples,
// 18..35 the overlap for the next granule.
void long_reference(int type, const float* x, double* z) {
    for (int i = 0; i < 36; ++i) {
        double s = 0.0;
        for (int k = 0; k < 18; ++k)
            s += x[k] * std::cos(pi * (2 * i + 19) * (2 * k + 1) / 72);
        z[i] = long_window(type, i) * s;
    }
}

// The 36 positions of a short block: window w's twelve values at 6 + 6w + i.
void short_reference(const float* x, double* z) {
    for (int i = 0; i < 36; ++i)
        z[i] = 0.0;
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 12; ++i) {
            double s = 0.0;
            for (int k = 0; k < 6; ++k)
                s += x[3 * k + w] * std::cos(pi * (2 * i + 7) * (2 * k + 1) / 24);
            z[6 + 6 * w + i] += std::sin(pi * (i + 0.5) / 12) * s;
        }
    }
}

class Imdct : public ::testing::Test {
  protected:
    void SetUp() override { init_hybrid_tables(); }

    // Runs one transform on random lines and returns the largest error of its
    // 36 positions, relative to the lines' total magnitude.
    double worst_error(int type, bool odd, std::mt19937& rng) {
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        float x[18];
        double magnitude = 0.0;
        for (float& v : x) {
            v = value(rng);
            magnitude += std::fabs(v);
        }
        double z[36];
        if (type == 2)
            short_reference(x, z);
        else
            long_reference(type, x, z);

        const float prev[18][32] = {};
        float next[18][32];
        float ts[18 * 32];
        const float* w = odd ? imdct_window_odd[type] : imdct_window[type];
        if (type == 2)
            imdct12(x, prev[0], next[0], w, ts);
        else
            imdct36(x, prev[0], next[0], w, ts);

        double worst = 0.0;
        for (int i = 0; i < 36; ++i) {
            const double expected = odd && (i & 1) ? -z[i] : z[i];
            const double got = i < 18 ? ts[32 * i] : next[i - 18][0];
            worst = std::fmax(worst, std::fabs(got - expected) / magnitude);
        }
        return worst;
    }
};

TEST_F(Imdct, EveryBlockTypeMatchesTheCosineSums) {
    std::mt19937 rng(46);
    for (int type = 0; type < 4; ++type) {
        for (int odd = 0; odd < 2; ++odd) {
            double worst = 0.0;
            for (int run = 0; run < 100; ++run)
                worst = std::fmax(worst, worst_error(type, odd, rng));
            EXPECT_LT(worst, 4 * FLT_EPSILON) << "block type " << type << (odd ? ", odd" : "");
        }
    }
}

TEST_F(Imdct, ShortBlockPassesTheFirstSixOverlapValuesUntouched) {
    float x[18], prev[18][32], next[18][32], ts[18 * 32];
    for (int i = 0; i < 18; ++i) {
        x[i] = 1000.0f + i;
        prev[i][0] = 0.1f * (i + 1);
    }
    imdct12(x, prev[0], next[0], imdct_window[2], ts);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(ts[32 * k], prev[k][0]) << k;
    for (int k = 12; k < 18; ++k)
        EXPECT_EQ(next[k][0], 0.0f) << k;
}

TEST_F(Imdct, ShortWindowHasTwelveTerms) {
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(imdct_window[2][i], 0.0f) << i;
    for (int i = 12; i < 36; ++i)
        EXPECT_EQ(imdct_window[2][i], 0.0f) << i;
    EXPECT_EQ(cos_pi_3, 0.5f);
}

} // namespace
