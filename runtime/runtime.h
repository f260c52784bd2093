// Runtime services of the freestanding core: memory blocks, copy and fill, the
// mathematical functions and the truncating 16-bit conversion. Windows binds the
// copy, fill and maths functions from a C library DLL at first use; Linux links libc.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// A fixed block of n bytes; null when memory is exhausted.
void* rt_alloc(uint32_t n);
// Returns a block from rt_alloc; null is ignored.
void rt_free(void* p);

// Copy and fill with the C library's contracts; both return dst.
void* rt_memcpy(void* dst, const void* src, size_t n);
void* rt_memset(void* dst, int value, size_t n);

// The C library's cos, sin, tan and pow in double precision.
double rt_cos(double x);
double rt_sin(double x);
double rt_tan(double x);
double rt_pow(double base, double exponent);
// Square root by the processor's instruction.
double rt_sqrt(double x);

// x truncated toward zero as a 16-bit two's-complement pattern (0..65535);
// x must lie within -32768..32767.
int32_t rt_trunc16(double x);

// A movable block of n bytes (the WAVE image); 0 when memory is exhausted.
uintptr_t rt_movable_alloc(uint32_t n);
// The block's current address.
void* rt_movable_lock(uintptr_t block);
// Resizes a movable block, keeping its content; 0 on failure (the old block stays valid).
uintptr_t rt_movable_resize(uintptr_t block, uint32_t n);
// Releases a movable block, locked or not; 0 is ignored.
void rt_movable_free(uintptr_t block);

// Gives the whole pages within the n bytes at p back to the system, which reads them
// from their file again should they be touched: p must be an unmodified, read-only
// mapping of a file (never memory of the heap).
void rt_release_pages(const void* p, size_t n);
}
