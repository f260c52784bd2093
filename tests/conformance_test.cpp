// The conformance streams through the converter: every image against its reference
// PCM (within 2 LSB peak and 0.85 LSB RMS) and against the digest of the exact image;
// the streams the design refuses give no image.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "convert/convert.h"
#include "tests/sha256.h"
#include "tests/stream_support.h"

namespace {

// Free format, a single frame after a tag, and a 5-byte stream.
const std::set<std::string> refused = {"l3-he_free", "l3-nonstandard-id3v2",
                                       "l3-nonstandard-small"};

} // namespace

TEST(Conformance, MatchesTheReferenceDecoding) {
    // Each name gives NAME.bit as the input and NAME.pcm as the reference, both in vectors_dir.
    const std::vector<std::string> names = vector_stream_names();
    ASSERT_FALSE(names.empty()) << "no conformance streams in " << vectors_dir;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = load_file(vectors_dir + name + ".bit");
        const uint8_t* image = convert_mp3_to_wav(stream.data(), uint32_t(stream.size()));
        // A refused stream must give nullptr, and nothing is released for it.
        if (refused.count(name)) {
            EXPECT_EQ(image, nullptr);
            printf("%-28s refused\n", name.c_str());
            continue;
        }
        ASSERT_NE(image, nullptr);
        const std::vector<int16_t> ours = image_samples(image);
        const std::vector<uint8_t> ref_bytes = load_file(vectors_dir + name + ".pcm");
        // The reference is little-endian 16-bit samples; an odd trailing byte is dropped by the
        // halving.
        std::vector<int16_t> ref(ref_bytes.size() / 2);
        for (size_t i = 0; i < ref.size(); ++i)
            ref[i] = int16_t(le16(&ref_bytes[2 * i]));

        int max_diff = 0;
        double sum = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            // A reference sample with no counterpart in the image counts as a difference of 65536.
            // A short image therefore fails the peak and RMS bounds as well as the size check.
            const int d = i < ours.size() ? ours[i] - ref[i] : 65536;
            max_diff = std::max(max_diff, abs(d));
            sum += double(d) * d;
        }
        // An empty reference would divide by zero, so its RMS is taken as 0.
        const double rms = ref.empty() ? 0 : sqrt(sum / ref.size());
        printf("%-28s samples %8zu (reference %8zu)  max diff %5d  rms %.4f\n", name.c_str(),
               ours.size(), ref.size(), max_diff, rms);
        // The image may be longer than the reference; samples past its end are not compared.
        EXPECT_GE(ours.size(), ref.size());
        EXPECT_LE(max_diff, 2);
        EXPECT_LE(rms, 0.85);
        release_image(image);
    }
}

TEST(Conformance, ImagesAreExact) {
    const std::vector<uint8_t> list = load_file(vectors_dir + "expected.sha256");
    ASSERT_FALSE(list.empty()) << "cannot read expected.sha256 in " << vectors_dir;
    std::map<std::string, std::string> expected;
    // Everything from the last ".wav" on is cut to get the stream name. A name without ".wav"
    // stays whole, because rfind then gives npos.
    for (const auto& [file, digest] : read_digest_list(list))
        expected[file.substr(0, file.rfind(".wav"))] = digest;
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, digest] : expected) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = load_file(vectors_dir + name + ".bit");
        ASSERT_FALSE(stream.empty());
        const uint8_t* image = convert_mp3_to_wav(stream.data(), uint32_t(stream.size()));
        ASSERT_NE(image, nullptr);
        // The digest covers the whole image as image_size reports it, so a difference in any
        // header byte or sample fails.
        EXPECT_EQ(sha256_hex(image, image_size(image)), digest);
        release_image(image);
    }
}
