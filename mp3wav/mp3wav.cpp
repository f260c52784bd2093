// mp3wav [--gapless] [--loop-points] IN OUT.wav: converts an MPEG audio Layer III file
// with the player's own converter, writes the WAVE image it returns and reports on the
// loop point and the loop tags; with --loop-points and a loop in the tags, it writes the
// intro and one pass of the loop, and a smpl chunk that marks the loop. --check IN
// converts without writing (and passes a RIFF file, which the player takes as it is). On
// failure it prints one line, exits 1 and leaves no output file. --version prints
// "mp3wav <version>" on standard output.
#include "cli/files.h"
#include "cli/report.h"
#include "convert/convert.h"
#include "runtime/little_endian.h"
#include "runtime/runtime.h"

namespace {

const uint32_t header_bytes = 44; // the converter's WAVE header, "data" chunk's included

const char usage[] = "usage: mp3wav [--gapless] [--loop-points] IN.mp3 OUT.wav"
                     " | mp3wav [--gapless] [--loop-points] --check IN.mp3 | mp3wav --version";

struct Options {
    bool version = false;
    bool gapless = false;
    bool loop_points = false;
    bool check = false;
    const char* paths[2] = {}; // IN, and OUT.wav unless check
};

// Reads argv[1..argc - 1] into *options; false when they are not a command of usage.
bool parse_options(int argc, const char* const* argv, Options* options) {
    int path_count = 0;
    for (int i = 1; i < argc; ++i) {
        if (cli::same(argv[i], "--version"))
            options->version = true;
        else if (cli::same(argv[i], "--gapless"))
            options->gapless = true;
        else if (cli::same(argv[i], "--loop-points"))
            options->loop_points = true;
        else if (cli::same(argv[i], "--check"))
            options->check = true;
        else if (path_count < 2)
            options->paths[path_count++] = argv[i];
        else
            path_count = 3;
    }
    if (options->version) return argc == 2;
    return path_count == (options->check ? 1 : 2);
}

// The length of a WAVE image the converter returned, from its RIFF size.
uint32_t image_bytes(const uint8_t* image) {
    return load_le32(image + 4) + 8;
}

} // namespace

int cli_main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, &options)) {
        cli_print(usage);
        return 1;
    }
    if (options.version) {
        cli_print_out("mp3wav ", BGLOOP_VERSION);
        return 0;
    }
    const char* const* paths = options.paths;
    uint32_t size = 0;
    uint8_t* stream = cli_read_file(paths[0], &size);
    if (!stream) {
        cli_print("mp3wav: cannot read ", paths[0], ": ", cli_error());
        return 1;
    }
    // A check asks what the player would do with the file: it plays a WAVE file as it is.
    if (options.check && cli::is_riff(stream, size)) {
        rt_free(stream);
        return 0;
    }
    // The tags are read here too, so that the report tells what they say without the option.
    LoopTags tags;
    loop_tags_read(stream, size, &tags);
    const uint32_t flags =
        (options.gapless ? convert_gapless : 0) | (options.loop_points ? convert_loop_points : 0);
    ConvertReport report;
    uint8_t* image = convert_mp3_report(stream, size, flags, &report);
    rt_free(stream);
    cli::Line lines[3];
    if (!image) {
        cli::failure_line("mp3wav", report, &lines[0]);
        cli_print(lines[0].text);
        return 1;
    }
    const uint32_t align = image[32];
    const uint32_t data_bytes = image_bytes(image) - header_bytes;
    LoopStatus status = report.loop_status;
    LoopPoints loop = report.loop;
    const char* reason = report.loop_reason;
    if (!options.loop_points) {
        // The tags count frames of the trimmed sound, which this image may still carry.
        uint32_t frames = data_bytes / align;
        if (report.gapless && !options.gapless) frames -= report.trim_front + report.trim_end;
        status = loop_tags_check(tags, frames, &loop, &reason);
    }
    const bool looped = options.loop_points && status == loop_found;
    FilePiece pieces[3] = {{image, image_bytes(image)}};
    uint8_t smpl[smpl_chunk_bytes];
    if (looped) {
        // The intro and one pass of the loop, and the loop marked for editors and players.
        const uint32_t kept = loop.end * align;
        store_le32(image + 4, 36 + kept + smpl_chunk_bytes);
        store_le32(image + 40, kept);
        loop_points_smpl(loop, report.sample_rate, smpl);
        pieces[0].size = header_bytes;
        pieces[1] = {image + header_bytes, kept};
        pieces[2] = {smpl, smpl_chunk_bytes};
    }
    if (!options.check && !cli_write_file(paths[1], pieces, looped ? 3 : 1, false)) {
        cli_print("mp3wav: cannot write ", paths[1], ": ", cli_error());
        return 1;
    }
    int count = cli::seam_lines("mp3wav", report, options.gapless || looped, lines);
    if (cli::loop_line("mp3wav", status, loop, reason, report, looped, &lines[count])) count += 1;
    for (int i = 0; i < count; ++i)
        cli_print(lines[i].text);
    return 0;
}
