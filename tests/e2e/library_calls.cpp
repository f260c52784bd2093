// The library's calls against libbgloop.a as installed, on a real device (run by
// library.py under its own sound server): what each returns for hostile input and
// misuse, playing and stopping in turn, and, with BGLOOP_TEST_NO_DEVICE set by a run
// without a server, the missing device.
#include <bgloop.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tests/streamgen/streamgen.h"

namespace {

std::vector<uint8_t> tone_stream(double seconds) {
    const streamgen::Tone tone = {44100, 2, size_t(44100 * seconds), {440.0, 660.0}, 8000.0};
    return streamgen::encode(streamgen::make_pcm(tone), 44100, 2, 128);
}

void put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v->push_back(uint8_t(x >> (8 * i)));
}

// A 16-bit stereo WAVE file of `frames` sample frames of a square wave; with
// `data_chunk` false the file ends after its format chunk.
std::vector<uint8_t> wave_file(uint32_t frames, bool data_chunk = true) {
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    put32(&w, 36 + frames * 4);
    const uint8_t format[] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    w.insert(w.end(), format, format + sizeof format);
    put32(&w, 44100);
    put32(&w, 44100 * 4);
    put32(&w, 4 | 16 << 16);
    if (!data_chunk) return w;
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put32(&w, frames * 4);
    for (uint32_t i = 0; i < frames * 2; ++i) {
        const int16_t s = (i / 200) % 2 ? 6000 : -6000;
        w.push_back(uint8_t(s));
        w.push_back(uint8_t(s >> 8));
    }
    return w;
}

// Two frames of silence whose side information asks for window switching with block
// type 0, which no stream may: the decoder refuses the first.
std::vector<uint8_t> refused_stream() {
    std::vector<uint8_t> s(2 * 417, 0);
    for (size_t at : {size_t(0), size_t(417)}) {
        const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x00};
        memcpy(&s[at], header, 4);
        streamgen::write_field(&s[at + 4], 20 + 33, 1, 1);
    }
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool device_absent() {
    return getenv("BGLOOP_TEST_NO_DEVICE") != nullptr;
}

TEST(Library, RefusesWhatItCannotPlay) {
    if (device_absent()) GTEST_SKIP() << "run without a sound server";
    const std::vector<uint8_t> tone = tone_stream(0.5);
    EXPECT_EQ(bgloop_play(nullptr, 10, 0), BGLOOP_E_INVALID);
    EXPECT_EQ(bgloop_play(tone.data(), tone.size(), 8), BGLOOP_E_INVALID);
    if (sizeof(size_t) > 4) {
        EXPECT_EQ(bgloop_play(tone.data(), size_t(1) << 32 | tone.size(), 0), BGLOOP_E_TOO_LARGE);
    }

    const char text[] = "This holds no MPEG audio frame.";
    EXPECT_EQ(bgloop_play(text, sizeof text, 0), BGLOOP_E_NO_FRAMES);
    EXPECT_EQ(bgloop_play(text, 0, 0), BGLOOP_E_NO_FRAMES);
    const std::vector<uint8_t> no_data = wave_file(0, false);
    EXPECT_EQ(bgloop_play(no_data.data(), no_data.size(), 0), BGLOOP_E_NO_FRAMES);
    const std::vector<uint8_t> empty = wave_file(0);
    EXPECT_EQ(bgloop_play(empty.data(), empty.size(), 0), BGLOOP_E_NO_FRAMES);
    // Frames of no bytes, and a rate of nothing or of millions a second.
    for (size_t at : {32, 24, 26}) {
        std::vector<uint8_t> broken = wave_file(1000);
        broken[at] = broken[at + 1] = at == 26 ? 0xFF : 0;
        EXPECT_EQ(bgloop_play(broken.data(), broken.size(), 0), BGLOOP_E_NO_FRAMES) << at;
    }
    const std::vector<uint8_t> refused = refused_stream();
    EXPECT_EQ(bgloop_play(refused.data(), refused.size(), 0), BGLOOP_E_DECODER);
    // The first frames only: a run needs two.
    EXPECT_EQ(bgloop_play(tone.data(), 417, 0), BGLOOP_E_NO_FRAMES);
    EXPECT_EQ(bgloop_is_playing(), 0);
    // Stopping with nothing playing does nothing.
    bgloop_stop();
    EXPECT_EQ(bgloop_is_playing(), 0);
}

TEST(Library, PlaysStopsAndPlaysAgain) {
    if (device_absent()) GTEST_SKIP() << "run without a sound server";
    std::vector<uint8_t> tone = tone_stream(3.0);
    ASSERT_EQ(bgloop_play(tone.data(), tone.size(), 0), 0);
    // Nothing of the data is kept.
    memset(tone.data(), 0, tone.size());
    tone.clear();
    tone.shrink_to_fit();
    EXPECT_EQ(bgloop_is_playing(), 1);
    const std::vector<uint8_t> other = tone_stream(1.0);
    EXPECT_EQ(bgloop_play(other.data(), other.size(), 0), BGLOOP_E_ALREADY_PLAYING);
    EXPECT_EQ(bgloop_is_playing(), 1);

    auto start = std::chrono::steady_clock::now();
    bgloop_stop();
    printf("the stop took %.3f s\n", seconds_since(start));
    EXPECT_EQ(bgloop_is_playing(), 0) << "the device was not let go within the stop";
    bgloop_stop();

    // Again, from a WAVE file cut short inside a sample frame and with the gapless flag,
    // then from the other stream straight after the stop.
    std::vector<uint8_t> wave = wave_file(44100);
    wave.resize(wave.size() - 3);
    ASSERT_EQ(bgloop_play(wave.data(), wave.size(), BGLOOP_GAPLESS), 0);
    EXPECT_EQ(bgloop_is_playing(), 1);
    bgloop_stop();
    EXPECT_EQ(bgloop_is_playing(), 0);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(bgloop_play(other.data(), other.size(), 0), 0) << "round " << round;
        bgloop_stop();
    }
    EXPECT_EQ(bgloop_is_playing(), 0);
}

TEST(Library, ControlsAnswerWhenNothingPlays) {
    if (device_absent()) GTEST_SKIP() << "run without a sound server";
    bgloop_pause();
    bgloop_resume();
    bgloop_position p;
    memset(&p, 0xFF, sizeof p);
    p.size = sizeof p;
    EXPECT_EQ(bgloop_get_position(&p), BGLOOP_E_NOT_PLAYING);
    EXPECT_TRUE(p.frame == 0 && p.length == 0 && p.sample_rate == 0 && p.paused == 0);
    EXPECT_EQ(bgloop_get_position(nullptr), BGLOOP_E_INVALID);
    p.size = sizeof p - 1;
    EXPECT_EQ(bgloop_get_position(&p), BGLOOP_E_INVALID);
    for (double bad : {-0.01, 1.01, 0.0 / 0.0})
        EXPECT_EQ(bgloop_set_volume(bad), BGLOOP_E_INVALID) << bad;
    EXPECT_EQ(bgloop_set_volume(1.0), 0);
}

TEST(Library, LoopsPauseAndPosition) {
    if (device_absent()) GTEST_SKIP() << "run without a sound server";
    const std::vector<uint8_t> wave = wave_file(44100);
    const bgloop_options options = {sizeof options, 0, 1000, 30000};
    bgloop_options wrong[] = {options, options, options, options};
    wrong[0].size += 4;
    wrong[1].loop_start = 30000;
    wrong[2].loop_start = 40000;
    wrong[3].loop_end = 44101;
    for (const bgloop_options& o : wrong)
        EXPECT_EQ(bgloop_play_with(wave.data(), wave.size(), &o),
                  &o == wrong ? BGLOOP_E_INVALID : BGLOOP_E_BAD_LOOP);
    EXPECT_EQ(bgloop_play_with(wave.data(), wave.size(), nullptr), BGLOOP_E_INVALID);
    EXPECT_EQ(bgloop_is_playing(), 0);

    ASSERT_EQ(bgloop_play_with(wave.data(), wave.size(), &options), 0);
    bgloop_position p;
    p.size = sizeof p;
    ASSERT_EQ(bgloop_get_position(&p), 0);
    EXPECT_TRUE(p.length == 44100 && p.loop_start == 1000 && p.loop_end == 30000 &&
                p.sample_rate == 44100 && p.paused == 0);
    bgloop_pause();
    bgloop_pause();
    // The fade out is heard first, after what the ring has queued (about half a second,
    // later on a loaded machine); the position then comes back to where it began.
    unsigned long held = ~0ul;
    for (int i = 0; i < 30 && p.frame != held; ++i) {
        held = p.frame;
        usleep(100000);
        ASSERT_EQ(bgloop_get_position(&p), 0);
    }
    usleep(200000);
    ASSERT_EQ(bgloop_get_position(&p), 0);
    EXPECT_EQ(p.paused, 1);
    EXPECT_EQ(p.frame, held) << "the position moves while paused";
    EXPECT_EQ(bgloop_is_playing(), 1);
    // A stop while paused has nothing to fade.
    auto start = std::chrono::steady_clock::now();
    bgloop_stop();
    EXPECT_LT(seconds_since(start), 0.3);
    EXPECT_EQ(bgloop_is_playing(), 0);
}

TEST(LibraryWithoutDevice, SaysSoAndHoldsNothing) {
    if (!device_absent()) GTEST_SKIP() << "run with BGLOOP_TEST_NO_DEVICE and no sound server";
    const std::vector<uint8_t> tone = tone_stream(0.5);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(bgloop_play(tone.data(), tone.size(), 0), BGLOOP_E_NO_DEVICE);
        EXPECT_EQ(bgloop_is_playing(), 0);
    }
    bgloop_stop();
}

TEST(Library, ErrorTexts) {
    const int codes[] = {BGLOOP_E_NO_FRAMES,     BGLOOP_E_DECODER,   BGLOOP_E_NO_DEVICE,
                         BGLOOP_E_OUT_OF_MEMORY, BGLOOP_E_TOO_LARGE, BGLOOP_E_ALREADY_PLAYING,
                         BGLOOP_E_INVALID};
    EXPECT_STREQ(bgloop_error_text(0), "no error");
    EXPECT_STREQ(bgloop_error_text(-100), "unknown error");
    for (int a : codes) {
        EXPECT_STRNE(bgloop_error_text(a), "unknown error") << a;
        for (int b : codes) {
            if (a != b) {
                EXPECT_STRNE(bgloop_error_text(a), bgloop_error_text(b));
            }
        }
    }
}

} // namespace
