// The stop's fade (app/fade.h): its gain curve on 16-bit stereo, the same frames
// whether faded in one run or across a loop point in several, and the other sample
// formats it knows, with their own silence.
#include <gtest/gtest.h>

#include "app/fade.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
WaveFormat format_of(uint16_t tag, uint16_t bits, uint16_t channels) {
    WaveFormat f = {};
    f.format_tag = tag;
    f.channels = channels;
    f.sample_rate = 44100;
    f.bits_per_sample = bits;
    f.block_align = static_cast<uint16_t>(channels * bits / 8);
    f.byte_rate = f.sample_rate * f.block_align;
    return f;
}

std::vector<int16_t> faded16(const std::vector<int16_t>& in, uint32_t first, uint32_t length) {
    WaveFormat f = format_of(WAVE_FORMAT_PCM_TAG, 16, 2);
    std::vector<int16_t> out(in.size(), 1234);
    fade_frames(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(in.data()),
                static_cast<uint32_t>(in.size() / 2), &f, first, length);
    return out;
}
} // namespace

TEST(Fade, FallsAsARaisedCosineToSilence) {
    const uint32_t length = 882;
    std::vector<int16_t> in(2 * 1000);
    for (size_t i = 0; i < in.size(); i += 2) {
        in[i] = 32767;
        in[i + 1] = -32768;
    }
    std::vector<int16_t> out = faded16(in, 0, length);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_NEAR(out[length], 16383, 1);
    for (uint32_t n = 1; n < length; ++n) {
        const double gain = 0.5 * (1 + std::cos(M_PI * n / length));
        ASSERT_NEAR(out[2 * n], 32767 * gain, 1) << n;
        ASSERT_NEAR(out[2 * n + 1], -32768 * gain, 1) << n;
        // Never louder than the frame before: no step back up.
        ASSERT_LE(out[2 * n], out[2 * n - 2]) << n;
    }
    EXPECT_LE(std::abs(out[2 * (length - 1)]), 1);
    for (size_t i = 2 * length; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
}

TEST(Fade, RunsSplitAcrossTheLoopPointGiveTheSameFrames) {
    // A 50-frame image looped under a 120-frame fade: each pass is faded by its own
    // call from the image's start, in place, as the buffers are.
    std::vector<int16_t> image(2 * 50);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    std::vector<int16_t> looped;
    for (int pass = 0; pass < 4; ++pass)
        looped.insert(looped.end(), image.begin(), image.end());
    const std::vector<int16_t> whole = faded16(looped, 0, 120);
    WaveFormat f = format_of(WAVE_FORMAT_PCM_TAG, 16, 2);
    for (uint32_t pass = 0; pass < 4; ++pass) {
        std::vector<int16_t> buffer = image;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer.data());
        fade_frames(bytes, bytes, 50, &f, pass * 50, 120);
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), whole.begin() + pass * 100)) << pass;
    }
}

TEST(Fade, ScalesEveryFormatItKnowsAndFillsItsSilence) {
    const uint32_t length = 4; // gains 1, 0.854, 0.5, 0.146, then silence
    // Unsigned 8-bit mono: silence is 128.
    WaveFormat u8 = format_of(WAVE_FORMAT_PCM_TAG, 8, 1);
    const uint8_t in8[6] = {228, 228, 28, 228, 228, 0};
    uint8_t out8[6];
    fade_frames(out8, in8, 6, &u8, 0, length);
    const uint8_t want8[6] = {228, 213, 78, 142, 128, 128};
    EXPECT_EQ(0, std::memcmp(out8, want8, sizeof want8));

    // 24-bit mono, negative samples keep their sign.
    WaveFormat s24 = format_of(WAVE_FORMAT_PCM_TAG, 24, 1);
    const uint8_t in24[9] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    uint8_t out24[9];
    fade_frames(out24, in24, 3, &s24, 1, length);
    auto at24 = [&](int i) {
        return static_cast<int32_t>((out24[3 * i] << 8) | (out24[3 * i + 1] << 16) |
                                    (static_cast<uint32_t>(out24[3 * i + 2]) << 24)) >>
               8;
    };
    EXPECT_EQ(at24(0), static_cast<int32_t>(-8388608 * (0.5 + 0.5 * std::cos(M_PI / 4))));
    EXPECT_EQ(at24(1), -4194304);
    EXPECT_EQ(at24(2), static_cast<int32_t>(8388607 * (0.5 + 0.5 * std::cos(3 * M_PI / 4))));

    // 32-bit integer and float, stereo.
    WaveFormat s32 = format_of(WAVE_FORMAT_PCM_TAG, 32, 2);
    const int32_t in32[4] = {INT32_MIN, INT32_MAX, 1000, -1000};
    int32_t out32[4];
    fade_frames(reinterpret_cast<uint8_t*>(out32), reinterpret_cast<const uint8_t*>(in32), 2, &s32,
                2, length);
    EXPECT_EQ(out32[0], INT32_MIN / 2);
    EXPECT_EQ(out32[1], INT32_MAX / 2);
    EXPECT_EQ(out32[2], static_cast<int32_t>(1000 * (0.5 + 0.5 * std::cos(3 * M_PI / 4))));
    WaveFormat f32 = format_of(WAVE_FORMAT_FLOAT_TAG, 32, 2);
    const float inf[4] = {0.5f, -1.0f, 0.25f, 0.25f};
    float outf[4];
    fade_frames(reinterpret_cast<uint8_t*>(outf), reinterpret_cast<const uint8_t*>(inf), 2, &f32, 2,
                length);
    EXPECT_FLOAT_EQ(outf[0], 0.25f);
    EXPECT_FLOAT_EQ(outf[1], -0.5f);
    EXPECT_NEAR(outf[2], 0.25 * (0.5 + 0.5 * std::cos(3 * M_PI / 4)), 1e-7);

    EXPECT_TRUE(fade_supported(&u8) && fade_supported(&s24) && fade_supported(&s32) &&
                fade_supported(&f32));
    WaveFormat odd = format_of(WAVE_FORMAT_PCM_TAG, 12, 2);
    WaveFormat doubles = format_of(WAVE_FORMAT_FLOAT_TAG, 64, 2);
    WaveFormat misaligned = format_of(WAVE_FORMAT_PCM_TAG, 16, 2);
    misaligned.block_align = 3;
    WaveFormat adpcm = format_of(2, 16, 2);
    EXPECT_FALSE(fade_supported(&odd) || fade_supported(&doubles) || fade_supported(&misaligned) ||
                 fade_supported(&adpcm));
}
