// Gains over sample frames of a WAVE format: frames scaled by one gain, and the fade a
// stop or a pause plays instead of cutting the sound, a gain that falls from whole to
// nothing as a raised cosine. Takes the format record of platform/platform.h; gives the
// scaling and which formats it knows.
#pragma once

#include "platform/platform.h"

// True for the formats these scale: PCM of 8, 16, 24 or 32 bits, 32-bit float.
bool fade_supported(const WaveFormat* format);
// The fade's gain at frame n of a fade `length` frames long: 1 at 0, 0 from `length` on.
double fade_gain(uint32_t n, uint32_t length);
// Writes to `dst` the `count` frames at `src` scaled by `gain` (0 to 1), each sample
// toward zero; a gain of 1 leaves them as they are. `dst` may be `src`.
void scale_frames(uint8_t* dst, const uint8_t* src, uint32_t count, const WaveFormat* format,
                  double gain);
// Writes `count` frames of silence to `dst`.
void silence_frames(uint8_t* dst, uint32_t count, const WaveFormat* format);
// Writes to `dst` the `count` frames at `src` scaled by the gain of a fade `length`
// frames long at frames `first`, `first` + 1, ...: whole at 0, silence from `length` on.
// `dst` may be `src`; splitting a run into several calls gives the same frames.
void fade_frames(uint8_t* dst, const uint8_t* src, uint32_t count, const WaveFormat* format,
                 uint32_t first, uint32_t length);
