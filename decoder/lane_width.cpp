// The lane width choice: CPUID and XGETBV tell whether the processor has AVX2 and FMA
// (and AVX-512) and the operating system saves the AVX (and AVX-512) registers.
#include "decoder/lane_width.h"

#ifdef BGLOOP_AVX2
#include <cpuid.h>
#endif

bool use_avx2;
bool use_avx512;

namespace {

bool avx2_allowed = true;
bool avx512_allowed = true;

// The widest variants the processor runs: 0 SSE2, 1 AVX2 with FMA and BMI2, 2 also
// AVX-512.
int processor_width() {
#ifdef BGLOOP_AVX2
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX) || !(c & bit_FMA))
        return 0;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6) return 0; // XMM and YMM state enabled
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_AVX2) || !(b & bit_BMI2)) return 0;
    // Opmask and both halves of the ZMM state enabled.
    return (b & bit_AVX512F) && (xcr0_low & 0xE0) == 0xE0 ? 2 : 1;
#else
    return 0;
#endif
}

} // namespace

void select_lane_width() {
    const int width = avx2_allowed ? processor_width() : 0;
    use_avx2 = width >= 1;
    use_avx512 = width >= 2 && avx512_allowed;
}

void allow_avx2(bool allowed) {
    avx2_allowed = allowed;
}

void allow_avx512(bool allowed) {
    avx512_allowed = allowed;
}
