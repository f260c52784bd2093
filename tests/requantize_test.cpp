// Huffman decoding and requantisation of granules built here: every value against
// the requantisation formula of ISO/IEC 11172-3 2.4.3.4, every code of every table,
// the escapes, the empty tables, the count1 budget, overruns, and random bytes read
// within their buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "decoder/lane_width.h"
#include "decoder/layer3/scalefactors.h"
#include "tests/layer3_bits.h"

namespace {

// One spectral value slot in decoding order: its position, gain position, window
// (3 = long) and band, derived from scale_band_table independently of the band maps.
struct Slot {
    int pos, gain_pos, window, band;
};

std::vector<Slot> slots_of(const GranuleInfo& gi, int s, const int32_t* scf) {
    const int16_t* row = scale_band_table[s];
    int shift = gi.scalefac_scale + 1;
    std::vector<Slot> slots;
    int e = 0;
    auto long_bands = [&](int count, bool pre) {
        for (int b = 0; b < count; ++b, ++e) {
            int g = gi.long_gain + ((scf[e] + (pre ? pretab[b] : 0)) << shift);
            for (int line = row[long_start_at + b]; line < row[long_start_at + b + 1]; ++line)
                slots.push_back({line, g, 3, b});
        }
    };
    if (gi.block_type != 2) {
        long_bands(22, gi.preflag != 0);
        return slots;
    }
    if (gi.mixed_block_flag) long_bands(s < 3 ? 8 : 6, false);
    for (int b = gi.mixed_block_flag ? 3 : 0; b < 13; ++b)
        for (int w = 0; w < 3; ++w, ++e)
            for (int j = 0; j < row[short_width_at + b]; ++j)
                slots.push_back({row[short_start_at + b] + w + 3 * j,
                                 gi.window_gain[w] + (scf[e] << shift), w, b});
    return slots;
}

double formula(int v, int gain_pos) {
    double q = (float)std::pow((double)std::abs(v), 1.333333333333333);
    double g = (float)std::pow(2.0, -0.25 * (gain_pos + 210));
    float m = (float)(q * g);
    return v < 0 ? -m : m;
}

void put_value_bits(BitWriter& w, int v, int linbits) {
    int m = std::abs(v);
    if (linbits && m >= 15) w.put(m - 15, linbits);
    if (m) w.put_bit(v < 0);
}

void put_pair(BitWriter& w, int table, int x, int y) {
    const HuffmanTable& t = huffman_tables[table];
    int lx = std::min(std::abs(x), 15), ly = std::min(std::abs(y), 15);
    w.put_code(codes_of(t.tree).at(lx * 16 + ly));
    put_value_bits(w, x, t.linbits);
    put_value_bits(w, y, t.linbits);
}

void put_quad(BitWriter& w, int table, const int* v) {
    int code = 0;
    for (int i = 0; i < 4; ++i)
        code |= (v[i] != 0) << (3 - i);
    w.put_code(codes_of(count1_tables[table].tree).at(code));
    for (int i = 0; i < 4; ++i)
        if (v[i]) w.put_bit(v[i] < 0);
}

// A granule whose values are `values` in decoding order: pairs through the regions'
// tables, then quadruples. part2_3_length = part2_bits + the Huffman bits + extra.
struct Granule {
    GranuleInfo gi = {};
    int sampling_index = 0;
    int32_t scf[39] = {};
    std::vector<int> values;
    int part2_bits = 40;
    int extra = 0;
    BitWriter w;

    void encode() {
        int bv = gi.big_values;
        for (int p = 0; p < bv; ++p) {
            int region = p < gi.region1_limit ? 0 : p < gi.region2_limit ? 1 : 2;
            put_pair(w, gi.table_select[region], values[2 * p], values[2 * p + 1]);
        }
        for (size_t i = 2 * bv; i + 3 < values.size(); i += 4)
            put_quad(w, gi.count1table_select, &values[i]);
        gi.part2_3_length = part2_bits + w.bits + extra;
        w.put(0x5A5A5A5A, extra > 32 ? 32 : extra);
        for (int i = 32; i < extra; ++i)
            w.put_bit(1);
    }

    // Decodes and checks all 576 values and the band ends against the formula.
    void check(int want_result = 0) {
        Body body(w);
        std::vector<float> out(576, 12345.0f);
        ASSERT_EQ(dequantize_granule(out.data(), scf, &gi, sampling_index, part2_bits),
                  want_result);
        if (want_result == 0) {
            EXPECT_EQ(body.bits_read(), (int64_t)gi.part2_3_length - part2_bits);
        }
        std::vector<Slot> slots = slots_of(gi, sampling_index, scf);
        ASSERT_EQ(slots.size(), 576u);
        int last[4] = {-1, -1, -1, -1};
        if (gi.block_type == 2 && gi.mixed_block_flag) last[0] = last[1] = last[2] = 2;
        for (size_t i = 0; i < 576; ++i) {
            int v = i < values.size() ? values[i] : 0;
            if (v) last[slots[i].window] = slots[i].band;
            float want = v ? (float)formula(v, slots[i].gain_pos) : 0.0f;
            ASSERT_EQ(out[slots[i].pos], want) << "slot " << i << " value " << v;
        }
        EXPECT_EQ(gi.long_band_end, last[3] + 1);
        if (gi.block_type == 2) {
            int r = std::max({last[0], last[1], last[2]}) + 1;
            for (int w = 0; w < 3; ++w)
                EXPECT_EQ(gi.short_band_end[w], last[w] + 1);
            EXPECT_EQ(gi.active_subbands, r ? short_limit[sampling_index][r]
                                            : long_limit[sampling_index][gi.long_band_end]);
        } else {
            EXPECT_EQ(gi.active_subbands, long_limit[sampling_index][gi.long_band_end]);
        }
    }
};

std::vector<int> random_values(std::mt19937& rng, size_t n, int max) {
    std::uniform_int_distribution<int> d(-max, max);
    std::vector<int> v(n);
    for (int& x : v)
        x = d(rng) / (d(rng) % 3 == 0 ? 1 : 2);
    return v;
}

std::vector<int> random_quads(std::mt19937& rng, size_t n) {
    std::uniform_int_distribution<int> d(-1, 1);
    std::vector<int> v(n);
    for (int& x : v)
        x = d(rng);
    return v;
}

void append(std::vector<int>& a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
}

TEST(Requantize, LongBlockMatchesTheFormula) {
    ensure_layer3_tables();
    std::mt19937 rng(7);
    Granule g;
    g.gi.big_values = 30;
    g.gi.region1_limit = 8;
    g.gi.region2_limit = 20;
    g.gi.table_select[0] = 7;  // magnitudes up to 5
    g.gi.table_select[1] = 13; // up to 15 without linbits
    g.gi.table_select[2] = 17; // table 16's code with 2 linbits
    g.gi.long_gain = -140 + 2;
    g.gi.preflag = 1;
    g.gi.scalefac_scale = 1;
    for (int b = 0; b < 21; ++b)
        g.scf[b] = (b * 5) % 16;
    g.values = random_values(rng, 16, 5);
    append(g.values, random_values(rng, 24, 15));
    append(g.values, random_values(rng, 20, 18));
    append(g.values, random_quads(rng, 12));
    g.values[58] = 18;
    g.values[59] = -15;
    g.encode();
    g.check();
}

TEST(Requantize, ShortAndMixedBlocksMatchTheFormula) {
    ensure_layer3_tables();
    std::mt19937 rng(11);
    for (int s : {0, 1, 3, 5, 8}) {
        for (int mixed = 0; mixed < 2; ++mixed) {
            Granule g;
            g.sampling_index = s;
            g.gi.block_type = 2;
            g.gi.mixed_block_flag = mixed;
            g.gi.big_values = 100;
            g.gi.region1_limit = 18;
            g.gi.region2_limit = 288;
            g.gi.table_select[0] = 15;
            g.gi.table_select[1] = 26; // table 24's code with 6 linbits
            g.gi.count1table_select = 1;
            g.gi.long_gain = -180;
            g.gi.window_gain[0] = -180 + 8;
            g.gi.window_gain[1] = -180;
            g.gi.window_gain[2] = -180 + 56;
            g.gi.scalefac_scale = s & 1;
            g.gi.preflag = 1; // never applied to short or mixed blocks
            for (int e = 0; e < 36; ++e)
                g.scf[e] = (e * 7) % 32;
            g.values = random_values(rng, 36, 15);
            append(g.values, random_values(rng, 164, 40));
            append(g.values, random_quads(rng, 40));
            g.encode();
            SCOPED_TRACE(testing::Message() << "row " << s << " mixed " << mixed);
            g.check();
        }
    }
}

TEST(Requantize, LinbitsEscapesReach8206) {
    ensure_layer3_tables();
    for (int table : {23, 31, 13, 15}) {
        Granule g;
        g.gi.big_values = 4;
        g.gi.region1_limit = 288;
        g.gi.region2_limit = 288;
        g.gi.table_select[0] = table;
        g.gi.long_gain = -230;
        if (table >= 16)
            g.values = {8206, -8206, 15, 16, -8000, 1, 0, -17};
        else
            g.values = {15, -15, 14, 0, -15, 1, 0, 15};
        g.encode();
        g.check();
    }
}

TEST(Requantize, EveryCodeOfEveryTableWithItsSignsAndEscapes) {
    // Each table's every pair, in shuffled order so that codes meet the look-ups at
    // every alignment and long codes, sign bits past the look-up and escapes take the
    // slower paths; then every quadruple of a count1 table with random signs.
    ensure_layer3_tables();
    std::mt19937 rng(13);
    for (int table = 1; table < 32; ++table) {
        const HuffmanTable& t = huffman_tables[table];
        const std::vector<std::string> codes = codes_of(t.tree);
        std::vector<std::pair<int, int>> pairs;
        for (int xy = 0; xy < 256; ++xy)
            if (!codes[xy].empty()) pairs.push_back({xy >> 4, xy & 15});
        if (pairs.size() < 2) continue; // tables 4 and 14 are a single leaf
        std::shuffle(pairs.begin(), pairs.end(), rng);
        auto value = [&](int m) {
            if (t.linbits && m == 15) m += int(rng() % (1u << t.linbits));
            return rng() & 1 ? -m : m;
        };
        Granule g;
        g.gi.big_values = uint32_t(pairs.size());
        g.gi.region1_limit = 288;
        g.gi.region2_limit = 288;
        g.gi.table_select[0] = uint32_t(table);
        g.gi.count1table_select = uint32_t(table & 1);
        g.gi.long_gain = -200;
        for (auto [x, y] : pairs) {
            g.values.push_back(value(x));
            g.values.push_back(value(y));
        }
        for (int q = 0; q < 16 && g.values.size() + 4 <= 576; ++q)
            for (int i = 0; i < 4; ++i)
                g.values.push_back(q >> (3 - i) & 1 ? value(1) : 0);
        g.encode();
        SCOPED_TRACE(testing::Message() << "table " << table);
        g.check();
    }
}

TEST(Requantize, EmptyTablesReadNothing) {
    ensure_layer3_tables();
    Granule g;
    g.gi.big_values = 288;
    g.gi.region1_limit = 50;
    g.gi.region2_limit = 120;
    g.gi.table_select[0] = 0;
    g.gi.table_select[1] = 4;
    g.gi.table_select[2] = 14;
    g.w.put(0xFFFF, 16); // bits that must stay unread
    g.gi.part2_3_length = g.part2_bits;
    g.check();
    EXPECT_EQ(g.gi.long_band_end, 0);
    EXPECT_EQ(g.gi.active_subbands, 1);
}

TEST(Requantize, SilentShortAndMixedBlocks) {
    ensure_layer3_tables();
    for (int mixed = 0; mixed < 2; ++mixed) {
        Granule g;
        g.gi.block_type = 2;
        g.gi.mixed_block_flag = mixed;
        g.gi.region1_limit = 18;
        g.gi.region2_limit = 288;
        g.encode();
        g.check();
        EXPECT_EQ(g.gi.short_band_end[0], mixed ? 3 : 0);
        EXPECT_EQ(g.gi.active_subbands, mixed ? short_limit[0][3] : 1);
    }
}

TEST(Requantize, OddBigValuesLeavesNoRoomForQuadruples) {
    ensure_layer3_tables();
    std::mt19937 rng(3);
    Granule g;
    g.gi.big_values = 287;
    g.gi.region1_limit = 100;
    g.gi.region2_limit = 200;
    g.gi.table_select[0] = 1;
    g.gi.table_select[1] = 2;
    g.gi.table_select[2] = 3;
    g.values = random_values(rng, 574, 1);
    g.values[573] = -1;
    g.extra = 37; // skipped, 16 bits at a time: they would decode as quadruples if read
    g.encode();
    g.check();
}

TEST(Requantize, Count1StopsAtTheBudget) {
    ensure_layer3_tables();
    // Table B codes 1111 as 0000; budget: the code and two of its four sign bits.
    Granule g;
    g.gi.count1table_select = 1;
    g.gi.long_gain = -210;
    g.w.put(0, 4);
    g.w.put(0b01, 2);
    g.w.put(0xF, 4); // the rest of the quadruple, beyond the budget
    g.gi.part2_3_length = g.part2_bits + 6;
    g.values = {1, -1};
    g.check();
    EXPECT_EQ(g.gi.long_band_end, 1); // the third value's band counts, as its sign was due

    // A code word cut inside the tree: the quadruple counts as 0000.
    Granule h;
    h.gi.long_gain = -210;
    h.w.put_code(codes_of(count1_tables[0].tree).at(0xB)); // six bits in table A
    h.gi.part2_3_length = h.part2_bits + 3;
    h.check();
    EXPECT_EQ(h.gi.long_band_end, 0);
}

TEST(Requantize, BigValuesOverrunReturnsOne) {
    ensure_layer3_tables();
    Granule g;
    g.gi.big_values = 10;
    g.gi.region1_limit = 288;
    g.gi.region2_limit = 288;
    g.gi.table_select[0] = 15;
    g.values = {3, 4, -5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -15, 1, 2, 3, 4, 5, 6};
    g.encode();
    g.gi.part2_3_length -= 10;
    g.check(1); // values decoded, rest zero-filled, band ends written
}

// A granule whose data claims more than the frame holds: reads stay within 8 bytes
// of main_data_end (the buffer here ends there) and the result is an overrun.
TEST(Requantize, StopsAtTheEndOfTheFrameData) {
    ensure_layer3_tables();
    for (int bytes : {0, 1, 5, 40}) {
        for (int skip_only = 0; skip_only < 2; ++skip_only) {
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes + 8]);
            for (int i = 0; i < bytes + 8; ++i)
                buffer[i] = 0x00; // table 24: 8206, 8206 ...
            bit_ptr = buffer.get();
            bit_index = 0;
            main_data_end = buffer.get() + bytes;
            GranuleInfo gi = {};
            gi.part2_3_length = 4095;
            gi.big_values = skip_only ? 0 : 288;
            gi.region1_limit = gi.region2_limit = 288;
            gi.table_select[0] = 31;
            int32_t scf[39] = {};
            float out[576];
            EXPECT_EQ(dequantize_granule(out, scf, &gi, 0, 0), 1);
            EXPECT_LE(bit_ptr, buffer.get() + bytes + 6);
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
}

// Random bytes as a whole frame body: side information, scale factors and
// requantisation as the frame driver runs them, in a buffer with the frame
// buffer's slack and no more (32 bytes; AddressSanitizer builds check every read).
TEST(Requantize, RandomBodiesStayInsideTheirBuffer) {
    ensure_layer3_tables();
    std::mt19937 rng(12345);
    int decoded = 0, overruns = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        int size = 20 + rng() % 700;
        std::unique_ptr<uint8_t[]> body(new uint8_t[size + 32]);
        for (int i = 0; i < size + 32; ++i)
            body[i] = (uint8_t)rng();
        int lsf = rng() & 1, channels = 1 + (rng() & 1);
        int s = lsf ? 3 + rng() % 6 : rng() % 3;
        bit_ptr = body.get();
        bit_index = 0;
        main_data_end = body.get() + size;
        SideInfo si;
        int ms = rng() & 1;
        if ((lsf ? read_side_info_lsf(&si, channels, ms, s)
                 : read_side_info_mpeg1(&si, channels, ms, s)) < 0)
            continue;
        int32_t scf[2][39] = {};
        float out[576];
        bool failed = false;
        for (int gr = 0; gr < (lsf ? 1 : 2) && !failed; ++gr) {
            for (int c = 0; c < channels && !failed; ++c) {
                GranuleInfo* gi = &si.granules[c][gr];
                int32_t widths[39];
                int bits = lsf ? read_scalefactors_lsf(scf[c], gi, c & (int)rng(), widths)
                               : read_scalefactors_mpeg1(scf[c], gi);
                failed = dequantize_granule(out, scf[c], gi, s, bits) != 0;
                overruns += failed;
                decoded += !failed;
                for (float v : out)
                    ASSERT_TRUE(std::isfinite(v));
                ASSERT_TRUE(gi->long_band_end >= 0 && gi->long_band_end <= 22);
                ASSERT_TRUE(gi->active_subbands >= 1 && gi->active_subbands <= 32);
                ASSERT_LE(bit_ptr, main_data_end + 28);
            }
        }
    }
    EXPECT_GT(decoded, 100);
    EXPECT_GT(overruns, 100);
}

// The Huffman decoding of the AVX2 variants (BMI2 shifts, where the processor has
// them) and of SSE2 give the same values, band ends, results and cursor on random
// frame bodies, granules that overrun their data included.
TEST(Requantize, HuffmanVariantsAgreeOnRandomBodies) {
    ensure_layer3_tables();
    std::mt19937 rng(777);
    for (int iter = 0; iter < 1500; ++iter) {
        const int size = 20 + rng() % 700, s = rng() % 3, channels = 1 + (rng() & 1);
        std::vector<uint8_t> body(size + 32);
        for (uint8_t& b : body)
            b = (uint8_t)rng();
        std::vector<float> seen[2];
        for (int avx2 = 0; avx2 < 2; ++avx2) {
            allow_avx2(avx2 != 0);
            select_lane_width();
            bit_ptr = body.data();
            bit_index = 0;
            main_data_end = body.data() + size;
            SideInfo si;
            if (read_side_info_mpeg1(&si, channels, 0, s) < 0) break;
            // As the frame decoder, no granule is read past one that overran its data.
            bool failed = false;
            for (int gr = 0; gr < 2 && !failed; ++gr) {
                for (int c = 0; c < channels && !failed; ++c) {
                    GranuleInfo* gi = &si.granules[c][gr];
                    int32_t scf[39] = {};
                    const int bits = read_scalefactors_mpeg1(scf, gi);
                    float out[576];
                    const int result = dequantize_granule(out, scf, gi, s, bits);
                    failed = result != 0;
                    seen[avx2].insert(seen[avx2].end(), out, out + 576);
                    for (int v : {result, gi->long_band_end, gi->active_subbands,
                                  int(bit_ptr - body.data()), bit_index})
                        seen[avx2].push_back(float(v));
                }
            }
        }
        ASSERT_EQ(seen[0].size(), seen[1].size());
        // Bit for bit; a body whose side information is refused gives nothing to compare.
        ASSERT_TRUE(seen[0].empty() || std::memcmp(seen[0].data(), seen[1].data(),
                                                   seen[0].size() * sizeof(float)) == 0)
            << "body " << iter;
    }
    allow_avx2(true);
    select_lane_width();
}

} // namespace
