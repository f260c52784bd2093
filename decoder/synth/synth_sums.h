// The windowed sums of the synthesis with one history row per lane (float_lanes.h):
// lane n runs output sample n forwards and, in a second set of sums, sample 32 - n
// backwards, each exactly the scalar sequence of its sum. Shared by the SSE2 and
// AVX2 builds; internal linkage, like float_lanes.h.
#pragma once

#include "decoder/float_lanes.h"

namespace {

// Slot k of the lanes' history rows (rows 16 floats apart).
template <class L> L history_slots(const float* row, int k);
template <> inline Lanes2 history_slots<Lanes2>(const float* row, int k) {
    return {_mm_set_pd(row[16 + k], row[k])};
}

// The lanes as floats in reverse order: the mirrored samples run downwards.
inline void store_floats_reversed(float* p, Lanes2 a) {
    const __m128 f = _mm_cvtpd_ps(a.v);
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_shuffle_ps(f, f, 1));
}

// Samples n and 32 - n for the history rows n = first .. first + Chains * L::count - 1
// of the walked buffer b, with the window terms of the walk offset (forward and
// mirror, synth_tables.h). acc[32] takes the mirrored lane of row 0, which is unused.
// The chains are independent and advance term by term together.
template <class L, int Chains>
inline void sum_rows(const float* b, const double (*forward)[16], const double (*mirror)[16],
                     int first, float acc[33]) {
    L fwd[Chains];
    L mir[Chains];
#pragma GCC unroll 8
    for (int c = 0; c < Chains; ++c) {
        const int n = first + c * L::count;
        const L h = history_slots<L>(b + 16 * n, 0);
        fwd[c] = f32(h * L::load(&forward[0][n]));
        mir[c] = f32(h * L::load(&mirror[0][n]));
    }
    for (int k = 1; k < 16; ++k) {
#pragma GCC unroll 8
        for (int c = 0; c < Chains; ++c) {
            const int n = first + c * L::count;
            const L h = history_slots<L>(b + 16 * n, k);
            fwd[c] = f32(fwd[c] + h * L::load(&forward[k][n]));
            mir[c] = f32(mir[c] + h * L::load(&mirror[k][n]));
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < Chains; ++c) {
        const int n = first + c * L::count;
        store_floats(acc + n, fwd[c]);
        store_floats_reversed(acc + 33 - n - L::count, mir[c]);
    }
}

} // namespace
