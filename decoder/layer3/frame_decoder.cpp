#include "decoder/layer3/frame_decoder.h"

// Placeholder until the Layer III stages exist: decodes nothing and writes no PCM.
int32_t decode_layer3_frame(FrameHeader*, uint8_t*, int32_t*) { return 0; }
