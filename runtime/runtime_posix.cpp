// Runtime services on Linux: the same contracts as on Windows, linked from libc
// and libm. The truncating conversion uses the x87 unit as on Windows.
#include "runtime/runtime.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime/trunc16.h"

namespace {

// The image block is written from start to end once: large pages, where the kernel
// offers them, spare it a page fault every 4 KiB.
void prefer_large_pages(void* block, size_t n) {
    const uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + n) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace

extern "C" {

void* rt_alloc(uint32_t n) {
    return malloc(n ? n : 1);
}
void rt_free(void* p) {
    free(p);
}
void* rt_memcpy(void* dst, const void* src, size_t n) {
    return memcpy(dst, src, n);
}
void* rt_memset(void* dst, int value, size_t n) {
    return memset(dst, value, n);
}
double rt_cos(double x) {
    return cos(x);
}
double rt_sin(double x) {
    return sin(x);
}
double rt_tan(double x) {
    return tan(x);
}
double rt_pow(double base, double exponent) {
    return pow(base, exponent);
}
double rt_sqrt(double x) {
    return sqrt(x);
}
int32_t rt_trunc16(double x) {
    return x87_trunc16(x);
}

uintptr_t rt_movable_alloc(uint32_t n) {
    void* block = malloc(n);
    if (block) prefer_large_pages(block, n);
    return reinterpret_cast<uintptr_t>(block);
}
void* rt_movable_lock(uintptr_t block) {
    return reinterpret_cast<void*>(block);
}
uintptr_t rt_movable_resize(uintptr_t block, uint32_t n) {
    void* resized = realloc(reinterpret_cast<void*>(block), n);
    if (resized) prefer_large_pages(resized, n);
    return reinterpret_cast<uintptr_t>(resized);
}
void rt_movable_free(uintptr_t block) {
    free(reinterpret_cast<void*>(block));
}
void rt_release_pages(const void* p, size_t n) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}
}
