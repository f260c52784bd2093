// The commands' file and console services on Linux, over the C library.
#include "cli/files.h"
#include "runtime/runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The C library's startup code has already split the arguments, and the command's exit code
// becomes the process's exit status.
int main(int argc, char** argv) {
    return cli_main(argc, argv);
}

uint8_t* cli_read_file(const char* path, uint32_t* size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    uint8_t* data = nullptr;
    if (fstat(fd, &st) == 0) {
        // Only regular files up to 0xFFFFFFF0 bytes are read, so the size fits the uint32_t
        // result; a larger file sets EFBIG, anything else (a directory, a device) sets EINVAL, so
        // cli_error has a reason.
        if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > 0xFFFFFFF0u) {
            errno = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        } else if ((data = static_cast<uint8_t*>(rt_alloc(st.st_size ? st.st_size : 1)))) {
            size_t done = 0;
            while (done < static_cast<size_t>(st.st_size)) {
                const ssize_t n = read(fd, data + done, st.st_size - done);
                if (n < 0 && errno == EINTR) continue;
                // A read of 0 bytes before the size fstat gave means the file shrank; EIO is set
                // so cli_error gives a reason, and the block is freed.
                if (n <= 0) {
                    if (n == 0) errno = EIO;
                    rt_free(data);
                    data = nullptr;
                    break;
                }
                done += static_cast<size_t>(n);
            }
            *size = static_cast<uint32_t>(st.st_size);
        } else {
            errno = ENOMEM;
        }
    }
    // close may overwrite errno, so it is saved and restored for cli_error to report the failure
    // that ended the read.
    const int saved = errno;
    close(fd);
    errno = saved;
    return data;
}

bool cli_write_file(const char* path, const FilePiece* pieces, int count, bool executable) {
    const size_t len = strlen(path);
    // Room for the path, the seven characters ".XXXXXX" and the null; mkstemp replaces the X's and
    // creates the file in path's directory, so rename stays on one file system.
    char* tmp = static_cast<char*>(malloc(len + 8));
    if (!tmp) return false;
    memcpy(tmp, path, len);
    memcpy(tmp + len, ".XXXXXX", 8);
    const int fd = mkstemp(tmp);
    if (fd < 0) {
        free(tmp);
        return false;
    }
    // umask can only be read by setting it, so it is put back at once; fchmod then widens
    // mkstemp's 0600 to the usual default, with execute bits when asked.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, (executable ? 0777 : 0666) & ~mask) == 0;
    for (int i = 0; ok && i < count; ++i) {
        for (uint32_t done = 0; ok && done < pieces[i].size;) {
            const ssize_t n = write(fd, pieces[i].data + done, pieces[i].size - done);
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes counts as failure, so the loop cannot spin forever.
            ok = n > 0;
            if (ok) done += static_cast<uint32_t>(n);
        }
    }
    int saved = errno;
    // close can report a write error that was held back, so its failure fails the whole write; an
    // earlier errno is kept if the write had already failed.
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // rename replaces path in one step, so a reader sees either the old file or the whole new one.
    if (ok && rename(tmp, path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) unlink(tmp);
    free(tmp);
    errno = saved;
    return ok;
}

bool cli_same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

const char* cli_error() {
    return strerror(errno);
}

namespace {
void print_to(FILE* stream, const char* const* parts, int count) {
    for (int i = 0; i < count; ++i)
        if (parts[i]) fputs(parts[i], stream);
    fputc('\n', stream);
}
} // namespace

void cli_print(const char* a, const char* b, const char* c, const char* d) {
    const char* parts[] = {a, b, c, d};
    print_to(stderr, parts, 4);
}

void cli_print_out(const char* a, const char* b) {
    const char* parts[] = {a, b};
    print_to(stdout, parts, 2);
}
