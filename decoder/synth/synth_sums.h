// The windowed sums of the synthesis with one history row per lane (float_lanes.h):
// lane n runs output sample n forwards and, in a second set of sums, sample 32 - n
// backwards, each exactly the scalar sequence of its sum. Shared by the SSE2 and
// AVX2 builds; internal linkage, like float_lanes.h.
#pragma once

#include "decoder/float_lanes.h"

namespace {

// The lanes as floats in reverse order: the mirrored samples run downwards.
inline void store_floats_reversed(float* p, Lanes2 a) {
    const __m128 f = _mm_cvtpd_ps(a.v);
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_shuffle_ps(f, f, 1));
}

// Terms k0..k0+3 of one chain's two sums (rows n..), from history slots k0..k0+3;
// First: k0 is 0, and the first term starts the sums.
template <class L, bool First>
inline void add_terms(L& fwd, L& mir, const double (*history)[20], const double (*forward)[16],
                      const double (*mirror)[16], int k0, int n) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        L h = L::load(&history[k0 + i][n]);
        // Held in a register: loaded once, not again as an operand of each product.
        __asm__("" : "+x"(h.v));
        const L hm = n == 0 ? with_lane0(h, &history[k0 + i][16]) : h;
        const L f = L::load(&forward[k0 + i][n]);
        const L m = L::load(&mirror[k0 + i][n]);
        fwd = f32(First && i == 0 ? h * f : add_exact_product(fwd, h, f));
        mir = f32(First && i == 0 ? hm * m : add_exact_product(mir, hm, m));
    }
}

// Samples n and 32 - n for the history rows n = first .. first + Chains * L::count - 1
// of the walked buffer history, with the window terms of the walk offset (forward and
// mirror, synth_tables.h). The mirrored lane of row 0, which has no sample of its own,
// runs sample 16 on row 16 into acc[16]. The chains are independent; each takes its
// terms in order, four at a time.
template <class L, int Chains>
inline void sum_rows(const double (*history)[20], const double (*forward)[16],
                     const double (*mirror)[16], int first, float acc[33]) {
    L fwd[Chains];
    L mir[Chains];
#pragma GCC unroll 8
    for (int c = 0; c < Chains; ++c) {
        const int n = first + c * L::count;
        add_terms<L, true>(fwd[c], mir[c], history, forward, mirror, 0, n);
    }
    for (int k0 = 4; k0 < 16; k0 += 4) {
#pragma GCC unroll 8
        for (int c = 0; c < Chains; ++c) {
            const int n = first + c * L::count;
            add_terms<L, false>(fwd[c], mir[c], history, forward, mirror, k0, n);
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < Chains; ++c) {
        const int n = first + c * L::count;
        store_floats(acc + n, fwd[c]);
        store_floats_reversed(acc + 33 - n - L::count, mir[c]);
    }
    if (first == 0) acc[16] = acc[32];
}

// Samples n and 32 - n of all 16 rows of two channels' walked buffers h0 and h1 at
// once, each chain of terms as in sum_rows: the channels share the walk offset, so each
// window term is loaded once for both, and twice as many chains run side by side.
// The mirrored lane of row 0, which has no sample of its own, runs sample 16 on row
// 16 (synth_tables.h) into acc[16].
template <class L>
inline void sum_rows_two_channels(const double (*h0)[20], const double (*h1)[20],
                                  const double (*forward)[16], const double (*mirror)[16],
                                  float acc0[33], float acc1[33]) {
    constexpr int Chains = 16 / L::count;
    const double(*history[2])[20] = {h0, h1};
    float* acc[2] = {acc0, acc1};
    L fwd[2][Chains];
    L mir[2][Chains];
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
#pragma GCC unroll 2
        for (int c = 0; c < Chains; ++c) {
            const int n = c * L::count;
            const L f = L::load(&forward[k][n]);
            const L m = L::load(&mirror[k][n]);
#pragma GCC unroll 2
            for (int ch = 0; ch < 2; ++ch) {
                const L h = L::load(&history[ch][k][n]);
                const L hm = c == 0 ? with_lane0(h, &history[ch][k][16]) : h;
                fwd[ch][c] = f32(k == 0 ? h * f : add_exact_product(fwd[ch][c], h, f));
                mir[ch][c] = f32(k == 0 ? hm * m : add_exact_product(mir[ch][c], hm, m));
            }
        }
    }
#pragma GCC unroll 2
    for (int ch = 0; ch < 2; ++ch)
#pragma GCC unroll 2
        for (int c = 0; c < Chains; ++c) {
            const int n = c * L::count;
            store_floats(acc[ch] + n, fwd[ch][c]);
            store_floats_reversed(acc[ch] + 33 - n - L::count, mir[ch][c]);
        }
    acc0[16] = acc0[32];
    acc1[16] = acc1[32];
}

} // namespace
