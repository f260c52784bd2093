// Plays a file through the library and works its calls in the order given, for
// playback.py to capture: library_driver FILE [--loop-points] [--once] [--loop START END]
// COMMAND..., where a command is volume=V, sleep=SECONDS, pause, resume, position
// (prints "position FRAME LENGTH LOOP_START LOOP_END RATE PAUSED"), wait_end (waits up
// to 30 s for a sound played once to end; prints "ended after SECONDS") or stop.
#include <bgloop.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {
int fail(const char* what, int code) {
    fprintf(stderr, "library_driver: %s: %s\n", what, bgloop_error_text(code));
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: library_driver FILE [--loop-points] [--once] [--loop START END] "
                        "COMMAND...\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "library_driver: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> data;
    int c;
    while ((c = fgetc(f)) != EOF)
        data.push_back(static_cast<unsigned char>(c));
    fclose(f);

    bgloop_options options = {sizeof options, 0, 0, 0};
    int i = 2;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--loop-points") == 0) {
            options.flags |= BGLOOP_LOOP_POINTS;
        } else if (strcmp(argv[i], "--once") == 0) {
            options.flags |= BGLOOP_ONCE;
        } else if (strcmp(argv[i], "--loop") == 0 && i + 2 < argc) {
            options.loop_start = strtoul(argv[++i], nullptr, 10);
            options.loop_end = strtoul(argv[++i], nullptr, 10);
        }
    }
    const int played = bgloop_play_with(data.data(), data.size(), &options);
    if (played != 0) return fail("play", played);
    const auto begin = std::chrono::steady_clock::now();
    for (; i < argc; ++i) {
        const std::string command = argv[i];
        if (command.rfind("volume=", 0) == 0) {
            const int set = bgloop_set_volume(atof(command.c_str() + 7));
            if (set != 0) return fail("volume", set);
        } else if (command.rfind("sleep=", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(atof(command.c_str() + 6)));
        } else if (command == "pause") {
            bgloop_pause();
        } else if (command == "resume") {
            bgloop_resume();
        } else if (command == "position") {
            bgloop_position p;
            p.size = sizeof p;
            const int asked = bgloop_get_position(&p);
            if (asked != 0) return fail("position", asked);
            printf("position %lu %lu %lu %lu %lu %d\n", p.frame, p.length, p.loop_start, p.loop_end,
                   p.sample_rate, p.paused);
        } else if (command == "wait_end") {
            for (int waited = 0; bgloop_is_playing() && waited < 6000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            printf("ended after %.3f\n",
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        } else if (command == "stop") {
            bgloop_stop();
        } else {
            fprintf(stderr, "library_driver: unknown command %s\n", command.c_str());
            return 2;
        }
        fflush(stdout);
    }
    bgloop_stop();
    return 0;
}
