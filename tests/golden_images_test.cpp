// Golden images: every stream the tests can make (libshine encodings at each MPEG-1
// and MPEG-2 rate, with CRC words, joint stereo and other side information patched in,
// MPEG 2.5 through decoder_feed) and the conformance streams where present, held to
// the SHA-256 digests of golden_images.sha256 (made with libshine 3.1.1).
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>

#include "convert/convert.h"
#include "decoder/lane_width.h"
#include "tests/sha256.h"
#include "tests/stream_support.h"
#include "tests/streamgen/streamgen.h"

namespace {

using streamgen::read_field;
using streamgen::write_field;

const std::string golden_path = std::string(BGLOOP_SOURCE_DIR) + "/tests/golden_images.sha256";

// A deterministic generator for the test signal and the side-information patches.
struct Lcg {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    int below(int n) { return int((next() >> 8) % uint32_t(n)); }
    double unit() { return (next() >> 8) / double(1 << 24) * 2.0 - 1.0; }
};

// Channel 0: a tone with vibrato, a high partial and noise bursts every 0.3 s that
// reach full scale (many Huffman tables, escapes, count1 regions, clipping).
// Channel 1: a lower tone alone, whose narrow band leaves room for intensity stereo.
std::vector<int16_t> busy_signal(int rate, int channels, double seconds) {
    const double pi = 3.14159265358979323846;
    const size_t frames = size_t(rate * seconds);
    std::vector<int16_t> pcm(frames * channels);
    Lcg noise = {12345};
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double burst = exp(-fmod(t, 0.3) * 25.0);
        const double v = 9000 * sin(2 * pi * 330 * t + 3 * sin(2 * pi * 5 * t)) +
                         4000 * sin(2 * pi * 2637 * t) + 22000 * burst * noise.unit();
        pcm[i * channels] = int16_t(std::max(-32768.0, std::min(32767.0, v)));
        if (channels == 2) pcm[i * 2 + 1] = int16_t(7000 * sin(2 * pi * 220 * t));
    }
    return pcm;
}

std::vector<uint8_t> encode(int rate, int channels, int kbps, double seconds = 1.5) {
    return streamgen::encode(busy_signal(rate, channels, seconds), rate, channels, kbps);
}

// Rewrites side information at random, keeping each granule's length, big values,
// gain and first two table selections, so that the main data is read in other ways:
// about half of the granules get window switching (block types 1, 2 and 3, mixed or
// not, subblock gains), about half other scale-factor sizes, some frames scfsi bits.
void patch_side_info(std::vector<uint8_t>& stream, uint32_t seed) {
    Lcg pick = {seed};
    for (const streamgen::Frame& f : streamgen::split_frames(stream)) {
        const uint8_t* header = &stream[f.offset];
        const bool lsf = !(header[1] & 0x08);
        const int channels = (header[3] >> 6) == 3 ? 1 : 2;
        uint8_t* side_info = &stream[f.offset + 4];
        const size_t first = lsf ? (channels == 1 ? 9 : 10) : (channels == 1 ? 18 : 20);
        const size_t stride = lsf ? 63 : 59;
        const int compress_bits = lsf ? 9 : 4;
        if (!lsf && pick.below(4) == 0)
            write_field(side_info, first - 4 * channels, 4 * channels, pick.next() >> 8);
        for (int g = 0; g < (lsf ? 1 : 2) * channels; ++g) {
            const size_t compress = first + g * stride + 29;
            if (pick.below(2))
                write_field(side_info, compress, compress_bits,
                            uint32_t(pick.below(1 << compress_bits)));
            const size_t at = compress + compress_bits;
            if (pick.below(2) || read_field(side_info, at, 1)) continue;
            const uint32_t tables = read_field(side_info, at + 1, 10);
            const int block_type = pick.below(4) ? 2 : 1 + 2 * pick.below(2);
            write_field(side_info, at, 1, 1);
            write_field(side_info, at + 1, 2, uint32_t(block_type));
            write_field(side_info, at + 3, 1, uint32_t(pick.below(3) == 0));
            write_field(side_info, at + 4, 10, tables);
            for (int w = 0; w < 3; ++w)
                write_field(side_info, at + 14 + 3 * w, 3,
                            uint32_t(pick.below(3) ? 0 : pick.below(8)));
        }
    }
}

std::string image_digest(const std::vector<uint8_t>& stream) {
    const uint8_t* image = convert_mp3_to_wav(stream.data(), uint32_t(stream.size()));
    if (!image) return "refused";
    const std::string digest = sha256_hex(image, image_size(image));
    release_image(image);
    return digest;
}

// The converter refuses MPEG 2.5; its PCM comes straight from decoder_feed.
std::string pcm_digest(const std::vector<uint8_t>& stream) {
    const FeedResult r = feed_stream(stream);
    return sha256_hex(reinterpret_cast<const uint8_t*>(r.pcm.data()), r.pcm.size() * 2);
}

std::map<std::string, std::string> generated_digests() {
    std::map<std::string, std::string> d;
    struct Plain {
        int rate, channels, kbps;
    } plain[] = {{44100, 1, 64}, {44100, 2, 128}, {44100, 2, 320}, {48000, 1, 96}, {48000, 2, 320},
                 {32000, 1, 64}, {32000, 2, 128}, {22050, 1, 32},  {22050, 2, 64}, {24000, 1, 24},
                 {24000, 2, 96}, {16000, 1, 8},   {16000, 2, 32}};
    for (const Plain& p : plain) {
        const std::string name = "shine-" + std::to_string(p.rate) + "-" +
                                 std::to_string(p.channels) + "ch-" + std::to_string(p.kbps);
        const std::vector<uint8_t> stream = encode(p.rate, p.channels, p.kbps);
        d[name] = image_digest(stream);
        if (p.kbps == 128 || p.kbps == 8)
            d[name + "-crc"] = image_digest(streamgen::add_crc(stream));
    }
    for (int rate : {44100, 22050}) {
        const std::vector<uint8_t> stream = encode(rate, 2, rate == 44100 ? 128 : 64);
        for (int extension = 1; extension <= 3; ++extension)
            d["joint-" + std::to_string(rate) + "-ext" + std::to_string(extension)] =
                image_digest(streamgen::with_mode(stream, 1, extension));
    }
    struct Patched {
        int rate, channels, kbps, extension;
    } patched[] = {{44100, 2, 128, 0}, {44100, 2, 128, 2}, {44100, 1, 64, 0},
                   {48000, 2, 320, 3}, {22050, 2, 64, 3},  {16000, 1, 8, 0}};
    for (const Patched& s : patched) {
        std::vector<uint8_t> stream = encode(s.rate, s.channels, s.kbps);
        if (s.extension) stream = streamgen::with_mode(stream, 1, s.extension);
        patch_side_info(stream, uint32_t(s.rate + s.kbps));
        d["patched-" + std::to_string(s.rate) + "-" + std::to_string(s.channels) + "ch-ext" +
          std::to_string(s.extension)] = image_digest(stream);
    }
    for (const Plain& p : {Plain{11025, 1, 16}, Plain{12000, 2, 32}, Plain{8000, 1, 8}}) {
        d["mpeg25-" + std::to_string(p.rate) + "-" + std::to_string(p.channels) + "ch-pcm"] =
            pcm_digest(encode(p.rate, p.channels, p.kbps));
    }
    return d;
}

std::map<std::string, std::string> vector_digests() {
    std::map<std::string, std::string> d;
    for (const std::string& name : vector_stream_names())
        d["vector-" + name] = image_digest(load_file(vectors_dir + name + ".bit"));
    return d;
}

// All digests, with the lane width the processor allows or with SSE2 only.
void expect_recorded_digests() {
    const std::map<std::string, std::string> golden = read_digest_list(load_file(golden_path));
    ASSERT_FALSE(golden.empty()) << "cannot read " << golden_path;
    std::map<std::string, std::string> actual = generated_digests();
    const std::map<std::string, std::string> vectors = vector_digests();
    actual.insert(vectors.begin(), vectors.end());

    bool all_match = true;
    for (const auto& [name, digest] : actual) {
        const auto it = golden.find(name);
        EXPECT_TRUE(it != golden.end()) << name << " has no recorded digest";
        EXPECT_TRUE(it == golden.end() || it->second == digest) << name << " decodes differently";
        all_match = all_match && it != golden.end() && it->second == digest;
    }
    // Every recorded stream is made.
    for (const auto& [name, digest] : golden)
        EXPECT_TRUE(actual.count(name)) << name << " was not decoded";
    // A deliberate change of the output is recorded by pasting these lines.
    if (!all_match)
        for (const auto& [name, digest] : actual)
            printf("%s  %s\n", digest.c_str(), name.c_str());
    printf("decoded with the %s variants\n", use_avx512 ? "AVX-512" : use_avx2 ? "AVX2" : "SSE2");
}

} // namespace

TEST(GoldenImages, EveryStreamDecodesToItsRecordedDigest) {
    expect_recorded_digests();
}

// Where the processor has AVX2 (or AVX-512), the test above ran those variants; the
// AVX2 ones alone, and the SSE2 ones, must give the same bits.
TEST(GoldenImages, Avx2VariantsGiveTheSameDigests) {
    allow_avx512(false);
    expect_recorded_digests();
    allow_avx512(true);
}

TEST(GoldenImages, Sse2VariantsGiveTheSameDigests) {
    allow_avx2(false);
    expect_recorded_digests();
    allow_avx2(true);
}
