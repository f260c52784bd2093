// Side information of one Layer III frame (ISO/IEC 11172-3 2.4.1.7, ISO/IEC
// 13818-3 2.4.1.7): read from the bit cursor into a SideInfo, with the gain
// origins and region limits that requantisation needs already derived.
#pragma once

#include <stdint.h>

struct GranuleInfo {
    int32_t scfsi; // granule 0: -1; granule 1: the four scfsi bits, group 0 in bit 3
    uint32_t part2_3_length;
    uint32_t big_values;
    uint32_t scalefac_compress;
    uint32_t block_type;
    uint32_t mixed_block_flag;
    uint32_t table_select[3];
    int32_t short_band_end[3];
    int32_t long_band_end;
    int32_t active_subbands;
    int32_t region1_limit;
    int32_t region2_limit;
    uint32_t preflag;
    uint32_t scalefac_scale;
    uint32_t count1table_select;
    int32_t window_gain[3]; // positions in gain_table
    int32_t long_gain;      // position in gain_table
};

struct SideInfo {
    uint32_t main_data_begin;
    uint32_t private_bits;
    GranuleInfo granules[2][2]; // [channel][granule]
};

// MPEG-1 side information of both granules; 0, or -1 on a forbidden block type.
int32_t read_side_info_mpeg1(SideInfo* si, int32_t channels, int32_t ms_stereo,
                             int32_t sampling_index);
// Lower-sampling-frequency side information of the one granule; 0 or -1.
int32_t read_side_info_lsf(SideInfo* si, int32_t channels, int32_t ms_stereo,
                           int32_t sampling_index);
