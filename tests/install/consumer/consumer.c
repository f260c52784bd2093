/* Built against an installed bgloop: hands it the file named on the command line (at
   most 1 MB of it), or nothing with no argument, and stops at once if that plays.
   Prints bgloop's answer and exits with the error's number, 0 when it played. */
#include <bgloop.h>
#include <stdio.h>

static unsigned char data[1 << 20];

int main(int argc, char** argv) {
    size_t size = 0;
    if (argc > 1) {
        FILE* f = fopen(argv[1], "rb");
        if (!f) {
            printf("consumer: cannot open %s\n", argv[1]);
            return 100;
        }
        size = fread(data, 1, sizeof data, f);
        fclose(f);
    }
    int err = bgloop_play(argc > 1 ? data : NULL, size, 0);
    printf("consumer: %s\n", bgloop_error_text(err));
    bgloop_stop();
    return -err;
}
