// The WAVE image builder: header fields, failures, and the decoding of every
// frame of the run even when frames are shorter than the feed pieces or outgrow
// the run's format.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "convert/convert.h"
#include "convert/frame_scan.h"
#include "tests/frames.h"
#include "tests/stream_support.h"

namespace {

uint8_t* convert(const std::vector<uint8_t>& s) {
    return convert_mp3_to_wav(s.data(), uint32_t(s.size()));
}

TEST(Convert, WaveHeaderOfAStereoRun) {
    std::vector<uint8_t> s(7, 0x00);
    append_frames(s, 3, 0xFB, 0x90, 0x00, 417);
    const uint8_t* w = convert(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(0, memcmp(w, "RIFF", 4));
    EXPECT_EQ(0, memcmp(w + 8, "WAVEfmt ", 8));
    EXPECT_EQ(le32(w + 16), 16u);
    EXPECT_EQ(le16(w + 20), 1u);
    EXPECT_EQ(le16(w + 22), 2u);
    EXPECT_EQ(le32(w + 24), 44100u);
    EXPECT_EQ(le32(w + 28), 176400u);
    EXPECT_EQ(le16(w + 32), 4u);
    EXPECT_EQ(le16(w + 34), 16u);
    EXPECT_EQ(0, memcmp(w + 36, "data", 4));
    EXPECT_EQ(le32(w + 4), 36 + le32(w + 40));
    EXPECT_EQ(scan_frame_count, 0);
    release_image(w);
}

TEST(Convert, WaveHeaderOfASingleChannelRun) {
    std::vector<uint8_t> s;
    append_frames(s, 2, 0xFB, 0x94, 0xC0, 384);
    const uint8_t* w = convert(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(le16(w + 22), 1u);
    EXPECT_EQ(le32(w + 24), 48000u);
    EXPECT_EQ(le32(w + 28), 96000u);
    EXPECT_EQ(le16(w + 32), 2u);
    EXPECT_EQ(le32(w + 4), 36 + le32(w + 40));
    release_image(w);
}

TEST(Convert, FailsWithoutADecodableRun) {
    std::vector<uint8_t> lone;
    append_frames(lone, 1, 0xFB, 0x90, 0x00, 417);
    EXPECT_EQ(convert(lone), nullptr);

    std::vector<uint8_t> layer2;                     // found by the scan, refused by the decoder
    append_frames(layer2, 3, 0xFD, 0x90, 0x00, 522); // 160 kbit/s Layer II frames
    EXPECT_EQ(convert(layer2), nullptr);
}

TEST(Convert, DecodesEveryFrameOfARunOfShortFrames) {
    // 8 kbit/s frames of 24 bytes (24000 Hz) and 26 bytes (22050 Hz): the 32-byte
    // feeding outpaces one frame per call, leaving frames queued at the run's end.
    struct Case {
        uint8_t b2;
        size_t length;
    };
    for (Case c : {Case{0x14, 24}, Case{0x10, 26}}) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> s;
        append_frames(s, 40, 0xF3, c.b2, 0xC0, c.length);
        ASSERT_NE(scan_frames(s.data(), uint32_t(s.size())), nullptr);
        ASSERT_EQ(scan_frame_count, 40);
        const uint8_t* w = convert(s);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(scan_frame_count, 0);
        EXPECT_EQ(le32(w + 4), 36 + le32(w + 40));
        release_image(w);
    }
}

TEST(Convert, ImageHoldsARunWhoseFramesGrowPastItsFormat) {
    // The block is sized from the first frame's samples and the last frame's mode:
    // 2 mono MPEG-2 frames before 40 stereo MPEG-1 frames give more PCM than that.
    std::vector<uint8_t> s;
    append_frames(s, 2, 0xF3, 0x84, 0xC0, 192);
    append_frames(s, 40, 0xFB, 0x90, 0x00, 417);
    const uint8_t* w = convert(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(le32(w + 40), 2 * 576 * 2 + 40 * 1152 * 4u);
    for (uint32_t i = 0; i < le32(w + 40); ++i)
        ASSERT_EQ(w[44 + i], 0) << i;
    release_image(w);
}

} // namespace
