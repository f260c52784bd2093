// The gapless conversion: tags written by streamgen in front of libshine frames are
// read, the trimmed image is the untrimmed one's slice and lines up with the source,
// and cut-off, corrupt, stale and extreme tags never trim past the image.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "convert/convert.h"
#include "tests/frames.h"
#include "tests/stream_support.h"
#include "tests/streamgen/streamgen.h"
#include "cli/report.h"

namespace {

struct Converted {
    std::vector<uint8_t> image; // empty when the conversion failed
    ConvertReport report;
};

Converted convert(const std::vector<uint8_t>& stream, uint32_t flags) {
    Converted c;
    const uint8_t* w = convert_mp3_report(stream.data(), uint32_t(stream.size()), flags, &c.report);
    if (w) c.image.assign(w, w + image_size(w));
    if (w) release_image(w);
    return c;
}

struct Tagged {
    std::vector<int16_t> pcm;
    std::vector<uint8_t> plain;  // the frames alone
    std::vector<uint8_t> tagged; // behind a tag with the encoder's delay and padding
};

Tagged make_tagged(int rate, int channels, int kbps, size_t frames, bool crc = false) {
    Tagged t;
    t.pcm = streamgen::make_music(rate, channels, frames);
    t.plain = streamgen::encode_all(t.pcm, rate, channels, kbps);
    if (crc) t.plain = streamgen::add_crc(t.plain);
    streamgen::InfoTag tag;
    tag.padding = streamgen::encoder_padding(t.plain, frames);
    t.tagged = streamgen::add_info_tag(t.plain, tag);
    return t;
}

size_t data_bytes(const std::vector<uint8_t>& image) {
    return le32(&image[40]);
}

// The image's sample data from sample frame `from`, `count` sample frames long.
std::vector<uint8_t> slice(const std::vector<uint8_t>& image, size_t align, size_t from,
                           size_t count) {
    return std::vector<uint8_t>(image.begin() + 44 + from * align,
                                image.begin() + 44 + (from + count) * align);
}

} // namespace

TEST(Gapless, TrimmedImageIsTheUntrimmedSliceAlignedWithTheSource) {
    struct Case {
        int rate, channels, kbps;
        bool crc;
    };
    for (const Case& k : {Case{44100, 2, 128, false}, Case{48000, 1, 64, true},
                          Case{22050, 2, 64, false}, Case{16000, 1, 32, true}}) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.channels << " ch");
        const size_t frames = size_t(k.rate) * 7 / 10;
        const Tagged t = make_tagged(k.rate, k.channels, k.kbps, frames, k.crc);
        ASSERT_FALSE(t.tagged.empty());
        const size_t align = 2 * k.channels;
        const size_t frame_samples = k.rate >= 32000 ? 1152 : 576;

        const Converted plain = convert(t.plain, convert_gapless);
        const Converted whole = convert(t.tagged, 0);
        const Converted trimmed = convert(t.tagged, convert_gapless);
        ASSERT_FALSE(plain.image.empty());
        ASSERT_FALSE(whole.image.empty());
        ASSERT_FALSE(trimmed.image.empty());
        // Without a tag the option changes nothing. The tag's frame decodes to silence
        // in front of the untagged image; behind it the synthesis filter's ring runs a
        // frame further, so its sums may round a unit differently.
        EXPECT_EQ(plain.image, convert(t.plain, 0).image);
        EXPECT_FALSE(plain.report.gapless);
        const size_t plain_frames = data_bytes(plain.image) / align;
        EXPECT_EQ(data_bytes(whole.image) / align, plain_frames + frame_samples);
        EXPECT_EQ(slice(whole.image, align, 0, frame_samples),
                  std::vector<uint8_t>(frame_samples * align, 0));
        const std::vector<int16_t> a = image_samples(plain.image.data());
        const std::vector<int16_t> b = image_samples(whole.image.data());
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_LE(abs(a[i] - b[i + frame_samples * k.channels]), 1) << i;

        const ConvertReport& r = trimmed.report;
        EXPECT_TRUE(r.gapless);
        EXPECT_EQ(r.trim_front, frame_samples + streamgen::encoder_delay + 529);
        const int padding = streamgen::encoder_padding(t.plain, frames);
        EXPECT_EQ(r.trim_end, padding > 529 ? uint32_t(padding - 529) : 0u);
        EXPECT_EQ(whole.report.trim_front, r.trim_front);
        EXPECT_EQ(whole.report.trim_end, r.trim_end);
        // The header is the untrimmed one's but for the sizes; the data is its slice.
        const size_t kept = data_bytes(trimmed.image) / align;
        EXPECT_EQ(kept + r.trim_front + r.trim_end, data_bytes(whole.image) / align);
        EXPECT_EQ(le32(&trimmed.image[4]), 36 + data_bytes(trimmed.image));
        EXPECT_EQ(trimmed.image.size(), 44 + kept * align);
        EXPECT_EQ(0, memcmp(&trimmed.image[8], &whole.image[8], 32));
        EXPECT_EQ(slice(trimmed.image, align, 0, kept),
                  slice(whole.image, align, r.trim_front, kept));
        // With the encoder's true delay the loop is the source, sample for sample in time;
        // unless the padding is below the decoder's delay it is exactly as long.
        if (padding >= 529) {
            EXPECT_EQ(kept, frames);
        }
        std::vector<int16_t> decoded = image_samples(trimmed.image.data());
        Fit fit;
        tone_snr(decoded, t.pcm, k.channels, 0, &fit, 100);
        EXPECT_EQ(fit.lag, 0);
    }
}

TEST(Gapless, TagsThatPlayAsToday) {
    const Tagged t = make_tagged(44100, 2, 128, 20000);
    const std::vector<uint8_t> today = convert(t.plain, 0).image;
    const size_t behind = streamgen::split_frames(t.plain).size();
    auto trims = [&](const streamgen::InfoTag& tag) {
        const Converted c = convert(streamgen::add_info_tag(t.plain, tag), convert_gapless);
        EXPECT_FALSE(c.image.empty());
        return c.report.gapless;
    };
    auto tag_with = [](auto change) {
        streamgen::InfoTag tag;
        tag.padding = 700;
        change(tag);
        return tag;
    };
    // Encoders differ on whether the tag's frame counts; further off, the tag is stale.
    for (int64_t off : {-1, 0, 1})
        EXPECT_TRUE(trims(tag_with([&](auto& g) { g.frame_count = int64_t(behind) + off; })));
    for (int64_t count :
         {int64_t(behind) - 2, int64_t(behind) + 2, int64_t(0), int64_t(0xFFFFFFFF)})
        EXPECT_FALSE(trims(tag_with([&](auto& g) { g.frame_count = count; }))) << count;
    EXPECT_TRUE(trims(tag_with([](auto& g) { g.marker = "Xing"; })));
    EXPECT_TRUE(trims(tag_with([](auto& g) { g.flags = 0; })));
    EXPECT_FALSE(trims(tag_with([](auto& g) { g.marker = "Xinf"; })));
    EXPECT_FALSE(trims(tag_with([](auto& g) { g.flags = 0x1F; })));
    EXPECT_FALSE(trims(tag_with([](auto& g) { g.extension = false; })));
    EXPECT_FALSE(trims(tag_with([](auto& g) { g.delay = g.padding = 0; })));

    // A version text that is no text; a tag frame cut by the stream's start or end.
    streamgen::InfoTag tag;
    tag.padding = 700;
    std::vector<uint8_t> s = streamgen::add_info_tag(t.plain, tag);
    std::vector<uint8_t> binary = s;
    binary[streamgen::info_extension_offset(s.data(), tag.flags) + 1] = 0x07;
    EXPECT_FALSE(convert(binary, convert_gapless).report.gapless);
    const size_t tag_bytes = s.size() - t.plain.size();
    std::vector<uint8_t> cut(s.begin() + 100, s.end());
    EXPECT_EQ(convert(cut, convert_gapless).image, today);
    cut.assign(s.begin(), s.begin() + tag_bytes / 2);
    EXPECT_TRUE(convert(cut, convert_gapless).image.empty());
}

TEST(Gapless, ExtremeTagsNeverTrimPastTheImage) {
    // A low bitrate keeps no room for the extension behind the table: the tag frame
    // then carries a higher bitrate; at 32 kbit/s with every field, none fits.
    const std::vector<int16_t> pcm = streamgen::make_music(44100, 1, 1000);
    const std::vector<uint8_t> one = streamgen::encode(pcm, 44100, 1, 32);
    ASSERT_EQ(streamgen::split_frames(one).size(), 1u);
    struct Case {
        int delay, padding;
        uint32_t kept; // sample frames left of the tag frame and the one behind it
    };
    for (const Case& k : {Case{4095, 4095, 1}, Case{0, 4095, 1}, Case{4095, 0, 1},
                          Case{0, 528, 2304 - 1152 - 529}, Case{0, 1500, 1}, Case{1, 0, 622}}) {
        SCOPED_TRACE(testing::Message() << "delay " << k.delay << ", padding " << k.padding);
        streamgen::InfoTag tag;
        tag.delay = k.delay;
        tag.padding = k.padding;
        const std::vector<uint8_t> s = streamgen::add_info_tag(one, tag);
        // The stream in a block of its own size, so that a read past it is caught.
        const Converted c = convert(s, convert_gapless);
        ASSERT_FALSE(c.image.empty());
        EXPECT_TRUE(c.report.gapless);
        EXPECT_EQ(data_bytes(c.image) / 2, k.kept);
        EXPECT_EQ(c.report.trim_front + c.report.trim_end + k.kept, 2304u);
    }
    // Every cut of the tag frame's tail into a two-frame stream: ignored or read, never
    // read past the end; the stream behind it always converts.
    streamgen::InfoTag tag;
    tag.padding = 1000;
    const std::vector<uint8_t> s = streamgen::add_info_tag(one, tag);
    const size_t tag_bytes = s.size() - one.size();
    for (size_t keep = 4; keep < tag_bytes; ++keep) {
        std::vector<uint8_t> patched = s;
        memset(&patched[keep], 0xFF, tag_bytes - keep);
        patched[1] = s[1];
        const Converted c = convert(patched, convert_gapless);
        ASSERT_FALSE(c.image.empty()) << keep;
        EXPECT_GE(data_bytes(c.image), 2u) << keep;
    }
}

TEST(Gapless, ReportLines) {
    ConvertReport r = {};
    cli::Line line;
    r.status = convert_decoder_error;
    r.failed_frame = 3;
    r.failed_offset = 1262;
    cli::failure_line("mp3wav", r, &line);
    EXPECT_STREQ(line.text, "mp3wav: decoder error at frame 3 (byte offset 1262)");
    r.status = convert_too_long;
    r.minutes = 250;
    r.limit_minutes = 202;
    line = {};
    cli::failure_line("mp3wav", r, &line);
    EXPECT_STREQ(line.text, "mp3wav: stream too long: 250 minutes, at most 202 on this target");
    r.status = convert_out_of_memory;
    line = {};
    cli::failure_line("mp3wav", r, &line);
    EXPECT_STREQ(line.text, "mp3wav: out of memory");

    r = {};
    r.sample_rate = 44100;
    cli::Line lines[2];
    EXPECT_EQ(cli::seam_lines("mp3wav", r, false, lines), 0);
    // A click stands out from the steps around it, and from full scale.
    r.seam_jump = 1024;
    EXPECT_EQ(cli::seam_lines("mp3wav", r, false, lines), 0);
    r.seam_jump = 4000;
    r.seam_pace = 2000;
    EXPECT_EQ(cli::seam_lines("mp3wav", r, false, lines), 0);
    r.seam_pace = 1999;
    r.gapless = true;
    r.trim_front = 2209;
    r.trim_end = 705;
    ASSERT_EQ(cli::seam_lines("mp3wav", r, false, lines), 2);
    EXPECT_STREQ(lines[0].text,
                 "mp3wav: the stream carries gapless information: without --gapless the loop "
                 "carries 2209 + 705 sample frames (66.1 ms) of delay and padding at its seam");
    EXPECT_STREQ(lines[1].text, "mp3wav: the loop jumps by 4000 from its last sample to its "
                                "first, where its samples step by at most 1999: a click at "
                                "every pass");
}

TEST(Gapless, TooLongStreamsFailBeforeDecoding) {
    // 466,034 frames of 48 kHz stereo at 32 kbit/s: 2000 MiB of PCM, past the limit.
    std::vector<uint8_t> s;
    append_frames(s, 466034, 0xFB, 0x14, 0x00, 96);
    const Converted c = convert(s, 0);
    EXPECT_TRUE(c.image.empty());
    EXPECT_EQ(c.report.status, convert_too_long);
    EXPECT_EQ(c.report.minutes, 187u);
    EXPECT_EQ(c.report.limit_minutes, 182u);
}

TEST(Gapless, Mp3wavTrimsOnRequestAndReportsTheSeam) {
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;

    const Tagged t = make_tagged(44100, 2, 128, 30000);
    scratch.write("tagged.mp3", t.tagged);
    const Converted whole = convert(t.tagged, 0);
    const Converted trimmed = convert(t.tagged, convert_gapless);
    const std::string frames = std::to_string(trimmed.report.trim_front) + " + " +
                               std::to_string(trimmed.report.trim_end) + " sample frames (";
    std::string message;
    EXPECT_EQ(run_mp3wav(dir + "/tagged.mp3 " + dir + "/whole.wav", &message), 0);
    EXPECT_EQ(load_file(dir + "/whole.wav"), whole.image);
    EXPECT_EQ(message.rfind("mp3wav: the stream carries gapless information: without "
                            "--gapless the loop carries " +
                                frames,
                            0),
              0u)
        << message;
    EXPECT_EQ(run_mp3wav("--gapless " + dir + "/tagged.mp3 " + dir + "/trimmed.wav", &message), 0);
    EXPECT_EQ(load_file(dir + "/trimmed.wav"), trimmed.image);
    const bool clicks = cli::seam_clicks(trimmed.report);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), clicks ? 2 : 1) << message;
    EXPECT_NE(message.find(frames), std::string::npos) << message;
    EXPECT_NE(message.find(" ms) of delay and padding, trimmed\n"), std::string::npos) << message;

    // --check converts and reports without writing; a failure still says why.
    std::string checked;
    EXPECT_EQ(run_mp3wav("--check --gapless " + dir + "/tagged.mp3", &checked), 0);
    EXPECT_EQ(checked, message);
    std::vector<uint8_t> broken = t.plain;
    const std::vector<streamgen::Frame> split = streamgen::split_frames(broken);
    // Window switching with block type 0 in the third frame's side information.
    streamgen::write_field(&broken[split[2].offset + 4], 20 + 33, 1, 1);
    streamgen::write_field(&broken[split[2].offset + 4], 20 + 34, 2, 0);
    broken.insert(broken.begin(), 5, 0);
    scratch.write("broken.mp3", broken);
    EXPECT_EQ(run_mp3wav("--check " + dir + "/broken.mp3", &message), 1);
    EXPECT_EQ(message, "mp3wav: decoder error at frame 3 (byte offset " +
                           std::to_string(split[2].offset + 5) + ")\n");
}
