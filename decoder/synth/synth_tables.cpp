#include "decoder/synth/synth_tables.h"

void init_synth_window(int32_t) {}
