// bgloop_bench [-n RUNS] STREAM...: converts each stream RUNS times with the
// player's converter, each run in a fresh decoder and image, and prints the median
// time, the speed as a multiple of real time and in MB/s of input, and the peak
// resident memory of the process.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/convert.h"

namespace {

bool read_file(const char* path, std::vector<uint8_t>* data) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data->insert(data->end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double peak_rss_mib() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

std::string base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 9;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "-n") == 0) {
        runs = atoi(argv[2]);
        first = 3;
    }
    if (runs < 1 || first >= argc) {
        fprintf(stderr, "usage: bgloop_bench [-n RUNS] STREAM...\n");
        return 1;
    }
    printf("%-34s %9s %8s %9s %9s %10s %8s %9s\n", "stream", "bytes", "audio s", "median ms",
           "min ms", "x realtime", "MB/s", "peak MiB");
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        std::vector<uint8_t> stream;
        if (!read_file(argv[i], &stream)) {
            fprintf(stderr, "bgloop_bench: cannot read %s\n", argv[i]);
            return 1;
        }
        std::vector<double> times;
        double audio_seconds = 0;
        for (int r = 0; r < runs; ++r) {
            const double start = now_seconds();
            uint8_t* image = convert_mp3_to_wav(stream.data(), uint32_t(stream.size()));
            times.push_back(now_seconds() - start);
            if (!image) break;
            audio_seconds = double(le32(image + 40)) / le32(image + 28);
            // The player keeps its one image for life; on Linux the block is malloc's.
            free(image);
        }
        if (times.size() < size_t(runs)) {
            printf("%-34s refused by the converter\n", base_name(argv[i]).c_str());
            ++failures;
            continue;
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        printf("%-34s %9zu %8.1f %9.1f %9.1f %10.0f %8.2f %9.1f\n", base_name(argv[i]).c_str(),
               stream.size(), audio_seconds, median * 1e3, times[0] * 1e3, audio_seconds / median,
               stream.size() / median / 1e6, peak_rss_mib());
        fflush(stdout);
    }
    return failures ? 1 : 0;
}
