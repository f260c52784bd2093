// The Layer III frame driver: side information, reservoir, and per granule the
// stages from scale factors to synthesis, appending 16-bit PCM to the output.
#pragma once

#include <stdint.h>

#include "decoder/decoder.h"

// The decode hook of Layer III frames; -1 when the side information is refused.
int32_t decode_layer3_frame(FrameHeader* frame, uint8_t* out, int32_t* out_done);
