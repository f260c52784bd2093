// The synthesis window and the DCT factor tables: check values, the exact
// symmetries of the window, and a rebuild that changes no bit.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/synth/synth_tables.h"

namespace {

// Rows of 32 floats: window_at(16, 0) is element 512, and the 544 floats copied below are rows 0
// to 16.
float window_at(int r, int c) {
    return synth_window[32 * r + c];
}

TEST(SynthTables, CheckValues) {
    init_synth_window(32767);
    const float c4[4] = {0.50979561f, 0.60134488f, 0.89997619f, 2.5629156f};
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(dct_cos4[k], c4[k]);
    EXPECT_FLOAT_EQ(dct_cos16[0], 0.50060302f);
    EXPECT_FLOAT_EQ(dct_cos16[15], 10.190008f);
    EXPECT_FLOAT_EQ(dct_cos8[0], 0.50241929f);
    EXPECT_FLOAT_EQ(dct_cos2[0], 0.54119611f);
    EXPECT_FLOAT_EQ(dct_cos2[1], 1.3065630f);
    EXPECT_FLOAT_EQ(dct_cos1[0], 0.70710677f);

    // Only columns 0 to 15 are listed; the next test shows columns 16 to 31 repeat them bit for
    // bit.
    const int rows[3] = {0, 1, 16};
    const double values[3][16] = {
        {-0.0, 14.4996, -106.4967, 229.4930, -1018.4689, 2576.4214, -3286.8997, 18743.9277,
         -37517.8555, -18743.9277, -3286.8997, -2576.4214, -1018.4689, -229.4930, -106.4967,
         -14.4996},
        {0.5000, 15.4995, -108.9967, 259.4921, -999.9695, 2758.4158, -2979.4092, 19667.4004,
         -37494.8555, -17819.4570, -3566.8911, -2393.9270, -1031.4685, -200.4939, -103.9968,
         -12.9996},
        {2.4999, 51.9984, -72.9978, 783.4761, 22.4993, 4863.3516, 4987.3477, 32008.5234,
         -32008.5234, -4987.3477, -4863.3516, -22.4993, -783.4761, 72.9978, -51.9984, -2.4999},
    };
    // Above 32768 floats lie 1/256 apart, so for entries like -37517.8555 the 6e-5 tolerance
    // admits a single float.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 16; ++c)
            EXPECT_NEAR(window_at(rows[i], c), values[i][c], 6e-5) << "row " << rows[i];
}

TEST(SynthTables, SymmetriesAndRebuildAreExact) {
    init_synth_window(32767);
    // 64 bytes are 16 floats; memcmp also tells -0.0 from 0.0, which == would treat as equal.
    for (int r = 0; r <= 16; ++r)
        EXPECT_EQ(std::memcmp(&synth_window[32 * r], &synth_window[32 * r + 16], 64), 0) << r;
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(window_at(16, c), -window_at(16, 15 - c)) << c;
    // Row 0 mirrors about column 8, negated for odd c: column 1 holds 14.4996 and column 15
    // -14.4996, while columns 2 and 14 both hold -106.4967.
    for (int c = 1; c < 16; ++c)
        EXPECT_EQ(window_at(0, 16 - c), c % 2 ? -window_at(0, c) : window_at(0, c)) << c;

    const int sizes[5] = {16, 8, 4, 2, 1};
    float window[544];
    float factors[5][16];
    std::memcpy(window, synth_window, sizeof window);
    for (int s = 0; s < 5; ++s)
        std::memcpy(factors[s], dct_cos_tables[s], 4 * sizes[s]);
    // Rebuilding with the same argument must give all 17 rows and the five factor tables, of 16,
    // 8, 4, 2 and 1 floats, identical bits.
    init_synth_window(32767);
    EXPECT_EQ(std::memcmp(window, synth_window, sizeof window), 0);
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(std::memcmp(factors[s], dct_cos_tables[s], 4 * sizes[s]), 0) << s;
}

} // namespace
