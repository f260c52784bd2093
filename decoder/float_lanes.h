// Lanes of the exact arithmetic: each lane is a double that holds a float between
// steps, and every lane runs the same sequence of operations as the scalar code, so
// that several subbands or sums computed side by side get the bits they get one at a
// time. Lane1 is one plain double, Lanes2 the two doubles of an SSE2 register.
#pragma once

#include <emmintrin.h>

struct Lane1 {
    double v;
    static Lane1 splat(float f) { return {f}; }
};

inline Lane1 operator+(Lane1 a, Lane1 b) {
    return {a.v + b.v};
}
inline Lane1 operator-(Lane1 a, Lane1 b) {
    return {a.v - b.v};
}
inline Lane1 operator*(Lane1 a, Lane1 b) {
    return {a.v * b.v};
}
// Rounds to float: how a named intermediate is stored.
inline Lane1 f32(Lane1 a) {
    return {double(float(a.v))};
}

struct Lanes2 {
    __m128d v;
    static Lanes2 splat(float f) { return {_mm_set1_pd(f)}; }
};

inline Lanes2 operator+(Lanes2 a, Lanes2 b) {
    return {_mm_add_pd(a.v, b.v)};
}
inline Lanes2 operator-(Lanes2 a, Lanes2 b) {
    return {_mm_sub_pd(a.v, b.v)};
}
inline Lanes2 operator*(Lanes2 a, Lanes2 b) {
    return {_mm_mul_pd(a.v, b.v)};
}
inline Lanes2 f32(Lanes2 a) {
    return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))};
}
