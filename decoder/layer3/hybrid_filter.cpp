#include "decoder/layer3/hybrid_filter.h"

void init_hybrid_tables() {}
