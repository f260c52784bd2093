// Runtime services on Linux: the same contracts as on Windows, linked from libc
// and libm. The truncating conversion uses the x87 unit as on Windows.
#include "runtime/runtime.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/trunc16.h"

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
    return reinterpret_cast<uintptr_t>(malloc(n));
}
void* rt_movable_lock(uintptr_t block) {
    return reinterpret_cast<void*>(block);
}
uintptr_t rt_movable_resize(uintptr_t block, uint32_t n) {
    return reinterpret_cast<uintptr_t>(realloc(reinterpret_cast<void*>(block), n));
}
void rt_movable_free(uintptr_t block) {
    free(reinterpret_cast<void*>(block));
}
}
