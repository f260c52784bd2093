// Runtime services on Windows without a C runtime: fixed and movable blocks from
// the global heap, and maths bound by name from the system's C library at their
// first use. Copy and fill (builtins_win32.cpp), the square root and the 16-bit
// conversion use the processor.
#include "runtime/runtime.h"

#include <windows.h>

#include "runtime/trunc16.h"

namespace {

// 64-bit Windows has no CRTDLL.DLL; its msvcrt.dll, loaded by name as well, is the
// C library every 64-bit Windows carries.
#ifdef _WIN64
const char crt_name[] = "msvcrt.dll";
#else
const char crt_name[] = "CRTDLL.DLL";
#endif

typedef double(__cdecl* Math1Fn)(double);
typedef double(__cdecl* Math2Fn)(double, double);

Math1Fn bound_cos;
Math1Fn bound_sin;
Math1Fn bound_tan;
Math2Fn bound_pow;

// Loads the library anew at each attempt and never releases it; a failed
// attempt leaves the slot null so that the next call tries again.
template <typename Fn> Fn bind(Fn& slot, const char* name) {
    if (!slot) {
        HMODULE crt = LoadLibraryA(crt_name);
        if (crt) slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(crt, name)));
    }
    return slot;
}

} // namespace

extern "C" {

void* rt_alloc(uint32_t n) {
    return GlobalAlloc(GMEM_FIXED, n);
}
void rt_free(void* p) {
    if (p) GlobalFree(p);
}

void* rt_memcpy(void* dst, const void* src, size_t n) {
    return memcpy(dst, src, n);
}

void* rt_memset(void* dst, int value, size_t n) {
    return memset(dst, value, n);
}

double rt_cos(double x) {
    Math1Fn fn = bind(bound_cos, "cos");
    return fn ? fn(x) : 0.0;
}

double rt_sin(double x) {
    Math1Fn fn = bind(bound_sin, "sin");
    return fn ? fn(x) : 0.0;
}

double rt_tan(double x) {
    Math1Fn fn = bind(bound_tan, "tan");
    return fn ? fn(x) : 0.0;
}

double rt_pow(double base, double exponent) {
    Math2Fn fn = bind(bound_pow, "pow");
    return fn ? fn(base, exponent) : 0.0;
}

double rt_sqrt(double x) {
    double r;
    __asm__("sqrtsd %1, %0" : "=x"(r) : "x"(x));
    return r;
}

int32_t rt_trunc16(double x) {
    return x87_trunc16(x);
}

uintptr_t rt_movable_alloc(uint32_t n) {
    return reinterpret_cast<uintptr_t>(GlobalAlloc(GMEM_MOVEABLE, n));
}
void* rt_movable_lock(uintptr_t block) {
    return GlobalLock(reinterpret_cast<HGLOBAL>(block));
}
uintptr_t rt_movable_resize(uintptr_t block, uint32_t n) {
    return reinterpret_cast<uintptr_t>(
        GlobalReAlloc(reinterpret_cast<HGLOBAL>(block), n, GMEM_MOVEABLE));
}
void rt_movable_free(uintptr_t block) {
    if (block) GlobalFree(reinterpret_cast<HGLOBAL>(block));
}
void rt_release_pages(const void* p, size_t n) {
    // Unlocking pages that were never locked takes them out of the working set.
    VirtualUnlock(const_cast<void*>(p), n);
}
}
