/* Plays the MP3 or WAVE file named on the command line, looped, until Enter is
   pressed: the whole of bgloop in a program of your own. */
#include <bgloop.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: play_file FILE.mp3|FILE.wav\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "play_file: cannot open %s\n", argv[1]);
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

    int err = bgloop_play(data, size, 0);
    free(data); /* bgloop keeps nothing of it */
    if (err < 0) {
        fprintf(stderr, "play_file: %s\n", bgloop_error_text(err));
        return 1;
    }
    printf("playing %s; press Enter to stop\n", argv[1]);
    fflush(stdout);
    getchar();
    bgloop_stop();
    return 0;
}
