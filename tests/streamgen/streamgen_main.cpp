// streamgen OUT.mp3 RATE CHANNELS KBPS SECONDS [music|noise|sections] [crc] [ms] [info]:
// writes a test tone (440 Hz, and 660 Hz in the second channel), with music the broadband
// music-like signal, with noise three tones over a white noise floor, or with sections
// three tones in turn, a third of the length each (an intro, a loop and what follows
// it: 440, 550 and 880 Hz, and 1.5 times those in the second channel), encoded with
// libshine; optionally with CRC words; optionally marked joint stereo with mid/side (the
// decoder then outputs the sum and difference of the two channels, scaled by 2^-1/2);
// optionally behind an "Info" tag frame that gives the encoder's delay and padding.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/streamgen/streamgen.h"

int main(int argc, char** argv) {
    bool music = false, noise = false, sections = false, crc = false, mid_side = false,
         info = false, options_ok = argc >= 6;
    for (int i = 6; i < argc; ++i) {
        if (strcmp(argv[i], "music") == 0)
            music = true;
        else if (strcmp(argv[i], "noise") == 0)
            noise = true;
        else if (strcmp(argv[i], "sections") == 0)
            sections = true;
        else if (strcmp(argv[i], "crc") == 0)
            crc = true;
        else if (strcmp(argv[i], "ms") == 0)
            mid_side = true;
        else if (strcmp(argv[i], "info") == 0)
            info = true;
        else
            options_ok = false;
    }
    if (!options_ok) {
        fprintf(stderr,
                "usage: streamgen OUT.mp3 RATE CHANNELS KBPS SECONDS [music|noise|sections] [crc] "
                "[ms] [info]\n");
        return 1;
    }
    const int rate = atoi(argv[2]);
    const int channels = atoi(argv[3]);
    const double seconds = atof(argv[5]);
    if (rate <= 0 || (channels != 1 && channels != 2) || seconds <= 0 || seconds > 3600 ||
        (mid_side && channels != 2)) {
        fprintf(stderr, "streamgen: bad rate, channel count or length\n");
        return 1;
    }
    const streamgen::Tone tone = {rate, channels, static_cast<size_t>(seconds * rate)};
    std::vector<int16_t> pcm = music   ? streamgen::make_music(rate, channels, tone.frames)
                               : noise ? streamgen::make_noisy_tones(rate, channels, tone.frames)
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
    if (info) {
        streamgen::InfoTag tag;
        tag.padding = streamgen::encoder_padding(stream, pcm.size() / channels);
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
