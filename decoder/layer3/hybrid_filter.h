// Alias reduction and the hybrid filterbank (ISO/IEC 11172-3 2.4.3.4): a
// granule's 576 spectral lines become 18 time samples in each of 32 subbands.
#pragma once

#include <stdint.h>

// Builds the window, cosine and twiddle tables of the filterbank.
void init_hybrid_tables();
