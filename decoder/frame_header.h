// Frame header decoding: the 32-bit header word of an MPEG audio frame becomes
// the FrameHeader the decoder reads (version, layer, rates, mode, body length,
// decode hook). Only Layer III frames with a listed bitrate are accepted.
#pragma once

#include <stdint.h>

#include "decoder/decoder.h"

// Decodes word (first header byte in bits 31..24) into frame, writing fields as it
// goes; 1 when accepted, 0 when refused (fields written so far stay written).
int32_t decode_header(FrameHeader* frame, uint32_t word);
