// The Layer III frame driver on libshine streams, fed to the decoder directly: PCM
// bytes per frame, frames skipped or cut short, refused side information, and the
// joint-stereo modes (patched into the headers of a stream with a silent channel 1).
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <memory>

#include "decoder/decoder.h"
#include "tests/stream_support.h"
#include "tests/streamgen/streamgen.h"

namespace {

using streamgen::with_mode;
using streamgen::write_field;

struct Encoded {
    std::vector<int16_t> pcm;
    std::vector<uint8_t> stream;
    std::vector<streamgen::Frame> frames;
};

// A tone in channel 0; channel 1, if any, carries a second tone or silence.
Encoded encode(int rate, int channels, int kbps, double second_hz = 660.0) {
    Encoded e;
    const streamgen::Tone tone = {rate, channels, size_t(rate), {440.0, second_hz}};
    e.pcm = streamgen::make_pcm(tone);
    e.stream = streamgen::encode(e.pcm, rate, channels, kbps);
    e.frames = streamgen::split_frames(e.stream);
    return e;
}

// Side-information bit offset of granule gr, channel ch of an MPEG-1 frame body
// without CRC (ISO/IEC 11172-3 2.4.1.7).
size_t mpeg1_granule_bits(int channels, int gr, int ch) {
    return (channels == 1 ? 18 : 20) + 59 * size_t(gr * channels + ch);
}

// The largest difference between channel a of x and gain times channel b of y.
double largest_difference(const std::vector<int16_t>& x, int a, const std::vector<int16_t>& y,
                          int b, double gain) {
    double worst = 0;
    for (size_t i = 0; i + 1 < x.size() && i + 1 < y.size(); i += 2)
        worst = std::max(worst, fabs(x[i + a] - gain * y[i + b]));
    return worst;
}

bool channel_is_silent(const std::vector<int16_t>& pcm, int c) {
    for (size_t i = c; i < pcm.size(); i += 2)
        if (pcm[i] != 0) return false;
    return true;
}

bool channels_equal(const std::vector<int16_t>& pcm) {
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        if (pcm[i] != pcm[i + 1]) return false;
    return true;
}

} // namespace

TEST(FrameDecoder, EveryFrameAddsItsGranulesOfPcm) {
    struct Case {
        int rate, channels, kbps;
        int32_t bytes;
    } cases[] = {
        {44100, 1, 64, 2304}, {44100, 2, 128, 4608}, {22050, 2, 64, 2304}, {22050, 1, 32, 1152}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const Encoded e = encode(c.rate, c.channels, c.kbps);
        const FeedResult r = feed_stream(e.stream);
        EXPECT_EQ(r.last, 1);
        ASSERT_EQ(r.frame_bytes.size(), e.frames.size());
        for (int32_t bytes : r.frame_bytes)
            EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(FrameDecoder, FirstFrameReachingIntoAMissingReservoirYieldsNothing) {
    Encoded e = encode(44100, 2, 128);
    ASSERT_GT(e.frames.size(), 2u);
    write_field(&e.stream[4], 0, 9, 10); // main_data_begin of the first frame

    std::unique_ptr<Mp3Decoder> dec(new Mp3Decoder);
    decoder_init(dec.get());
    std::vector<uint8_t> out(8192, 0xAA);
    int32_t done = -1;
    ASSERT_EQ(decoder_feed(dec.get(), e.stream.data(), int32_t(e.frames[0].size), out.data(),
                           int32_t(out.size()), &done),
              0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(out[0], 0xAA);
    // Overlap and synthesis history are as decoder_init left them.
    for (const auto& position : dec->hybrid_overlap[0][0])
        for (float v : position)
            ASSERT_EQ(v, 0.0f);
    for (const auto& slot : dec->synth_history[0][0])
        for (double v : slot)
            ASSERT_EQ(v, 0.0);
    EXPECT_EQ(dec->hybrid_select[0], 0);
    EXPECT_EQ(dec->synth_offset, 1);
    decoder_exit(dec.get());

    const FeedResult r = feed_stream(e.stream);
    ASSERT_EQ(r.frame_bytes.size(), e.frames.size());
    EXPECT_EQ(r.frame_bytes[0], 0);
    EXPECT_EQ(r.frame_bytes[1], 4608);
}

TEST(FrameDecoder, OverrunInGranule1KeepsGranule0) {
    const Encoded e = encode(44100, 2, 128);
    const size_t k = 5;
    ASSERT_GT(e.frames.size(), k + 1);
    std::vector<uint8_t> broken = e.stream;
    // Granule 1, channel 1: no bits for 288 pairs of table 1, whose codes take at least one.
    const size_t gi = mpeg1_granule_bits(2, 1, 1);
    uint8_t* side_info = &broken[e.frames[k].offset + 4];
    write_field(side_info, gi, 12, 0);
    write_field(side_info, gi + 12, 9, 288);
    write_field(side_info, gi + 33, 1, 0);
    for (int r = 0; r < 3; ++r)
        write_field(side_info, gi + 34 + 5 * r, 5, 1);

    const FeedResult good = feed_stream(e.stream);
    const FeedResult bad = feed_stream(broken);
    ASSERT_EQ(bad.frame_bytes.size(), e.frames.size());
    EXPECT_EQ(bad.frame_bytes[k], 2304);
    EXPECT_EQ(bad.frame_bytes[k + 1], 4608);
    const size_t at = k * 4608 / 2;
    EXPECT_TRUE(
        std::equal(good.pcm.begin() + at, good.pcm.begin() + at + 2304 / 2, bad.pcm.begin() + at));
}

TEST(FrameDecoder, RefusedSideInformationIsAnError) {
    Encoded e = encode(44100, 2, 128);
    const size_t gi = mpeg1_granule_bits(2, 0, 0);
    write_field(&e.stream[4], gi + 33, 1, 1); // window switching with block type 0
    write_field(&e.stream[4], gi + 34, 2, 0);
    const FeedResult r = feed_stream(e.stream);
    EXPECT_EQ(r.last, -1);
    EXPECT_TRUE(r.frame_bytes.empty());
}

TEST(FrameDecoder, JointStereoModesOfMpeg1) {
    // Channel 0 carries the tone, channel 1 silence: no values, scale factors all 0.
    const Encoded e = encode(44100, 2, 128, 0.0);
    const FeedResult plain = feed_stream(e.stream);
    ASSERT_TRUE(channel_is_silent(plain.pcm, 1));

    // Mid/side: both channels get the mid signal, lowered by 2^-1/2.
    FeedResult r = feed_stream(with_mode(e.stream, 1, 2));
    EXPECT_TRUE(channels_equal(r.pcm));
    EXPECT_LE(largest_difference(r.pcm, 0, plain.pcm, 0, sqrt(0.5)), 2.0);

    // Intensity: position 0 moves every band to channel 1; with mid/side the sqrt 2
    // factors restore the level the mid/side gains lowered.
    r = feed_stream(with_mode(e.stream, 1, 1));
    EXPECT_TRUE(channel_is_silent(r.pcm, 0));
    EXPECT_LE(largest_difference(r.pcm, 1, plain.pcm, 0, 1.0), 0.0);
    r = feed_stream(with_mode(e.stream, 1, 3));
    EXPECT_TRUE(channel_is_silent(r.pcm, 0));
    EXPECT_LE(largest_difference(r.pcm, 1, plain.pcm, 0, 1.0), 2.0);

    // Other modes ignore the extension bits.
    EXPECT_EQ(feed_stream(with_mode(e.stream, 2, 3)).pcm, plain.pcm);
}

TEST(FrameDecoder, JointStereoModesOfLsf) {
    // Channel 1's scale factors are 0 bits wide, so in intensity frames every position
    // is the marker of a band that is not intensity-coded.
    const Encoded e = encode(22050, 2, 64, 0.0);
    const FeedResult plain = feed_stream(e.stream);
    ASSERT_TRUE(channel_is_silent(plain.pcm, 1));

    EXPECT_EQ(feed_stream(with_mode(e.stream, 1, 1)).pcm, plain.pcm);

    const FeedResult r = feed_stream(with_mode(e.stream, 1, 3));
    EXPECT_TRUE(channels_equal(r.pcm));
    EXPECT_LE(largest_difference(r.pcm, 0, plain.pcm, 0, sqrt(0.5)), 2.0);
}
