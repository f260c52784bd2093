// mp3wav [--gapless] IN OUT.wav on Linux: converts an MPEG audio Layer III file with the
// player's own converter, writes the WAVE image it returns and reports on the loop point;
// --check IN converts without writing (and passes a RIFF file, which the player takes as
// it is). On failure it prints one line, exits 1 and leaves
// no output file (the image goes through a temporary file).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/convert.h"
#include "mp3wav/report.h"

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
    mp3wav::Options options;
    if (!mp3wav::parse_options(argc, argv, &options)) {
        fprintf(stderr, "%s\n", mp3wav::usage);
        return 1;
    }
    const char* const* paths = options.paths;
    uint32_t size = 0;
    uint8_t* stream = read_file(paths[0], &size);
    if (!stream) return fail("cannot read", paths[0], strerror(errno));
    // A check asks what the player would do with the file: it plays a WAVE file as it is.
    if (options.check && mp3wav::is_riff(stream, size)) {
        free(stream);
        return 0;
    }
    ConvertReport report;
    const uint8_t* image =
        convert_mp3_report(stream, size, options.gapless ? convert_gapless : 0, &report);
    free(stream);
    mp3wav::Line lines[2];
    if (!image) {
        mp3wav::failure_line(report, &lines[0]);
        fprintf(stderr, "%s\n", lines[0].text);
        return 1;
    }
    if (!options.check && write_file(paths[1], image, mp3wav::image_bytes(image)) != 0)
        return fail("cannot write", paths[1], strerror(errno));
    const int count = mp3wav::seam_lines(report, options.gapless, lines);
    for (int i = 0; i < count; ++i)
        fprintf(stderr, "%s\n", lines[i].text);
    return 0;
}
