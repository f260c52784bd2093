// The memcpy and memset that GCC itself calls for block copies and clears, and that
// rt_memcpy and rt_memset are: with no C runtime linked they must exist at link time.
// The processor's string instructions copy and fill at any length and alignment, fast
// since the processors of 2012 (ERMSB); the direction flag is clear at every call.
#include <stddef.h>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    void* d = dst;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return dst;
}
}
