// Loop points: ID3v2 tags of each version and text encoding, unsynchronised or with
// extended headers, and APEv2 tags give the loop; hostile values and structures are
// ignored with a reason and never read out of bounds; the smpl chunk round-trips; the
// converter trims for a loop and measures its seam; mp3wav reports and writes it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/stream_support.h"
#include "tests/streamgen/streamgen.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes be(uint32_t v, int n, bool syncsafe = false) {
    Bytes out;
    for (int i = n - 1; i >= 0; --i)
        out.push_back(uint8_t(syncsafe ? (v >> (7 * i)) & 0x7F : v >> (8 * i)));
    return out;
}

Bytes le32_bytes(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A string in ID3v2 text encoding 0 to 3, with its terminating zero (1: little-endian
// UTF-16 behind its byte order mark).
Bytes encoded(int encoding, const std::string& s) {
    Bytes out = encoding == 1 ? Bytes{0xFF, 0xFE} : Bytes{};
    for (char c : s) {
        if (encoding == 2) out.push_back(0);
        out.push_back(uint8_t(c));
        if (encoding == 1) out.push_back(0);
    }
    out.resize(out.size() + (encoding == 1 || encoding == 2 ? 2 : 1), 0);
    return out;
}

Bytes frame(int version, const std::string& id, const Bytes& body, uint8_t flags = 0) {
    if (version == 2) return text(id) + be(uint32_t(body.size()), 3) + body;
    return text(id) + be(uint32_t(body.size()), 4, version == 4) + Bytes{0, flags} + body;
}

Bytes user_text(int version, const std::string& name, const std::string& value, int encoding = 0) {
    const Bytes body =
        Bytes{uint8_t(encoding)} + encoded(encoding, name) + encoded(encoding, value);
    return frame(version, version == 2 ? "TXX" : "TXXX", body);
}

Bytes id3(int version, const Bytes& body, uint8_t flags = 0) {
    return text("ID3") + Bytes{uint8_t(version), 0, flags} + be(uint32_t(body.size()), 4, true) +
           body;
}

Bytes ape(const std::vector<std::pair<std::string, std::string>>& items, uint32_t flags = 0) {
    Bytes body;
    for (const auto& [key, value] : items)
        body = body + le32_bytes(uint32_t(value.size())) + le32_bytes(flags) + text(key) +
               Bytes{0} + text(value);
    return body + text("APETAGEX") + le32_bytes(2000) + le32_bytes(uint32_t(body.size() + 32)) +
           le32_bytes(uint32_t(items.size())) + Bytes(12, 0);
}

// What the tags in `stream` give for a sound of `frames` sample frames, as
// "start-end", "none" or the reason they were ignored.
std::string outcome(const Bytes& stream, uint32_t frames = 1000000) {
    const Bytes exact(stream); // a block of the stream's own size: reads past it are caught
    LoopTags tags;
    loop_tags_read(exact.data(), uint32_t(exact.size()), &tags);
    LoopPoints loop;
    const char* reason;
    switch (loop_tags_check(tags, frames, &loop, &reason)) {
    case loop_found:
        return std::to_string(loop.start) + "-" + std::to_string(loop.end);
    case loop_none:
        return "none";
    default:
        return reason;
    }
}

const Bytes audio = Bytes{0xFF, 0xFB, 0x90, 0x00} + Bytes(200, 0x55);

Bytes loop_frames(int version, int encoding = 0) {
    return user_text(version, "LoopStart", "1000", encoding) +
           user_text(version, "LOOPLENGTH", " 44100 ", encoding);
}

} // namespace

TEST(LoopTags, EachVersionEncodingAndSpelling) {
    for (int version : {2, 3, 4})
        for (int encoding = 0; encoding < (version == 4 ? 4 : 2); ++encoding) {
            SCOPED_TRACE(testing::Message() << "2." << version << ", encoding " << encoding);
            EXPECT_EQ(outcome(id3(version, loop_frames(version, encoding) + Bytes(30, 0)) + audio),
                      "1000-45100");
        }
    // LOOP_START and LOOP_END, any case; LOOPEND with LOOPLENGTH, exclusive or one less.
    EXPECT_EQ(outcome(id3(3, user_text(3, "loop_start", "5") + user_text(3, "Loop_End", "9"))),
              "5-9");
    EXPECT_EQ(outcome(id3(3, loop_frames(3) + user_text(3, "LOOPEND", "45100"))), "1000-45100");
    EXPECT_EQ(outcome(id3(3, loop_frames(3) + user_text(3, "LOOPEND", "45099"))), "1000-45100");
    EXPECT_EQ(outcome(id3(3, user_text(3, "LOOPSTART", "7"))), "7-1000000");
    EXPECT_EQ(outcome(id3(3, user_text(3, "LOOPLENGTH", "7"))), "0-7");
    // Other user texts and frames are passed over; no tag, or none of the names: no loop.
    EXPECT_EQ(outcome(id3(4, frame(4, "TIT2", encoded(0, "x")) + user_text(4, "LOOPS", "1") +
                                 user_text(4, "LOOPSTART", "2"))),
              "2-1000000");
    EXPECT_EQ(outcome(audio), "none");
    EXPECT_EQ(outcome(id3(4, user_text(4, "LOOPSTARTS", "3"))), "none");
    EXPECT_EQ(outcome({}), "none");
}

TEST(LoopTags, UnsynchronisationExtendedHeadersFootersAndSeveralTags) {
    // Version 2.3: the whole tag unsynchronised (the UTF-16 byte order mark FF FE
    // becomes FF 00 FE), behind an extended header with its CRC.
    Bytes body = Bytes{0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 1, 2, 3, 4} + loop_frames(3, 1);
    Bytes stuffed;
    for (uint8_t b : body) {
        stuffed.push_back(b);
        if (b == 0xFF) stuffed.push_back(0);
    }
    EXPECT_EQ(outcome(id3(3, stuffed, 0xC0) + audio), "1000-45100");
    EXPECT_EQ(outcome(id3(3, Bytes{0, 0, 0, 7} + Bytes(7, 0) + loop_frames(3), 0x40)),
              "an ID3v2 tag has a bad extended header");
    // Version 2.4: one frame unsynchronised behind a group byte and its data length.
    const Bytes value = Bytes{1} + encoded(1, "LOOPSTART") + encoded(1, "12");
    Bytes framed = Bytes{7} + be(uint32_t(value.size()), 4, true) + Bytes{value[0], 0xFF, 0};
    framed.insert(framed.end(), value.begin() + 2, value.end());
    EXPECT_EQ(outcome(id3(4, frame(4, "TXXX", framed, 0x43))), "12-1000000");
    framed[4] += 1;
    EXPECT_EQ(outcome(id3(4, frame(4, "TXXX", framed, 0x43))),
              "an ID3v2 frame's data length disagrees with its size");
    EXPECT_EQ(outcome(id3(4, Bytes{0, 0, 0, 6, 1, 0} + loop_frames(4), 0x40)), "1000-45100");
    EXPECT_EQ(outcome(id3(4, Bytes{0, 0, 1, 0, 1, 0} + loop_frames(4), 0x40)),
              "an ID3v2 tag has a bad extended header");
    // A tag with a footer, then another tag: their items together.
    Bytes first = id3(4, user_text(4, "LOOPSTART", "3"), 0x10);
    first = first + text("3DI") + Bytes(first.begin() + 3, first.begin() + 10);
    EXPECT_EQ(outcome(first + id3(3, user_text(3, "LOOPEND", "9")) + audio), "3-9");
    EXPECT_EQ(outcome(first + id3(3, user_text(3, "LOOP_START", "4"))),
              "two loop tags of one name disagree");
}

TEST(LoopTags, HostileValuesAreIgnoredWithAReason) {
    struct Case {
        const char* start;
        const char* length;
        const char* reason;
    };
    for (const Case& k : {
             Case{"x1", "5", "a loop tag's value is not a whole number"},
             Case{"", "5", "a loop tag's value is not a whole number"},
             Case{"-1", "5", "a loop tag's value is not a whole number"},
             Case{"1 2", "5", "a loop tag's value is not a whole number"},
             Case{"4294967296", "5", "a loop tag's value is too large"},
             Case{"0000000000000000000000000001", "5", "a loop tag's value is too long"},
             Case{"4294967295", "4294967295", "the loop starts past the end of the sound"},
             Case{"1000000", "5", "the loop starts past the end of the sound"},
             Case{"999999", "2", "the loop ends past the end of the sound"},
             Case{"10", "0", "the loop's length is 0"},
         }) {
        EXPECT_EQ(outcome(id3(3, user_text(3, "LOOPSTART", k.start) +
                                     user_text(3, "LOOPLENGTH", k.length))),
                  k.reason)
            << k.start << " " << k.length;
    }
    EXPECT_EQ(outcome(id3(3, user_text(3, "LOOPSTART", "9") + user_text(3, "LOOPEND", "9"))),
              "the loop ends before it starts");
    EXPECT_EQ(outcome(id3(3, loop_frames(3) + user_text(3, "LOOPEND", "45098"))),
              "LOOPEND disagrees with LOOPSTART + LOOPLENGTH");
}

TEST(LoopTags, HostileStructuresAreIgnoredAndNeverReadPastTheStream) {
    const Bytes good = id3(3, loop_frames(3) + Bytes(8, 0));
    Bytes lying = good;
    lying[10 + 7] = 0x70; // the first frame's size, far past the tag
    EXPECT_EQ(outcome(lying + audio), "an ID3v2 frame runs past its tag");
    Bytes past = good;
    past[8] = 0x7F; // the tag's size, past the stream
    EXPECT_EQ(outcome(past + audio), "an ID3v2 tag runs past the stream's end");
    EXPECT_EQ(outcome(id3(3, text("TX?X") + Bytes(6, 0))), "an ID3v2 frame has a bad identifier");
    EXPECT_EQ(outcome(id3(4, text("TXXX") + Bytes{0, 0, 0x80, 0, 0, 0})),
              "an ID3v2 frame has a bad size");
    EXPECT_EQ(outcome(id3(3, frame(3, "TXXX", Bytes(9, 1), 0x80))),
              "a user text frame is compressed or encrypted");
    EXPECT_EQ(outcome(id3(3, frame(3, "TXXX", Bytes{4, 'L', 0, '1'}))),
              "a user text frame has an unknown text encoding");
    EXPECT_EQ(outcome(id3(2, loop_frames(2), 0x40)), "an ID3v2.2 tag is compressed");
    EXPECT_EQ(outcome(id3(3, user_text(3, "LOOPSTART", std::string(200, '1')))),
              "a loop tag's value is too long");
    // Every cut of a tag, with and without the stream behind it, and every byte of it
    // set to 0xFF: no loop but the tag's own.
    const Bytes tagged = id3(4, loop_frames(4, 1) + Bytes(4, 0));
    for (size_t n = 0; n < tagged.size(); ++n) {
        const std::string cut = outcome(Bytes(tagged.begin(), tagged.begin() + n));
        EXPECT_TRUE(cut == "none" || cut.find("ID3v2") != std::string::npos) << n << ": " << cut;
        Bytes patched = tagged;
        patched[n] = 0xFF;
        const std::string found = outcome(patched + audio);
        // A name spoilt leaves the other item alone.
        EXPECT_TRUE(found.find('-') == std::string::npos || found == "1000-45100" ||
                    found == "1000-1000000" || found == "0-44100")
            << n << ": " << found;
    }
}

TEST(LoopTags, ApeItemsAtTheEnd) {
    const Bytes id3v1 = text("TAG") + Bytes(125, 0);
    EXPECT_EQ(outcome(audio + ape({{"loopstart", "10"}, {"LoopLength", "20"}})), "10-30");
    EXPECT_EQ(outcome(audio + ape({{"Artist", "x"}, {"LOOP_END", "20"}}) + id3v1), "0-20");
    // Binary items are no text; the ID3v2 tag, when it has loop tags, comes first.
    EXPECT_EQ(outcome(audio + ape({{"LOOPSTART", "10"}}, 2)), "none");
    EXPECT_EQ(outcome(id3(3, user_text(3, "LOOPSTART", "1")) + audio + ape({{"LOOPSTART", "10"}})),
              "1-1000000");
    EXPECT_EQ(outcome(id3(3, user_text(3, "TITLE", "1")) + audio + ape({{"LOOPSTART", "10"}})),
              "10-1000000");
    Bytes tag = ape({{"LOOPSTART", "10"}});
    Bytes lying = tag;
    lying[0] = 0x40; // the value's size
    EXPECT_EQ(outcome(audio + lying), "an APE item runs past its tag");
    lying = tag;
    lying[tag.size() - 16] = 3; // the item count
    EXPECT_EQ(outcome(audio + lying), "an APE item runs past its tag");
    lying = tag;
    lying[tag.size() - 19] = 0x10; // the tag's size
    EXPECT_EQ(outcome(audio + lying), "an APE tag runs past the stream's start");
    EXPECT_EQ(outcome(Bytes(tag.end() - 32, tag.end())), "an APE tag runs past the stream's start");
}

TEST(LoopPointsWave, SmplChunk) {
    auto wave = [](const Bytes& chunks, uint32_t riff_extra = 0) {
        const Bytes fmt = text("fmt ") + le32_bytes(16) + Bytes{1, 0, 2, 0} + le32_bytes(44100) +
                          le32_bytes(176400) + Bytes{4, 0, 16, 0};
        const Bytes body =
            text("WAVE") + fmt + text("data") + le32_bytes(4000) + Bytes(4000, 0) + chunks;
        return text("RIFF") + le32_bytes(uint32_t(body.size()) + riff_extra) + body;
    };
    auto read = [](const Bytes& file) {
        LoopPoints loop;
        const char* reason;
        const LoopStatus status =
            loop_points_wave(file.data(), uint32_t(file.size()), &loop, &reason);
        if (status == loop_found)
            return std::to_string(loop.start) + "-" + std::to_string(loop.end);
        return std::string(status == loop_none ? "none" : reason);
    };
    Bytes smpl(smpl_chunk_bytes);
    loop_points_smpl({100, 1000}, 44100, smpl.data());
    EXPECT_EQ(read(wave(smpl)), "100-1000");
    EXPECT_EQ(le32(&smpl[8 + 36 + 12]), 999u); // inclusive in the chunk
    EXPECT_EQ(read(wave({})), "none");
    EXPECT_EQ(read(text("RIFX") + Bytes(40, 0)), "none");
    Bytes changed = smpl;
    changed[8 + 36 + 12] = 0xE8; // last frame 1000: ends past the 1000 frames of data
    changed[8 + 36 + 13] = 0x03;
    EXPECT_EQ(read(wave(changed)), "the loop ends past the end of the sound");
    changed = smpl;
    changed[8 + 36 + 4] = 1; // ping-pong
    EXPECT_EQ(read(wave(changed)), "the smpl chunk's first loop does not play forward");
    changed = smpl;
    changed[8 + 28] = 0; // no loops
    EXPECT_EQ(read(wave(changed)), "none");
    EXPECT_EQ(read(wave(Bytes(smpl.begin(), smpl.end() - 4))), "the smpl chunk is cut short");
    // Past the RIFF size the chunk is not the file's; a size past the file is cut to it.
    const Bytes outside = wave(smpl);
    Bytes riff_short = outside;
    const Bytes size = le32_bytes(uint32_t(outside.size()) - 8 - smpl_chunk_bytes);
    std::copy(size.begin(), size.end(), riff_short.begin() + 4);
    EXPECT_EQ(read(riff_short), "none");
    EXPECT_EQ(read(wave(smpl, 1000)), "100-1000");
}

namespace {

struct Tune {
    Bytes untagged; // behind a gapless tag
    Bytes tagged;   // the same behind an ID3v2 tag with loop points
};

Tune make_tune(const std::string& start, const std::string& length) {
    const size_t frames = 30000;
    const std::vector<int16_t> pcm = streamgen::make_music(44100, 2, frames);
    const Bytes plain = streamgen::encode_all(pcm, 44100, 2, 128);
    streamgen::InfoTag info;
    info.padding = streamgen::encoder_padding(plain, frames);
    Tune t;
    t.untagged = streamgen::add_info_tag(plain, info);
    t.tagged =
        id3(4, user_text(4, "LOOPSTART", start) + user_text(4, "LOOPLENGTH", length)) + t.untagged;
    return t;
}

Bytes image_of(const Bytes& stream, uint32_t flags, ConvertReport* report) {
    const uint8_t* w = convert_mp3_report(stream.data(), uint32_t(stream.size()), flags, report);
    Bytes image = w ? Bytes(w, w + image_size(w)) : Bytes();
    if (w) release_image(w);
    return image;
}

} // namespace

TEST(LoopPointsConvert, ALoopTrimsTheImageAndPutsTheSeamAtItsJump) {
    const Tune t = make_tune("10000", "15000");
    ConvertReport plain, gapless, looped, untagged;
    const Bytes whole = image_of(t.tagged, 0, &plain);
    const Bytes trimmed = image_of(t.untagged, convert_gapless, &gapless);
    EXPECT_EQ(image_of(t.tagged, convert_loop_points, &looped), trimmed);
    EXPECT_EQ(looped.loop_status, loop_found);
    EXPECT_EQ(looped.loop.start, 10000u);
    EXPECT_EQ(looped.loop.end, 25000u);
    EXPECT_EQ(plain.loop_status, loop_none);
    // The seam is measured from the loop's last sample frame to its first.
    const std::vector<int16_t> s = image_samples(trimmed.data());
    const uint32_t jump =
        std::max(abs(s[2 * 24999] - s[2 * 10000]), abs(s[2 * 24999 + 1] - s[2 * 10000 + 1]));
    EXPECT_EQ(looped.seam_jump, jump);
    // Tags that give no loop leave the image whole; a stream without loop tags too.
    const Tune past = make_tune("10000", "25000");
    EXPECT_EQ(image_of(past.tagged, convert_loop_points, &looped), whole);
    EXPECT_EQ(looped.loop_status, loop_ignored);
    EXPECT_STREQ(looped.loop_reason, "the loop ends past the end of the sound");
    EXPECT_EQ(image_of(t.untagged, convert_loop_points, &untagged),
              image_of(t.untagged, 0, &plain));
    EXPECT_EQ(untagged.loop_status, loop_none);
}

TEST(LoopPointsConvert, Mp3wavReportsAndWritesTheIntroAndOneLoop) {
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;
    const Tune t = make_tune("10000", "15000");
    scratch.write("tune.mp3", t.tagged);
    const std::string points = "mp3wav: loop points from sample frame 10000 to 25000 (0.226 s "
                               "to 0.566 s): ";
    std::string message;
    ASSERT_EQ(run_mp3wav(dir + "/tune.mp3 " + dir + "/whole.wav", &message), 0);
    EXPECT_NE(message.find(points + "without --loop-points the whole image loops\n"),
              std::string::npos)
        << message;
    ConvertReport report;
    EXPECT_EQ(load_file(dir + "/whole.wav"), image_of(t.tagged, 0, &report));

    ASSERT_EQ(run_mp3wav("--loop-points " + dir + "/tune.mp3 " + dir + "/loop.wav", &message), 0);
    EXPECT_NE(message.find(points + "the intro plays once, then the loop repeats\n"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("of delay and padding, trimmed"), std::string::npos) << message;
    const Bytes trimmed = image_of(t.tagged, convert_loop_points, &report);
    const Bytes written = load_file(dir + "/loop.wav");
    ASSERT_EQ(written.size(), 44 + 25000 * 4 + smpl_chunk_bytes);
    EXPECT_EQ(Bytes(written.begin() + 44, written.end() - smpl_chunk_bytes),
              Bytes(trimmed.begin() + 44, trimmed.begin() + 44 + 25000 * 4));
    EXPECT_EQ(le32(&written[4]) + 8, written.size());
    EXPECT_EQ(le32(&written[40]), 25000u * 4);
    LoopPoints loop;
    const char* reason;
    EXPECT_EQ(loop_points_wave(written.data(), uint32_t(written.size()), &loop, &reason),
              loop_found);
    EXPECT_EQ(loop.start, 10000u);
    EXPECT_EQ(loop.end, 25000u);

    // Ignored tags: the whole image, and why.
    scratch.write("bad.mp3", make_tune("10000", "0").tagged);
    ASSERT_EQ(run_mp3wav("--loop-points --check " + dir + "/bad.mp3", &message), 0);
    EXPECT_NE(message.find("mp3wav: loop tags ignored (the loop's length is 0): the whole image "
                           "loops\n"),
              std::string::npos)
        << message;
}
