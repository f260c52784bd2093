// The synthesis window coefficients D[i] of ISO/IEC 11172-3 Table B.3 times
// 65536, with the signs of blocks 64..127 and 192..255 inverted.
#pragma once

#include <stdint.h>

extern const int32_t synth_window_coeffs[257];
