// Side information and scale factors read from bit streams written here: field
// layout and bit counts of both versions, the clamps and refusals, scfsi reuse and
// the LSF lengths, partitions and preflag.
#include <gtest/gtest.h>

#include "decoder/layer3/scalefactors.h"
#include "tests/layer3_bits.h"

namespace {

// Values for one granule's side-info fields, written by put_granule and compared by
// expect_granule; the defaults are non-zero, so an unread field that stays zero would differ.
struct Granule {
    uint32_t part2_3_length = 1234, big_values = 100, global_gain = 150, scalefac_compress = 9;
    bool switching = false;
    uint32_t block_type = 0, mixed = 0, tables[3] = {5, 7, 9}, subblock_gain[3] = {1, 2, 7};
    uint32_t region0_count = 3, region1_count = 2;
    uint32_t preflag = 1, scalefac_scale = 1, count1table_select = 1;
};

// Compares a decoded granule with what was written: ms adds 2 to the negated global gain, s picks
// the scale_band_table row for the region limits, big_values above 288 read as 288, and a
// non-switching granule reads block_type and mixed_block_flag as 0.
void expect_granule(const GranuleInfo& gi, const Granule& g, int ms, int s) {
    EXPECT_EQ(gi.part2_3_length, g.part2_3_length);
    EXPECT_EQ(gi.big_values, g.big_values > 288 ? 288 : g.big_values);
    // With ms set, global_gain 150 gives long_gain -150 + 2 = -148.
    EXPECT_EQ(gi.long_gain, -(int32_t)g.global_gain + (ms ? 2 : 0));
    EXPECT_EQ(gi.scalefac_compress, g.scalefac_compress);
    EXPECT_EQ(gi.block_type, g.switching ? g.block_type : 0);
    EXPECT_EQ(gi.mixed_block_flag, g.switching ? g.mixed : 0);
    EXPECT_EQ(gi.table_select[0], g.tables[0]);
    EXPECT_EQ(gi.table_select[1], g.tables[1]);
    EXPECT_EQ(gi.table_select[2], g.switching ? 0 : g.tables[2]);
    EXPECT_EQ(gi.scalefac_scale, g.scalefac_scale);
    EXPECT_EQ(gi.count1table_select, g.count1table_select);
    if (g.switching) {
        // Each window adds 8 per subblock_gain step: with long_gain -148 and gains {1, 2, 7}, the
        // windows hold -140, -132 and -92.
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(gi.window_gain[w], gi.long_gain + 8 * (int32_t)g.subblock_gain[w]);
        // Switching granules put region2 at 288, the clamp of big_values.
        EXPECT_EQ(gi.region2_limit, 288);
    } else {
        // Region1 starts at boundary region0_count + 1 and region2 at boundary region0_count +
        // region1_count + 2 of the long bands; boundaries are halved to the units of big_values.
        const int16_t* start = scale_band_table[s] + long_start_at;
        EXPECT_EQ(gi.region1_limit, start[g.region0_count + 1] / 2);
        EXPECT_EQ(gi.region2_limit, start[g.region0_count + g.region1_count + 2] / 2);
    }
}

// An MPEG-1 stream is a 9-bit main_data_begin, private bits (5 mono, 3 stereo), 4 scfsi bits per
// channel, then 59-bit granules, so 9 + 5 + 4 + 2 * 59 = 136 bits mono and 9 + 3 + 8 + 4 * 59 =
// 256 stereo.
TEST(SideInfo, Mpeg1OneAndTwoChannels) {
    ensure_layer3_tables();
    for (int channels = 1; channels <= 2; ++channels) {
        Granule g[2][2];
        // g is indexed [channel][granule]: channel 0 granule 1 is a mixed short block; channel 1
        // has big_values 511 to clamp, then a block_type 3 granule with global_gain 3.
        g[0][1].switching = true;
        g[0][1].block_type = 2;
        g[0][1].mixed = 1;
        g[1][0].big_values = 511;
        g[1][1].global_gain = 3;
        g[1][1].switching = true;
        g[1][1].block_type = 3;
        BitWriter w;
        w.put(300, 9);
        w.put(channels == 1 ? 21 : 5, channels == 1 ? 5 : 3);
        for (int c = 0; c < channels; ++c)
            w.put(c ? 0x5 : 0xA, 4);
        // Granules go granule by granule, with the channels interleaved within each.
        for (int gr = 0; gr < 2; ++gr)
            for (int c = 0; c < channels; ++c)
                put_granule(w, g[c][gr], false);
        Body body(w);
        SideInfo si;
        // The third argument 1 matches ms in expect_granule; the last picks scale_band_table row
        // 0.
        ASSERT_EQ(read_side_info_mpeg1(&si, channels, 1, 0), 0);
        // A granule is 12 + 9 + 8 + 4 + 1 + 22 + 3 = 59 bits; the 22 are three tables and two
        // region counts, or block type, mixed flag, two tables and three subblock gains.
        EXPECT_EQ(body.bits_read(), channels == 1 ? 136 : 256);
        EXPECT_EQ(si.main_data_begin, 300u);
        EXPECT_EQ(si.private_bits, channels == 1 ? 21u : 5u);
        for (int c = 0; c < channels; ++c) {
            // Granule 0 has no earlier granule to reuse from, so its scfsi reads -1; granule 1
            // takes the channel's four bits.
            EXPECT_EQ(si.granules[c][0].scfsi, -1);
            EXPECT_EQ(si.granules[c][1].scfsi, c ? 0x5 : 0xA);
            for (int gr = 0; gr < 2; ++gr) {
                expect_granule(si.granules[c][gr], g[c][gr], 1, 0);
                EXPECT_EQ(si.granules[c][gr].preflag, 1u);
            }
        }
        // For row 0 the mixed short granule's region1 starts at 18, which expect_granule leaves
        // unchecked for switching granules.
        EXPECT_EQ(si.granules[0][1].region1_limit, 18);
    }
}

// LSF frames carry one granule: an 8-bit main_data_begin, 1 or 2 private bits, no scfsi, and
// 63-bit granules with a 9-bit scalefac_compress and no preflag bit, so 8 + 1 + 63 = 72 bits mono
// and 8 + 2 + 126 = 136 stereo.
TEST(SideInfo, LsfOneAndTwoChannels) {
    ensure_layer3_tables();
    for (int channels = 1; channels <= 2; ++channels) {
        for (int s : {3, 8}) {
            Granule g[2];
            // 511 is the largest 9-bit scalefac_compress.
            g[0].scalefac_compress = 511;
            g[0].switching = true;
            g[0].block_type = 2;
            g[1].switching = true;
            // A switching block_type 1 granule, whose region1 start depends on the row.
            g[1].block_type = 1;
            BitWriter w;
            w.put(200, 8);
            w.put(channels == 1 ? 1 : 2, channels);
            for (int c = 0; c < channels; ++c)
                put_granule(w, g[c], true);
            Body body(w);
            SideInfo si;
            // ms is 0 here, so long_gain is just the negated global gain.
            ASSERT_EQ(read_side_info_lsf(&si, channels, 0, s), 0);
            EXPECT_EQ(body.bits_read(), channels == 1 ? 72 : 136);
            EXPECT_EQ(si.main_data_begin, 200u);
            for (int c = 0; c < channels; ++c)
                expect_granule(si.granules[c][0], g[c], 0, s);
            if (channels == 2) {
                // This switching granule that is not short starts region1 at 27 for row 3 but at
                // 54 for row 8.
                EXPECT_EQ(si.granules[1][0].region1_limit, s == 8 ? 54 : 27);
            }
        }
    }
}

// big_values over 288 clamp to 288, and a region boundary index past the table's end gives 288.
TEST(SideInfo, BigValuesClampAndRegionIndexClamp) {
    ensure_layer3_tables();
    for (uint32_t bv : {287u, 288u, 289u, 511u}) {
        Granule g;
        g.big_values = bv;
        g.region0_count = 15;
        g.region1_count = 7; // boundary 24 of a 23-boundary table
        BitWriter w;
        // A mono MPEG-1 header of 9 + 5 + 4 bits, all zero.
        w.put(0, 18);
        put_granule(w, g, false);
        put_granule(w, g, false);
        Body body(w);
        SideInfo si;
        ASSERT_EQ(read_side_info_mpeg1(&si, 1, 0, 2), 0);
        EXPECT_EQ(si.granules[0][0].big_values, bv > 288 ? 288u : bv);
        // Region1 starts at boundary 15 + 1 = 16, inside the table.
        EXPECT_EQ(si.granules[0][0].region1_limit, scale_band_table[2][long_start_at + 16] / 2);
        // Boundary 15 + 7 + 2 = 24 lies past the table, so region2 falls back to 288.
        EXPECT_EQ(si.granules[0][1].region2_limit, 288);
    }
}

// A switching granule with block_type 0 is refused: the read returns -1 after the bad granule's
// subblock gains, before its last flags.
TEST(SideInfo, ForbiddenBlockTypeStopsAfterTheSubblockGains) {
    Granule good, bad;
    bad.switching = true;
    bad.block_type = 0;
    for (int lsf = 0; lsf < 2; ++lsf) {
        BitWriter w;
        w.put(0, lsf ? 10 : 20); // main_data_begin, private bits, scfsi of two channels
        put_granule(w, good, lsf);
        // In both layouts the bad granule is channel 1 of the first granule, right after channel
        // 0.
        int64_t before_bad = w.bits;
        put_granule(w, bad, lsf);
        put_granule(w, good, lsf);
        Body body(w);
        SideInfo si;
        int32_t r = lsf ? read_side_info_lsf(&si, 2, 0, 4) : read_side_info_mpeg1(&si, 2, 0, 1);
        EXPECT_EQ(r, -1);
        // The bad granule is read through 12 + 9 + 8 bits, then 9 (LSF) or 4 of scalefac_compress,
        // 1 switching, 2 block type, 1 mixed, 10 for two tables and 9 for three subblock gains.
        EXPECT_EQ(body.bits_read(), before_bad + 12 + 9 + 8 + (lsf ? 9 : 4) + 1 + 2 + 1 + 10 + 9);
    }
}

// Scale factors written as `count` values of `slen` bits, starting at `first`.
void put_values(BitWriter& w, int count, int slen, int first) {
    // Values wrap to slen bits: first 1 with slen 4 gives 1..15, then 0, 1.
    for (int i = 0; i < count; ++i)
        w.put((first + i) & ((1 << slen) - 1), slen);
}

// scalefac_compress 14 gives slen1 4 for bands 0..10 and slen2 2 for bands 11..20; the scfsi
// groups are bands 0..5, 6..10, 11..15 and 16..20, with the first group in the top bit.
TEST(ScaleFactors, Mpeg1LongBlocksWithScfsiReuse) {
    GranuleInfo gi = {};
    gi.scalefac_compress = 14; // slen1 4, slen2 2
    BitWriter w;
    put_values(w, 11, 4, 1);
    put_values(w, 10, 2, 0);
    put_values(w, 5, 4, 9); // granule 1, group 1
    put_values(w, 5, 2, 2); // granule 1, group 3
    Body body(w);
    int32_t scf[39];
    // -5 marks entries the reader does not write: index 21 is zeroed and 22 is left alone.
    for (int32_t& v : scf)
        v = -5;
    gi.scfsi = -1;
    // A full read takes 11 * 4 + 10 * 2 = 64 bits.
    EXPECT_EQ(read_scalefactors_mpeg1(scf, &gi), 11 * 4 + 10 * 2);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(scf[i], i + 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(scf[11 + i], i & 3);
    EXPECT_EQ(scf[21], 0);
    EXPECT_EQ(scf[22], -5);
    int32_t granule0[22];
    std::copy(scf, scf + 22, granule0);

    gi.scfsi = 0xA; // reuse groups 0 and 2
    // Only groups 1 and 3 are read, 5 * 4 + 5 * 2 = 30 bits; the others keep granule 0's values.
    EXPECT_EQ(read_scalefactors_mpeg1(scf, &gi), 5 * 4 + 5 * 2);
    for (int i = 0; i < 21; ++i) {
        bool read = (i >= 6 && i < 11) || i >= 16;
        int want = i < 11 ? 9 + (i - 6) : (2 + i - 16) & 3;
        EXPECT_EQ(scf[i], read ? want : granule0[i]) << i;
    }
    EXPECT_EQ(body.bits_read(), w.bits);

    // With all four groups reused no bits are read, yet index 21 is zeroed again.
    scf[21] = 99;
    gi.scfsi = 15;
    EXPECT_EQ(read_scalefactors_mpeg1(scf, &gi), 0);
    EXPECT_EQ(scf[21], 0);
    EXPECT_EQ(body.bits_read(), w.bits);

    // scalefac_compress 0 means zero-width values: no bits are read and all 22 entries are 0.
    gi.scalefac_compress = 0;
    gi.scfsi = -1;
    EXPECT_EQ(read_scalefactors_mpeg1(scf, &gi), 0);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(scf[i], 0);
}

// Short blocks read 18 values of slen1 (17 when mixed) and 18 of slen2, then zero three entries;
// scfsi is not consulted.
TEST(ScaleFactors, Mpeg1ShortAndMixedBlocks) {
    for (int mixed = 0; mixed < 2; ++mixed) {
        GranuleInfo gi = {};
        gi.block_type = 2;
        gi.mixed_block_flag = mixed;
        gi.scfsi = 15;             // not looked at
        gi.scalefac_compress = 14; // slen1 4, slen2 2
        int first = mixed ? 17 : 18;
        BitWriter w;
        put_values(w, first, 4, 1);
        put_values(w, 18, 2, 0);
        Body body(w);
        int32_t scf[39];
        EXPECT_EQ(read_scalefactors_mpeg1(scf, &gi), first * 4 + 18 * 2);
        // Values wrap at 16, so entry 15 holds 0.
        for (int i = 0; i < first; ++i)
            EXPECT_EQ(scf[i], (i + 1) & 15);
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(scf[first + i], i & 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(scf[first + 18 + i], 0);
    }
}

TEST(ScaleFactors, Mpeg1MixedSlen4And3Takes122Bits) {
    // slen1 4 with slen2 3 is scalefac_compress 15.
    GranuleInfo gi = {};
    gi.block_type = 2;
    gi.mixed_block_flag = 1;
    gi.scalefac_compress = 15;
    BitWriter w;
    put_values(w, 17, 4, 3);
    put_values(w, 18, 3, 1);
    Body body(w);
    int32_t scf[39];
    // 122 = 17 * 4 + 18 * 3.
    EXPECT_EQ(read_scalefactors_mpeg1(scf, &gi), 122);
    EXPECT_EQ(body.bits_read(), 122);
}

// For each scalefac_compress, preflag follows sc >= 500 when the third argument is 0 and is
// cleared when it is 1; 200 zero bits give the reads data.
TEST(ScaleFactors, LsfPreflagAndPartitions) {
    ensure_layer3_tables();
    for (uint32_t sc : {0u, 499u, 500u, 511u}) {
        GranuleInfo gi = {};
        gi.scalefac_compress = sc;
        BitWriter w;
        for (int i = 0; i < 25; ++i)
            w.put(0, 8);
        Body body(w);
        int32_t scf[39];
        read_scalefactors_lsf(scf, &gi, 0, nullptr);
        EXPECT_EQ(gi.preflag, sc >= 500 ? 1u : 0u) << sc;
        // Set first, so a 0 afterwards shows that the read cleared it.
        gi.preflag = 1;
        read_scalefactors_lsf(scf, &gi, 1, nullptr);
        EXPECT_EQ(gi.preflag, 0u);
    }

    // Long block, scalefac_compress 0: 21 zeros and the trailing zero, no bits.
    {
        GranuleInfo gi = {};
        BitWriter w;
        // All-ones bits would show up as non-zero values if anything were read.
        w.put(0xFFFF, 16);
        Body body(w);
        int32_t scf[39], widths[39];
        EXPECT_EQ(read_scalefactors_lsf(scf, &gi, 0, widths), 0);
        EXPECT_EQ(body.bits_read(), 0);
        for (int i = 0; i < 22; ++i)
            EXPECT_EQ(scf[i] | widths[i], 0);
    }

    // Long block, row 1 (scalefac_compress 400..499): partitions 6, 5, 7, 3 with
    // slen1..3 from (sc - 400) and slen4 0. sc = 400 + 4 * (5 * 3 + 2) + 1: 3, 2, 1, 0.
    {
        GranuleInfo gi = {};
        // 469 - 400 = 69: 69 >> 2 = 17 gives slen1 17 / 5 = 3 and slen2 17 % 5 = 2, and 69 & 3 = 1
        // is slen3.
        gi.scalefac_compress = 400 + 4 * 17 + 1;
        BitWriter w;
        put_values(w, 6, 3, 1);
        put_values(w, 5, 2, 0);
        put_values(w, 7, 1, 1);
        Body body(w);
        int32_t scf[39], widths[39];
        EXPECT_EQ(read_scalefactors_lsf(scf, &gi, 0, widths), 6 * 3 + 5 * 2 + 7);
        EXPECT_EQ(body.bits_read(), w.bits);
        const int want_width[4] = {3, 2, 1, 0}, count[4] = {6, 5, 7, 3};
        int n = 0;
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < count[p]; ++i, ++n)
                EXPECT_EQ(widths[n], want_width[p]) << n;
        // Partition 2 begins at entry 6 with 2-bit values, and partition 3 at entry 11 with 1-bit
        // values.
        EXPECT_EQ(scf[0], 1);
        EXPECT_EQ(scf[5], 6);
        EXPECT_EQ(scf[6], 0);
        EXPECT_EQ(scf[7], 1);
        EXPECT_EQ(scf[11], 1);
        // Entries 18..20 are the width-0 partition and 21 is the trailing zero.
        for (int i = 18; i < 22; ++i)
            EXPECT_EQ(scf[i] | widths[i], 0);
    }

    // Intensity channel, mixed block, row 3: partitions 6, 15, 12, 0 with 5-bit values,
    // then five zeros. scalefac_compress >> 1 = 36 * 4 + 6 * 5 + 5 gives slen 4, 5, 5.
    {
        GranuleInfo gi = {};
        gi.block_type = 2;
        gi.mixed_block_flag = 1;
        gi.scalefac_compress = 2 * (36 * 4 + 6 * 5 + 5) + 1;
        BitWriter w;
        put_values(w, 6, 4, 10);
        put_values(w, 15, 5, 17);
        put_values(w, 12, 5, 31);
        Body body(w);
        int32_t scf[39], widths[39];
        // 6 * 4 + (15 + 12) * 5 = 159 bits.
        EXPECT_EQ(read_scalefactors_lsf(scf, &gi, 1, widths), 6 * 4 + 27 * 5);
        // Partition 2 starts at entry 6 with 17 and ends at 20 with 17 + 14 = 31; partition 3
        // starts at 21 with 31.
        EXPECT_EQ(scf[6], 17);
        EXPECT_EQ(scf[20], 31);
        EXPECT_EQ(scf[21], 31);
        EXPECT_EQ(widths[5], 4);
        // Entry 32 is the last of 6 + 15 + 12 = 33 values, and 33..37 are the five zeros.
        EXPECT_EQ(widths[32], 5);
        for (int i = 33; i < 38; ++i)
            EXPECT_EQ(scf[i] | widths[i], 0);
    }

    // Row 2 (preflag) short block: partitions 18, 18, 0, 0, then three zeros.
    {
        GranuleInfo gi = {};
        gi.block_type = 2;
        // 511 - 500 = 11 gives slen1 11 / 3 = 3 and slen2 11 % 3 = 2.
        gi.scalefac_compress = 500 + 3 * 3 + 2; // slen 3, 2
        BitWriter w;
        put_values(w, 18, 3, 0);
        put_values(w, 18, 2, 0);
        Body body(w);
        int32_t scf[39];
        // 18 * 3 + 18 * 2 = 90 bits, and scalefac_compress of 500 or more sets preflag.
        EXPECT_EQ(read_scalefactors_lsf(scf, &gi, 0, nullptr), 18 * 3 + 18 * 2);
        EXPECT_EQ(gi.preflag, 1u);
        // Entry 17 holds 17 & 7 = 1 and entry 35 holds 17 & 3 = 1, the last of each partition.
        EXPECT_EQ(scf[17], 1);
        EXPECT_EQ(scf[35], 1);
        for (int i = 36; i < 39; ++i)
            EXPECT_EQ(scf[i], 0);
    }
}

} // namespace
