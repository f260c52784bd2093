// streamgen OUT.mp3 RATE CHANNELS KBPS SECONDS [music|noise|decay|sections] [crc|vbr] [ms]
// [info]: writes a test tone (440 Hz, and 660 Hz in the second channel), with music the
// broadband music-like signal, with noise three tones over a white noise floor, with
// decay a plucked note fading to silence, or with sections three tones in turn, a third
// of the length each (an intro, a loop and what follows it: 440, 550 and 880 Hz, and 1.5
// times those in the second channel), encoded with libshine; optionally with CRC words,
// or with each frame at the lowest bitrate that holds it (vbr); optionally marked joint
// stereo with mid/side (the decoder then outputs the sum and difference of the two
// channels, scaled by 2^-1/2); optionally behind a tag frame that gives the encoder's
// delay and padding ("Info", or "Xing" for vbr).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "tests/streamgen/streamgen.h"

namespace {

// The PCM as a variable-bitrate stream: each frame from the encoding at the lowest of
// 32, 48, 64, 96, 128, ... kbit/s up to kbps that is at least kbps times the square
// root of the frame's peak level; its main data at the lowest bitrate that holds it.
std::vector<uint8_t> variable_bitrate(const std::vector<int16_t>& pcm, int rate, int channels,
                                      int kbps, bool whole) {
    static const int ladder[] = {32, 48, 64, 96, 128, 160, 192, 256, 320};
    std::vector<std::vector<uint8_t>> encodings;
    std::vector<int> rungs;
    for (int b : ladder)
        if (b <= kbps) {
            encodings.push_back(whole ? streamgen::encode_all(pcm, rate, channels, b)
                                      : streamgen::encode(pcm, rate, channels, b));
            rungs.push_back(b);
        }
    const long per_frame = (rate >= 32000 ? 1152 : 576) * channels;
    std::vector<size_t> choice;
    for (long at = -streamgen::encoder_delay * channels; at < long(pcm.size()); at += per_frame) {
        int peak = 0;
        for (long i = std::max(0L, at); i < std::min(long(pcm.size()), at + per_frame); ++i)
            peak = std::max(peak, std::abs(int(pcm[i])));
        size_t r = 0;
        while (r + 1 < rungs.size() && rungs[r] < kbps * std::sqrt(peak / 32767.0))
            ++r;
        choice.push_back(r);
    }
    return streamgen::variable_bitrate(encodings, choice);
}

} // namespace

int main(int argc, char** argv) {
    bool music = false, noise = false, decay = false, sections = false, crc = false, vbr = false,
         mid_side = false, info = false, options_ok = argc >= 6;
    for (int i = 6; i < argc; ++i) {
        if (strcmp(argv[i], "music") == 0)
            music = true;
        else if (strcmp(argv[i], "noise") == 0)
            noise = true;
        else if (strcmp(argv[i], "decay") == 0)
            decay = true;
        else if (strcmp(argv[i], "sections") == 0)
            sections = true;
        else if (strcmp(argv[i], "crc") == 0)
            crc = true;
        else if (strcmp(argv[i], "vbr") == 0)
            vbr = true;
        else if (strcmp(argv[i], "ms") == 0)
            mid_side = true;
        else if (strcmp(argv[i], "info") == 0)
            info = true;
        else
            options_ok = false;
    }
    if (!options_ok) {
        fprintf(stderr, "usage: streamgen OUT.mp3 RATE CHANNELS KBPS SECONDS "
                        "[music|noise|decay|sections] [crc|vbr] [ms] [info]\n");
        return 1;
    }
    const int rate = atoi(argv[2]);
    const int channels = atoi(argv[3]);
    const double seconds = atof(argv[5]);
    if (rate <= 0 || (channels != 1 && channels != 2) || seconds <= 0 || seconds > 3600 ||
        (mid_side && channels != 2) || (crc && vbr)) {
        fprintf(stderr, "streamgen: bad rate, channel count or length\n");
        return 1;
    }
    const streamgen::Tone tone = {rate, channels, static_cast<size_t>(seconds * rate)};
    std::vector<int16_t> pcm = music   ? streamgen::make_music(rate, channels, tone.frames)
                               : noise ? streamgen::make_noisy_tones(rate, channels, tone.frames)
                               : decay ? streamgen::make_decaying_note(rate, channels, tone.frames)
                                       : streamgen::make_pcm(tone);
    if (sections) {
        pcm.clear();
        for (double freq : {440.0, 550.0, 880.0}) {
            const streamgen::Tone part = {rate, channels, tone.frames / 3, {freq, 1.5 * freq}};
            const std::vector<int16_t> piece = streamgen::make_pcm(part);
            pcm.insert(pcm.end(), piece.begin(), piece.end());
        }
    }
    std::vector<uint8_t> stream = info ? streamgen::encode_all(pcm, rate, channels, atoi(argv[4]))
                                       : streamgen::encode(pcm, rate, channels, atoi(argv[4]));
    if (mid_side) stream = streamgen::with_mode(stream, 1, 2);
    if (crc) stream = streamgen::add_crc(stream);
    if (vbr) stream = variable_bitrate(pcm, rate, channels, atoi(argv[4]), info);
    if (info) {
        streamgen::InfoTag tag;
        tag.padding = streamgen::encoder_padding(stream, pcm.size() / channels);
        if (vbr) tag.marker = "Xing";
        stream = streamgen::add_info_tag(stream, tag);
    }
    if (stream.empty()) {
        fprintf(stderr, "streamgen: the encoder refused these settings\n");
        return 1;
    }
    FILE* f = fopen(argv[1], "wb");
    if (!f || fwrite(stream.data(), 1, stream.size(), f) != stream.size() || fclose(f) != 0) {
        fprintf(stderr, "streamgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
