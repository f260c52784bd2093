// Helpers for the tests that decode whole streams.
#include "tests/stream_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>

#include "decoder/decoder.h"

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

Mp3wavRuns::Mp3wavRuns() {
    char dir_template[] = "/tmp/mp3wav-test-XXXXXX";
    if (mkdtemp(dir_template)) dir = dir_template;
}

Mp3wavRuns::~Mp3wavRuns() {
    if (!dir.empty()) system(("rm -rf " + dir).c_str());
}

std::string Mp3wavRuns::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

int Mp3wavRuns::run(const std::string& args, std::string* message) const {
    const std::string err = dir + "/stderr";
    const int status = system((std::string(BGLOOP_MP3WAV) + " " + args + " 2>" + err).c_str());
    const std::vector<uint8_t> text = load_file(err);
    *message = std::string(text.begin(), text.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

std::vector<int16_t> image_samples(const uint8_t* image) {
    const uint32_t bytes = le32(image + 40);
    std::vector<int16_t> pcm(bytes / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(le16(image + 44 + 2 * i));
    return pcm;
}

size_t image_size(const uint8_t* image) {
    return size_t(le32(image + 4)) + 8;
}

void release_image(const uint8_t* image) {
    free(const_cast<uint8_t*>(image));
}

FeedResult feed_stream(const std::vector<uint8_t>& stream, size_t piece) {
    FeedResult r;
    std::unique_ptr<Mp3Decoder> dec(new Mp3Decoder);
    decoder_init(dec.get());
    std::vector<uint8_t> out(8192);
    auto take = [&](int32_t done) {
        r.frame_bytes.push_back(done);
        for (int32_t i = 0; i + 1 < done; i += 2)
            r.pcm.push_back(int16_t(le16(&out[i])));
    };
    for (size_t pos = 0; pos < stream.size() && r.last >= 0;) {
        const size_t n = std::min(piece, stream.size() - pos);
        int32_t done = 0;
        r.last = decoder_feed(dec.get(), &stream[pos], int32_t(n), out.data(), int32_t(out.size()),
                              &done);
        pos += n;
        if (r.last == 0) take(done);
    }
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
    const size_t end = std::min(reference.size(), frames > size_t(max_lag) ? frames - max_lag : 0);
    if (end < begin + 4096) return 0.0;
    auto at = [&](size_t i, int lag) -> double {
        const size_t k = i + lag;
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
    const double gain = power > 0 ? cross / power : 1.0;
    double error = 0;
    for (size_t i = begin; i < end; ++i) {
        const double d = at(i, best_lag) - gain * reference[i];
        error += d * d;
    }
    if (fit) *fit = {best_lag, gain};
    return 10 * log10(gain * gain * power / std::max(error, 1e-9));
}

double tone_snr(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference,
                int channels, int c, Fit* fit, int max_lag) {
    std::vector<double> ref(reference.size() / channels);
    for (size_t i = 0; i < ref.size(); ++i)
        ref[i] = reference[i * channels + c];
    return signal_snr(decoded, ref, channels, c, fit, max_lag);
}
