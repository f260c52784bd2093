// The stop's fade (lib/fade.h): its gain curve, the same frames whether faded in one
// run or pass by pass across a loop point, and the other formats with their silence.
#include <gtest/gtest.h>

#include "lib/fade.h"

#include <cmath>
#include <vector>

namespace {
WaveFormat format_of(uint16_t tag, uint16_t bits, uint16_t channels) {
    WaveFormat f = {tag, channels, 44100, 0, static_cast<uint16_t>(channels * bits / 8), bits, 0};
    return f;
}
const WaveFormat s16 = format_of(WAVE_FORMAT_PCM_TAG, 16, 2);

void fade16(std::vector<int16_t>& v, uint32_t first, uint32_t length) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(v.data());
    fade_frames(bytes, bytes, static_cast<uint32_t>(v.size() / 2), &s16, first, length);
}
} // namespace

// With length 882, frame n is scaled by 0.5 × (1 + cos(π n / 882)). Frame 0 has gain 1 and keeps
// the full-scale extremes. Every frame from 882 on must be exactly zero.
TEST(Fade, FallsAsARaisedCosineToSilence) {
    const uint32_t length = 882;
    std::vector<int16_t> v(2 * 1000);
    for (size_t i = 0; i < v.size(); i += 2) {
        v[i] = 32767;
        v[i + 1] = -32768;
    }
    fade16(v, 0, length);
    EXPECT_EQ(v[0], 32767);
    EXPECT_EQ(v[1], -32768);
    for (uint32_t n = 1; n < length; ++n) {
        const double gain = 0.5 * (1 + std::cos(M_PI * n / length));
        ASSERT_NEAR(v[2 * n], 32767 * gain, 1) << n;
        ASSERT_NEAR(v[2 * n + 1], -32768 * gain, 1) << n;
        ASSERT_LE(v[2 * n], v[2 * n - 2]) << n; // never a step back up
    }
    // At n = 881 the gain is about 3.2e-6, so 32767 times it is below 1 and the last faded frame
    // is within 1 of silence.
    EXPECT_LE(std::abs(v[2 * (length - 1)]), 1);
    for (size_t i = 2 * length; i < v.size(); ++i)
        ASSERT_EQ(v[i], 0) << i;
}

// The fade's gain depends only on a frame's index within the fade, given as `first`. So fading
// each pass with `first` = pass × 50 must give the same bytes as fading the four concatenated
// passes at once.
TEST(Fade, PassesOfALoopFadedOneByOneMatchTheWholeRun) {
    // A 50-frame image under a 120-frame fade, as the play buffers take it.
    std::vector<int16_t> image(2 * 50), looped;
    // (i × 7919) % 20000 − 10000 gives varied samples between −10000 and 9999, so a gain applied
    // at the wrong index would show as a mismatch.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    for (int pass = 0; pass < 4; ++pass)
        looped.insert(looped.end(), image.begin(), image.end());
    fade16(looped, 0, 120);
    for (uint32_t pass = 0; pass < 4; ++pass) {
        std::vector<int16_t> buffer = image;
        // Pass 3 covers fade frames 150 to 199, all past 120, so that buffer must come out fully
        // silent.
        fade16(buffer, pass * 50, 120);
        // Pass p starts p × 100 int16 values into `looped`, which is p × 50 stereo frames.
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), looped.begin() + pass * 100)) << pass;
    }
}

TEST(Fade, ScalesTheOtherFormatsAndFillsTheirSilence) {
    // Gains over a 4-frame fade: 1, 0.854, 0.5, 0.146, then silence.
    const WaveFormat u8 = format_of(WAVE_FORMAT_PCM_TAG, 8, 1);
    uint8_t v8[6] = {228, 228, 28, 228, 228, 0};
    // Unsigned 8-bit samples scale around 128. Frame 1: 128 + 100 × 0.854 gives 213. Frame 2: 128
    // − 100 × 0.5 gives 78. Frames 4 and 5 are past the fade and become 128, the silence of this
    // format, even the one that held 0.
    fade_frames(v8, v8, 6, &u8, 0, 4);
    EXPECT_EQ(std::vector<uint8_t>(v8, v8 + 6),
              (std::vector<uint8_t>{228, 213, 78, 142, 128, 128}));

    const WaveFormat s24 = format_of(WAVE_FORMAT_PCM_TAG, 24, 1);
    uint8_t v24[6] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}; // the extremes, faded at 2 and 3
    // With `first` = 2 the two frames take gains 0.5 and 0.146. The most negative 24-bit value,
    // −8388608, halves to −4194304, stored as 00 00 C0. The largest, 8388607, becomes about
    // 1228483.
    fade_frames(v24, v24, 2, &s24, 2, 4);
    EXPECT_EQ(std::vector<uint8_t>(v24, v24 + 6),
              (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0xC3, 0xBE, 0x12}));

    const WaveFormat s32 = format_of(WAVE_FORMAT_PCM_TAG, 32, 2);
    int32_t v32[4] = {INT32_MIN, INT32_MAX, 1000, -1000};
    fade_frames(reinterpret_cast<uint8_t*>(v32), reinterpret_cast<uint8_t*>(v32), 2, &s32, 2, 4);
    EXPECT_EQ(std::vector<int32_t>(v32, v32 + 4),
              (std::vector<int32_t>{INT32_MIN / 2, INT32_MAX / 2, 146, -146}));
    const WaveFormat f32 = format_of(WAVE_FORMAT_FLOAT_TAG, 32, 2);
    float vf[4] = {0.5f, -1.0f, 0.25f, 0.25f};
    // With `first` = 3 frame 0 takes gain 0.146, and frame 1 falls at fade index 4, past the
    // 4-frame fade, so it is zeroed.
    fade_frames(reinterpret_cast<uint8_t*>(vf), reinterpret_cast<uint8_t*>(vf), 2, &f32, 3, 4);
    EXPECT_FLOAT_EQ(vf[0], 0.5f * 0.14644661f);
    EXPECT_FLOAT_EQ(vf[1], -0.14644661f);
    EXPECT_EQ(vf[2], 0.0f);
    EXPECT_EQ(vf[3], 0.0f);

    EXPECT_TRUE(fade_supported(&u8) && fade_supported(&s24) && fade_supported(&s32) &&
                fade_supported(&f32));
    // These are 12-bit PCM, 64-bit float, and format tag 2; each must be reported as not fadeable.
    const WaveFormat unknown[] = {format_of(WAVE_FORMAT_PCM_TAG, 12, 2),
                                  format_of(WAVE_FORMAT_FLOAT_TAG, 64, 2), format_of(2, 16, 2)};
    for (const WaveFormat& f : unknown)
        EXPECT_FALSE(fade_supported(&f));
}
