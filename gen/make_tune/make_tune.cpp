// Synthesises the player's default tune, an original 12-bar piece in D major that
// loops seamlessly, and writes it as an MP3 stream (encoded with libshine) or as a
// 16-bit PCM WAVE file. Also cuts test streams of any length from the looped tune.
//
// Usage: make_tune [--seconds S] [--wav] OUT
//   without --seconds: one turn of the tune (12 bars, 919 MP3 frames, about 24 s)
//   --seconds S: the first S seconds of the endlessly looped tune
//   --wav: write a RIFF WAVE file instead of an MP3 stream
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <shine/layer3.h>
}

namespace {
const int rate = 44100;
const int frame_samples = 1152;
const int bitrate = 128000;
// One turn is a whole number of MP3 frames, so the decoded image loops in step.
const int turn_frames = 919;
const int turn = turn_frames * frame_samples;
const int beats = 48;
const double beat = static_cast<double>(turn) / beats;
const double pi = 3.14159265358979323846;

struct Stereo {
    std::vector<float> left, right;
    Stereo() : left(turn), right(turn) {}
    // Adds a sample at a position that wraps around the turn, so tails continue
    // into the start and the loop has no seam.
    void add(long n, double l, double r) {
        long i = ((n % turn) + turn) % turn;
        left[i] += static_cast<float>(l);
        right[i] += static_cast<float>(r);
    }
};

double note_hz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

uint32_t noise_state = 0x9e3779b9u;
double noise() {
    noise_state ^= noise_state << 13;
    noise_state ^= noise_state >> 17;
    noise_state ^= noise_state << 5;
    return noise_state / 2147483648.0 - 1.0;
}

struct Chord {
    int bass;
    int pad[4];
};

// The harmony, one chord per bar; the last bar turns from A7sus4 to A7 halfway.
const Chord dmaj7 = {50, {57, 61, 62, 66}};
const Chord bm7 = {47, {57, 59, 62, 66}};
const Chord gmaj7 = {43, {55, 59, 62, 66}};
const Chord a_major = {45, {57, 61, 64, 69}};
const Chord em7 = {40, {55, 59, 62, 64}};
const Chord a7 = {45, {55, 61, 64, 69}};
const Chord fsm7 = {42, {57, 61, 64, 66}};
const Chord a7sus4 = {45, {55, 62, 64, 69}};
const Chord* const bars[12] = {&dmaj7, &bm7, &gmaj7, &a_major, &dmaj7, &bm7,
                               &em7,   &a7,  &gmaj7, &fsm7,    &em7,   &a7sus4};

const Chord& chord_at(double b) {
    int bar = static_cast<int>(b / 4) % 12;
    if (bar == 11 && b - 44 >= 2) return a7;
    return *bars[bar];
}

struct Note {
    double start, length;
    int midi;
};

// The melody of the second and third phrases; its last note leads back to the top.
const Note melody[] = {
    {16, 1.5, 73}, {17.5, 0.5, 74}, {18, 1, 76},     {19, 1, 78}, {20, 2, 74},   {22, 1, 71},
    {23, 1, 69},   {24, 1.5, 71},   {25.5, 0.5, 74}, {26, 2, 76}, {28, 1, 73},   {29, 1, 71},
    {30, 2, 69},   {32, 1, 78},     {33, 1, 79},     {34, 2, 81}, {36, 1.5, 76}, {37.5, 0.5, 73},
    {38, 2, 69},   {40, 1, 71},     {41, 1, 74},     {42, 1, 76}, {43, 1, 74},   {44, 2, 74},
    {46, 1.5, 73}, {47.5, 0.5, 76},
};

long at(double b) {
    return std::lround(b * beat);
}

void pad(Stereo& out) {
    for (int bar = 0; bar < 12; ++bar) {
        for (int half = 0; half < 2; ++half) {
            double b0 = bar * 4 + half * 2;
            const Chord& c = chord_at(b0);
            long start = at(b0), length = at(2.0);
            for (int v = 0; v < 4; ++v) {
                double f = note_hz(c.pad[v]);
                for (long i = 0; i < length + rate / 2; ++i) {
                    double t = static_cast<double>(i) / rate;
                    double env = std::min(1.0, t / 0.25) *
                                 (i < length ? 1.0 : std::exp(-(i - length) / (0.12 * rate)));
                    double l = 0, r = 0;
                    for (int k = 1; k <= 6; ++k) {
                        double a = std::pow(k, -1.6);
                        l += a * std::sin(2 * pi * f * k * 0.9965 * t + v);
                        r += a * std::sin(2 * pi * f * k * 1.0035 * t + 2 * v);
                    }
                    out.add(start + i, 0.028 * env * l, 0.028 * env * r);
                }
            }
        }
    }
}

void bass(Stereo& out) {
    // Per bar: root, root, fifth, and an octave that walks on.
    const double when[4] = {0, 1.5, 2, 3};
    const double length[4] = {1.4, 0.45, 0.9, 0.9};
    const int step[4] = {0, 0, 7, 12};
    for (int bar = 0; bar < 12; ++bar) {
        for (int k = 0; k < 4; ++k) {
            double b = bar * 4 + when[k];
            double f = note_hz(chord_at(b).bass + step[k]);
            long n = at(length[k]);
            double phase = 0;
            for (long i = 0; i < n + rate / 20; ++i) {
                double t = static_cast<double>(i) / rate;
                double env = std::min(1.0, t / 0.005) * std::exp(-t / 0.6) *
                             (i < n ? 1.0 : std::exp(-(i - n) / (0.01 * rate)));
                phase += 2 * pi * f / rate;
                double s = std::sin(phase) + 0.25 * std::sin(2 * phase);
                out.add(at(b) + i, 0.22 * env * s, 0.22 * env * s);
            }
        }
    }
}

// Eighth-note arpeggio of the chord an octave up, a soft FM pluck panned across.
void arpeggio(Stereo& dry) {
    const int order[8] = {0, 1, 2, 3, 2, 1, 3, 2};
    for (int e = 0; e < beats * 2; ++e) {
        double b = e * 0.5;
        int midi = chord_at(b).pad[order[e % 8]] + 12;
        double f = note_hz(midi);
        double pan = 0.5 + 0.3 * std::sin(2 * pi * e / 16.0);
        double accent = e % 2 ? 0.75 : 1.0;
        for (long i = 0; i < rate * 6 / 10; ++i) {
            double t = static_cast<double>(i) / rate;
            double env = std::min(1.0, t / 0.002) * std::exp(-t / 0.22);
            double s =
                std::sin(2 * pi * f * t + 1.2 * std::exp(-t / 0.08) * std::sin(4 * pi * f * t));
            double v = 0.075 * accent * env * s;
            dry.add(at(b) + i, v * (1 - pan), v * pan);
        }
    }
}

void lead(Stereo& dry) {
    for (const Note& note : melody) {
        double f = note_hz(note.midi);
        long n = at(note.length) - rate / 50;
        double phase = 0;
        for (long i = 0; i < n + rate / 8; ++i) {
            double t = static_cast<double>(i) / rate;
            double env = std::min(1.0, t / 0.02) * (0.8 + 0.2 * std::exp(-t / 0.15)) *
                         (i < n ? 1.0 : std::exp(-(i - n) / (0.03 * rate)));
            double vibrato = std::min(1.0, t / 0.4) * 0.004 * std::sin(2 * pi * 5.2 * t);
            phase += 2 * pi * f * (1 + vibrato) / rate;
            double s = std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase);
            double v = 0.11 * env * s;
            dry.add(at(note.start) + i, 0.42 * v, 0.58 * v);
        }
    }
}

void drums(Stereo& out) {
    for (int b = 0; b < beats; ++b) {
        if (b % 2 == 0) {
            double phase = 0;
            for (long i = 0; i < rate / 2; ++i) {
                double t = static_cast<double>(i) / rate;
                phase += 2 * pi * (48 + 90 * std::exp(-t / 0.035)) / rate;
                double v = 0.32 * std::exp(-t / 0.18) * std::sin(phase);
                out.add(at(b) + i, v, v);
            }
        } else {
            double last = 0;
            for (long i = 0; i < rate / 4; ++i) {
                double t = static_cast<double>(i) / rate;
                double n = noise();
                double v = 0.07 * std::exp(-t / 0.09) * (n - last) +
                           0.05 * std::exp(-t / 0.06) * std::sin(2 * pi * 185 * t);
                last = n;
                out.add(at(b) + i, v * 0.9, v);
            }
        }
        for (int half = 0; half < 2; ++half) {
            double decay = half ? 0.05 : 0.02;
            double level = half ? 0.035 : 0.022;
            double last = 0;
            for (long i = 0; i < rate / 8; ++i) {
                double t = static_cast<double>(i) / rate;
                double n = noise();
                double v = level * std::exp(-t / decay) * (n - last);
                last = n;
                out.add(at(b + 0.5 * half) + i, v, v * 0.8);
            }
        }
    }
}

// A ping-pong echo three eighths late; the echoes wrap around the turn like the notes.
void echo(const Stereo& dry, Stereo& out) {
    long delay = at(1.5);
    double gain = 0.32;
    for (int k = 1; k <= 8; ++k, gain *= 0.45) {
        for (long i = 0; i < turn; ++i) {
            double l = dry.left[i], r = dry.right[i];
            if (k % 2)
                out.add(i + k * delay, gain * r, gain * l);
            else
                out.add(i + k * delay, gain * l, gain * r);
        }
    }
    for (long i = 0; i < turn; ++i)
        out.add(i, dry.left[i], dry.right[i]);
}

std::vector<int16_t> render_turn() {
    Stereo mix, dry;
    pad(mix);
    bass(mix);
    drums(mix);
    arpeggio(dry);
    lead(dry);
    echo(dry, mix);
    // Decoding restarts from silence at the loop point: about a thousand samples
    // of the decoded image come out near zero there. A short fade to a frame of
    // silence before the downbeat makes that a breath instead of a dropout.
    const long fade_out = 1536, rest = frame_samples, fade_in = 256;
    for (long i = turn - rest - fade_out; i < turn; ++i) {
        long k = i - (turn - rest - fade_out);
        double g = k < fade_out ? 0.5 + 0.5 * std::cos(pi * (k + 1) / fade_out) : 0.0;
        mix.left[i] *= static_cast<float>(g);
        mix.right[i] *= static_cast<float>(g);
    }
    for (long i = 0; i < fade_in; ++i) {
        double g = 0.5 - 0.5 * std::cos(pi * i / fade_in);
        mix.left[i] *= static_cast<float>(g);
        mix.right[i] *= static_cast<float>(g);
    }
    float peak = 0;
    for (long i = 0; i < turn; ++i)
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    double scale = 0.89 * 32767 / peak;
    std::vector<int16_t> pcm(2 * static_cast<size_t>(turn));
    for (long i = 0; i < turn; ++i) {
        pcm[2 * i] = static_cast<int16_t>(std::lround(mix.left[i] * scale));
        pcm[2 * i + 1] = static_cast<int16_t>(std::lround(mix.right[i] * scale));
    }
    return pcm;
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(v >> (8 * i));
}
void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}

std::string wave_file(const std::vector<int16_t>& pcm) {
    uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    std::string s = "RIFF";
    put32(s, 36 + data);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 2);
    put32(s, rate);
    put32(s, rate * 4);
    put16(s, 4);
    put16(s, 16);
    s += "data";
    put32(s, data);
    s.append(reinterpret_cast<const char*>(pcm.data()), data);
    return s;
}

bool mp3_stream(std::vector<int16_t> pcm, std::string& out) {
    shine_config_t config;
    shine_set_config_mpeg_defaults(&config.mpeg);
    config.wave.channels = PCM_STEREO;
    config.wave.samplerate = rate;
    config.mpeg.mode = STEREO;
    config.mpeg.bitr = bitrate / 1000;
    shine_t encoder = shine_initialise(&config);
    if (!encoder || shine_samples_per_pass(encoder) != frame_samples) return false;
    pcm.resize((pcm.size() + 2 * frame_samples - 1) / (2 * frame_samples) * 2 * frame_samples);
    for (size_t i = 0; i < pcm.size(); i += 2 * frame_samples) {
        int written = 0;
        unsigned char* data = shine_encode_buffer_interleaved(encoder, &pcm[i], &written);
        out.append(reinterpret_cast<char*>(data), written);
    }
    int written = 0;
    unsigned char* data = shine_flush(encoder, &written);
    out.append(reinterpret_cast<char*>(data), written);
    shine_close(encoder);
    // The encoder's last frame can end short of the length its header gives; pad it
    // so that a reader keeps the frame instead of dropping it as cut off.
    size_t end = 0;
    while (end + 4 <= out.size() && static_cast<uint8_t>(out[end]) == 0xFF)
        end += 144 * bitrate / rate + ((static_cast<uint8_t>(out[end + 2]) >> 1) & 1);
    if (end > out.size()) out.append(end - out.size(), '\0');
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "make_tune: %s\n", message.c_str());
    return 1;
}

// Writes the whole file or nothing: a temporary file renamed into place.
bool write_file(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}
} // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    bool wav = false;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--wav") {
            wav = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (*end || !(seconds > 0 && seconds <= 3600))
                return fail("--seconds takes 0 < S <= 3600");
        } else if (a.size() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return fail("usage: make_tune [--seconds S] [--wav] OUT");
        }
    }
    if (out.empty()) return fail("usage: make_tune [--seconds S] [--wav] OUT");

    std::vector<int16_t> turn_pcm = render_turn();
    size_t frames = seconds > 0 ? static_cast<size_t>(std::lround(seconds * rate)) : turn;
    std::vector<int16_t> pcm(2 * frames);
    for (size_t i = 0; i < 2 * frames; ++i)
        pcm[i] = turn_pcm[i % turn_pcm.size()];

    std::string bytes;
    if (wav)
        bytes = wave_file(pcm);
    else if (!mp3_stream(pcm, bytes))
        return fail("the encoder could not be set up");
    if (!write_file(out, bytes)) return fail("cannot write " + out);
    return 0;
}
