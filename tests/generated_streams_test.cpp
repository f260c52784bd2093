// Streams made with libshine through the converter: every MPEG-1 and MPEG-2 rate with
// one and two channels, with and without CRC words, decodes to the expected length
// and to its source tone; MPEG 2.5 rates decode through decoder_feed but the converter
// refuses them; a long stream grows the image past its first 50 MiB block, and the
// same image comes from a read-only file mapping whose pages are given back on the way.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "convert/convert.h"
#include "tests/frames.h"
#include "tests/stream_support.h"
#include "tests/streamgen/streamgen.h"

namespace {

// Keeps the PCM fed to the encoder beside the stream made from it, so decoded output can be fitted
// against its own source and the WAV data size predicted from the frame count that split_frames
// finds.
struct Source {
    std::vector<int16_t> pcm;
    std::vector<uint8_t> stream;
    size_t frames;
};

// The tone's third field is rate × seconds, so one second at 22050 Hz asks for 22050 of it; the
// frame count is taken from the encoded stream and not computed, since the encoder decides how
// many frames it writes.
Source make_source(int rate, int channels, int kbps, double seconds) {
    const streamgen::Tone tone = {rate, channels, size_t(rate * seconds)};
    Source s;
    s.pcm = streamgen::make_pcm(tone);
    s.stream = streamgen::encode(s.pcm, rate, channels, kbps);
    s.frames = streamgen::split_frames(s.stream).size();
    return s;
}

// MPEG-1 rates, 32000 Hz and up, carry 1152 samples per channel in a frame and the lower MPEG-2
// rates 576; only MPEG-1 and MPEG-2 rates reach this helper.
int samples_per_frame(int rate) {
    return rate >= 32000 ? 1152 : 576;
}

// Checks both channels against their tones; prints the figures.
void expect_tones(const std::vector<int16_t>& decoded, const Source& s, int rate, int channels,
                  const char* what) {
    for (int c = 0; c < channels; ++c) {
        Fit fit;
        const double snr = tone_snr(decoded, s.pcm, channels, c, &fit);
        printf("%-9s %5d Hz %d ch, channel %d: SNR %5.1f dB, gain %.3f, lag %d\n", what, rate,
               channels, c, snr, fit.gain, fit.lag);
        EXPECT_GT(snr, 30.0);
        EXPECT_NEAR(fit.gain, 1.0, 0.2);
    }
}

} // namespace

TEST(GeneratedStreams, ConverterDecodesMpeg1AndMpeg2Rates) {
    for (int rate : {44100, 48000, 32000, 22050, 24000, 16000}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
            // The bitrate is 64 kbit/s per channel at MPEG-1 rates and 32 at MPEG-2 rates, e.g.
            // 22050 Hz stereo gives 64.
            const int kbps = (rate >= 32000 ? 64 : 32) * channels;
            const Source s = make_source(rate, channels, kbps, 1.0);
            const std::vector<uint8_t> crc = streamgen::add_crc(s.stream);
            ASSERT_GT(s.frames, 10u);
            ASSERT_FALSE(crc.empty());

            const uint8_t* image = convert_mp3_to_wav(s.stream.data(), uint32_t(s.stream.size()));
            ASSERT_NE(image, nullptr);
            // Offsets 22, 24, 28 and 40 are the channel count, sample rate, byte rate and data
            // size of the 44-byte WAV header.
            EXPECT_EQ(le16(image + 22), channels);
            EXPECT_EQ(le32(image + 24), uint32_t(rate));
            EXPECT_EQ(le32(image + 28), uint32_t(rate * 2 * channels));
            // Every frame must appear in the data, e.g. 44100 Hz stereo gives 1152 × 2 × 2 = 4608
            // bytes per frame.
            EXPECT_EQ(le32(image + 40), s.frames * samples_per_frame(rate) * channels * 2);
            const std::vector<int16_t> pcm = image_samples(image);
            // The bytes are copied before release_image because the CRC stream's image is compared
            // with them afterwards.
            const std::vector<uint8_t> whole(image, image + image_size(image));
            release_image(image);
            expect_tones(pcm, s, rate, channels, "converter");

            // The CRC words are skipped: the same main data gives the same image.
            const uint8_t* protected_image = convert_mp3_to_wav(crc.data(), uint32_t(crc.size()));
            ASSERT_NE(protected_image, nullptr);
            EXPECT_TRUE(image_size(protected_image) == whole.size() &&
                        memcmp(protected_image, whole.data(), whole.size()) == 0);
            release_image(protected_image);
        }
    }
}

TEST(GeneratedStreams, Mpeg25RatesDecodeOnlyThroughTheDecoder) {
    for (int rate : {11025, 12000, 8000}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
            const Source s = make_source(rate, channels, 16 * channels, 1.5);
            ASSERT_GT(s.frames, 10u);
            EXPECT_EQ(convert_mp3_to_wav(s.stream.data(), uint32_t(s.stream.size())), nullptr);

            const FeedResult r = feed_stream(s.stream);
            EXPECT_EQ(r.last, 1);
            // Every frame must produce output, and each must hold exactly one frame of PCM: 576
            // samples per channel at 2 bytes, i.e. 2304 bytes in stereo.
            ASSERT_EQ(r.frame_bytes.size(), s.frames);
            for (int32_t bytes : r.frame_bytes)
                EXPECT_EQ(bytes, 576 * channels * 2);
            expect_tones(r.pcm, s, rate, channels, "decoder");

            const std::vector<uint8_t> crc = streamgen::add_crc(s.stream);
            ASSERT_FALSE(crc.empty());
            // Adding CRC words must not change a single decoded sample.
            EXPECT_EQ(feed_stream(crc).pcm, r.pcm);
        }
    }
}

TEST(GeneratedStreams, ImageGrowsPastItsFirstBlock) {
    // 11,400 silent 417-byte frames (side information all zero) make 52,531,200 bytes
    // of PCM, past the first block's 52,420,520; a tone follows at the same rate.
    const size_t silent_frames = 11400;
    std::vector<uint8_t> stream;
    // The silent frames and the tail share one rate and channel count, so the whole stream forms
    // one run and one image.
    append_frames(stream, int(silent_frames), 0xFB, 0x90, 0x00, 417);
    const Source tail = make_source(44100, 2, 128, 1.0);
    append(stream, tail.stream);

    const uint8_t* image = convert_mp3_to_wav(stream.data(), uint32_t(stream.size()));
    ASSERT_NE(image, nullptr);
    // Each 1152-sample stereo frame adds 1152 × 2 × 2 = 4608 bytes.
    const size_t silent_bytes = silent_frames * 4608;
    const uint32_t data_bytes = le32(image + 40);
    EXPECT_EQ(data_bytes, silent_bytes + tail.frames * 4608);
    // The RIFF size excludes the first 8 header bytes, leaving 36 of the 44 before the data.
    EXPECT_EQ(le32(image + 4), 36 + data_bytes);
    // 52,428,800 bytes is 50 MiB, so the silence alone forces the image past its first block.
    EXPECT_GT(44 + silent_bytes, 52428800u);

    const uint8_t* data = image + 44;
    EXPECT_TRUE(std::all_of(data, data + silent_bytes, [](uint8_t b) { return b == 0; }));
    // The samples after the silence are rebuilt little-endian, so the tone can be fitted against
    // the tail's source by itself.
    std::vector<int16_t> tone_pcm((data_bytes - silent_bytes) / 2);
    for (size_t i = 0; i < tone_pcm.size(); ++i)
        tone_pcm[i] = int16_t(le16(data + silent_bytes + 2 * i));

    const ScratchDir dir;
    FILE* file = fopen(dir.write("long.mp3", stream).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The mapping stays valid after fclose closes the descriptor, and PROT_READ makes any write to
    // the input fault.
    void* mapped = mmap(nullptr, stream.size(), PROT_READ, MAP_PRIVATE, fileno(file), 0);
    fclose(file);
    ASSERT_NE(mapped, MAP_FAILED);
    // With convert_release_input the converter may give input pages back as it goes; the image
    // must still match the in-memory conversion byte for byte.
    const uint8_t* again = convert_mp3_to_wav(static_cast<const uint8_t*>(mapped),
                                              uint32_t(stream.size()), convert_release_input);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(memcmp(again, image, image_size(image)), 0);
    release_image(again);
    munmap(mapped, stream.size());

    release_image(image);
    // tone_pcm is a copy, so the fit can still run after the image is released.
    expect_tones(tone_pcm, tail, 44100, 2, "grown");
}

TEST(GeneratedStreams, Mp3wavWritesTheImageOrNothing) {
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;
    auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };

    const Source good = make_source(32000, 1, 64, 0.5);
    scratch.write("good.mp3", good.stream);
    std::string message;
    // A zero exit here means the WAV file was written.
    EXPECT_EQ(run_mp3wav(dir + "/good.mp3 " + dir + "/good.wav", &message), 0);
    // The encoder's last frame cuts the tone off: the seam report says so.
    EXPECT_EQ(message.rfind("mp3wav: the loop jumps by ", 0), 0u) << message;
    // The seam report is the only output line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    const uint8_t* image = convert_mp3_to_wav(good.stream.data(), uint32_t(good.stream.size()));
    ASSERT_NE(image, nullptr);
    // The written file must equal the image the converter returns for the same stream.
    EXPECT_EQ(load_file(dir + "/good.wav"), std::vector<uint8_t>(image, image + image_size(image)));
    release_image(image);

    // 8000 Hz is an MPEG 2.5 rate, which the converter refuses, so no run is found and no file may
    // be left behind.
    scratch.write("low.mp3", make_source(8000, 1, 16, 0.5).stream);
    EXPECT_EQ(run_mp3wav(dir + "/low.mp3 " + dir + "/low.wav", &message), 1);
    EXPECT_EQ(message, "mp3wav: no frames found\n");
    EXPECT_FALSE(exists(dir + "/low.wav"));

    // A run whose side information is refused: two frames with window switching and
    // block type 0.
    std::vector<uint8_t> refused;
    append_frames(refused, 2, 0xFB, 0x90, 0x00, 417);
    for (size_t at : {size_t(0), size_t(417)})
        streamgen::write_field(&refused[at + 4], 20 + 33, 1, 1);
    scratch.write("refused.mp3", refused);
    EXPECT_EQ(run_mp3wav(dir + "/refused.mp3 " + dir + "/refused.wav", &message), 1);
    // Frames are counted from 1, and the failing frame starts the stream.
    EXPECT_EQ(message, "mp3wav: decoder error at frame 1 (byte offset 0)\n");
    EXPECT_FALSE(exists(dir + "/refused.wav"));

    EXPECT_EQ(run_mp3wav(dir + "/missing.mp3 " + dir + "/missing.wav", &message), 1);
    // Only the prefix is checked, since the system's error text follows it.
    EXPECT_EQ(message.rfind("mp3wav: cannot read " + dir + "/missing.mp3: ", 0), 0u) << message;
    EXPECT_EQ(run_mp3wav(dir + "/good.mp3 " + dir + "/no/such/dir.wav", &message), 1);
    EXPECT_EQ(message.rfind("mp3wav: cannot write " + dir + "/no/such/dir.wav: ", 0), 0u)
        << message;
    const std::string usage = "usage: mp3wav [--gapless] [--loop-points] IN.mp3 OUT.wav | mp3wav "
                              "[--gapless] [--loop-points] --check IN.mp3 | mp3wav --version\n";
    // Given only one path, mp3wav prints the usage text and exits with 1.
    EXPECT_EQ(run_mp3wav(dir + "/good.mp3", &message), 1);
    EXPECT_EQ(message, usage);
    // --version prints on standard output alone, and only by itself.
    EXPECT_EQ(run_command(std::string(BGLOOP_MP3WAV) + " --version 2>/dev/null", &message), 0);
    EXPECT_EQ(message, "mp3wav " BGLOOP_VERSION "\n");
    EXPECT_EQ(run_mp3wav("--version", &message), 0);
    // run_mp3wav's message carries nothing for --version, as the version goes to standard output
    // only.
    EXPECT_EQ(message, "");
    EXPECT_EQ(run_mp3wav("--version " + dir + "/good.mp3", &message), 1);
    EXPECT_EQ(message, usage);
}
