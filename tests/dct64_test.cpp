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

TEST(Dct64, MatchesTheCosineSums) {
    init_synth_window(32767);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    float out0[272], out1[272];
    float x[32];
    for (int run = 0; run < 200; ++run) {
        // The last run is a unit impulse.
        for (int k = 0; k < 32; ++k)
            x[k] = run < 199 ? value(rng) : k == 0;
        double magnitude = 0.0;
        for (float v : x)
            magnitude += std::fabs(v);
        dct64(out0, out1, x);
        for (int m = 0; m < 17; ++m) {
            EXPECT_NEAR(out0[16 * m], cosine_sum(x, 16 - m), 4 * FLT_EPSILON * magnitude);
            if (m < 16) {
                EXPECT_NEAR(out1[16 * m], cosine_sum(x, 16 + m), 4 * FLT_EPSILON * magnitude);
            }
        }
        EXPECT_EQ(std::memcmp(&out0[0], &out1[0], 4), 0) << "row-0 values differ";
    }
    EXPECT_EQ(out0[16 * 16], 1.0f);
    EXPECT_FLOAT_EQ(out0[0], 0.7071068f);

    for (float& v : x)
        v = 1.0f;
    dct64(out0, out1, x);
    EXPECT_EQ(out0[16 * 16], 32.0f);
    for (int m = 0; m < 16; ++m)
        EXPECT_TRUE(out0[16 * m] == 0.0f && out1[16 * m] == 0.0f) << m;
}

TEST(Dct64, WritesOnlyOneSlotPerRow) {
    init_synth_window(32767);
    const uint32_t pattern = 0x7FC01234; // a NaN that no arithmetic produces
    float out0[272], out1[272];
    for (int i = 0; i < 272; ++i) {
        std::memcpy(&out0[i], &pattern, 4);
        std::memcpy(&out1[i], &pattern, 4);
    }
    float x[32];
    for (int k = 0; k < 32; ++k)
        x[k] = 0.03f * k - 0.5f;
    dct64(out0 + 5, out1 + 9, x);
    for (int i = 0; i < 272; ++i) {
        EXPECT_EQ(std::memcmp(&out0[i], &pattern, 4) != 0, i % 16 == 5) << "first output " << i;
        EXPECT_EQ(std::memcmp(&out1[i], &pattern, 4) != 0, i % 16 == 9 && i < 256)
            << "second output " << i;
    }
}

} // namespace
