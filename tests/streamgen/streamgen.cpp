// Makes tones, encodes them with libshine, re-packs frames with CRC words and writes
// gapless tag frames.
#include "tests/streamgen/streamgen.h"

#include <math.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <shine/layer3.h>
}

namespace streamgen {

namespace {

// Kbit/s per bitrate index: row 0 is MPEG-1 and row 1 the LSF versions. parse_header rejects
// indexes 0 and 15 before any lookup.
const int bitrates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// Sample rates by version row (MPEG-1, MPEG-2, MPEG 2.5) and by the header's two-bit rate code.
const int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// size is the whole frame in bytes, header included. side_info is the bytes after the header and
// any CRC word.
struct Header {
    int lsf;
    int version_row; // 0 MPEG-1, 1 MPEG-2, 2 MPEG 2.5
    int protection;  // 1 when a CRC word follows
    int bitrate_index;
    int sample_rate;
    int padding;
    int channels;
    size_t size;
    size_t side_info;
};

bool parse_header(const uint8_t* p, size_t avail, Header* h) {
    // Needs the 0xFF sync byte, the top three sync bits of the next byte, and layer bits 01, which
    // mark Layer III.
    if (avail < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || ((p[1] >> 1) & 3) != 1) return false;
    const int version = (p[1] >> 3) & 3;
    // Version code 1 is reserved.
    if (version == 1) return false;
    h->version_row = version == 3 ? 0 : version == 2 ? 1 : 2;
    h->lsf = version != 3;
    h->protection = !(p[1] & 1);
    h->bitrate_index = p[2] >> 4;
    const int rate_code = (p[2] >> 2) & 3;
    if (h->bitrate_index == 0 || h->bitrate_index == 15 || rate_code == 3) return false;
    h->sample_rate = rates[h->version_row][rate_code];
    h->padding = (p[2] >> 1) & 1;
    h->channels = (p[3] >> 6) == 3 ? 1 : 2;
    const int kbps = bitrates[h->lsf][h->bitrate_index];
    // For example, MPEG-1 at 128 kbit/s and 44100 Hz gives 144000*128/44100 = 417 bytes by integer
    // division, or 418 with padding.
    h->size = (h->lsf ? 72000 : 144000) * kbps / h->sample_rate + h->padding;
    h->side_info = h->lsf ? (h->channels == 1 ? 9 : 17) : (h->channels == 1 ? 17 : 32);
    return true;
}

// Bytes of main data a frame's granules use: the sum of their part2_3_length fields.
size_t main_data_bytes(const uint8_t* side_info, const Header& h) {
    // first is the bit offset of the first part2_3_length field in the side information, after
    // main_data_begin, the private bits and, for MPEG-1, scfsi. stride is the bits between one
    // granule-channel's field and the next. MPEG-1 has two granules per frame and LSF one.
    const size_t first = h.lsf ? (h.channels == 1 ? 9 : 10) : (h.channels == 1 ? 18 : 20);
    const size_t stride = h.lsf ? 63 : 59;
    const int count = (h.lsf ? 1 : 2) * h.channels;
    size_t bits = 0;
    for (int i = 0; i < count; ++i)
        bits += read_field(side_info, first + i * stride, 12);
    // Rounds the bits up to whole bytes.
    return (bits + 7) / 8;
}

} // namespace

// Reads n bits, MSB first, from bit offset bit, where bit 0 is the top bit of p[0]. At most 32
// bits fit the result.
uint32_t read_field(const uint8_t* p, size_t bit, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit)
        v = v << 1 | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
}

// Writes the low n bits of v MSB first, changing only those bits of p.
void write_field(uint8_t* p, size_t bit, int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i, ++bit) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
        p[bit >> 3] =
            static_cast<uint8_t>(((v >> i) & 1) ? p[bit >> 3] | mask : p[bit >> 3] & ~mask);
    }
}

// Each channel gets its own frequency freq[c], with phase zero at the first frame.
std::vector<int16_t> make_pcm(const Tone& tone) {
    std::vector<int16_t> pcm(tone.frames * tone.channels);
    for (size_t i = 0; i < tone.frames; ++i)
        for (int c = 0; c < tone.channels; ++c)
            pcm[i * tone.channels + c] = static_cast<int16_t>(
                lrint(tone.amplitude * sin(2 * M_PI * tone.freq[c] * i / tone.sample_rate)));
    return pcm;
}

// The chord changes every half second, cycling through four. The beat envelope restarts at 1 every
// 0.25 s and decays. Noise comes from one generator step per channel per sample, plus a one-pole
// low-pass of it. Channel 1 plays every note 1.5 times higher. The low array allows at most two
// channels.
std::vector<int16_t> make_music(int sample_rate, int channels, size_t frames) {
    static const double chords[4][3] = {
        {261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
    std::vector<int16_t> pcm(frames * channels);
    uint32_t seed = 1;
    double low[2] = {0, 0};
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / sample_rate;
        const double* chord = chords[size_t(t * 2) % 4];
        const double beat = exp(-fmod(t, 0.25) * 30.0);
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            // seed >> 8 is a 24-bit value, mapped to [-1, 1).
            const double white = (seed >> 8) / double(1 << 24) * 2.0 - 1.0;
            low[c] = 0.9 * low[c] + 0.1 * white;
            double v = 2500 * white + 9000 * low[c] + 14000 * beat * white;
            for (int k = 0; k < 3; ++k) {
                const double f = chord[k] * (1 + c * 0.5);
                for (int h = 1; h <= 6; ++h)
                    v += 2400.0 / h * sin(2 * M_PI * f * h * t + k + c);
            }
            pcm[i * channels + c] =
                static_cast<int16_t>(lrint(std::max(-32768.0, std::min(32767.0, v))));
        }
    }
    return pcm;
}

// Noise at 5% of full scale plus three sines of 6000 each; channel 1's sines sit 1.25 times
// higher.
std::vector<int16_t> make_noisy_tones(int sample_rate, int channels, size_t frames) {
    static const double freqs[3] = {330.0, 1250.0, 4100.0};
    std::vector<int16_t> pcm(frames * channels);
    uint32_t seed = 7;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / sample_rate;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            double v = 0.05 * 32767 * ((seed >> 8) / double(1 << 24) * 2.0 - 1.0);
            for (int k = 0; k < 3; ++k)
                v += 6000.0 * sin(2 * M_PI * freqs[k] * (1 + c * 0.25) * t);
            pcm[i * channels + c] = static_cast<int16_t>(lrint(v));
        }
    }
    return pcm;
}

// Harmonic h of 196 Hz decays at 0.4 + 0.15*h per second, so upper harmonics die first. Channel 1
// is detuned by 0.2%. min(1, t*200) fades the note in over its first 5 ms.
std::vector<int16_t> make_decaying_note(int sample_rate, int channels, size_t frames) {
    std::vector<int16_t> pcm(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / sample_rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (int h = 1; h <= 8; ++h)
                v += 20000.0 / h * exp(-t * (0.4 + 0.15 * h)) *
                     sin(2 * M_PI * 196.0 * h * (1 + c * 0.002) * t);
            pcm[i * channels + c] = static_cast<int16_t>(lrint(v * std::min(1.0, t * 200)));
        }
    }
    return pcm;
}

std::vector<uint8_t> encode(const std::vector<int16_t>& pcm, int sample_rate, int channels,
                            int bitrate) {
    // The result is empty when shine rejects the rate and bitrate pair or cannot start.
    if (shine_check_config(sample_rate, bitrate) < 0) return {};
    shine_config_t config;
    shine_set_config_mpeg_defaults(&config.mpeg);
    config.wave.channels = channels == 1 ? PCM_MONO : PCM_STEREO;
    config.wave.samplerate = sample_rate;
    config.mpeg.mode = channels == 1 ? MONO : STEREO;
    config.mpeg.bitr = bitrate;
    shine_t encoder = shine_initialise(&config);
    if (!encoder) return {};
    // A pass is shine's samples per channel times the channel count, in interleaved int16 values.
    const size_t pass = static_cast<size_t>(shine_samples_per_pass(encoder)) * channels;
    std::vector<uint8_t> out;
    std::vector<int16_t> block(pass);
    for (size_t pos = 0; pos < pcm.size(); pos += pass) {
        const size_t n = std::min(pass, pcm.size() - pos);
        // The last, partial block is padded with silence up to a whole pass.
        std::fill(std::copy(pcm.begin() + pos, pcm.begin() + pos + n, block.begin()), block.end(),
                  0);
        int written = 0;
        const uint8_t* data = shine_encode_buffer_interleaved(encoder, block.data(), &written);
        out.insert(out.end(), data, data + written);
    }
    int written = 0;
    // The flush adds the frames the encoder still holds.
    const uint8_t* data = shine_flush(encoder, &written);
    out.insert(out.end(), data, data + written);
    shine_close(encoder);
    return out;
}

// Walks frames back to back from offset 0 by their header sizes. It stops at the first bytes that
// are not a valid header, or at a frame that runs past the end, so a stream that starts with
// anything but a frame yields none.
std::vector<Frame> split_frames(const std::vector<uint8_t>& stream) {
    std::vector<Frame> frames;
    Header h;
    for (size_t pos = 0;
         parse_header(&stream[pos], stream.size() - pos, &h) && pos + h.size <= stream.size();
         pos += h.size)
        frames.push_back({pos, h.size});
    return frames;
}

std::vector<uint8_t> with_mode(std::vector<uint8_t> stream, int mode, int extension) {
    for (const Frame& f : split_frames(stream)) {
        uint8_t& b3 = stream[f.offset + 3];
        // Replaces the channel mode (top two bits) and mode extension (next two) of byte 3,
        // keeping its low nibble.
        b3 = uint8_t((b3 & 0x0F) | mode << 6 | extension << 4);
    }
    return stream;
}

// CRC-16 with generator 0x8005, seeded 0xFFFF and fed MSB first, over header bytes 2 and 3 and
// then the side information. In a protected frame that starts at byte 6, after the CRC word.
uint16_t frame_crc(const uint8_t* frame, size_t side_info_bytes) {
    unsigned crc = 0xFFFF;
    auto feed = [&crc](uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned top = (crc >> 15) ^ ((byte >> bit) & 1);
            crc = (crc << 1) & 0xFFFF;
            if (top) crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    for (size_t i = 0; i < side_info_bytes; ++i)
        feed(frame[6 + i]);
    return static_cast<uint16_t>(crc);
}

namespace {

// A frame's header and side information, and its main data.
struct SourceFrame {
    // header points into the source stream, which must outlive the record.
    const uint8_t* header;
    std::vector<uint8_t> data;
};

// The frames of an unprotected stream with the main data each takes from the bit
// reservoir; false if a frame's data lies outside the stream.
bool source_frames(const std::vector<uint8_t>& stream, std::vector<SourceFrame>* out) {
    std::vector<uint8_t> main_data;
    for (const Frame& f : split_frames(stream)) {
        Header h;
        parse_header(&stream[f.offset], f.size, &h);
        // Only unprotected frames are accepted, since side_info is taken to start right after the
        // header.
        if (h.protection) return false;
        const uint8_t* side_info = &stream[f.offset + 4];
        // main_data_begin: how many bytes before this frame's own main data its granules' data
        // starts.
        const size_t back = read_field(side_info, 0, h.lsf ? 8 : 9);
        const size_t size = main_data_bytes(side_info, h);
        // back may not reach before the data gathered so far, and the data must end inside the
        // bytes this frame adds. For example, with 1000 bytes gathered, back 200 and 300 new
        // bytes, size may be up to 500.
        if (back > main_data.size() ||
            main_data.size() - back + size > main_data.size() + f.size - 4 - h.side_info)
            return false;
        main_data.insert(main_data.end(), side_info + h.side_info, &stream[f.offset + f.size]);
        // This frame's own bytes start at the old end of the reservoir, and its data starts back
        // bytes before them.
        const uint8_t* data = &main_data[main_data.size() - (f.size - 4 - h.side_info) - back];
        out->push_back({&stream[f.offset], std::vector<uint8_t>(data, data + size)});
    }
    return !out->empty();
}

// The frames with their main data re-packed through the bit reservoir unchanged, so
// they decode to the same samples. With crc, each frame is one bitrate step higher and
// carries a CRC word; else each takes the lowest bitrate that holds its data. Empty if
// it cannot be done.
std::vector<uint8_t> pack(const std::vector<SourceFrame>& frames, bool crc) {
    // Each frame's data placed as early as the reservoir allows after the previous
    // one's; the slots are filled in at the end, when every frame's data is placed.
    const size_t head = crc ? 6 : 4;
    // out is the frames being built; packed is all their main-data slots laid end to end.
    std::vector<uint8_t> out, packed;
    struct Slot {
        size_t at, from, size;
    };
    std::vector<Slot> slots;
    size_t used = 0;
    for (const SourceFrame& f : frames) {
        const uint8_t* in = f.header;
        Header h;
        parse_header(in, 4, &h);
        // With crc the bitrate must rise by one step, and index 14 has none above it.
        if (crc && h.bitrate_index == 14) return {};
        const size_t slot_start = packed.size();
        // main_data_begin is 9 bits wide in MPEG-1 and 8 in LSF, which limits how far back data
        // may start.
        const size_t max_back = h.lsf ? 255 : 511;
        const size_t start = std::max(used, slot_start > max_back ? slot_start - max_back : 0);
        // Without crc, indexes are tried upward from 1 until the data fits. With crc only the next
        // index is tried, and a misfit gives up at the check below.
        int index = crc ? h.bitrate_index + 1 : 1;
        size_t size, slot;
        for (;; ++index) {
            if (index > 14) return {};
            // Sizes leave out padding, which the new header clears.
            size = (h.lsf ? 72000 : 144000) * bitrates[h.lsf][index] / h.sample_rate;
            slot = size - head - h.side_info;
            if (start + f.data.size() <= slot_start + slot) break;
            if (crc) return {};
        }
        // New slot bytes start as zero, so unused space stays zero.
        packed.resize(slot_start + slot);
        std::copy(f.data.begin(), f.data.end(), &packed[start]);
        used = start + f.data.size();

        const size_t frame = out.size();
        out.resize(frame + size);
        slots.push_back({frame + head + h.side_info, slot_start, slot});
        uint8_t* o = &out[frame];
        o[0] = in[0];
        // A clear protection bit marks a frame that carries a CRC word.
        o[1] = static_cast<uint8_t>(crc ? in[1] & ~1 : in[1]);
        // 0x0D keeps the rate code and private bit, and clears the old bitrate and the padding
        // bit.
        o[2] = static_cast<uint8_t>((index << 4) | (in[2] & 0x0D));
        o[3] = in[3];
        memcpy(o + head, in + 4, h.side_info);
        // The new back distance. For example, slot_start 1000 and data placed from 900 give
        // main_data_begin 100.
        write_field(o + head, 0, h.lsf ? 8 : 9, static_cast<uint32_t>(slot_start - start));
        if (crc) {
            // The CRC covers the side information, so it is taken after main_data_begin is
            // rewritten.
            const uint16_t word = frame_crc(o, h.side_info);
            o[4] = static_cast<uint8_t>(word >> 8);
            o[5] = static_cast<uint8_t>(word);
        }
    }
    // A frame's data can reach into earlier frames' slots, so the slots are copied out only after
    // every frame is placed.
    for (const Slot& slot : slots)
        std::copy_n(&packed[slot.from], slot.size, &out[slot.at]);
    return out;
}

} // namespace

std::vector<uint8_t> add_crc(const std::vector<uint8_t>& stream) {
    std::vector<SourceFrame> frames;
    return source_frames(stream, &frames) ? pack(frames, true) : std::vector<uint8_t>();
}

std::vector<uint8_t> variable_bitrate(const std::vector<std::vector<uint8_t>>& encodings,
                                      const std::vector<size_t>& choice) {
    // Every encoding is split into frames, and only as many frames as the shortest has are used.
    // An index with no choice takes encoding 0, and a choice past the last encoding makes the
    // result empty.
    std::vector<std::vector<SourceFrame>> sources(encodings.size());
    size_t count = SIZE_MAX;
    for (size_t i = 0; i < encodings.size(); ++i) {
        if (!source_frames(encodings[i], &sources[i])) return {};
        count = std::min(count, sources[i].size());
    }
    std::vector<SourceFrame> frames;
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i < choice.size() ? choice[i] : 0;
        if (from >= sources.size()) return {};
        frames.push_back(sources[from][i]);
    }
    return pack(frames, false);
}

size_t info_marker_offset(const uint8_t* header) {
    Header h;
    if (!parse_header(header, 4, &h)) return 0;
    // The tag marker follows the header, any CRC word and the side information. A bad header gives
    // 0.
    return 4 + (h.protection ? 2 : 0) + h.side_info;
}

size_t info_extension_offset(const uint8_t* header, uint32_t flags) {
    // Flag 1 adds a 4-byte frame count, flag 2 a 4-byte byte count, flag 4 a 100-byte table and
    // flag 8 a 4-byte word, after the 4-byte marker and 4-byte flags.
    return info_marker_offset(header) + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) +
           (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
}

std::vector<uint8_t> encode_all(const std::vector<int16_t>& pcm, int sample_rate, int channels,
                                int bitrate) {
    std::vector<int16_t> fed = pcm;
    for (;;) {
        // Each try appends one more 576 frames of silence, the first try included. It stops once
        // the stream covers every source frame plus encoder_delay, or encoding fails.
        fed.resize(fed.size() + 576 * channels);
        std::vector<uint8_t> stream = encode(fed, sample_rate, channels, bitrate);
        if (stream.empty() || encoder_padding(stream, pcm.size() / channels) >= 0) return stream;
    }
}

int encoder_padding(const std::vector<uint8_t>& stream, size_t pcm_frames) {
    Header h;
    if (!parse_header(stream.data(), stream.size(), &h)) return 0;
    // Only the first frame's header is read, so every frame is taken to carry 1152 samples
    // (MPEG-1) or 576 (LSF).
    const size_t samples = split_frames(stream).size() * (h.lsf ? 576 : 1152);
    // The samples left over after encoder_delay and the source frames; negative when the stream is
    // short.
    return int(samples) - encoder_delay - int(pcm_frames);
}

std::vector<uint8_t> add_info_tag(const std::vector<uint8_t>& stream, const InfoTag& tag) {
    Header h;
    if (!parse_header(stream.data(), stream.size(), &h)) return {};
    // The tag frame copies the stream's first header with padding cleared. It then takes the
    // lowest bitrate index from the stream's own upward whose frame holds the fields plus 36 bytes
    // from the extension offset.
    uint8_t header[4] = {stream[0], stream[1], uint8_t(stream[2] & ~2), stream[3]};
    const size_t needed = info_extension_offset(header, tag.flags) + 36;
    for (int index = h.bitrate_index;; ++index) {
        if (index > 14) return {};
        header[2] = uint8_t((index << 4) | (header[2] & 0x0F));
        parse_header(header, 4, &h);
        if (h.size >= needed) break;
    }
    std::vector<uint8_t> frame(h.size, 0);
    memcpy(frame.data(), header, 4);
    if (h.protection) {
        // A protected tag frame gets a CRC over its all-zero side information.
        const uint16_t crc = frame_crc(frame.data(), h.side_info);
        frame[4] = uint8_t(crc >> 8);
        frame[5] = uint8_t(crc);
    }
    auto put32 = [&frame](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            frame[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    size_t at = info_marker_offset(header);
    memcpy(&frame[at], tag.marker, 4);
    put32(at + 4, tag.flags);
    at += 8;
    if (tag.flags & 1) {
        const size_t behind = split_frames(stream).size();
        // A negative frame_count writes the number of stream frames, leaving out the tag frame.
        put32(at, uint32_t(tag.frame_count < 0 ? int64_t(behind) : tag.frame_count));
        at += 4;
    }
    if (tag.flags & 2) {
        // The byte count includes the tag frame itself.
        put32(at, uint32_t(frame.size() + stream.size()));
        at += 4;
    }
    if (tag.flags & 4) {
        for (int i = 0; i < 100; ++i)
            frame[at + i] = uint8_t(i * 256 / 100);
        at += 100;
    }
    if (tag.flags & 8) {
        put32(at, 50);
        at += 4;
    }
    if (tag.extension) {
        memcpy(&frame[at], "streamgen", 9);
        // Delay and padding are 12 bits each, packed into bytes 21 to 23. For example, delay 0x240
        // and padding 0x123 give bytes 0x24, 0x01 and 0x23.
        frame[at + 21] = uint8_t(tag.delay >> 4);
        frame[at + 22] = uint8_t((tag.delay & 0xF) << 4 | (tag.padding >> 8 & 0xF));
        frame[at + 23] = uint8_t(tag.padding);
    }
    // The tag frame goes in front of the unchanged stream.
    frame.insert(frame.end(), stream.begin(), stream.end());
    return frame;
}

} // namespace streamgen
