// Intensity stereo on hand-made granules: which lines each band's position reaches,
// the factors it applies, the not-coded markers of MPEG-1 and LSF, the top bands,
// LSF positions beyond the tables, and the scale-factor layouts of mixed blocks.
#include <gtest/gtest.h>

#include <math.h>

#include "decoder/layer3/stereo.h"
#include "decoder/layer3/tables.h"

namespace {

const float sqrt2f = 1.4142135f;

struct Granule {
    float xr[2][576];
    int32_t scf[39] = {};
    int32_t bits[39] = {};
    GranuleInfo gi = {};
    int32_t sampling_index;
    const int16_t* row;

    explicit Granule(int32_t index, uint32_t block_type = 0, uint32_t mixed = 0)
        : sampling_index(index), row(scale_band_table[index]) {
        init_layer3_tables(32);
        for (int k = 0; k < 576; ++k) {
            xr[0][k] = float(k + 1);
            xr[1][k] = 0.0f;
        }
        gi.block_type = block_type;
        gi.mixed_block_flag = mixed;
    }
    int long_line(int band) const { return row[long_start_at + band]; }
    int long_width(int band) const { return row[long_width_at + band]; }
    // The first line of short band b in window w.
    int short_line(int band, int w) const { return row[short_start_at + band] + w; }
    // Channel 1 holds values in the lines below first (left unchanged by the stage).
    void values_below(int first) {
        for (int k = 0; k < first; ++k)
            xr[1][k] = -1.0f;
    }
    void run(int32_t ms, int32_t lsf) {
        intensity_stereo(xr, scf, bits, gi, sampling_index, ms, lsf);
    }
    bool untouched(int k) const { return xr[0][k] == float(k + 1) && xr[1][k] == 0.0f; }
    bool shared(int k, float left, float right) const {
        return xr[0][k] == float(double(left) * (k + 1)) &&
               xr[1][k] == float(double(right) * (k + 1));
    }
};

} // namespace

TEST(IntensityStereo, Mpeg1LongBlockUsesEachBandsPosition) {
    Granule g(0);
    g.gi.long_band_end = 10;
    g.values_below(g.long_line(10));
    g.scf[10] = 0; // all to channel 1
    g.scf[11] = 3; // t = 1: half to each
    g.scf[12] = 7; // not intensity-coded
    g.scf[13] = 12;
    g.scf[20] = 1;
    g.run(0, 0);

    const int below = g.long_line(10) - 1;
    EXPECT_EQ(g.xr[0][below], float(below + 1));
    EXPECT_EQ(g.xr[1][below], -1.0f);
    for (int k = g.long_line(10); k < g.long_line(11); ++k)
        EXPECT_TRUE(g.shared(k, 0.0f, 1.0f));
    for (int k = g.long_line(11); k < g.long_line(12); ++k)
        EXPECT_TRUE(g.shared(k, 0.5f, 0.5f));
    for (int k = g.long_line(12); k < g.long_line(13); ++k)
        EXPECT_TRUE(g.untouched(k));
    EXPECT_TRUE(g.shared(g.long_line(13), is_ratio_mpeg1[0][12], is_ratio_mpeg1[1][12]));
    // Band 21 has no scale factor and takes band 20's position.
    const double t = tan(M_PI / 12);
    for (int k = g.long_line(20); k < 576; ++k)
        EXPECT_TRUE(g.shared(k, float(t / (1 + t)), float(1 / (1 + t)))) << k;
}

TEST(IntensityStereo, MidSideFramesUseTheSqrt2Factors) {
    Granule g(0);
    g.gi.long_band_end = 0;
    g.scf[0] = 0;
    g.scf[1] = 3;
    g.run(1, 0);
    EXPECT_TRUE(g.shared(0, 0.0f, sqrt2f));
    EXPECT_TRUE(g.shared(g.long_line(1), sqrt2f / 2, sqrt2f / 2));
}

TEST(IntensityStereo, TopLongBandFollowsChannel1sValues) {
    // Channel 1 ends just below band 21: MPEG-1 still applies band 20's position,
    // LSF shares band 21 at position 0 (both factors 1, or sqrt 2 with mid/side).
    Granule mpeg1(0);
    mpeg1.gi.long_band_end = 21;
    mpeg1.values_below(mpeg1.long_line(21));
    mpeg1.run(0, 0);
    EXPECT_TRUE(mpeg1.shared(575, 0.0f, 1.0f));
    EXPECT_EQ(mpeg1.xr[1][mpeg1.long_line(21) - 1], -1.0f);

    Granule lsf(3);
    lsf.gi.long_band_end = 21;
    lsf.scf[20] = 3;
    lsf.bits[20] = 2; // band 20 carries the marker: band 21 must not inherit it
    lsf.run(0, 1);
    for (int k = lsf.long_line(21); k < 576; ++k)
        EXPECT_TRUE(lsf.shared(k, 1.0f, 1.0f));
    Granule lsf_ms(3);
    lsf_ms.gi.long_band_end = 21;
    lsf_ms.run(1, 1);
    EXPECT_TRUE(lsf_ms.shared(575, sqrt2f, sqrt2f));

    // Channel 1 has values in band 21 itself: they stay, in both kinds of stream.
    for (int lsf_flag = 0; lsf_flag < 2; ++lsf_flag) {
        Granule g(lsf_flag ? 3 : 0);
        g.gi.long_band_end = 22;
        g.values_below(576);
        g.run(0, lsf_flag);
        for (int k = 0; k < 576; ++k) {
            EXPECT_EQ(g.xr[0][k], float(k + 1));
            EXPECT_EQ(g.xr[1][k], -1.0f);
        }
    }
}

TEST(IntensityStereo, LsfMarkerIsTheLargestValueOfTheScaleFactorsWidth) {
    Granule g(3);
    g.gi.long_band_end = 0;
    g.gi.scalefac_compress = 0;  // intensity scale 0: steps of 2^-1/4
    g.scf[0] = 0, g.bits[0] = 0; // written without reading: marker 0
    g.scf[1] = 7, g.bits[1] = 3; // marker 7
    g.scf[2] = 7, g.bits[2] = 4; // a 4-bit position 7 is coded
    g.scf[3] = 15, g.bits[3] = 4;
    g.scf[4] = 2, g.bits[4] = 4;
    g.scf[5] = 0, g.bits[5] = 2; // position 0: copied to both
    g.run(0, 1);
    EXPECT_TRUE(g.untouched(g.long_line(0)));
    EXPECT_TRUE(g.untouched(g.long_line(1)));
    EXPECT_TRUE(g.shared(g.long_line(2), 0.5f, 1.0f)); // odd: channel 0 lowered by 2^-4/4
    EXPECT_TRUE(g.untouched(g.long_line(3)));
    EXPECT_TRUE(g.shared(g.long_line(4), 1.0f, float(pow(2, -0.25)))); // even: channel 1 lowered
    EXPECT_TRUE(g.shared(g.long_line(5), 1.0f, 1.0f));
}

TEST(IntensityStereo, LsfPositionsBeyondTheTablesFollowTheFormula) {
    Granule g(3);
    g.gi.long_band_end = 0;
    g.gi.scalefac_compress = 1; // intensity scale 1: steps of 2^-1/2
    for (int b = 0; b < 21; ++b)
        g.bits[b] = 5;
    g.scf[0] = 17;
    g.scf[1] = 30;
    g.scf[2] = 31; // the marker of a 5-bit width
    g.run(0, 1);
    EXPECT_TRUE(g.shared(g.long_line(0), float(pow(2, -4.5)), 1.0f));
    EXPECT_TRUE(g.shared(g.long_line(1), 1.0f, float(pow(2, -7.5))));
    EXPECT_TRUE(g.untouched(g.long_line(2)));

    Granule ms(3);
    ms.gi.long_band_end = 0;
    ms.gi.scalefac_compress = 1;
    ms.bits[0] = 5;
    ms.scf[0] = 17;
    ms.run(1, 1);
    EXPECT_TRUE(ms.shared(0, float(1.414213562373095 * pow(2, -4.5)), sqrt2f));
}

TEST(IntensityStereo, ShortBlockWindowsFollowTheirOwnBandEnds) {
    Granule g(0, 2);
    g.gi.short_band_end[0] = 0;  // every band of window 0
    g.gi.short_band_end[1] = 5;  // bands 5..12 of window 1
    g.gi.short_band_end[2] = 13; // window 2 has values in band 12: nothing
    for (int k = 0; k < 576; ++k)
        g.xr[1][k] = (k % 3 == 2) ? -1.0f : 0.0f;
    for (int i = 0; i < 39; ++i)
        g.scf[i] = 0;
    g.scf[3 * 11 + 0] = 7; // band 11 of window 0 not coded, and band 12 follows it
    g.run(0, 0);

    EXPECT_TRUE(g.shared(g.short_line(0, 0), 0.0f, 1.0f));
    EXPECT_TRUE(g.shared(g.short_line(10, 0) + 3, 0.0f, 1.0f));
    EXPECT_TRUE(g.untouched(g.short_line(11, 0)));
    EXPECT_TRUE(g.untouched(g.short_line(12, 0) + 3));
    EXPECT_TRUE(g.untouched(g.short_line(4, 1)));
    EXPECT_TRUE(g.shared(g.short_line(5, 1), 0.0f, 1.0f));
    EXPECT_TRUE(g.shared(575 - 1, 0.0f, 1.0f)); // last line of window 1
    for (int k = 2; k < 576; k += 3)
        EXPECT_EQ(g.xr[1][k], -1.0f);

    // LSF: a window whose values end just below band 12 shares it at position 0.
    Granule lsf(3, 2);
    for (int w = 0; w < 3; ++w)
        lsf.gi.short_band_end[w] = 12;
    lsf.scf[33] = 1;
    lsf.bits[33] = 1; // band 11's marker must not reach band 12
    lsf.run(0, 1);
    EXPECT_TRUE(lsf.shared(lsf.short_line(12, 0), 1.0f, 1.0f));
    EXPECT_TRUE(lsf.untouched(lsf.short_line(11, 0)));
}

TEST(IntensityStereo, MixedBlocksIndexTheirOwnScaleFactorLayout) {
    // MPEG-1: eight long entries, then short bands 3..11 window by window.
    Granule g(0, 2, 1);
    for (int w = 0; w < 3; ++w)
        g.gi.short_band_end[w] = 3;
    g.gi.long_band_end = 5;
    g.values_below(g.long_line(5));
    for (int i = 0; i < 39; ++i)
        g.scf[i] = 7;
    g.scf[5] = 0;
    g.scf[7] = 3;
    g.scf[8] = 0;  // short band 3, window 0
    g.scf[34] = 0; // short band 11, window 2, and band 12 after it
    g.run(0, 0);
    EXPECT_TRUE(g.shared(g.long_line(5), 0.0f, 1.0f));
    EXPECT_TRUE(g.untouched(g.long_line(6)));
    EXPECT_TRUE(g.shared(g.long_line(7), 0.5f, 0.5f));
    EXPECT_TRUE(g.shared(g.short_line(3, 0), 0.0f, 1.0f));
    EXPECT_TRUE(g.untouched(g.short_line(3, 1)));
    EXPECT_TRUE(g.shared(g.short_line(11, 2), 0.0f, 1.0f));
    EXPECT_TRUE(g.shared(g.short_line(12, 2), 0.0f, 1.0f));

    // LSF: six long entries (bands 0..5), then short bands 3..11 from entry 6.
    Granule lsf(3, 2, 1);
    for (int w = 0; w < 3; ++w)
        lsf.gi.short_band_end[w] = 3;
    lsf.gi.long_band_end = 4;
    for (int i = 0; i < 39; ++i)
        lsf.bits[i] = 3;
    for (int i = 0; i < 39; ++i)
        lsf.scf[i] = 7;
    lsf.scf[5] = 0;
    lsf.scf[6] = 0;  // short band 3, window 0
    lsf.scf[32] = 0; // short band 11, window 2
    lsf.run(0, 1);
    EXPECT_TRUE(lsf.untouched(lsf.long_line(4)));
    EXPECT_TRUE(lsf.shared(lsf.long_line(5), 1.0f, 1.0f));
    EXPECT_TRUE(lsf.shared(lsf.short_line(3, 0), 1.0f, 1.0f));
    EXPECT_TRUE(lsf.untouched(lsf.short_line(3, 1)));
    EXPECT_TRUE(lsf.shared(lsf.short_line(12, 2) - 3, 1.0f, 1.0f));
    EXPECT_TRUE(lsf.shared(lsf.short_line(12, 2), 1.0f, 1.0f));

    // A value in short band 3 of any window ends the long part's processing.
    Granule busy(0, 2, 1);
    busy.gi.short_band_end[0] = 4;
    busy.gi.short_band_end[1] = busy.gi.short_band_end[2] = 3;
    busy.gi.long_band_end = 0;
    busy.run(0, 0);
    for (int k = 0; k < 36; ++k)
        EXPECT_TRUE(busy.untouched(k));
}
