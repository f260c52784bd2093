// The synthesis filter against a direct evaluation of the standard's matrixing
// and windowing (ISO/IEC 11172-3 2.4.3.2, Annex A Figure A.2), and its output
// conventions: ring positions, byte positions and counts, clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/synth/synth_filter.h"
#include "decoder/synth/synth_tables.h"
#include "decoder/synth/synth_window_coeffs.h"

namespace {

const double pi = 3.14159265358979323846;

// The standard's synthesis subband filter of one channel, in double precision.
class StandardSynthesis {
  public:
    StandardSynthesis() {
        // D[0..256] from the coefficient table with the standard's signs; the
        // rest by the window's symmetry about 256.
        for (int i = 0; i <= 256; ++i)
            d_[i] = synth_window_coeffs[i] * ((i >> 6) & 1 ? -1.0 : 1.0) / 65536.0;
        for (int i = 257; i < 512; ++i)
            d_[i] = (i % 64 ? -1.0 : 1.0) * d_[512 - i];
    }

    void slot(const float* s, double* out) {
        std::memmove(v_ + 64, v_, 960 * sizeof(double));
        for (int i = 0; i < 64; ++i) {
            double sum = 0.0;
            for (int k = 0; k < 32; ++k)
                sum += std::cos((16 + i) * (2 * k + 1) * pi / 64) * s[k];
            v_[i] = sum;
        }
        for (int j = 0; j < 32; ++j) {
            double sum = 0.0;
            for (int i = 0; i < 16; ++i) {
                const int u = (i & 1) ? 128 * (i >> 1) + 96 + j : 128 * (i >> 1) + j;
                sum += v_[u] * d_[j + 32 * i];
            }
            out[j] = sum;
        }
    }

  private:
    double d_[512];
    double v_[1024] = {};
};

int16_t sample_at(const uint8_t* out, int byte) {
    return static_cast<int16_t>(out[byte] | out[byte + 1] << 8);
}

class SynthFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        decoder_init(&dec);
        current_decoder = &dec;
    }
    Mp3Decoder dec;
    uint8_t out[512];
};

TEST_F(SynthFilter, MatchesTheStandardFilterOverRandomSlots) {
    std::mt19937 rng(53);
    std::uniform_real_distribution<float> value(-0.07f, 0.07f);
    StandardSynthesis standard[2];
    const int slots = 64;
    std::vector<double> expected[2];
    std::vector<int16_t> got[2];
    for (int t = 0; t < slots; ++t) {
        int32_t done = 0;
        for (int c = 0; c < 2; ++c) {
            float s[32];
            for (float& x : s)
                x = value(rng);
            double ref[32];
            standard[c].slot(s, ref);
            int32_t count = done;
            synth_channel(s, c, out, c == 0 ? &count : &done);
            for (int n = 0; n < 32; ++n) {
                expected[c].push_back(32767.0 * ref[n]);
                got[c].push_back(sample_at(out, 4 * n + 2 * c));
            }
        }
        ASSERT_EQ(done, 128);
    }

    // The filter's float sums are only seen truncated: each sample must be the
    // truncation of some value within tol of the exact one, tol being a few
    // units in the last place of the largest output.
    for (int c = 0; c < 2; ++c) {
        double scale = 0.0;
        for (double e : expected[c])
            scale = std::fmax(scale, std::fabs(e));
        ASSERT_GT(scale, 8192.0);
        ASSERT_LT(scale, 32767.0);
        const double tol = 4 * std::ldexp(1.0, std::ilogb(scale) - 23);
        int exact = 0;
        for (size_t i = 0; i < expected[c].size(); ++i) {
            const double lo = std::trunc(expected[c][i] - tol);
            const double hi = std::trunc(expected[c][i] + tol);
            EXPECT_TRUE(got[c][i] >= lo && got[c][i] <= hi)
                << "channel " << c << ", sample " << i << ": " << got[c][i] << " for "
                << expected[c][i];
            exact += lo == hi;
        }
        EXPECT_GT(exact, static_cast<int>(expected[c].size() * 9 / 10));
    }
}

TEST_F(SynthFilter, RingPositionMovesBackOncePerSlot) {
    // Every channel-0 call, two-channel or mono, moves it; channel 1 follows.
    const float zeros[32] = {};
    EXPECT_EQ(dec.synth_offset, 1);
    for (int t = 0; t < 20; ++t) {
        int32_t done = 0;
        int32_t count = 0;
        synth_channel(zeros, 0, out, &count);
        EXPECT_EQ(dec.synth_offset, (-2 * t) & 15);
        synth_channel(zeros, 1, out, &done);
        EXPECT_EQ(dec.synth_offset, (-2 * t) & 15);
        synth_mono(zeros, out, &done);
        EXPECT_EQ(dec.synth_offset, (-2 * t - 1) & 15);
    }
}

TEST_F(SynthFilter, WritesItsChannelFromTheCountOnwards) {
    const float zeros[32] = {};
    std::memset(out, 0xAA, sizeof out);
    int32_t done = 6;
    int32_t count = done;
    EXPECT_EQ(synth_channel(zeros, 0, out, &count), 0);
    EXPECT_EQ(count, 134);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(out[i], i >= 6 && i < 134 && (i - 6) % 4 < 2 ? 0 : 0xAA) << i;
    EXPECT_EQ(synth_channel(zeros, 7, out, &done), 0);
    EXPECT_EQ(done, 134);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(out[i], i >= 6 && i < 134 ? 0 : 0xAA) << i;

    std::memset(out, 0xAA, sizeof out);
    done = 10;
    EXPECT_EQ(synth_mono(zeros, out, &done), 0);
    EXPECT_EQ(done, 74);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(out[i], i >= 10 && i < 74 ? 0 : 0xAA) << i;
}

TEST_F(SynthFilter, MonoGivesChannelZeroConsecutively) {
    Mp3Decoder other;
    decoder_init(&other);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(-0.1f, 0.1f);
    for (int t = 0; t < 3; ++t) {
        float s[32];
        for (float& x : s)
            x = value(rng);
        int32_t done = 0;
        current_decoder = &dec;
        synth_channel(s, 0, out, &done);
        uint8_t mono[64];
        done = 0;
        current_decoder = &other;
        synth_mono(s, mono, &done);
        for (int n = 0; n < 32; ++n)
            EXPECT_EQ(sample_at(mono, 2 * n), sample_at(out, 4 * n)) << n;
    }
    for (const auto& buffer : other.synth_history[1])
        for (const auto& slot : buffer)
            for (double v : slot)
                ASSERT_EQ(v, 0.0);
}

// Conversion of single sums. After decoder_init the first channel-0 call walks
// history buffer 1 with offset 1 and writes zeros into its slot 1, so a lone
// value h in slot k of row 0 (or of row 16, even k) makes output sample 0 (or
// 16) the float product of h and +-W[row][(k - 1) mod 16]. Rows 0 and 16 feed
// no other sample.
struct Conversion {
    float sum;
    int16_t sample;
    int32_t clipped;
};

class SynthConversion : public SynthFilter, public ::testing::WithParamInterface<Conversion> {};

TEST_P(SynthConversion, ClipsAndTruncates) {
    const Conversion c = GetParam();
    int cell = -1;
    float h = 0.0f;
    for (int row : {0, 16}) {
        for (int k = 0; k < 16 && cell < 0; ++k) {
            if ((row == 0 && k == 1) || (row == 16 && (k & 1))) continue;
            const double w = (k & 1 ? -1.0 : 1.0) * synth_window[32 * row + ((k - 1) & 15)];
            if (w == 0.0) continue;
            // Search a few floats around sum / w for an exact product.
            float candidate = static_cast<float>(c.sum / w);
            for (int step = 0; step < 8 && cell < 0; ++step) {
                if (std::isnan(c.sum) || static_cast<float>(candidate * w) == c.sum)
                    cell = 16 * row + k, h = candidate;
                candidate = std::nextafter(candidate, step & 1 ? 1e30f : -1e30f);
            }
        }
    }
    ASSERT_GE(cell, 0);
    dec.synth_history[0][1][cell % 16][cell / 16] = h;

    const float zeros[32] = {};
    int32_t done = 0;
    EXPECT_EQ(synth_channel(zeros, 0, out, &done), c.clipped);
    for (int n = 0; n < 32; ++n)
        EXPECT_EQ(sample_at(out, 4 * n), n == cell / 16 ? c.sample : 0) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SynthConversion,
    ::testing::Values(Conversion{32767.0f, 32767, 0}, Conversion{32767.5f, 32767, 1},
                      Conversion{1.0e6f, 32767, 1}, Conversion{-32768.0f, -32768, 0},
                      Conversion{-32768.5f, -32768, 1}, Conversion{-1.0e6f, -32768, 1},
                      Conversion{1.75f, 1, 0}, Conversion{-1.75f, -1, 0}, Conversion{-0.5f, 0, 0},
                      Conversion{NAN, 32767, 1}));

} // namespace
