// Reads the side information of a Layer III frame from the bit cursor: the
// bitstream fields of every granule and channel, with the gain positions and
// the region limits in pairs derived once for requantisation.
#include "decoder/layer3/side_info.h"

#include "decoder/bit_reader.h"
#include "decoder/layer3/tables.h"

namespace {

// Fields from part2_3_length up to the region limits, shared by both readers;
// lsf selects the 9-bit scalefac_compress and the LSF region limits. -1 on a
// forbidden block type.
int32_t read_granule(GranuleInfo* gi, int32_t ms_stereo, int32_t sampling_index, int32_t lsf) {
    gi->part2_3_length = (uint32_t)get_bits(12);
    gi->big_values = (uint32_t)get_bits_fast(9);
    if (gi->big_values > 288) gi->big_values = 288;
    gi->long_gain = -get_bits_fast(8) + (ms_stereo ? 2 : 0);
    gi->scalefac_compress = (uint32_t)(lsf ? get_bits(9) : get_bits_fast(4));
    if (get_bit()) {
        gi->block_type = (uint32_t)get_bits_fast(2);
        gi->mixed_block_flag = (uint32_t)get_bit();
        gi->table_select[0] = (uint32_t)get_bits_fast(5);
        gi->table_select[1] = (uint32_t)get_bits_fast(5);
        gi->table_select[2] = 0;
        for (int32_t w = 0; w < 3; ++w)
            gi->window_gain[w] = gi->long_gain + 8 * get_bits_fast(3);
        if (gi->block_type == 0) return -1;
        gi->region1_limit = 18;
        if (lsf && gi->block_type != 2) gi->region1_limit = sampling_index == 8 ? 54 : 27;
        gi->region2_limit = 288;
    } else {
        for (int32_t r = 0; r < 3; ++r)
            gi->table_select[r] = (uint32_t)get_bits_fast(5);
        int32_t r0 = get_bits_fast(4);
        int32_t r1 = get_bits_fast(3);
        const int16_t* long_start = scale_band_table[sampling_index] + long_start_at;
        int32_t end2 = r0 + r1 + 2;
        // Valid streams stay within boundary 22; a larger index is taken as 22 (line 576).
        if (end2 > 22) end2 = 22;
        gi->region1_limit = long_start[r0 + 1] / 2;
        gi->region2_limit = long_start[end2] / 2;
        gi->block_type = 0;
        gi->mixed_block_flag = 0;
    }
    return 0;
}

} // namespace

int32_t read_side_info_mpeg1(SideInfo* si, int32_t channels, int32_t ms_stereo,
                             int32_t sampling_index) {
    si->main_data_begin = (uint32_t)get_bits(9);
    si->private_bits = (uint32_t)get_bits_fast(channels == 1 ? 5 : 3);
    for (int32_t c = 0; c < channels; ++c) {
        si->granules[c][0].scfsi = -1;
        si->granules[c][1].scfsi = get_bits_fast(4);
    }
    for (int32_t g = 0; g < 2; ++g) {
        for (int32_t c = 0; c < channels; ++c) {
            GranuleInfo* gi = &si->granules[c][g];
            if (read_granule(gi, ms_stereo, sampling_index, 0) < 0) return -1;
            gi->preflag = (uint32_t)get_bit();
            gi->scalefac_scale = (uint32_t)get_bit();
            gi->count1table_select = (uint32_t)get_bit();
        }
    }
    return 0;
}

int32_t read_side_info_lsf(SideInfo* si, int32_t channels, int32_t ms_stereo,
                           int32_t sampling_index) {
    si->main_data_begin = (uint32_t)get_bits(8);
    si->private_bits = (uint32_t)get_bits_fast(channels == 1 ? 1 : 2);
    for (int32_t c = 0; c < channels; ++c) {
        GranuleInfo* gi = &si->granules[c][0];
        if (read_granule(gi, ms_stereo, sampling_index, 1) < 0) return -1;
        gi->scalefac_scale = (uint32_t)get_bit();
        gi->count1table_select = (uint32_t)get_bit();
    }
    return 0;
}
