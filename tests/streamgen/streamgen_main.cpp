// streamgen OUT.mp3 RATE CHANNELS KBPS SECONDS [crc]: writes a test tone (440 Hz, and
// 660 Hz in the second channel) encoded with libshine, optionally with CRC words.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/streamgen/streamgen.h"

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && strcmp(argv[6], "crc") == 0)) {
        fprintf(stderr, "usage: streamgen OUT.mp3 RATE CHANNELS KBPS SECONDS [crc]\n");
        return 1;
    }
    const int rate = atoi(argv[2]);
    const int channels = atoi(argv[3]);
    const double seconds = atof(argv[5]);
    if (rate <= 0 || (channels != 1 && channels != 2) || seconds <= 0 || seconds > 3600) {
        fprintf(stderr, "streamgen: bad rate, channel count or length\n");
        return 1;
    }
    const streamgen::Tone tone = {
        rate, channels, static_cast<size_t>(seconds * rate), {440.0, 660.0}, 12000.0};
    std::vector<uint8_t> stream =
        streamgen::encode(streamgen::make_pcm(tone), rate, channels, atoi(argv[4]));
    if (argc == 7) stream = streamgen::add_crc(stream);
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
