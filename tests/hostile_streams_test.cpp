// Hostile streams through the converter and through decoder_feed: headers that pass
// the scan but no decoder accepts, runs cut short by the stream's end, side
// information at its maxima over garbage main data, LSF intensity and mixed blocks,
// reservoir references reaching before the stream, tiny and huge inputs. Built
// with the asan preset these also prove that nothing is read or written out of
// bounds and nothing leaks; here they check that every call ends with a sound result.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include "convert/convert.h"
#include "decoder/decoder.h"
#include "decoder/frame_header.h"
#include "tests/frames.h"
#include "tests/layer3_bits.h"
#include "tests/stream_support.h"
#include "tests/streamgen/streamgen.h"

#if defined(__SANITIZE_ADDRESS__)
#define BGLOOP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BGLOOP_SANITIZED 1
#endif
#endif

namespace {

// The side-information fields of one granule and channel (ISO/IEC 11172-3 2.4.1.7,
// ISO/IEC 13818-3 2.4.1.7).
struct Granule {
    uint32_t part2_3_length = 4095;
    uint32_t big_values = 511;
    uint32_t global_gain = 210;
    uint32_t scalefac_compress = 0;
    bool switching = false;
    uint32_t block_type = 0;
    uint32_t mixed = 0;
    uint32_t tables[3] = {24, 15, 31};
    uint32_t subblock_gain[3] = {7, 7, 7};
    uint32_t region0_count = 15;
    uint32_t region1_count = 7; // with region0_count 15 the counts reach boundary 24
    uint32_t preflag = 1;
    uint32_t scalefac_scale = 1;
    uint32_t count1table_select = 1;
};

uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

// One frame with the given header bytes and side information (granules[gr][ch]);
// the main data after it is pseudo-random, or starts with `fill` bytes 0xFE, whose
// bits make scale factors of every width near and at their largest value.
std::vector<uint8_t> frame(uint8_t b1, uint8_t b2, uint8_t b3, uint32_t main_data_begin,
                           const std::vector<std::vector<Granule>>& granules, uint32_t seed,
                           size_t fill = 0) {
    FrameHeader h = {};
    const uint32_t word = 0xFF000000u | b1 << 16 | b2 << 8 | b3;
    EXPECT_EQ(decode_header(&h, word), 1);
    const bool lsf = h.lsf;
    BitWriter w;
    w.put(0xFF, 8);
    w.put(b1, 8);
    w.put(b2, 8);
    w.put(b3, 8);
    w.put(main_data_begin, lsf ? 8 : 9);
    w.put(0, lsf ? h.channels : (h.channels == 1 ? 5 : 3));
    if (!lsf) w.put(0, 4 * h.channels); // scfsi
    for (const std::vector<Granule>& gr : granules)
        for (int c = 0; c < h.channels; ++c)
            put_granule(w, gr[c], lsf);
    std::vector<uint8_t> f = w.bytes;
    f.resize(size_t(h.frame_size) + 4);
    for (size_t i = w.bytes.size(); i < f.size(); ++i)
        f[i] = i - w.bytes.size() < fill ? 0xFE : uint8_t(next_random(seed));
    return f;
}

// A stream of count frames made by make(i).
std::vector<uint8_t> stream_of(int count, const std::function<std::vector<uint8_t>(int)>& make) {
    std::vector<uint8_t> s;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> f = make(i);
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

// Every frame decodes (result 0) with no PCM or whole granules of it.
void expect_every_frame_decodes(const std::vector<uint8_t>& s, int frames, int32_t granule_bytes) {
    FeedResult r = feed_stream(s);
    EXPECT_EQ(r.last, 1);
    ASSERT_EQ(int(r.frame_bytes.size()), frames);
    for (int32_t bytes : r.frame_bytes)
        EXPECT_TRUE(bytes % granule_bytes == 0 && bytes <= 4608) << bytes;
}

std::vector<uint8_t> tone(int rate, int channels, int kbps, double seconds) {
    const streamgen::Tone t = {rate, channels, size_t(rate * seconds)};
    return streamgen::encode(streamgen::make_pcm(t), rate, channels, kbps);
}

uint8_t* convert(const std::vector<uint8_t>& s) {
    return convert_mp3_to_wav(s.data(), uint32_t(s.size()));
}

} // namespace

TEST(HostileStreams, HeadersThatNoDecoderAccepts) {
    // Layers I and II pass the scan, measured from their own bitrate rows (index 9 is
    // 288 and 160 kbit/s in ISO/IEC 11172-3), and the decoder refuses the run.
    for (auto [b1, length] : {std::pair{0xFF, 940}, std::pair{0xFD, 522}}) {
        std::vector<uint8_t> run;
        for (int i = 0; i < 4; ++i)
            append(run, make_frame(uint8_t(b1), 0x90, 0x00, size_t(length)));
        EXPECT_EQ(convert(run), nullptr) << b1;
    }
    // Free format, bitrate index 15 and the reserved rate never start a run, however
    // many follow each other; a run behind them converts as it would alone.
    std::vector<uint8_t> good = tone(44100, 2, 128, 0.2);
    uint8_t* alone = convert(good);
    ASSERT_NE(alone, nullptr);
    const size_t alone_size = image_size(alone);
    std::vector<uint8_t> expected(alone, alone + alone_size);
    release_image(alone);
    for (uint8_t b1 : {0xFB, 0xF3}) {
        for (uint8_t b2 : {0x00, 0x02, 0xF0, 0xF2, 0x9C, 0x0C, 0xFE}) {
            std::vector<uint8_t> s;
            for (int i = 0; i < 40; ++i)
                append(s, make_frame(b1, b2, 0x00, 4));
            EXPECT_EQ(convert(s), nullptr) << int(b2);
            append(s, good);
            uint8_t* image = convert(s);
            ASSERT_NE(image, nullptr) << int(b2);
            EXPECT_EQ(std::vector<uint8_t>(image, image + image_size(image)), expected);
            release_image(image);
        }
    }
}

TEST(HostileStreams, RunEndsBeforeAFrameCutByTheStreamsEnd) {
    std::vector<uint8_t> s = tone(44100, 2, 128, 0.5);
    std::vector<streamgen::Frame> frames = streamgen::split_frames(s);
    ASSERT_GT(frames.size(), 4u);
    const streamgen::Frame last = frames.back();
    std::vector<uint8_t> whole(s.begin(), s.begin() + long(last.offset));
    uint8_t* expected = convert(whole);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(le32(expected + 40), (frames.size() - 1) * 4608);
    for (size_t keep : {size_t(4), last.size / 2, last.size - 1}) {
        std::vector<uint8_t> cut(s.begin(), s.begin() + long(last.offset + keep));
        uint8_t* image = convert(cut);
        ASSERT_NE(image, nullptr) << keep;
        EXPECT_EQ(0, memcmp(image, expected, image_size(expected))) << keep;
        release_image(image);
    }
    release_image(expected);
}

TEST(HostileStreams, SideInformationAtItsMaximaOverGarbage) {
    // part2_3_length 4095 and big_values 511 in every granule, region counts reaching
    // boundary 24, the tables with the most linbits, every block type with and
    // without mixed blocks, and main_data_begin up to 511.
    for (int variant = 0; variant < 8; ++variant) {
        std::vector<uint8_t> s = stream_of(12, [&](int i) {
            Granule g;
            g.global_gain = uint32_t(variant * 37 % 256);
            g.scalefac_compress = uint32_t(i % 16);
            g.switching = variant >= 2;
            g.block_type = uint32_t(variant % 3 + 1);
            g.mixed = uint32_t(variant & 1);
            g.tables[0] = uint32_t(13 + variant % 3 * 8); // 13, 21, 29
            const uint32_t begin = i == 0 ? 0 : uint32_t(i * 97 % 512);
            return frame(0xFB, 0x90, variant == 7 ? 0x70 : 0x00, begin, {{g, g}, {g, g}},
                         uint32_t(variant * 100 + i));
        });
        expect_every_frame_decodes(s, 12, 2304);
        uint8_t* image = convert(s);
        ASSERT_NE(image, nullptr) << variant;
        EXPECT_LE(le32(image + 40), 12u * 4608);
        release_image(image);
    }
}

TEST(HostileStreams, LsfIntensityPositionsUpTo31AndMixedBlocksAtEveryRate) {
    // Joint stereo with intensity (and mid/side) at the six lower sampling frequencies:
    // channel 1's scale factors, read from 0xFE bytes, reach 31 where the width is
    // 5 bits, and its Huffman data is mostly zero so that intensity bands remain;
    // long, short and mixed blocks alternate.
    for (uint8_t b1 : {0xF3, 0xE3}) {
        for (uint8_t rate_code = 0; rate_code < 3; ++rate_code) {
            for (uint8_t b3 : {0x50, 0x70}) {
                const uint8_t b2 = uint8_t(0x80 | rate_code << 2); // 64 kbit/s
                std::vector<uint8_t> s = stream_of(32, [&](int i) {
                    Granule g0, g1;
                    g0.part2_3_length = uint32_t(i * 61 % 500);
                    g0.big_values = uint32_t(i * 19 % 300);
                    g0.scalefac_compress = uint32_t(i * 29 % 512);
                    g1.part2_3_length = uint32_t(100 + i * 53 % 600);
                    g1.scalefac_compress = uint32_t(i * 67 % 512);
                    g1.tables[0] = g1.tables[1] = g1.tables[2] = 0;
                    g0.switching = g1.switching = i % 4 != 0;
                    g0.block_type = g1.block_type = i % 4 == 3 ? 1 : 2;
                    g0.mixed = g1.mixed = uint32_t(i % 2);
                    return frame(b1, b2, b3, 0, {{g0, g1}}, uint32_t(i), 160);
                });
                expect_every_frame_decodes(s, 32, 2304);
            }
        }
    }
}

TEST(HostileStreams, ReservoirReachingBeforeEveryEarlierFrame) {
    // The smallest MPEG-1 frames (32 kbit/s at 48 kHz, one channel, 96 bytes) asking
    // for 511 bytes of reservoir: the first yields no PCM, the others decode
    // whatever the room holds.
    std::vector<uint8_t> s = stream_of(10, [](int i) {
        Granule g;
        g.part2_3_length = 400;
        g.big_values = 100;
        return frame(0xFB, 0x14, 0xC0, 511, {{g}, {g}}, uint32_t(i));
    });
    FeedResult r = feed_stream(s);
    EXPECT_EQ(r.last, 1);
    ASSERT_EQ(r.frame_bytes.size(), 10u);
    EXPECT_EQ(r.frame_bytes[0], 0);
    for (size_t i = 1; i < r.frame_bytes.size(); ++i)
        EXPECT_TRUE(r.frame_bytes[i] % 1152 == 0 && r.frame_bytes[i] <= 2304) << i;
}

TEST(HostileStreams, StreamsOfOneToFourBytes) {
    uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x00};
    for (int first = 0; first < 256; ++first) {
        uint8_t one = uint8_t(first);
        EXPECT_EQ(convert_mp3_to_wav(&one, 1), nullptr);
    }
    EXPECT_EQ(convert_mp3_to_wav(bytes, 0), nullptr);
    for (uint32_t n = 2; n <= 4; ++n)
        EXPECT_EQ(convert_mp3_to_wav(bytes, n), nullptr) << n;
    // Through the decoder a lone header waits for its body.
    std::vector<uint8_t> header(bytes, bytes + 4);
    FeedResult r = feed_stream(header, 1);
    EXPECT_EQ(r.last, 1);
    EXPECT_TRUE(r.frame_bytes.empty());
}

TEST(HostileStreams, LargeJunkInputsScanInLinearTime) {
    const size_t mb = 1 << 20;
    std::vector<uint8_t> ff(10 * mb, 0xFF);
    timespec start = after_ms(0);
    EXPECT_EQ(convert(ff), nullptr);
    const double ff_seconds = seconds_since(start);

    std::vector<uint8_t> junk(20 * mb);
    uint32_t state = 12345;
    for (uint8_t& b : junk)
        b = uint8_t(next_random(state));
    start = after_ms(0);
    uint8_t* image = convert(junk);
    const double junk_seconds = seconds_since(start);
    if (image) release_image(image);
    printf("10 MB of 0xFF: %.3f s; 20 MB of random bytes: %.3f s\n", ff_seconds, junk_seconds);
    // Generous bounds: a second per megabyte.
    EXPECT_LT(ff_seconds, 10.0);
    EXPECT_LT(junk_seconds, 20.0);
}

TEST(HostileStreams, TwentyMegabytesOfFramesConvertInLinearTime) {
    // A short stream repeated: each copy starts without reservoir, so the whole
    // is one valid run of 1440-byte frames (320 kbit/s at 32 kHz).
    std::vector<uint8_t> piece = tone(32000, 2, 320, 2.0);
    ASSERT_FALSE(piece.empty());
    const size_t frames_per_piece = streamgen::split_frames(piece).size();
    std::vector<uint8_t> s;
    size_t frames = 0;
    while (s.size() + piece.size() <= 20u << 20) {
        s.insert(s.end(), piece.begin(), piece.end());
        frames += frames_per_piece;
    }
    const timespec start = after_ms(0);
    uint8_t* image = convert(s);
    const double seconds = seconds_since(start);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(le32(image + 40), frames * 4608);
    release_image(image);
    printf("%.1f MB of frames (%zu frames): %.3f s, %.3f s per MB\n", double(s.size()) / (1 << 20),
           frames, seconds, seconds / (double(s.size()) / (1 << 20)));
#ifndef BGLOOP_SANITIZED
    EXPECT_LT(seconds, 20.0);
#endif
}

TEST(HostileStreams, DecoderExitFreesTheWholeQueue) {
    // A frame's body arriving a byte at a time stays queued as over 400 chunks.
    std::vector<uint8_t> f = make_frame(0xFB, 0x90, 0x00, 417);
    std::unique_ptr<Mp3Decoder> dec(new Mp3Decoder);
    std::vector<uint8_t> out(4608);
    int32_t done = 0;
    const size_t before = mallinfo2().uordblks;
    decoder_init(dec.get());
    int32_t results = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i)
        results |= 1 << (decoder_feed(dec.get(), &f[i], 1, out.data(), 4608, &done) + 1);
    const int32_t queued = dec->queued_bytes;
    decoder_exit(dec.get());
    const size_t after = mallinfo2().uordblks;
    EXPECT_EQ(results, 1 << 2); // every call waited for more input
    EXPECT_EQ(queued, 412);
    EXPECT_EQ(dec->queue_head, nullptr);
    EXPECT_EQ(dec->queue_tail, nullptr);
    EXPECT_EQ(dec->queued_bytes, 0);
#ifndef BGLOOP_SANITIZED
    // Over 800 blocks were queued; glibc counts the few freed blocks it caches per
    // thread (at most 7 of each size) as still in use. Under the sanitizers the
    // leak check does this work.
    EXPECT_LT(after, before + 1024);
#else
    (void)before;
    (void)after;
#endif
}
