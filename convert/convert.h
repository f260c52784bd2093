// The stream converter: finds the run of MPEG audio frames in a byte stream,
// decodes it and returns a complete 16-bit PCM RIFF/WAVE image in memory.
#pragma once

#include <stdint.h>

// The WAVE image (valid for the life of the process), or null when the stream
// holds no run of two or more frames or cannot be decoded.
uint8_t* convert_mp3_to_wav(const uint8_t* stream, uint32_t size);
