// The frame scanner: where the run starts, how long it is, and what it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/frame_scan.h"
#include "tests/frames.h"
#include "tests/stream_support.h"

namespace {

// 128 kbit/s, 44100 Hz, stereo: 417 bytes.
void append_cd_frames(std::vector<uint8_t>& s, int count) {
    // Each frame is 144 × 128000 / 44100 = 417 bytes, with no padding.
    append_frames(s, count, 0xFB, 0x90, 0x00, 417);
}

// The scan returns the start of the run, or nullptr. It leaves its counts in the `scan_*` globals,
// so each check reads them straight after the call that set them.
const uint8_t* scan(const std::vector<uint8_t>& s) {
    return scan_frames(s.data(), uint32_t(s.size()));
}

TEST(FrameScan, RunAtTheStart) {
    std::vector<uint8_t> s;
    append_cd_frames(s, 3);
    EXPECT_EQ(scan(s), s.data());
    EXPECT_EQ(scan_frame_count, 3);
    EXPECT_EQ(scan_run_length, 3 * 417);
    EXPECT_EQ(scan_sample_rate, 44100);
    EXPECT_EQ(scan_mode, 0);
}

TEST(FrameScan, JunkBeforeTheRunIsSkipped) {
    std::vector<uint8_t> s = {0x49, 0x44, 0x33, 0xFF, 0x00, 0xFF, 0xE2, 0x90, 0x00, 0xFF};
    append_cd_frames(s, 2);
    // Neither the lone FF bytes nor the four-byte candidate at offset 5 begins a run, so the run
    // starts after the 10 leading bytes.
    EXPECT_EQ(scan(s), s.data() + 10);
    EXPECT_EQ(scan_frame_count, 2);
}

TEST(FrameScan, LoneHeaderIsDropped) {
    // One frame followed by 100 zero bytes is no run, because a run needs two frames in a row.
    std::vector<uint8_t> s;
    append_cd_frames(s, 1);
    s.resize(s.size() + 100);
    EXPECT_EQ(scan(s), nullptr);

    append_cd_frames(s, 2);
    // The two appended frames begin at 417 + 100 = 517 and span 2 × 417 = 834 bytes.
    EXPECT_EQ(scan(s), s.data() + 517);
    EXPECT_EQ(scan_frame_count, 2);
    EXPECT_EQ(scan_run_length, 834);
}

TEST(FrameScan, FalseSyncDoesNotSwallowTheFirstFrames) {
    // A tag holding FF FB 90 00 at 10: its measured end (427) falls inside the
    // first real frame, which starts at 100.
    std::vector<uint8_t> s(100, 0x20);
    s[10] = 0xFF, s[11] = 0xFB, s[12] = 0x90, s[13] = 0x00;
    append_cd_frames(s, 4);
    // The candidate at 10 must not be taken as the start; the run begins at 100 and still counts
    // all four real frames.
    EXPECT_EQ(scan(s), s.data() + 100);
    EXPECT_EQ(scan_frame_count, 4);
    EXPECT_EQ(scan_run_length, 4 * 417);
}

TEST(FrameScan, SamplingFrequenciesModesAndLengths) {
    struct Case {
        uint8_t b1, b2, b3;
        size_t length;
        int32_t rate;
        uint16_t mode;
    };
    // Lengths follow 144 × bitrate / rate for MPEG-1 and 72 × bitrate / rate for MPEG-2. For
    // example, 144 × 128000 / 48000 = 384, and 72 × 8000 / 24000 = 24. The mode comes from the top
    // two bits of the third byte, so 0xC0 gives 3.
    const Case cases[] = {
        {0xFB, 0x94, 0x00, 384, 48000, 0},                                    // 128 kbit/s
        {0xFB, 0x98, 0x40, 576, 32000, 1}, {0xFB, 0x90, 0xC0, 417, 44100, 3}, // single channel
        {0xF3, 0x80, 0x80, 208, 22050, 2}, // MPEG-2: 576 samples per frame
        {0xF3, 0x14, 0xC0, 24, 24000, 3},  // MPEG-2 8 kbit/s: shorter than a feed piece
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<uint8_t> s;
        append_frames(s, 3, c.b1, c.b2, c.b3, c.length);
        EXPECT_EQ(scan(s), s.data());
        EXPECT_EQ(scan_frame_count, 3);
        EXPECT_EQ(scan_run_length, int32_t(3 * c.length));
        EXPECT_EQ(scan_sample_rate, c.rate);
        EXPECT_EQ(scan_mode, c.mode);
    }
}

TEST(FrameScan, RunStaysInsideTheStream) {
    std::vector<uint8_t> s;
    append_cd_frames(s, 3);
    // Dropping one byte cuts the third frame short, so only the first two frames, 834 bytes, are
    // counted.
    s.pop_back();
    EXPECT_EQ(scan(s), s.data());
    EXPECT_EQ(scan_frame_count, 2);
    EXPECT_EQ(scan_run_length, 834);

    s.resize(834); // the last frame ends exactly at the stream's end
    EXPECT_EQ(scan(s), s.data());
    EXPECT_EQ(scan_frame_count, 2);

    // With 833 bytes the second frame is incomplete. The lone first frame is no run, so the scan
    // gives nullptr.
    s.pop_back();
    EXPECT_EQ(scan(s), nullptr);
}

TEST(FrameScan, TinyStreamsHoldNoRun) {
    std::vector<uint8_t> s = {0xFF, 0xFB, 0x90, 0x00};
    EXPECT_EQ(scan(s), nullptr);
    // A bare header, and a length of zero, both yield no run.
    EXPECT_EQ(scan_frames(s.data(), 0), nullptr);
}

TEST(FrameScan, UnusableHeadersNeverFormARun) {
    // Free format, bitrate index 15, reserved sampling code: the scan still advances.
    for (uint8_t b2 : {0x00, 0xF0, 0x9C}) {
        SCOPED_TRACE(int(b2));
        std::vector<uint8_t> s;
        for (int i = 0; i < 200; ++i)
            append(s, {0xFF, 0xFB, b2, 0x00});
        EXPECT_EQ(scan(s), nullptr);
        append_cd_frames(s, 2);
        // The 200 unusable four-byte headers take 800 bytes, so the real run is found at offset
        // 800.
        EXPECT_EQ(scan(s), s.data() + 800);
        EXPECT_EQ(scan_frame_count, 2);
    }
}

TEST(FrameScan, ConformanceStreamsHaveARunUnlessRefused) {
    const char* with_run[] = {"M2L3_bitrate_22_all", "M2L3_compl24", "l3-compl", "l3-he_32khz",
                              "l3-he_48khz",         "l3-hecommon",  "l3-si",    "l3-si_block",
                              "l3-si_huff"};
    const char* refused[] = {"l3-he_free", "l3-nonstandard-id3v2", "l3-nonstandard-small"};
    auto read = [](const char* name) { return load_file(vectors_dir + name + ".bit"); };
    for (const char* name : with_run) {
        std::vector<uint8_t> s = read(name);
        ASSERT_FALSE(s.empty()) << name;
        const uint8_t* run = scan(s);
        ASSERT_NE(run, nullptr) << name;
        EXPECT_GE(scan_frame_count, 2) << name;
        // The run, counted from its start, must end within the stream's bytes.
        EXPECT_LE(run - s.data() + scan_run_length, ptrdiff_t(s.size())) << name;
    }
    for (const char* name : refused)
        EXPECT_EQ(scan(read(name)), nullptr) << name;
}

} // namespace
