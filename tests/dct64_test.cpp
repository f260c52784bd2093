// The 64-point DCT of the synthesis against its defining cosine sums, and the
// layout of its two outputs down the history rows.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "decoder/synth/dct64.h"
#include "decoder/synth/synth_tables.h"

namespace {

const double pi = 3.14159265358979323846;

// X(n) = sum over k of x[k] cos(n pi (2k + 1) / 64).
double cosine_sum(const float* x, int n) {
    double s = 0.0;
    for (int k = 0; k < 32; ++k)
        s += x[k] * std::cos(n * pi * (2 * k + 1) / 64.0);
    return s;
}

class Dct64 : public ::testing::Test {
  protected:
    void SetUp() override {
        init_synth_window(32767);
        std::memset(out0, 0, sizeof out0);
        std::memset(out1, 0, sizeof out1);
    }
    float out0[272];
    float out1[272];
};

TEST_F(Dct64, MatchesTheCosineSumsOnRandomInput) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    double worst = 0.0;
    for (int run = 0; run < 200; ++run) {
        float x[32];
        double magnitude = 0.0;
        for (float& v : x) {
            v = value(rng);
            magnitude += std::fabs(v);
        }
        dct64(out0, out1, x);
        for (int m = 0; m <= 16; ++m) {
            const double err0 = std::fabs(out0[16 * m] - cosine_sum(x, 16 - m)) / magnitude;
            if (err0 > worst) worst = err0;
            if (m == 16) break;
            const double err1 = std::fabs(out1[16 * m] - cosine_sum(x, 16 + m)) / magnitude;
            if (err1 > worst) worst = err1;
        }
        EXPECT_EQ(std::memcmp(&out0[0], &out1[0], 4), 0) << "the two row-0 values differ";
    }
    // A few units in the last place of the inputs' total magnitude.
    EXPECT_LT(worst, 4 * FLT_EPSILON);
}

TEST_F(Dct64, ConstantInputLeavesOnlyTheSum) {
    float x[32];
    for (float& v : x)
        v = 1.0f;
    dct64(out0, out1, x);
    EXPECT_EQ(out0[16 * 16], 32.0f);
    for (int m = 0; m < 16; ++m) {
        EXPECT_EQ(out0[16 * m], 0.0f) << m;
        EXPECT_EQ(out1[16 * m], 0.0f) << m;
    }
}

TEST_F(Dct64, UnitImpulseGivesTheCosines) {
    float x[32] = {1.0f};
    dct64(out0, out1, x);
    EXPECT_EQ(out0[16 * 16], 1.0f);
    EXPECT_FLOAT_EQ(out0[0], 0.7071068f);
    EXPECT_EQ(out1[0], out0[0]);
    for (int m = 0; m < 16; ++m) {
        EXPECT_NEAR(out0[16 * m], std::cos((16 - m) * pi / 64), 2e-7) << m;
        EXPECT_NEAR(out1[16 * m], std::cos((16 + m) * pi / 64), 2e-7) << m;
    }
}

TEST_F(Dct64, WritesOnlyOneSlotPerRow) {
    const uint32_t pattern = 0x7FC01234; // a NaN that no arithmetic produces
    float sentinel;
    std::memcpy(&sentinel, &pattern, 4);
    for (int i = 0; i < 272; ++i)
        out0[i] = out1[i] = sentinel;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    float x[32];
    for (float& v : x)
        v = value(rng);

    dct64(out0 + 5, out1 + 9, x);
    for (int i = 0; i < 272; ++i) {
        const bool row0 = i >= 5 && (i - 5) % 16 == 0;
        const bool row1 = i >= 9 && (i - 9) % 16 == 0 && i < 9 + 16 * 16;
        EXPECT_EQ(std::memcmp(&out0[i], &pattern, 4) != 0, row0) << "first output, float " << i;
        EXPECT_EQ(std::memcmp(&out1[i], &pattern, 4) != 0, row1) << "second output, float " << i;
    }
}

} // namespace
