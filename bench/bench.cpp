// bgloop_bench [-n RUNS] [-sse2|-avx2] STREAM...: converts each stream RUNS times with
// the player's converter, each run in a fresh decoder, and prints the median time, the
// speed as a multiple of real time and in MB/s of input, and the peak resident memory
// of the process. -sse2 keeps the decoder to its SSE2 variants, -avx2 to its AVX2 ones.
//
// Beside the elapsed time it gives the thread's CPU time, which a busy machine
// disturbs less. Each run's image goes back to the heap, which keeps its pages, so
// every run after the first writes into memory the process already has: the median
// is the decoding's time. The first run's time ("cold"), which includes the kernel's
// supply of fresh pages for the image, is printed beside it.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "decoder/lane_width.h"
#include "runtime/runtime.h"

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

double seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    if (first + 1 < argc && strcmp(argv[first], "-n") == 0) {
        runs = atoi(argv[first + 1]);
        first += 2;
    }
    if (first < argc && strcmp(argv[first], "-sse2") == 0) {
        allow_avx2(false);
        first += 1;
    } else if (first < argc && strcmp(argv[first], "-avx2") == 0) {
        allow_avx512(false);
        first += 1;
    }
    if (runs < 1 || first >= argc) {
        fprintf(stderr, "usage: bgloop_bench [-n RUNS] [-sse2|-avx2] STREAM...\n");
        return 1;
    }
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    printf("%-28s %8s %7s %8s %9s %7s %7s %10s %8s %7s %8s\n", "stream", "bytes", "audio s",
           "cold ms", "median ms", "min ms", "cpu ms", "x realtime", "x rt cpu", "MB/s",
           "peak MiB");
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        std::vector<uint8_t> stream;
        if (!read_file(argv[i], &stream)) {
            fprintf(stderr, "bgloop_bench: cannot read %s\n", argv[i]);
            return 1;
        }
        std::vector<double> times, cpu_times;
        double audio_seconds = 0;
        for (int r = 0; r < runs; ++r) {
            const double start = seconds(CLOCK_MONOTONIC);
            const double cpu_start = seconds(CLOCK_THREAD_CPUTIME_ID);
            uint8_t* image = convert_mp3_to_wav(stream.data(), uint32_t(stream.size()));
            cpu_times.push_back(seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start);
            times.push_back(seconds(CLOCK_MONOTONIC) - start);
            if (!image) break;
            audio_seconds = double(le32(image + 40)) / le32(image + 28);
            // The player keeps its one image for life. On Linux a block's handle is its
            // address.
            rt_movable_free(reinterpret_cast<uintptr_t>(image));
        }
        if (times.size() < size_t(runs)) {
            printf("%-28s refused by the converter\n", base_name(argv[i]).c_str());
            ++failures;
            continue;
        }
        const double wall = median(times);
        const double cpu = median(cpu_times);
        printf("%-28s %8zu %7.1f %8.1f %9.1f %7.1f %7.1f %10.0f %8.0f %7.2f %8.1f\n",
               base_name(argv[i]).c_str(), stream.size(), audio_seconds, times[0] * 1e3, wall * 1e3,
               *std::min_element(times.begin(), times.end()) * 1e3, cpu * 1e3, audio_seconds / wall,
               audio_seconds / cpu, stream.size() / wall / 1e6, peak_rss_mib());
        fflush(stdout);
    }
    printf("(%s variants)\n", use_avx512 ? "AVX-512" : use_avx2 ? "AVX2" : "SSE2");
    return failures ? 1 : 0;
}
