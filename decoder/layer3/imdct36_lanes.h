// The long-block IMDCT of the hybrid filterbank with one subband per lane
// (float_lanes.h): the steps of imdct36 for the lane types that the SSE2 and the
// AVX2 builds instantiate. Internal linkage, like float_lanes.h.
#pragma once

#include "decoder/float_lanes.h"
#include "decoder/layer3/hybrid_filter.h"

namespace {

// Access to the lanes' subbands: lane l works on the subband 18 lines after lane
// l - 1's, and reads its overlap and writes its time samples and new overlap one
// float after lane l - 1's, as adjacent subbands lie in those rows of 32.
template <class L> L line(const float* p, int i);
template <> inline Lane1 line<Lane1>(const float* p, int i) {
    return {p[i]};
}
template <> inline Lanes2 line<Lanes2>(const float* p, int i) {
    return {_mm_set_pd(p[18 + i], p[i])};
}

// All 18 values of the lanes' subbands (line i in v[i]).
template <class L> inline void lines(const float* p, L v[18]) {
    for (int i = 0; i < 18; ++i)
        v[i] = line<L>(p, i);
}
template <> inline void lines<Lanes2>(const float* p, Lanes2 v[18]) {
    for (int i = 0; i < 16; i += 4) {
        const __m128 a = _mm_loadu_ps(p + i);
        const __m128 b = _mm_loadu_ps(p + 18 + i);
        const __m128 low = _mm_unpacklo_ps(a, b);
        const __m128 high = _mm_unpackhi_ps(a, b);
        v[i] = {_mm_cvtps_pd(low)};
        v[i + 1] = {_mm_cvtps_pd(_mm_movehl_ps(low, low))};
        v[i + 2] = {_mm_cvtps_pd(high)};
        v[i + 3] = {_mm_cvtps_pd(_mm_movehl_ps(high, high))};
    }
    v[16] = line<Lanes2>(p, 16);
    v[17] = line<Lanes2>(p, 17);
}

// Value k of each lane in rows of 32 (time samples, overlap).
template <class L> L sample(const float* p, int k);
template <> inline Lane1 sample<Lane1>(const float* p, int k) {
    return {p[32 * k]};
}
template <> inline Lanes2 sample<Lanes2>(const float* p, int k) {
    return {_mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p + 32 * k))))};
}

inline void store_sample(float* ts, int k, Lane1 v) {
    ts[32 * k] = float(v.v);
}
inline void store_sample(float* ts, int k, Lanes2 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(ts + 32 * k), _mm_cvtpd_ps(v.v));
}

// Window value i of each lane: one window, or (even, odd) pairs of windows.
template <class L, class W> L window(W w, int i);
template <> inline Lane1 window<Lane1>(const float* w, int i) {
    return {w[i]};
}
template <> inline Lanes2 window<Lanes2>(const double (*w)[2], int i) {
    return {_mm_load_pd(w[i])};
}

// Output step of the long transform: s1 + s0 belongs to window positions 26 - v
// and 27 + v (saved for the next granule), s0 - s1 to positions 8 - v and 9 + v
// (added to the previous overlap and output).
template <class L, class W>
__attribute__((always_inline)) inline void output_step(int v, L s0, L s1, const float* prev,
                                                       float* next, W w, float* ts) {
    const L t = f32(s1 + s0);
    store_sample(next, 9 + v, t * window<L>(w, 27 + v));
    store_sample(next, 8 - v, t * window<L>(w, 26 - v));
    const L d = f32(s0 - s1);
    store_sample(ts, 8 - v, add_exact_product(sample<L>(prev, 8 - v), window<L>(w, 8 - v), d));
    store_sample(ts, 9 + v, add_exact_product(sample<L>(prev, 9 + v), window<L>(w, 9 + v), d));
}

// The two output steps v and 8 - v that share the even part a and the odd part b.
template <class L, class W>
__attribute__((always_inline)) inline void
output_group(int v, L a1, L a2, L b1, L b2, const float* prev, float* next, W w, float* ts) {
    const L t_v = L::splat(imdct36_twiddle[v]);
    const L t_mirror = L::splat(imdct36_twiddle[8 - v]);
    output_step(v, f32(a2 + a1), f32((b2 + b1) * t_v), prev, next, w, ts);
    output_step(8 - v, f32(a2 - a1), f32((b2 - b1) * t_mirror), prev, next, w, ts);
}

// The long transform of one subband per lane. Each product of two floats (a factor
// and a line, or a window value and a difference) is exact, so it joins its sum
// through add_exact_product and its kin, fused where the lanes fuse.
template <class L, class W>
void imdct36_lanes(const float* x, const float* prev, float* next, W w, float* ts) {
    // Running sums: x[k] + x[k - 1] for k = 17..1, then x[k] + x[k - 2] for odd
    // k = 17..3 (the lines are not changed).
    L v[18];
    lines(x, v);
    for (int k = 17; k >= 1; --k)
        v[k] = f32(v[k] + v[k - 1]);
    for (int k = 17; k >= 3; k -= 2)
        v[k] = f32(v[k] + v[k - 2]);

    const L q1 = L::splat(cos9_table[1]), q2 = L::splat(cos9_table[2]);
    const L q3 = L::splat(cos9_table[3]), q4 = L::splat(cos9_table[4]);
    const L q5 = L::splat(cos9_table[5]), q6 = L::splat(cos9_table[6]);
    const L q7 = L::splat(cos9_table[7]), q8 = L::splat(cos9_table[8]);
    const L p3e = f32(q3 * v[6]);
    const L p6e = f32(q6 * v[12]);
    const L p3o = f32(q3 * v[7]);
    const L p6o = f32(q6 * v[13]);

    { // v = 0 and 8
        const L a1 = f32(add_exact_product(
            add_exact_product(add_exact_product(p3e, q1, v[2]), q5, v[10]), q7, v[14]));
        const L b1 = f32(add_exact_product(
            add_exact_product(add_exact_product(p3o, q1, v[3]), q5, v[11]), q7, v[15]));
        const L a2 = f32(add_exact_product(
            add_exact_product(add_exact_product(v[0], q2, v[4]), q4, v[8]) + p6e, q8, v[16]));
        const L b2 = f32(add_exact_product(
            add_exact_product(add_exact_product(v[1], q2, v[5]), q4, v[9]) + p6o, q8, v[17]));
        output_group(0, a1, a2, b1, b2, prev, next, w, ts);
    }
    { // v = 1 and 7
        const L a1 = f32(((v[2] - v[10]) - v[14]) * q3);
        const L b1 = f32(((v[3] - v[11]) - v[15]) * q3);
        const L a2 = f32(((((v[4] - v[8]) - v[16]) * q6) - v[12]) + v[0]);
        const L b2 = f32(((((v[5] - v[9]) - v[17]) * q6) - v[13]) + v[1]);
        output_group(1, a1, a2, b1, b2, prev, next, w, ts);
    }
    { // v = 2 and 6
        const L a1 = f32(add_exact_product(
            subtract_exact_product(exact_product_minus(q5, v[2], p3e), q7, v[10]), q1, v[14]));
        const L b1 = f32(add_exact_product(
            subtract_exact_product(exact_product_minus(q5, v[3], p3o), q7, v[11]), q1, v[15]));
        const L a2 = f32(add_exact_product(
            subtract_exact_product(subtract_exact_product(v[0], q8, v[4]), q2, v[8]) + p6e, q4,
            v[16]));
        const L b2 = f32(add_exact_product(
            subtract_exact_product(subtract_exact_product(v[1], q8, v[5]), q2, v[9]) + p6o, q4,
            v[17]));
        output_group(2, a1, a2, b1, b2, prev, next, w, ts);
    }
    { // v = 3 and 5
        const L a1 = f32(subtract_exact_product(
            add_exact_product(exact_product_minus(q7, v[2], p3e), q1, v[10]), q5, v[14]));
        const L b1 = f32(subtract_exact_product(
            add_exact_product(exact_product_minus(q7, v[3], p3o), q1, v[11]), q5, v[15]));
        const L a2 = f32(subtract_exact_product(
            add_exact_product(subtract_exact_product(v[0], q4, v[4]), q8, v[8]) + p6e, q2, v[16]));
        const L b2 = f32(subtract_exact_product(
            add_exact_product(subtract_exact_product(v[1], q4, v[5]), q8, v[9]) + p6o, q2, v[17]));
        output_group(3, a1, a2, b1, b2, prev, next, w, ts);
    }
    // v = 4
    const L s0 = f32((((v[0] - v[4]) + v[8]) - v[12]) + v[16]);
    const L s1 = f32(((((v[1] - v[5]) + v[9]) - v[13]) + v[17]) * L::splat(imdct36_twiddle[4]));
    output_step(4, s0, s1, prev, next, w, ts);
}

} // namespace
