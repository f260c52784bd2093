// Runtime services through the real binding of the C library DLL and the processor.
#include "runtime/runtime.h"
#include "tests/win32/wintest.h"

void run_runtime_tests() {
    WT_EQ(rt_trunc16(2.9), 2);
    // Truncates toward zero and keeps the low 16 bits: -2.9 gives -2, read as 65534, and -32768 as
    // 32768.
    WT_EQ(rt_trunc16(-2.9), 65534);
    WT_EQ(rt_trunc16(32767.0), 32767);
    WT_EQ(rt_trunc16(-32768.0), 32768);

    unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char b[8] = {};
    // A zero-length copy still returns the destination.
    WT_CHECK(rt_memcpy(b, a, 0) == b);
    WT_EQ(b[0], 0);
    rt_memcpy(b, a, 8);
    WT_EQ(b[7], 8);
    rt_memset(b, 0xAB, 4);
    WT_EQ(b[3], 0xAB);
    WT_EQ(b[4], 5);

    WT_EQ(rt_cos(0.0), 1.0);
    WT_EQ(rt_sin(0.0), 0.0);
    WT_EQ(rt_tan(0.0), 0.0);
    WT_EQ(rt_pow(2.0, 10.0), 1024.0);
    // Only a bound, since pow with an inexact 1/3 need not return exactly 2.
    WT_EQ(rt_pow(8.0, 1.0 / 3.0) > 1.99999, true);
    WT_EQ(rt_sqrt(2.25), 1.5);

    void* p = rt_alloc(100);
    WT_CHECK(p != nullptr);
    rt_free(p);
}
