// Finds an embedded resource by type name and identifier: in the records the build
// placed in the executable's resource section, or else in the tune that bgloop-make
// appended to the executable file (resources/appended_tune.h), which then stands for
// the stream and its options resource.
#include "platform/platform.h"
#include "platform/posix/resource_table.h"
#include "resources/appended_tune.h"
#include "resources/stream_resource.h"
#include "runtime/runtime.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Weak, so that a program without embedded resources links and finds none.
extern "C" const ResourceRecord __start_bgloop_resources[] __attribute__((weak));
extern "C" const ResourceRecord __stop_bgloop_resources[] __attribute__((weak));

namespace {
// The appended tune, looked for once and mapped for the process's life.
bool appended_looked_for;
const uint8_t* appended_stream;
uint32_t appended_size;
uint8_t appended_options[4];

// Bytes checked between the pages given back: the check reads the whole stream, and
// the conversion reads it again from the file.
const uint32_t check_piece = 1 << 20;

// A stream whose bytes do not match the trailer's checksum is damaged: not played.
bool intact(const uint8_t* stream, const AppendedTune& tune) {
    uint32_t crc = 0;
    for (uint32_t done = 0; done < tune.size;) {
        const uint32_t n = tune.size - done < check_piece ? tune.size - done : check_piece;
        crc = appended_crc32(crc, stream + done, n);
        rt_release_pages(stream + done, n);
        done += n;
    }
    return crc == tune.stream_crc32;
}

void find_appended() {
    appended_looked_for = true;
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    uint8_t trailer[appended_trailer_size];
    AppendedTune tune;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= appended_trailer_size &&
        pread(fd, trailer, sizeof trailer, st.st_size - appended_trailer_size) ==
            static_cast<ssize_t>(sizeof trailer) &&
        appended_trailer_read(trailer, static_cast<uint64_t>(st.st_size), &tune)) {
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        const uint64_t start = tune.offset / page * page;
        const size_t length = static_cast<size_t>(tune.offset - start) + tune.size;
        void* map = length ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, start) : MAP_FAILED;
        if (map != MAP_FAILED) {
            const uint8_t* stream = static_cast<const uint8_t*>(map) + (tune.offset - start);
            if (intact(stream, tune)) {
                appended_stream = stream;
                appended_size = tune.size;
                for (int i = 0; i < 4; ++i)
                    appended_options[i] = uint8_t(tune.options >> 8 * i);
            } else {
                munmap(map, length);
            }
        }
    }
    close(fd);
}
} // namespace

const uint8_t* pf_resource_load(void*, const char* type, uint32_t id, uint32_t* size) {
    for (const ResourceRecord* r = __start_bgloop_resources; r < __stop_bgloop_resources; ++r) {
        if (r->id == id && strcmp(r->type, type) == 0) {
            *size = static_cast<uint32_t>(r->end - r->begin);
            return r->begin;
        }
    }
    if (strcmp(type, BGLOOP_STREAM_TYPE_NAME) != 0) return nullptr;
    if (!appended_looked_for) find_appended();
    if (!appended_stream) return nullptr;
    if (id == BGLOOP_STREAM_ID) {
        *size = appended_size;
        return appended_stream;
    }
    if (id == BGLOOP_OPTIONS_ID) {
        *size = sizeof appended_options;
        return appended_options;
    }
    return nullptr;
}
