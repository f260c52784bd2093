// Writes the sample data that a player embedding STREAM plays in its loop: the data
// chunk of the WAVE image the converter makes of an MP3 stream, or of the file
// itself when it is a RIFF WAVE file. Prints "rate channels bits" on success; with
// --loop-points converts honouring the stream's loop tags and prints the loop's start
// and end after them (0 0 when the tags give none).
//
// Usage: image_dump [--loop-points] STREAM OUT
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "platform/platform.h"

namespace {
int fail(const char* what, const char* path) {
    std::fprintf(stderr, "image_dump: %s %s\n", what, path);
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    const bool loop_points = argc == 4 && std::string(argv[1]) == "--loop-points";
    if (argc != 3 + loop_points) {
        std::fprintf(stderr, "usage: image_dump [--loop-points] STREAM OUT\n");
        return 2;
    }
    argv += loop_points;
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) return fail("cannot read", argv[1]);
    std::vector<uint8_t> stream;
    int c;
    while ((c = std::fgetc(in)) != EOF)
        stream.push_back(static_cast<uint8_t>(c));
    std::fclose(in);

    const uint8_t* image = stream.data();
    LoopPoints loop = {0, 0};
    uint32_t length = static_cast<uint32_t>(stream.size());
    if (stream.size() < 4 || stream[0] != 'R' || stream[1] != 'I' || stream[2] != 'F' ||
        stream[3] != 'F') {
        ConvertReport report;
        image = convert_mp3_report(stream.data(), length, loop_points ? convert_loop_points : 0,
                                   &report);
        if (report.loop_status == loop_found) loop = report.loop;
        if (!image) return fail("cannot convert", argv[1]);
        length =
            (image[4] | image[5] << 8 | image[6] << 16 | static_cast<uint32_t>(image[7]) << 24) + 8;
    }
    RiffFile file = riff_open(image, length);
    RiffChunk riff = {}, fmt = {}, data = {};
    riff.form = RIFF_FOURCC('W', 'A', 'V', 'E');
    fmt.id = RIFF_FOURCC('f', 'm', 't', ' ');
    data.id = RIFF_FOURCC('d', 'a', 't', 'a');
    WaveFormat format = {};
    if (!file || riff_descend(file, &riff, nullptr, RIFF_FIND_RIFF) != 0 ||
        riff_descend(file, &fmt, &riff, RIFF_FIND_CHUNK) != 0 ||
        riff_read(file, &format, 16) != 16 || riff_ascend(file, &fmt) != 0 ||
        riff_descend(file, &data, &riff, RIFF_FIND_CHUNK) != 0 || format.block_align == 0)
        return fail("no WAVE format and data in", argv[1]);
    uint32_t size = data.size < length - data.data_offset ? data.size : length - data.data_offset;
    size -= size % format.block_align;
    std::vector<uint8_t> samples(size);
    riff_read(file, samples.data(), static_cast<int32_t>(size));
    riff_close(file);

    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return fail("cannot write", argv[2]);
    bool ok = std::fwrite(samples.data(), 1, size, out) == size;
    if (std::fclose(out) != 0 || !ok) {
        std::remove(argv[2]);
        return fail("cannot write", argv[2]);
    }
    std::printf("%u %u %u", format.sample_rate, format.channels, format.bits_per_sample);
    if (loop_points) std::printf(" %u %u", loop.start, loop.end);
    std::printf("\n");
    return 0;
}
