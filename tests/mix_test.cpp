// The frames the playback renders (lib/mix.h), on a mono 16-bit sound whose sample at
// frame n is 1000 + n, so that each rendered sample tells which frame it came from.
#include <gtest/gtest.h>

#include "lib/mix.h"

#include <vector>

namespace {
const WaveFormat mono16 = {WAVE_FORMAT_PCM_TAG, 1, 8000, 16000, 2, 16, 0};

struct Sound {
    std::vector<int16_t> samples;
    MixSound mix;
    Sound(uint32_t frames, uint32_t loop_start, uint32_t loop_end, bool once = false) {
        for (uint32_t n = 0; n < frames; ++n)
            samples.push_back(int16_t(1000 + n));
        mix = MixSound{reinterpret_cast<const uint8_t*>(samples.data()),
                       &mono16,
                       frames,
                       loop_start,
                       loop_end,
                       once,
                       true,
                       40,
                       160};
    }
};

// Renders `count` frames in pieces of `piece` frames.
std::vector<int16_t> render(const MixSound& sound, MixState* state, uint32_t count,
                            uint32_t piece) {
    std::vector<int16_t> out(count);
    for (uint32_t done = 0; done < count; done += piece) {
        const uint32_t n = std::min(piece, count - done);
        mix_render(sound, state, reinterpret_cast<uint8_t*>(out.data() + done), n);
    }
    return out;
}
} // namespace

TEST(Mix, PlaysTheIntroThenTheLoopBitForBitAndNeverWhatFollows) {
    Sound s(1000, 300, 700);
    for (uint32_t piece : {1u, 7u, 400u, 5000u}) {
        MixState state = mix_start(1.0);
        const std::vector<int16_t> out = render(s.mix, &state, 5000, piece);
        for (uint32_t i = 0; i < out.size(); ++i) {
            const uint32_t frame = i < 700 ? i : 300 + (i - 700) % 400;
            ASSERT_EQ(out[i], 1000 + int(frame)) << "piece " << piece << " frame " << i;
        }
        // Moving on without rendering lands where rendering does, in one step or many.
        MixState moved = mix_start(1.0), stepped = mix_start(1.0);
        mix_advance(s.mix, &moved, 5000);
        for (int i = 0; i < 5000 / 250; ++i)
            mix_advance(s.mix, &stepped, 250);
        EXPECT_EQ(moved.cursor, state.cursor);
        EXPECT_EQ(stepped.cursor, state.cursor);
    }
    // A jump far ahead (as a position asked hours in) wraps without overflow.
    MixState far = mix_start(1.0);
    mix_advance(s.mix, &far, 0xFFFFFFF0u);
    EXPECT_EQ(far.cursor, 300 + (0xFFFFFFF0u - 700) % 400);
}

TEST(Mix, PlaysOnceToTheEndThenSilence) {
    Sound s(500, 100, 200, true);
    MixState state = mix_start(1.0);
    const std::vector<int16_t> out = render(s.mix, &state, 800, 64);
    for (uint32_t i = 0; i < 800; ++i)
        ASSERT_EQ(out[i], i < 500 ? 1000 + int(i) : 0) << i;
    EXPECT_EQ(state.fade, mix_ended);
    EXPECT_EQ(state.cursor, 500u);
    MixState moved = mix_start(1.0);
    mix_advance(s.mix, &moved, 499);
    EXPECT_EQ(moved.fade, mix_steady);
    mix_advance(s.mix, &moved, 1);
    EXPECT_EQ(moved.fade, mix_ended);
    // A pause asked after the end changes nothing.
    mix_fade_out(s.mix, &moved);
    EXPECT_EQ(moved.fade, mix_ended);
}

TEST(Mix, RampsToANewVolumeWithoutAStep) {
    Sound s(1000, 0, 1000);
    MixState state = mix_start(1.0);
    render(s.mix, &state, 100, 100);
    mix_set_volume(s.mix, &state, 0.5);
    const std::vector<int16_t> out = render(s.mix, &state, 200, 13);
    double previous = 1.0;
    for (uint32_t i = 0; i < out.size(); ++i) {
        const double gain = double(out[i]) / (1000 + 100 + i);
        ASSERT_LE(previous - gain, 1.0 / 40 * 0.5 + 0.002) << i; // 40 frames of ramp
        ASSERT_LE(gain, previous + 0.002) << i;
        previous = gain;
    }
    for (uint32_t i = 40; i < out.size(); ++i)
        ASSERT_EQ(out[i], (1000 + 100 + int(i)) / 2) << i;
    // A change in the middle of a ramp starts from where the ramp stands.
    mix_set_volume(s.mix, &state, 1.0);
    render(s.mix, &state, 20, 20);
    mix_set_volume(s.mix, &state, 0.0);
    EXPECT_NEAR(state.volume_from, 0.75, 1e-9);
    const std::vector<int16_t> quiet = render(s.mix, &state, 100, 100);
    EXPECT_EQ(quiet[99], 0);
}

TEST(Mix, PausesWithAFadeAndResumesFromWhereTheFadeBegan) {
    Sound s(2000, 0, 2000);
    MixState state = mix_start(1.0);
    render(s.mix, &state, 500, 500);
    mix_fade_out(s.mix, &state);
    mix_fade_out(s.mix, &state); // again: nothing
    const std::vector<int16_t> out = render(s.mix, &state, 400, 50);
    EXPECT_EQ(out[0], 1500);
    for (uint32_t i = 1; i < 160; ++i)
        ASSERT_LE(out[i], out[i - 1] + 1) << i; // the fade only falls
    for (uint32_t i = 160; i < 400; ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(state.fade, mix_silent);
    EXPECT_EQ(state.cursor, 500u);
    mix_fade_in(s.mix, &state);
    mix_fade_in(s.mix, &state); // again: nothing
    const std::vector<int16_t> back = render(s.mix, &state, 300, 300);
    EXPECT_EQ(back[0], 0);
    for (uint32_t i = 1; i < 300; ++i) {
        ASSERT_GE(back[i], back[i - 1]) << i; // the fade only rises
        if (i >= 160) {
            ASSERT_EQ(back[i], 1500 + int(i)) << i;
        }
    }

    // A resume within the fade out turns it back at the gain it has reached.
    MixState turn = mix_start(1.0);
    mix_fade_out(s.mix, &turn);
    const std::vector<int16_t> down = render(s.mix, &turn, 60, 60);
    mix_fade_in(s.mix, &turn);
    const std::vector<int16_t> up = render(s.mix, &turn, 200, 200);
    EXPECT_NEAR(double(up[0]) / 1060, double(down[59]) / 1059, 0.02);
    EXPECT_EQ(up[199], 1259); // no frame lost or repeated
}
