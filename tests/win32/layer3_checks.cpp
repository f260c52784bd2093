// Layer III tables and requantisation through the Windows runtime's pow and tan:
// the computed tables and a decoded granule must match the Linux build bit for bit
// (digests taken there; the same values are held in tests/layer3_tables_test.cpp).
#include "decoder/bit_reader.h"
#include "decoder/layer3/requantize.h"
#include "decoder/layer3/tables.h"
#include "tests/win32/wintest.h"

namespace {

uint32_t digest(const void* p, uint32_t n, uint32_t h = 2166136261u) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (uint32_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 16777619u;
    return h;
}

} // namespace

void run_layer3_tests() {
    init_layer3_tables(32);
    WT_CHECK(gain_at(-210) == 1.0f);
    WT_CHECK(pow43_table[8] == 16.0f);
    WT_EQ(long_limit[0][21], 24);
    WT_EQ(band_map[3].mixed_count, 36);
    WT_EQ(digest(gain_table, sizeof gain_table), 0x454bc674u);
    WT_EQ(digest(pow43_table, sizeof pow43_table), 0x12f98f9du);
    WT_EQ(digest(is_ratio_lsf, sizeof is_ratio_lsf, digest(is_ratio_mpeg1, sizeof is_ratio_mpeg1)),
          0x7e3e8f2eu);

    // A granule of pseudo-random bytes through tables 24 and 10, then quadruples.
    static uint8_t body[300];
    uint32_t x = 1;
    for (uint8_t& b : body)
        b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    bit_ptr = body;
    bit_index = 0;
    main_data_end = body + 268;
    GranuleInfo gi = {};
    gi.part2_3_length = 1800;
    gi.big_values = 60;
    gi.region1_limit = 20;
    gi.region2_limit = 288;
    gi.table_select[0] = 24;
    gi.table_select[1] = 10;
    gi.long_gain = -150;
    gi.preflag = 1;
    int32_t scf[39] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2};
    static float out[576];
    WT_EQ(dequantize_granule(out, scf, &gi, 1, 0), 0);
    WT_EQ(gi.active_subbands, 32);
    WT_EQ(digest(out, sizeof out), 0x77f06ff0u);
}
