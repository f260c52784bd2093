// mp3wav [--gapless] IN OUT.wav: converts an MPEG audio Layer III file with the player's
// own converter, writes the WAVE image it returns and reports on the loop point;
// --check IN converts without writing (and passes a RIFF file, which the player takes as
// it is). On failure it prints one line, exits 1 and leaves no output file. --version
// prints "mp3wav <version>" on standard output.
#include "cli/files.h"
#include "cli/report.h"
#include "convert/convert.h"
#include "runtime/runtime.h"

namespace {

const char usage[] = "usage: mp3wav [--gapless] IN.mp3 OUT.wav | mp3wav [--gapless] --check IN.mp3"
                     " | mp3wav --version";

struct Options {
    bool version = false;
    bool gapless = false;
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
    return (image[4] | image[5] << 8 | image[6] << 16 | uint32_t(image[7]) << 24) + 8;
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
    ConvertReport report;
    const uint8_t* image =
        convert_mp3_report(stream, size, options.gapless ? convert_gapless : 0, &report);
    rt_free(stream);
    cli::Line lines[2];
    if (!image) {
        cli::failure_line("mp3wav", report, &lines[0]);
        cli_print(lines[0].text);
        return 1;
    }
    const FilePiece piece = {image, image_bytes(image)};
    if (!options.check && !cli_write_file(paths[1], &piece, 1, false)) {
        cli_print("mp3wav: cannot write ", paths[1], ": ", cli_error());
        return 1;
    }
    const int count = cli::seam_lines("mp3wav", report, options.gapless, lines);
    for (int i = 0; i < count; ++i)
        cli_print(lines[i].text);
    return 0;
}
