// The lane width choice: CPUID and XGETBV tell whether the processor has AVX2 and
// the operating system saves the AVX registers.
#include "decoder/lane_width.h"

#ifdef BGLOOP_AVX2
#include <cpuid.h>
#endif

bool use_avx2;

namespace {

bool avx2_allowed = true;

bool processor_runs_avx2() {
#ifdef BGLOOP_AVX2
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6) return false; // XMM and YMM state enabled
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
#else
    return false;
#endif
}

} // namespace

void select_lane_width() {
    use_avx2 = avx2_allowed && processor_runs_avx2();
}

void allow_avx2(bool allowed) {
    avx2_allowed = allowed;
}
