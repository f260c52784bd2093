// Huffman decoding and requantisation of one granule and channel (ISO/IEC
// 11172-3 2.4.3.4): from the bit cursor to 576 scaled spectral values, with the
// band ends and the count of active subbands recorded in the GranuleInfo.
#pragma once

#include <stdint.h>

#include "decoder/layer3/side_info.h"

// One past the last valid byte of the frame body the bit cursor reads. Whoever
// points the cursor at a body sets it; requantisation never reads more than 8 bytes
// past it, and a granule that runs past it counts as an overrun.
extern const uint8_t* main_data_end;

// Writes out[576] from the granule's Huffman data, scf (its scale factors) and gi
// (reads the side information, writes short_band_end, long_band_end, active_subbands).
// part2_bits: the bits the scale factors took. 0 when the data ended within
// part2_3_length and main_data_end; 1 on an overrun of either.
int32_t dequantize_granule(float* out, const int32_t* scf, GranuleInfo* gi, int32_t sampling_index,
                           int32_t part2_bits);
