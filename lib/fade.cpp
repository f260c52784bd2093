// Gains over WAVE sample frames (lib/fade.h). The fade's gain at frame n is
// 0.5 (1 + cos(pi n / length)), which leaves the waveform without a step where the
// fade begins and ends; samples are scaled toward zero, so none grows.
#include "lib/fade.h"
#include "runtime/runtime.h"

namespace {
const double pi = 3.14159265358979323846;

int32_t load_sample(const uint8_t* p, uint32_t bytes) {
    switch (bytes) {
    case 1:
        return p[0] - 128;
    case 2:
        return static_cast<int16_t>(p[0] | (p[1] << 8));
    case 3:
        // The top byte is shifted in from above, so the sign extends.
        return static_cast<int32_t>((p[0] << 8) | (p[1] << 16) |
                                    (static_cast<uint32_t>(p[2]) << 24)) >>
               8;
    default:
        return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                    (static_cast<uint32_t>(p[3]) << 24));
    }
}

void store_sample(uint8_t* p, uint32_t bytes, int32_t value) {
    if (bytes == 1) {
        p[0] = static_cast<uint8_t>(value + 128);
        return;
    }
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}
} // namespace

bool fade_supported(const WaveFormat* format) {
    const uint32_t bits = format->bits_per_sample;
    const bool known = format->format_tag == WAVE_FORMAT_PCM_TAG
                           ? bits == 8 || bits == 16 || bits == 24 || bits == 32
                           : format->format_tag == WAVE_FORMAT_FLOAT_TAG && bits == 32;
    return known && format->channels > 0 && format->block_align == format->channels * (bits / 8);
}

double fade_gain(uint32_t n, uint32_t length) {
    return n < length ? 0.5 * (1.0 + rt_cos(pi * n / length)) : 0.0;
}

void scale_frames(uint8_t* dst, const uint8_t* src, uint32_t count, const WaveFormat* format,
                  double gain) {
    const uint32_t bytes = format->bits_per_sample / 8;
    const uint32_t samples = count * format->channels;
    if (format->format_tag == WAVE_FORMAT_FLOAT_TAG) {
        for (uint32_t i = 0; i < samples; ++i) {
            float value;
            rt_memcpy(&value, src + i * bytes, sizeof value);
            value = static_cast<float>(value * gain);
            rt_memcpy(dst + i * bytes, &value, sizeof value);
        }
        return;
    }
    // The conversion truncates toward zero.
    for (uint32_t i = 0; i < samples; ++i)
        store_sample(dst + i * bytes, bytes,
                     static_cast<int32_t>(load_sample(src + i * bytes, bytes) * gain));
}

void silence_frames(uint8_t* dst, uint32_t count, const WaveFormat* format) {
    // Unsigned 8-bit samples are silent at their middle.
    rt_memset(dst, format->bits_per_sample == 8 ? 128 : 0,
              static_cast<size_t>(count) * format->block_align);
}

void fade_frames(uint8_t* dst, const uint8_t* src, uint32_t count, const WaveFormat* format,
                 uint32_t first, uint32_t length) {
    const uint32_t frame = format->block_align;
    uint32_t f = 0;
    for (; f < count && first + f < length; ++f)
        scale_frames(dst + f * frame, src + f * frame, 1, format, fade_gain(first + f, length));
    silence_frames(dst + f * frame, count - f, format);
}
