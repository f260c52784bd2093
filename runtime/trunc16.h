// The truncating conversion shared by both targets: the x87 unit stores the
// value as a 16-bit integer with its rounding control set toward zero.
#pragma once

#include <stdint.h>

static inline int32_t x87_trunc16(double x) {
    uint16_t saved, chop;
    int16_t result;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    chop = static_cast<uint16_t>(saved | 0x0C00);
    __asm__ volatile("fldcw %1\n\t"
                     "fldl %2\n\t"
                     "fistps %0\n\t"
                     "fldcw %3"
                     : "=m"(result)
                     : "m"(chop), "m"(x), "m"(saved));
    return static_cast<uint16_t>(result);
}
