// bgloop-make [--gapless] [--loop-points] [--linux | --windows] IN.mp3|IN.wav OUT:
// writes a player of the tune IN without a compiler. IN is checked as the build checks
// an embedded stream (a stream the converter refuses is refused, the seam report and
// the loop tags are printed; a WAVE file goes in as it is), then OUT is the Windows
// player with IN as its resource, or the Linux player with IN appended. Every failure
// is one line and exit code 1, no OUT.
#include "bgloop-make/pe_resources.h"
#include "bgloop-make/players.h"
#include "cli/files.h"
#include "cli/report.h"
#include "convert/convert.h"
#include "resources/appended_tune.h"
#include "resources/stream_resource.h"
#include "runtime/runtime.h"

namespace {

const char usage[] = "usage: bgloop-make [--gapless] [--loop-points] [--linux | --windows]"
                     " IN.mp3|IN.wav OUT"
                     " | bgloop-make --version";

struct Options {
    bool gapless = false;
    bool loop_points = false; // the player plays the intro, then the loop its tags mark
    bool linux_player = false;
    bool version = false;
    const char* in = nullptr;
    const char* out = nullptr;
};

// Reads argv[1..argc - 1] into *options; false when they are not a command of usage.
bool parse_options(int argc, const char* const* argv, Options* options) {
    int targets = 0, paths = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (cli::same(a, "--gapless")) {
            options->gapless = true;
        } else if (cli::same(a, "--loop-points")) {
            options->loop_points = true;
        } else if (cli::same(a, "--linux") || cli::same(a, "--windows")) {
            options->linux_player = cli::same(a, "--linux");
            ++targets;
        } else if (cli::same(a, "--version")) {
            options->version = true;
        } else if (a[0] == '-' && a[1] == '-') {
            return false;
        } else if (++paths == 1) {
            options->in = a;
        } else {
            options->out = a;
        }
    }
    if (options->version) return argc == 2;
    return targets <= 1 && paths == 2;
}

// The options the player finds beside its tune (resources/stream_resource.h).
uint32_t player_options(const Options& o) {
    return (o.gapless ? BGLOOP_OPTION_GAPLESS : 0) |
           (o.loop_points ? BGLOOP_OPTION_LOOP_POINTS : 0);
}

// The conversion the player will make of its tune.
uint32_t convert_flags(const Options& o) {
    return (o.gapless ? convert_gapless : 0) | (o.loop_points ? convert_loop_points : 0);
}

int fail(const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr) {
    cli_print(a, b, c, d);
    return 1;
}

// Checks the tune as the player's converter will take it: false (its reason printed)
// when the player would stay silent, else true with the seam report's and the loop's
// lines in `lines`.
bool tune_plays(const uint8_t* tune, uint32_t size, const Options& o, cli::Line lines[3],
                int* count) {
    *count = 0;
    // A WAVE file is played as it is.
    if (cli::is_riff(tune, size)) return true;
    ConvertReport report;
    uint8_t* image = convert_mp3_report(tune, size, convert_flags(o), &report);
    if (!image) {
        cli::failure_line("bgloop-make", report, &lines[0]);
        cli_print(lines[0].text);
        return false;
    }
    convert_free(image);
    const bool looped = report.loop_status == loop_found;
    *count = cli::seam_lines("bgloop-make", report, o.gapless || looped, lines);
    if (cli::loop_line("bgloop-make", report.loop_status, report.loop, report.loop_reason, report,
                       looped, &lines[*count]))
        *count += 1;
    return true;
}

int write_windows_player(const Options& o, const uint8_t* tune, uint32_t size) {
    const Player player = windows_player();
    const uint8_t options[4] = {uint8_t(player_options(o)), 0, 0, 0};
    const PeResource resources[] = {{BGLOOP_STREAM_ID, tune, size},
                                    {BGLOOP_OPTIONS_ID, options, sizeof options}};
    // The options resource only when there is an option to carry.
    const uint32_t count = player_options(o) ? 2 : 1;
    PeStatus status = pe_ok;
    const uint32_t out_size = pe_resources_size(player.data, player.size, BGLOOP_STREAM_TYPE_NAME,
                                                resources, count, &status);
    uint8_t* out = out_size ? static_cast<uint8_t*>(rt_alloc(out_size)) : nullptr;
    if (!out_size)
        return fail("bgloop-make: the Windows player cannot take IN: ", pe_status_text(status));
    if (!out) return fail("bgloop-make: out of memory");
    pe_add_resources(player.data, player.size, BGLOOP_STREAM_TYPE_NAME, resources, count, out);
    const FilePiece piece = {out, out_size};
    const bool written = cli_write_file(o.out, &piece, 1, true);
    rt_free(out);
    if (!written) return fail("bgloop-make: cannot write ", o.out, ": ", cli_error());
    return 0;
}

int write_linux_player(const Options& o, const uint8_t* tune, uint32_t size) {
    const Player player = linux_player();
    uint8_t trailer[appended_trailer_size];
    appended_trailer_write(size, player_options(o), appended_crc32(0, tune, size), trailer);
    const FilePiece pieces[] = {
        {player.data, player.size}, {tune, size}, {trailer, sizeof trailer}};
    if (!cli_write_file(o.out, pieces, 3, true))
        return fail("bgloop-make: cannot write ", o.out, ": ", cli_error());
    return 0;
}

// Checks the tune and writes its player; the command's exit code.
int make_player(const Options& o, const uint8_t* tune, uint32_t size) {
    if (size == 0) return fail("bgloop-make: ", o.in, " is empty");
    cli::Line lines[3];
    int count;
    if (!tune_plays(tune, size, o, lines, &count)) return 1;
    const int written =
        o.linux_player ? write_linux_player(o, tune, size) : write_windows_player(o, tune, size);
    if (written != 0) return written;
    for (int i = 0; i < count; ++i)
        cli_print(lines[i].text);
    return 0;
}

} // namespace

int cli_main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, &o)) return fail(usage);
    if (o.version) {
        cli_print_out("bgloop-make ", BGLOOP_VERSION);
        return 0;
    }
    if (o.linux_player && !linux_player().data)
        return fail("bgloop-make: this bgloop-make makes Windows players only");
    if (cli_same_file(o.in, o.out)) return fail("bgloop-make: OUT is IN: ", o.in);
    uint32_t size = 0;
    uint8_t* tune = cli_read_file(o.in, &size);
    if (!tune) return fail("bgloop-make: cannot read ", o.in, ": ", cli_error());
    const int result = make_player(o, tune, size);
    rt_free(tune);
    return result;
}
