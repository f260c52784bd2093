// The synthesis window and the factor tables of the 32-point transform,
// built once per decoder_init and read-only afterwards.
#pragma once

#include <stdint.h>

// Builds the factor tables and the window scaled to scale (32767 for 16-bit output).
void init_synth_window(int32_t scale);
