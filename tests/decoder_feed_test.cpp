// The input queue and frame assembly of decoder_feed. The frames' zero side
// information decodes to silence, so only the assembly is checked, not PCM.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/decoder.h"
#include "tests/frames.h"

namespace {

class Feed : public ::testing::Test {
  protected:
    void SetUp() override { decoder_init(&dec); }
    void TearDown() override { decoder_exit(&dec); }

    // Output goes to an 8192-byte area unless out_size is given. done starts at -1, so a test can
    // tell whether a call decoded a frame.
    int32_t feed(const uint8_t* in, size_t len, int32_t out_size = 8192) {
        return decoder_feed(&dec, in, int32_t(len), out.data(), out_size, &done);
    }
    int32_t feed(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
        return feed(bytes.data() + from, to - from);
    }

    // A 417-byte frame (128 kbit/s, 44100 Hz) whose main data carries a pattern.
    static std::vector<uint8_t> frame(uint8_t b2 = 0x90) {
        // Setting bit value 2 in b2 makes the frame 418 bytes. From byte 40 on, a byte pattern
        // lets stored bodies be compared.
        std::vector<uint8_t> f = make_frame(0xFB, b2, 0x00, b2 & 2 ? 418 : 417);
        for (size_t i = 40; i < f.size(); ++i)
            f[i] = uint8_t(i * 13 + 5);
        return f;
    }
    // Every frame buffer keeps the body at offset 512.
    const uint8_t* stored_body(int buffer) const { return dec.frame_buffers[buffer] + 512; }

    Mp3Decoder dec;
    std::vector<uint8_t> out = std::vector<uint8_t>(8192);
    int32_t done = -1;
};

TEST_F(Feed, RefusesAnOutputAreaBelowOneFrame) {
    std::vector<uint8_t> f = frame();
    // An area of 4607 bytes is refused before anything is queued, while 4608 (1152 samples of two
    // 16-bit channels) is accepted. With 4 bytes fed, the header is parsed and 413 body bytes stay
    // pending.
    EXPECT_EQ(feed(f.data(), 4, 4607), -1);
    EXPECT_EQ(dec.queued_bytes, 0);
    EXPECT_EQ(feed(f.data(), 4, 4608), 1);
    EXPECT_EQ(dec.pending_size, 413);
}

TEST_F(Feed, HeaderWaitsForItsFourthByte) {
    std::vector<uint8_t> f = frame();
    // Three bytes only wait in the queue. The fourth completes the header, which leaves the queue,
    // and 417 - 4 = 413 bytes are pending.
    EXPECT_EQ(feed(f, 0, 3), 1);
    EXPECT_EQ(dec.pending_size, 0);
    EXPECT_EQ(dec.queued_bytes, 3);
    EXPECT_EQ(feed(f, 3, 4), 1);
    EXPECT_EQ(dec.pending_size, 413);
    EXPECT_EQ(dec.queued_bytes, 0);
}

TEST_F(Feed, BodyInPiecesIsDecodedWithItsLastByte) {
    std::vector<uint8_t> f = frame();
    size_t pos = 0;
    // Every 32-byte piece before the last returns 1 and decodes nothing. The last piece returns 0,
    // stores the body in buffer 0 and moves buffer_index to 1.
    for (; pos + 32 < f.size(); pos += 32)
        ASSERT_EQ(feed(f, pos, pos + 32), 1) << pos;
    EXPECT_EQ(done, -1);
    EXPECT_EQ(feed(f, pos, f.size()), 0);
    EXPECT_GE(done, 0);
    EXPECT_EQ(0, memcmp(stored_body(0), f.data() + 4, 413));
    EXPECT_EQ(dec.prev_frame_size, 413);
    EXPECT_EQ(dec.pending_size, 0);
    EXPECT_EQ(dec.buffer_index, 1);
    EXPECT_EQ(dec.queued_bytes, 0);
    EXPECT_EQ(dec.queue_head, nullptr);
    EXPECT_EQ(dec.queue_tail, nullptr);
}

TEST_F(Feed, PieceSpanningTwoFramesLeavesTheRestQueued) {
    std::vector<uint8_t> stream = frame();
    append(stream, frame(0x92)); // padded: 418 bytes
    // 400 bytes leave 17 of the first frame missing. The 37-byte piece completes it, and its other
    // 20 bytes, the padded frame's start, stay queued. That frame's 414-byte body then goes to
    // buffer 1, and buffer_index returns to 0.
    EXPECT_EQ(feed(stream, 0, 400), 1);
    EXPECT_EQ(feed(stream, 400, 437), 0);
    EXPECT_EQ(dec.queued_bytes, 20);
    EXPECT_EQ(feed(stream, 437, stream.size()), 0);
    EXPECT_EQ(dec.prev_frame_size, 414);
    EXPECT_EQ(dec.buffer_index, 0);
    EXPECT_EQ(0, memcmp(stored_body(0), stream.data() + 4, 413));
    EXPECT_EQ(0, memcmp(stored_body(1), stream.data() + 417 + 4, 414));
    EXPECT_EQ(dec.queued_bytes, 0);
}

TEST_F(Feed, QueuedFramesAreDecodedWithoutNewInput) {
    std::vector<uint8_t> stream = frame();
    append(stream, frame());
    // One call decodes only the first of the two frames. The second's 417 bytes wait until a call
    // with no input decodes them, and a further empty call returns 1.
    EXPECT_EQ(feed(stream, 0, stream.size()), 0);
    EXPECT_EQ(dec.queued_bytes, 417);
    EXPECT_EQ(feed(nullptr, 0), 0);
    EXPECT_EQ(dec.queued_bytes, 0);
    EXPECT_EQ(feed(nullptr, 0), 1);
}

TEST_F(Feed, RefusedHeaderConsumesExactlyFourBytes) {
    // Each bad header takes 4 of the 10 bytes, and 6 stay queued. The Layer II frame likewise
    // leaves 413 of its 417 bytes. The decoder is reset between cases.
    for (uint8_t b2 : {0x9C, 0x00, 0xF0}) { // reserved rate, free format, bitrate index 15
        std::vector<uint8_t> bytes = make_frame(0xFB, b2, 0x00, 10);
        EXPECT_EQ(feed(bytes, 0, bytes.size()), -1);
        EXPECT_EQ(dec.queued_bytes, 6);
        EXPECT_EQ(dec.pending_size, 0);
        decoder_exit(&dec);
        decoder_init(&dec);
    }
    std::vector<uint8_t> layer2 = make_frame(0xFD, 0x90, 0x00, 417);
    EXPECT_EQ(feed(layer2, 0, layer2.size()), -1);
    EXPECT_EQ(dec.queued_bytes, 413);
}

TEST_F(Feed, NegativeLengthIsRefused) {
    uint8_t byte = 0xFF;
    // int32_t(size_t(-1)) is -1, a negative length that is refused with nothing queued.
    EXPECT_EQ(feed(&byte, size_t(-1)), -1);
    EXPECT_EQ(dec.queued_bytes, 0);
}

} // namespace
