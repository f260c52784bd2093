// Layer III constant and computed tables: check values, Huffman trees against the
// standard's code words, band-map coverage and the LSF scale-factor lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/layer3_bits.h"

namespace {

// The values fit gain_at(i) = 2^(-(i + 210) / 4): -256 gives 2^11.5 and 121 gives 2^-82.75, about
// 1.23e-25. pow43_table[n] is n^(4/3), so entry 8 is 16.
TEST(Layer3Tables, GainAndPowerCheckValues) {
    ensure_layer3_tables();
    EXPECT_EQ(gain_at(-210), 1.0f);
    EXPECT_EQ(gain_at(-256), (float)std::pow(2.0, 11.5));
    EXPECT_NEAR(gain_at(121), 1.23e-25f, 0.005e-25f);
    EXPECT_EQ(gain_at(gain_last), (float)std::pow(2.0, -98.0));
    EXPECT_EQ(pow43_table[0], 0.0f);
    EXPECT_EQ(pow43_table[1], 1.0f);
    EXPECT_EQ(pow43_table[8], 16.0f);
    EXPECT_NEAR(pow43_table[8206], 165516.78f, 0.02f);
}

// 32-bit FNV-1a over raw bytes, so equal digests need equal bits; h lets one digest seed the next.
uint32_t digest(const void* p, size_t n, uint32_t h = 2166136261u) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 16777619u;
    return h;
}

// The same digests are checked by the Windows test program (tests/win32/layer3_checks.cpp):
// both builds must compute these tables bit for bit alike.
TEST(Layer3Tables, DigestsSharedWithTheWindowsBuild) {
    ensure_layer3_tables();
    EXPECT_EQ(digest(gain_table, sizeof gain_table), 0x454bc674u);
    EXPECT_EQ(digest(pow43_table, sizeof pow43_table), 0x12f98f9du);
    // The MPEG-1 digest seeds the LSF one, so one number covers both tables.
    EXPECT_EQ(
        digest(is_ratio_lsf, sizeof is_ratio_lsf, digest(is_ratio_mpeg1, sizeof is_ratio_mpeg1)),
        0x7e3e8f2eu);
}

TEST(Layer3Tables, IntensityRatios) {
    ensure_layer3_tables();
    EXPECT_EQ(is_ratio_mpeg1[0][0], 0.0f);
    EXPECT_EQ(is_ratio_mpeg1[1][0], 1.0f);
    EXPECT_EQ(is_ratio_mpeg1[2][0], 0.0f);
    EXPECT_EQ(is_ratio_mpeg1[3][0], 1.4142135f);
    EXPECT_FLOAT_EQ(is_ratio_mpeg1[0][3], 0.5f); // tan(pi/4) = 1
    EXPECT_EQ(is_ratio_mpeg1[0][6], 1.0f);
    // At second index 0 the LSF ratios step by q, and at 1 by h; first index 0 scales the odd last
    // indices and 1 the even ones.
    const float q = (float)std::pow(2.0, -0.25), h = (float)std::pow(2.0, -0.5);
    EXPECT_EQ(is_ratio_lsf[0][0][0], 1.0f);
    EXPECT_EQ(is_ratio_lsf[1][0][0], 1.0f);
    EXPECT_EQ(is_ratio_lsf[0][0][1], q);
    EXPECT_EQ(is_ratio_lsf[1][0][1], 1.0f);
    EXPECT_EQ(is_ratio_lsf[0][0][2], 1.0f);
    EXPECT_EQ(is_ratio_lsf[1][0][2], q);
    EXPECT_FLOAT_EQ(is_ratio_lsf[0][0][3], h);
    EXPECT_EQ(is_ratio_lsf[0][1][1], h);
    EXPECT_FLOAT_EQ(is_ratio_lsf[1][1][4], 0.5f);
    EXPECT_EQ(is_ratio_lsf[3][0][0], 1.4142135f);
}

TEST(Layer3Tables, SubbandLimits) {
    ensure_layer3_tables();
    const int32_t long0[23] = {1, 1, 1, 2, 2,  2,  2,  3,  3,  3,  4, 4,
                               5, 6, 7, 8, 10, 12, 14, 17, 20, 24, 32};
    const int32_t short0[14] = {1, 1, 2, 2, 3, 4, 5, 7, 9, 11, 14, 18, 23, 32};
    for (int b = 0; b < 23; ++b)
        EXPECT_EQ(long_limit[0][b], long0[b]) << b;
    for (int b = 0; b < 14; ++b)
        EXPECT_EQ(short_limit[0][b], short0[b]) << b;
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(long_limit[s][0], 1);
        EXPECT_EQ(short_limit[s][0], 1);
        EXPECT_EQ(long_limit[s][22], 32);
        EXPECT_EQ(short_limit[s][13], 32);
    }
    // A limit of 8 caps every long limit and the short end at 8. Rebuilding with 32 afterwards
    // matters, as ensure_layer3_tables never rebuilds once its flag is set.
    init_layer3_tables(8);
    for (int s = 0; s < 9; ++s) {
        for (int b = 0; b < 23; ++b)
            EXPECT_LE(long_limit[s][b], 8);
        EXPECT_EQ(short_limit[s][13], 8);
    }
    init_layer3_tables(32);
}

// Every position 0..575 written exactly once by the map's entries; the pairs add up to 288.
void expect_covers_576(const BandMapEntry* e, int32_t count, int s) {
    std::vector<int> hits(576, 0);
    int pairs = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Window 3 marks a long entry whose positions run one after another; short entries step by
        // 3 through the interleaved windows.
        int step = e[i].window == 3 ? 1 : 3;
        pairs += e[i].pairs;
        for (int j = 0; j < 2 * e[i].pairs; ++j) {
            int p = e[i].position + j * step;
            ASSERT_TRUE(p >= 0 && p < 576) << "row " << s << " entry " << i;
            ++hits[p];
        }
    }
    EXPECT_EQ(pairs, 288) << "row " << s;
    for (int p = 0; p < 576; ++p)
        ASSERT_EQ(hits[p], 1) << "row " << s << " position " << p;
}

TEST(Layer3Tables, BandMapsCoverEveryPositionOnce) {
    ensure_layer3_tables();
    for (int s = 0; s < 9; ++s) {
        const BandMap& m = band_map[s];
        // 13 short bands times 3 windows.
        EXPECT_EQ(m.short_count, 39);
        expect_covers_576(m.short_entries, m.short_count, s);
        expect_covers_576(m.mixed_entries, m.mixed_count, s);
        int pairs = 0;
        // The long map has one entry per band 0..21, and its pairs too must total 288, half of
        // 576.
        for (int b = 0; b < 22; ++b) {
            EXPECT_EQ(m.long_entries[b].band, b);
            pairs += m.long_entries[b].pairs;
        }
        EXPECT_EQ(pairs, 288);
    }
}

// The mixed maps take the scale factors in the readers' order: 8 long bands (6 at
// the LSF rates), then short bands 3..12 window by window.
TEST(Layer3Tables, MixedMapsFollowTheScaleFactorLayout) {
    ensure_layer3_tables();
    for (int s = 0; s < 9; ++s) {
        const BandMap& m = band_map[s];
        // Rows 0..2 keep 8 long bands and the rest keep 6; then come 30 short entries, so entry i
        // = 4 past the long ones is band 4, window 1.
        int long_bands = s < 3 ? 8 : 6;
        ASSERT_EQ(m.mixed_count, long_bands + 30) << s;
        int long_end = 0;
        for (int b = 0; b < long_bands; ++b) {
            EXPECT_EQ(m.mixed_entries[b].window, 3);
            EXPECT_EQ(m.mixed_entries[b].band, b);
            long_end += 2 * m.mixed_entries[b].pairs;
        }
        // Two long subbands (line 36), except the 8 kHz row, whose short band 3 starts at 72.
        EXPECT_EQ(long_end, s == 8 ? 72 : 36) << s;
        for (int i = 0; i < 30; ++i) {
            const BandMapEntry& e = m.mixed_entries[long_bands + i];
            EXPECT_EQ(e.band, 3 + i / 3);
            EXPECT_EQ(e.window, i % 3);
        }
    }
}

// slen_table and is_slen_table against the scalefac_compress decoding of ISO/IEC 13818-3.
TEST(Layer3Tables, LsfScaleFactorLengths) {
    ensure_layer3_tables();
    // Four 3-bit lengths, then the row at bit 12 and the preflag at bit 15. For sc = 123: sc >> 4
    // = 7 gives 1 and 2, then (123 % 16) >> 2 = 2 and 123 % 4 = 3, in row 0.
    auto pack = [](int a, int b, int c, int d, int row, int pre) {
        return (uint32_t)(a | b << 3 | c << 6 | d << 9 | row << 12 | pre << 15);
    };
    for (int sc = 0; sc < 512; ++sc) {
        uint32_t want;
        if (sc < 400)
            want = pack((sc >> 4) / 5, (sc >> 4) % 5, (sc % 16) >> 2, sc % 4, 0, 0);
        else if (sc < 500)
            want = pack(((sc - 400) >> 2) / 5, ((sc - 400) >> 2) % 5, (sc - 400) % 4, 0, 1, 0);
        else
            want = pack((sc - 500) / 3, (sc - 500) % 3, 0, 0, 2, 1);
        EXPECT_EQ(slen_table[sc], want) << sc;
    }
    // The 256 intensity entries split at 180 and 244 into rows 3, 4 and 5, the last setting only
    // two lengths.
    for (int i = 0; i < 256; ++i) {
        uint32_t want;
        if (i < 180)
            want = pack(i / 36, (i % 36) / 6, (i % 36) % 6, 0, 3, 0);
        else if (i < 244)
            want = pack(((i - 180) % 64) >> 4, ((i - 180) % 16) >> 2, (i - 180) % 4, 0, 4, 0);
        else
            want = pack((i - 244) / 3, (i - 244) % 3, 0, 0, 5, 0);
        EXPECT_EQ(is_slen_table[i], want) << i;
    }
}

TEST(Layer3Tables, ConstantTables) {
    // In row 8, long band 6 and short band 3 both start at 72, where the mixed map's long part
    // ends.
    EXPECT_EQ(scale_band_table[8][long_start_at + 6], 72);
    EXPECT_EQ(scale_band_table[8][short_start_at + 3], 72);
    EXPECT_EQ(scale_band_table[8][short_width_at + 12], 26);
    for (int s = 0; s < 9; ++s) {
        const int16_t* row = scale_band_table[s];
        EXPECT_EQ(row[long_start_at + 22], 576);
        EXPECT_EQ(row[short_start_at + 13], 576);
        // A long width is the gap between band starts; a short gap is three widths, one per
        // window.
        for (int b = 0; b < 22; ++b)
            EXPECT_EQ(row[long_start_at + b + 1] - row[long_start_at + b], row[long_width_at + b]);
        for (int b = 0; b < 13; ++b)
            EXPECT_EQ(row[short_start_at + b + 1] - row[short_start_at + b],
                      3 * row[short_width_at + b]);
    }
    for (int v = 0; v < 72; ++v)
        EXPECT_EQ(scale_band_table[6][v], scale_band_table[5][v]);
    const uint8_t row0[3][4] = {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sfb_partition_table[k][0][i], row0[k][i]);
    EXPECT_EQ(sfb_partition_table[2][3][1], 15); // mixed, intensity row 3
    // pretab must also be 0 over entries 22..43.
    EXPECT_EQ(pretab[17], 3);
    for (int i = 22; i < 44; ++i)
        EXPECT_EQ(pretab[i], 0);
}

// Size of the flattened subtree at `at`, checking every internal node's 0-subtree size.
int subtree(const int16_t* tree, int at, int& leaves) {
    // A value of 0 or more is a leaf; -n marks an inner node whose 0-subtree of n entries follows
    // it, so its 1-subtree starts at at + 1 + n.
    if (tree[at] >= 0) {
        ++leaves;
        return 1;
    }
    int zero = subtree(tree, at + 1, leaves);
    EXPECT_EQ(zero, -tree[at]) << "node " << at;
    return 1 + zero + subtree(tree, at + 1 + zero, leaves);
}

// Decodes a code word through the tree walk; -1 if the word ends inside the tree or
// reaches a leaf early.
int walk(const int16_t* tree, const std::string& code) {
    const int16_t* node = tree;
    for (size_t i = 0; i < code.size(); ++i) {
        if (*node >= 0) return -1;
        // A 1 jumps past the 0-subtree: at a root of -3 it moves to entry 4.
        node += code[i] == '1' ? 1 - *node : 1;
    }
    return *node >= 0 ? *node : -1;
}

TEST(Layer3Tables, HuffmanTreesDecodeEveryCodeWordOfTheStandard) {
    std::ifstream in(BGLOOP_SOURCE_DIR "/gen/data/huffman_codes.txt");
    ASSERT_TRUE(in) << "cannot read gen/data/huffman_codes.txt";
    std::map<std::string, std::vector<std::pair<int, std::string>>> codes;
    std::map<int, int> linbits;
    std::string line, current;
    // Section lines name a table or count1 set, and a linbits line fills consecutive table numbers
    // from the one before its colon. Any other line is a code word, keyed x * 16 + y in tables and
    // by its binary value in count1 sets.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        if (first == "table" || first == "count1") {
            std::string id;
            words >> id;
            current = first + " " + id;
            codes[current];
        } else if (first == "linbits") {
            std::string range;
            words >> range;
            int n = std::stoi(range.substr(0, range.find(':'))), v;
            while (words >> v)
                linbits[n++] = v;
        } else if (current.rfind("table", 0) == 0) {
            int x = std::stoi(first), y, len;
            std::string bits;
            words >> y >> len >> bits;
            codes[current].push_back({x * 16 + y, bits});
        } else {
            int len;
            std::string bits;
            words >> len >> bits;
            codes[current].push_back({std::stoi(first, nullptr, 2), bits});
        }
    }
    ASSERT_EQ(codes.size(), 17u);

    // A full binary tree of n leaves has 2n - 1 nodes; the entry just past the tree must be 0, and
    // each code word must walk to its own value.
    auto check = [](const int16_t* tree, const std::vector<std::pair<int, std::string>>& words,
                    const std::string& name) {
        int leaves = 0;
        int size = subtree(tree, 0, leaves);
        EXPECT_EQ(size, 2 * (int)words.size() - 1) << name;
        EXPECT_EQ(leaves, (int)words.size()) << name;
        EXPECT_EQ(tree[size], 0) << name;
        for (const auto& w : words)
            EXPECT_EQ(walk(tree, w.second), w.first) << name << " " << w.second;
    };
    for (int n = 0; n < 32; ++n) {
        const HuffmanTable& t = huffman_tables[n];
        // Tables 0, 4 and 14 have no code words: two zero entries and no linbits.
        if (n == 0 || n == 4 || n == 14) {
            EXPECT_EQ(t.tree[0], 0);
            EXPECT_EQ(t.tree[1], 0);
            EXPECT_EQ(t.linbits, 0);
            continue;
        }
        // Tables 16..23 reuse table 16's code words and 24..31 reuse table 24's, told apart only
        // by linbits.
        int code = n < 16 ? n : n < 24 ? 16 : 24;
        check(t.tree, codes["table " + std::to_string(code)], "table " + std::to_string(n));
        EXPECT_EQ(t.linbits, n < 16 ? 0 : linbits.at(n)) << n;
    }
    check(count1_tables[0].tree, codes["count1 A"], "count1 A");
    check(count1_tables[1].tree, codes["count1 B"], "count1 B");
}

} // namespace
