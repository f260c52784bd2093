/* Plays the MP3 or WAVE file named on the command line, looped, until Enter is
   pressed: the whole of bgloop in a program of your own. With --loop-points the
   tune's intro plays once, then the loop its tags mark. While it plays, a line of
   p pauses or resumes, + or - turns the volume up or down a tenth, ? tells where
   the tune stands. */
#include <bgloop.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void tell_position(void) {
    bgloop_position p;
    p.size = sizeof p;
    if (bgloop_get_position(&p) != 0) return;
    printf("at %.2f s of %.2f s (loop %.2f s to %.2f s)%s\n", (double)p.frame / p.sample_rate,
           (double)p.length / p.sample_rate, (double)p.loop_start / p.sample_rate,
           (double)p.loop_end / p.sample_rate, p.paused ? ", paused" : "");
}

int main(int argc, char** argv) {
    const int loop_points = argc == 3 && strcmp(argv[1], "--loop-points") == 0;
    const char* name = argv[argc - 1];
    if (argc != 2 + loop_points) {
        fprintf(stderr, "usage: play_file [--loop-points] FILE.mp3|FILE.wav\n");
        return 2;
    }
    FILE* f = fopen(name, "rb");
    if (!f) {
        fprintf(stderr, "play_file: cannot open %s\n", name);
        return 1;
    }
    size_t size = 0, room = 1 << 20;
    unsigned char* data = malloc(room);
    size_t n;
    while (data && (n = fread(data + size, 1, room - size, f)) > 0) {
        size += n;
        if (size == room) data = realloc(data, room *= 2);
    }
    fclose(f);
    if (!data) {
        fprintf(stderr, "play_file: out of memory\n");
        return 1;
    }

    int err = bgloop_play(data, size, loop_points ? BGLOOP_LOOP_POINTS : 0);
    free(data); /* bgloop keeps nothing of it */
    if (err < 0) {
        fprintf(stderr, "play_file: %s\n", bgloop_error_text(err));
        return 1;
    }
    printf("playing %s; press Enter to stop (p pause/resume, + - volume, ? position)\n", name);
    fflush(stdout);
    char line[16];
    int paused = 0, tenths = 10;
    while (fgets(line, sizeof line, stdin) && line[0] != '\n') {
        if (line[0] == 'p') {
            paused = !paused;
            if (paused)
                bgloop_pause();
            else
                bgloop_resume();
        } else if (line[0] == '+' || line[0] == '-') {
            if (line[0] == '+' && tenths < 10) ++tenths;
            if (line[0] == '-' && tenths > 0) --tenths;
            bgloop_set_volume(tenths / 10.0);
            printf("volume %.1f\n", tenths / 10.0);
        } else if (line[0] == '?') {
            tell_position();
        }
        fflush(stdout);
    }
    bgloop_stop();
    return 0;
}
