// Test streams of our own: sine tones encoded to MPEG audio Layer III with libshine
// (MPEG-1, MPEG-2 and MPEG 2.5 rates, one or two channels), a re-packing that adds
// CRC words, and a frame splitter for tests that patch single frames.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace streamgen {

struct Tone {
    int sample_rate;
    int channels;
    size_t frames;    // sample frames per channel
    double freq[2];   // per channel, in Hz; 0 gives silence
    double amplitude; // peak, in 16-bit units
};

// The tone as interleaved 16-bit PCM.
std::vector<int16_t> make_pcm(const Tone& tone);

// Encodes interleaved PCM at bitrate kbit/s (single channel or plain stereo mode);
// empty when libshine refuses the rate and bitrate.
std::vector<uint8_t> encode(const std::vector<int16_t>& pcm, int sample_rate, int channels,
                            int bitrate);

// The same frames with CRC words (ISO/IEC 11172-3 2.4.3.1), one bitrate step higher so
// that the two bytes fit; the main data is re-packed through the bit reservoir
// unchanged, so the stream decodes to the same samples. Empty if it cannot be done.
std::vector<uint8_t> add_crc(const std::vector<uint8_t>& stream);

struct Frame {
    size_t offset;
    size_t size;
};

// The frames of a stream that starts with a header, measured from their headers;
// stops at the first byte that does not start a Layer III frame.
std::vector<Frame> split_frames(const std::vector<uint8_t>& stream);

// Reads or writes the n bits at bit offset bit of p, most significant first.
uint32_t read_field(const uint8_t* p, size_t bit, int n);
void write_field(uint8_t* p, size_t bit, int n, uint32_t v);

// The CRC-16 of a protected frame: the header's last two bytes and the side information.
uint16_t frame_crc(const uint8_t* frame, size_t side_info_bytes);

} // namespace streamgen
