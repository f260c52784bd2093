// The fade a stop plays instead of cutting the sound: sample frames of a WAVE format
// scaled by a gain that falls from whole to nothing as a raised cosine. Takes the
// format record of platform/platform.h; gives the scaling and which formats it knows.
#pragma once

#include "platform/platform.h"

// True for the formats fade_frames scales: PCM of 8, 16, 24 or 32 bits, 32-bit float.
bool fade_supported(const WaveFormat* format);
// Writes to `dst` the `count` frames at `src` scaled by the gain of a fade `length`
// frames long at frames `first`, `first` + 1, ...: whole at 0, silence from `length` on.
// `dst` may be `src`; splitting a run into several calls gives the same frames.
void fade_frames(uint8_t* dst, const uint8_t* src, uint32_t count, const WaveFormat* format,
                 uint32_t first, uint32_t length);
