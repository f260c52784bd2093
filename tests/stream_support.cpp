// Helpers shared by the unit tests.
#include "tests/stream_support.h"

#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "decoder/decoder.h"
#include "runtime/runtime.h"

// Reads the file in 64 KiB chunks until fread returns nothing. A file that cannot be opened and an
// empty file both give an empty vector, so callers cannot tell them apart.
std::vector<uint8_t> load_file(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

// BGLOOP_SOURCE_DIR comes from the build. The trailing slash lets callers append a file name
// directly.
const std::string vectors_dir = std::string(BGLOOP_SOURCE_DIR) + "/tests/vectors/";

std::vector<std::string> vector_stream_names() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(vectors_dir.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // The suffix test needs a name longer than four characters, so an entry named just
            // ".bit" is skipped.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bit") == 0)
                names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(dir);
    }
    // readdir returns entries in no fixed order, so the names are sorted to give the tests a
    // stable sequence.
    std::sort(names.begin(), names.end());
    return names;
}

ScratchDir::ScratchDir() {
    char name[] = "/tmp/bgloop-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer in place. On failure path stays empty, and the
    // destructor then removes nothing.
    if (mkdtemp(name)) path = name;
}

ScratchDir::~ScratchDir() {
    std::error_code error;
    if (!path.empty()) std::filesystem::remove_all(path, error);
    // When path is empty nothing is removed and error stays clear, so the expectation passes. Any
    // failure is reported against the test that is running when the record goes.
    EXPECT_FALSE(error) << "cannot remove " << path << ": " << error.message();
}

// A failed open is recorded as a test failure, but the path is still returned, so later steps that
// read the file fail on their own.
std::string ScratchDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string file = path + "/" + name;
    FILE* f = fopen(file.c_str(), "wb");
    EXPECT_NE(f, nullptr) << "cannot write " << file;
    if (f) {
        // An empty vector's data() may be null, which fwrite must not get.
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return file;
}

// Only standard output goes through the pipe. A command killed by a signal reports -1, the same as
// a popen that could not start.
int run_command(const std::string& command, std::string* output) {
    output->clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_mp3wav(const std::string& args, std::string* message) {
    // Redirections apply left to right. 2>&1 first points standard error at the pipe, then
    // >/dev/null discards standard output, so message receives only the error text.
    return run_command(std::string(BGLOOP_MP3WAV) + " " + args + " 2>&1 >/dev/null", message);
}

// Adding at most 999 ms to a tv_nsec below one second overflows by less than one second, so a
// single carry is enough. For example, tv_nsec 600000000 plus 500 ms gives 1100000000, which is
// stored as 100000000 with one more second.
timespec after_ms(int ms) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) t.tv_nsec -= 1000000000L, ++t.tv_sec;
    return t;
}

double seconds_since(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative. Added as a double to the whole seconds, it
    // borrows from them.
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        // Each byte comes from a linear congruential step of the seed. Taking the top byte avoids
        // the short cycles of such a generator's low bits.
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

uint32_t le32(const uint8_t* p) {
    // p[3] is widened before the 24-bit shift so that its top bit does not land in the sign bit of
    // int.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

std::vector<int16_t> image_samples(const uint8_t* image) {
    // Reads the fixed 44-byte WAVE header layout: the data size at offset 40 and samples from
    // offset 44. An odd byte count drops its last byte.
    const uint32_t bytes = le32(image + 40);
    std::vector<int16_t> pcm(bytes / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(le16(image + 44 + 2 * i));
    return pcm;
}

size_t image_size(const uint8_t* image) {
    // The RIFF size field leaves out the 8 bytes of the chunk tag and the size field itself.
    return size_t(le32(image + 4)) + 8;
}

void release_image(const uint8_t* image) {
    rt_movable_free(reinterpret_cast<uintptr_t>(image));
}

FeedResult feed_stream(const std::vector<uint8_t>& stream, size_t piece) {
    FeedResult r;
    std::unique_ptr<Mp3Decoder> dec(new Mp3Decoder);
    decoder_init(dec.get());
    std::vector<uint8_t> out(8192);
    auto take = [&](int32_t done) {
        r.frame_bytes.push_back(done);
        // i + 1 < done takes only whole 16-bit samples, so an odd trailing byte is ignored.
        for (int32_t i = 0; i + 1 < done; i += 2)
            r.pcm.push_back(int16_t(le16(&out[i])));
    };
    // r.last starts at 1 so the first call happens. Feeding goes on while results are zero or
    // more, and only a zero result counts as a decoded frame.
    for (size_t pos = 0; pos < stream.size() && r.last >= 0;) {
        const size_t n = std::min(piece, stream.size() - pos);
        int32_t done = 0;
        r.last = decoder_feed(dec.get(), &stream[pos], int32_t(n), out.data(), int32_t(out.size()),
                              &done);
        pos += n;
        if (r.last == 0) take(done);
    }
    // Drains with no input, taking frames until a call returns anything but zero.
    while (r.last == 0) {
        int32_t done = 0;
        r.last = decoder_feed(dec.get(), nullptr, 0, out.data(), int32_t(out.size()), &done);
        if (r.last == 0) take(done);
    }
    decoder_exit(dec.get());
    return r;
}

double signal_snr(const std::vector<int16_t>& decoded, const std::vector<double>& reference,
                  int channels, int c, Fit* fit, int max_lag) {
    const size_t frames = decoded.size() / channels;
    // Compare the middle of the signal, clear of the encoder's start and end, where the
    // decoded signal is present at every lag tried (for a tone, lags a whole number
    // of periods apart match alike).
    const size_t begin = 2048;
    // Stops max_lag frames before the end of the decoded signal, so every lag tried stays inside
    // it. A decoded signal of max_lag frames or fewer gives 0.
    const size_t end = std::min(reference.size(), frames > size_t(max_lag) ? frames - max_lag : 0);
    // Fewer than 4096 comparable samples after begin yield no measurement, reported as 0 dB.
    if (end < begin + 4096) return 0.0;
    auto at = [&](size_t i, int lag) -> double {
        const size_t k = i + lag;
        // Positions past the decoded signal read as silence.
        return k < frames ? decoded[k * channels + c] : 0.0;
    };
    // The lag of the best correlation on a stretch of the signal.
    const size_t probe_end = std::min(end, begin + 8192);
    int best_lag = 0;
    double best = -HUGE_VAL;
    for (int lag = 0; lag <= max_lag; ++lag) {
        double sum = 0;
        for (size_t i = begin; i < probe_end; ++i)
            sum += at(i, lag) * reference[i];
        if (sum > best) {
            best = sum;
            best_lag = lag;
        }
    }
    double cross = 0, power = 0;
    for (size_t i = begin; i < end; ++i) {
        cross += at(i, best_lag) * reference[i];
        power += reference[i] * reference[i];
    }
    // The least-squares gain minimises the residual against gain times reference. A silent
    // reference keeps gain 1.
    const double gain = power > 0 ? cross / power : 1.0;
    double error = 0;
    for (size_t i = begin; i < end; ++i) {
        const double d = at(i, best_lag) - gain * reference[i];
        error += d * d;
    }
    if (fit) *fit = {best_lag, gain};
    // The result is the scaled reference's power over the residual's. The 1e-9 floor keeps an
    // exact match finite. For example, gain 1, power 1e6 and error 1e4 give 10*log10(100) = 20 dB.
    return 10 * log10(gain * gain * power / std::max(error, 1e-9));
}

double tone_snr(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference,
                int channels, int c, Fit* fit, int max_lag) {
    // Pulls channel c out of the interleaved reference as a one-channel signal of doubles.
    std::vector<double> ref(reference.size() / channels);
    for (size_t i = 0; i < ref.size(); ++i)
        ref[i] = reference[i * channels + c];
    return signal_snr(decoded, ref, channels, c, fit, max_lag);
}
