// Frame header decoding: field values, body lengths and the refused headers.
#include <gtest/gtest.h>

#include "decoder/frame_header.h"
#include "decoder/layer3/frame_decoder.h"

namespace {

uint32_t word(uint32_t b1, uint32_t b2, uint32_t b3) {
    return 0xFF000000u | b1 << 16 | b2 << 8 | b3;
}

struct Accepted {
    uint32_t b1, b2, b3;
    int32_t lsf, mpeg25, error_protection, bitrate_index, sampling_index, padding, mode,
        mode_extension, channels, frame_size;
};

TEST(FrameHeader, AcceptedLayer3Headers) {
    const Accepted cases[] = {
        // 128 kbit/s, 44100 Hz: a 417-byte frame; then with padding; then with a CRC word
        {0xFB, 0x90, 0x00, 0, 0, 0, 9, 0, 0, 0, 0, 2, 413},
        {0xFB, 0x92, 0x00, 0, 0, 0, 9, 0, 1, 0, 0, 2, 414},
        {0xFA, 0x90, 0x00, 0, 0, 1, 9, 0, 0, 0, 0, 2, 413},
        // MPEG-2 64 kbit/s at 22050 and 24000 Hz: half the MPEG-1 length
        {0xF3, 0x80, 0x00, 1, 0, 0, 8, 3, 0, 0, 0, 2, 204},
        {0xF3, 0x84, 0x00, 1, 0, 0, 8, 4, 0, 0, 0, 2, 188},
        // MPEG 2.5 at 11025 and 8000 Hz
        {0xE3, 0x80, 0x00, 1, 1, 0, 8, 6, 0, 0, 0, 2, 413},
        {0xE3, 0x88, 0x00, 1, 1, 0, 8, 8, 0, 0, 0, 2, 572},
        // single channel; joint stereo with mid/side
        {0xFB, 0x90, 0xC0, 0, 0, 0, 9, 0, 0, 3, 0, 1, 413},
        {0xFB, 0x90, 0x60, 0, 0, 0, 9, 0, 0, 1, 2, 2, 413},
        // the largest bodies: 320 kbit/s at 32000 Hz and 160 kbit/s at 8000 Hz, padded
        {0xFB, 0xEA, 0x00, 0, 0, 0, 14, 2, 1, 0, 0, 2, 1437},
        {0xE3, 0xEA, 0x00, 1, 1, 0, 14, 8, 1, 0, 0, 2, 1437},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << word(c.b1, c.b2, c.b3));
        FrameHeader h = {};
        ASSERT_EQ(decode_header(&h, word(c.b1, c.b2, c.b3)), 1);
        EXPECT_EQ(h.layer, 3);
        EXPECT_EQ(h.lsf, c.lsf);
        EXPECT_EQ(h.mpeg25, c.mpeg25);
        EXPECT_EQ(h.error_protection, c.error_protection);
        EXPECT_EQ(h.bitrate_index, c.bitrate_index);
        EXPECT_EQ(h.sampling_index, c.sampling_index);
        EXPECT_EQ(h.padding, c.padding);
        EXPECT_EQ(h.mode, c.mode);
        EXPECT_EQ(h.mode_extension, c.mode_extension);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.frame_size, c.frame_size);
        EXPECT_EQ(h.decode_hook, &decode_layer3_frame);
    }
}

TEST(FrameHeader, RefusedHeaders) {
    const uint32_t refused[] = {
        word(0xFB, 0x9C, 0x00), // reserved sampling-frequency code
        word(0xFB, 0x00, 0x00), // free format
        word(0xFB, 0xF0, 0x00), // forbidden bitrate index 15
        word(0xF9, 0x90, 0x00), // reserved layer code
        word(0xFD, 0x90, 0x00), // Layer II
        word(0xFF, 0x90, 0x00), // Layer I
        word(0xF5, 0x80, 0x00), // MPEG-2 Layer II
    };
    for (uint32_t w : refused) {
        SCOPED_TRACE(testing::Message() << std::hex << w);
        FrameHeader h = {};
        EXPECT_EQ(decode_header(&h, w), 0);
        EXPECT_EQ(h.decode_hook, nullptr);
    }
}

} // namespace
