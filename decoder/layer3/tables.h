// Layer III constant tables: the standard's tables carried as generated data,
// and the gain, power, stereo-ratio and band-map tables built at decoder_init.
#pragma once

#include <stdint.h>

// Builds every computed Layer III table; subband_limit caps the subband limits.
void init_layer3_tables(int32_t subband_limit);
