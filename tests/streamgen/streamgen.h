// Test streams of our own: sine tones encoded to MPEG audio Layer III with libshine
// (MPEG-1, MPEG-2 and MPEG 2.5 rates, one or two channels), a re-packing that adds
// CRC words, a frame splitter for tests that patch single frames, and a first frame
// that carries a gapless tag ("Info" or "Xing") as common encoders write it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace streamgen {

struct Tone {
    int sample_rate;
    int channels;
    size_t frames;                   // sample frames per channel
    double freq[2] = {440.0, 660.0}; // per channel, in Hz; 0 gives silence
    double amplitude = 12000.0;      // peak, in 16-bit units
};

// The tone as interleaved 16-bit PCM.
std::vector<int16_t> make_pcm(const Tone& tone);

// A broadband, music-like test signal as interleaved 16-bit PCM: a chord that
// changes every half second, steady noise and a drum-like burst every quarter second,
// different in each channel. Deterministic.
std::vector<int16_t> make_music(int sample_rate, int channels, size_t frames);

// A noise floor under a few tones: three steady tones per channel and white noise of
// 5 % of full scale, different in each channel. Deterministic.
std::vector<int16_t> make_noisy_tones(int sample_rate, int channels, size_t frames);

// A plucked note (196 Hz and seven harmonics, the higher ones fading faster) that
// decays from near full scale to silence in about 25 s, as interleaved 16-bit PCM.
std::vector<int16_t> make_decaying_note(int sample_rate, int channels, size_t frames);

// Encodes interleaved PCM at bitrate kbit/s (single channel or plain stereo mode);
// empty when libshine refuses the rate and bitrate.
std::vector<uint8_t> encode(const std::vector<int16_t>& pcm, int sample_rate, int channels,
                            int bitrate);

// The same frames with CRC words (ISO/IEC 11172-3 2.4.3.1), one bitrate step higher so
// that the two bytes fit; the main data is re-packed through the bit reservoir
// unchanged, so the stream decodes to the same samples. Empty if it cannot be done.
std::vector<uint8_t> add_crc(const std::vector<uint8_t>& stream);

// A variable-bitrate stream from encodings of the same PCM at different bitrates:
// frame i is frame i of encodings[choice[i]] (0 past the end of choice), its main data
// re-packed through the bit reservoir at the lowest bitrate that holds it, as many
// frames as the shortest encoding has. Empty if they cannot be re-packed.
std::vector<uint8_t> variable_bitrate(const std::vector<std::vector<uint8_t>>& encodings,
                                      const std::vector<size_t>& choice);

struct Frame {
    size_t offset;
    size_t size;
};

// The frames of a stream that starts with a header, measured from their headers;
// stops at the first byte that does not start a Layer III frame.
std::vector<Frame> split_frames(const std::vector<uint8_t>& stream);

// The stream with the mode and mode extension of every frame's header set to these.
std::vector<uint8_t> with_mode(std::vector<uint8_t> stream, int mode, int extension);

// Reads or writes the n bits at bit offset bit of p, most significant first.
uint32_t read_field(const uint8_t* p, size_t bit, int n);
void write_field(uint8_t* p, size_t bit, int n, uint32_t v);

// The CRC-16 of a protected frame: the header's last two bytes and the side information.
uint16_t frame_crc(const uint8_t* frame, size_t side_info_bytes);

// The encoder's delay: libshine's output trails its input by this many sample frames
// (the decoder adds its own 529).
const int encoder_delay = 528;

struct InfoTag {
    int delay = encoder_delay; // 12 bits each in the extension
    int padding = 0;
    uint32_t flags = 0xF;     // frame count, byte count, table, quality
    int64_t frame_count = -1; // -1: the frames behind the tag
    bool extension = true;    // the encoder's extension with version, delay and padding
    const char* marker = "Info";
};

// encode(), with silence fed behind the PCM until the frames hold all of it behind the
// encoder's delay (libshine's last pass can leave a frame unwritten).
std::vector<uint8_t> encode_all(const std::vector<int16_t>& pcm, int sample_rate, int channels,
                                int bitrate);

// The padding of a stream of pcm_frames sample frames per channel encoded by
// encode(): what its frames carry beyond the delay and the source.
int encoder_padding(const std::vector<uint8_t>& stream, size_t pcm_frames);

// The stream behind a frame holding only the tag: the first frame's header (bitrate
// raised until the tag fits, CRC word kept) with all-zero side information, so it
// decodes to silence. Empty when the stream does not start with a frame.
std::vector<uint8_t> add_info_tag(const std::vector<uint8_t>& stream, const InfoTag& tag);

// The byte offset of the marker in a frame with this header, and of the extension
// (its delay and padding at +21) behind a marker followed by flags.
size_t info_marker_offset(const uint8_t* header);
size_t info_extension_offset(const uint8_t* header, uint32_t flags);

} // namespace streamgen
