// mp3wav IN OUT.wav on Linux: converts an MPEG audio Layer III file with the player's
// own converter and writes the WAVE image it returns. On failure it prints one line,
// exits 1 and leaves no output file (the image goes through a temporary file).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/convert.h"
#include "convert/frame_scan.h"

namespace {

int fail(const char* what, const char* path, const char* reason) {
    if (path)
        fprintf(stderr, "mp3wav: %s %s: %s\n", what, path, reason);
    else
        fprintf(stderr, "mp3wav: %s\n", what);
    return 1;
}

// Reads the whole file into a malloc'd block; null with errno set on failure.
uint8_t* read_file(const char* path, uint32_t* size) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat st;
    uint8_t* data = nullptr;
    if (fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > 0xFFFFFFF0u) {
            errno = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        } else if ((data = static_cast<uint8_t*>(malloc(st.st_size ? st.st_size : 1)))) {
            size_t done = 0;
            while (done < static_cast<size_t>(st.st_size)) {
                const ssize_t n = read(fd, data + done, st.st_size - done);
                if (n <= 0) {
                    if (n == 0) errno = EIO;
                    if (n < 0 && errno == EINTR) continue;
                    free(data);
                    data = nullptr;
                    break;
                }
                done += static_cast<size_t>(n);
            }
            *size = static_cast<uint32_t>(st.st_size);
        }
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return data;
}

// Writes data to a temporary file beside path and renames it into place; 0 on
// success, else -1 with errno set and no file left behind.
int write_file(const char* path, const uint8_t* data, size_t size) {
    const size_t len = strlen(path);
    char* tmp = static_cast<char*>(malloc(len + 8));
    if (!tmp) return -1;
    memcpy(tmp, path, len);
    memcpy(tmp + len, ".XXXXXX", 8);
    const int fd = mkstemp(tmp);
    if (fd < 0) {
        free(tmp);
        return -1;
    }
    const mode_t mask = umask(0);
    umask(mask);
    int ok = fchmod(fd, 0666 & ~mask) == 0;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = 0;
        saved = errno;
    }
    if (ok && rename(tmp, path) != 0) {
        ok = 0;
        saved = errno;
    }
    if (!ok) unlink(tmp);
    free(tmp);
    errno = saved;
    return ok ? 0 : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: mp3wav IN.mp3 OUT.wav\n", stderr);
        return 1;
    }
    uint32_t size = 0;
    uint8_t* stream = read_file(argv[1], &size);
    if (!stream) return fail("cannot read", argv[1], strerror(errno));
    const uint8_t* image = convert_mp3_to_wav(stream, size);
    // Null means no run of frames or a failed decoding; the scan tells which.
    const bool found = image || scan_frames(stream, size);
    free(stream);
    if (!image) return fail(found ? "decoder error" : "no frames found", nullptr, nullptr);
    const uint32_t riff_size = image[4] | image[5] << 8 | image[6] << 16 | (uint32_t)image[7] << 24;
    if (write_file(argv[2], image, (size_t)riff_size + 8) != 0)
        return fail("cannot write", argv[2], strerror(errno));
    return 0;
}
