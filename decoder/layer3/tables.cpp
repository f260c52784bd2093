#include "decoder/layer3/tables.h"

#include "decoder/layer3/hybrid_filter.h"

void init_layer3_tables(int32_t) { init_hybrid_tables(); }
