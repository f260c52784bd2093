// Helpers shared by the unit tests: file loading, scratch folders, runs of the tools
// under test, the monotonic clock, pseudo-random bytes, feeding the decoder directly,
// reading WAVE images, and comparing decoded tones with their source.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

std::vector<uint8_t> load_file(const std::string& path);

// The folder of the conformance streams (NAME.bit, NAME.pcm and expected.sha256),
// and the names of the streams in it, without ".bit", sorted.
extern const std::string vectors_dir;
std::vector<std::string> vector_stream_names();

// A scratch folder under /tmp, removed with all it holds when the record goes.
struct ScratchDir {
    std::string path; // empty when no folder could be made
    ScratchDir();
    ~ScratchDir();
    // Writes bytes to the file `name` in the folder; returns its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
};

// Runs a shell command; returns its exit status (-1 when it did not exit) and stores
// what it wrote to its standard output.
int run_command(const std::string& command, std::string* output);
// Runs the mp3wav under test with args; returns its exit status and stores its standard error.
int run_mp3wav(const std::string& args, std::string* message);

// The monotonic clock's time ms milliseconds from now, and the seconds since a time.
timespec after_ms(int ms);
double seconds_since(const timespec& start);

// n pseudo-random bytes, the same for the same seed.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

uint32_t le32(const uint8_t* p);
uint16_t le16(const uint8_t* p);

// The PCM samples of a WAVE image as the converter returns it.
std::vector<int16_t> image_samples(const uint8_t* image);
// The image's whole length: RIFF size + 8.
size_t image_size(const uint8_t* image);
// Frees an image the converter returned. The player keeps its one image for life; the
// tests release theirs so that the leak check also covers the image blocks (on Linux a
// block's handle is its address).
void release_image(const uint8_t* image);

struct FeedResult {
    std::vector<int16_t> pcm;         // everything the decoder wrote, in order
    std::vector<int32_t> frame_bytes; // out_done of each decoded frame
    int32_t last = 1;                 // the last decoder_feed result
};

// Feeds a stream to a fresh decoder in pieces of piece bytes, then drains what is
// still queued; stops at the first error.
FeedResult feed_stream(const std::vector<uint8_t>& stream, size_t piece = 32);

struct Fit {
    int lag;     // samples by which the decoded signal trails the reference
    double gain; // level of the decoded signal relative to the reference
};

// Signal-to-noise ratio in dB of channel c of decoded (interleaved, the given channel
// count) against the same channel of reference, after aligning it by the lag
// (0..max_lag samples) of best correlation and scaling the reference by the
// least-squares gain: the encoder's delay and level are not held against the decoder.
double tone_snr(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference,
                int channels, int c, Fit* fit = nullptr, int max_lag = 3000);

// The same for a one-channel reference given as doubles.
double signal_snr(const std::vector<int16_t>& decoded, const std::vector<double>& reference,
                  int channels, int c, Fit* fit = nullptr, int max_lag = 3000);
