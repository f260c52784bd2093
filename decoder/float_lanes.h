// Lanes of the exact arithmetic: each lane is a double that holds a float between
// steps, and every lane runs the same sequence of operations as the scalar code, so
// that several subbands or sums computed side by side get the bits they get one at a
// time. Lane1 is one plain double, Lanes2 the two doubles of an SSE2 register and,
// in the files built for AVX2, Lanes4 the four of an AVX register. Everything here
// has internal linkage, so that no copy built for AVX2 can stand in for another.
#pragma once

#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace {

struct Lane1 {
    static const int count = 1;
    double v;
    static Lane1 splat(float f) { return {f}; }
    static Lane1 load(const double* p) { return {*p}; }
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
    static const int count = 2;
    __m128d v;
    static Lanes2 splat(float f) { return {_mm_set1_pd(f)}; }
    static Lanes2 load(const double* p) { return {_mm_loadu_pd(p)}; }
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
// The lanes as floats, in order.
inline void store_floats(float* p, Lanes2 a) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(a.v));
}

#ifdef __AVX2__
struct Lanes4 {
    static const int count = 4;
    __m256d v;
    static Lanes4 splat(float f) { return {_mm256_set1_pd(f)}; }
    static Lanes4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
};

inline Lanes4 operator+(Lanes4 a, Lanes4 b) {
    return {_mm256_add_pd(a.v, b.v)};
}
inline Lanes4 operator-(Lanes4 a, Lanes4 b) {
    return {_mm256_sub_pd(a.v, b.v)};
}
inline Lanes4 operator*(Lanes4 a, Lanes4 b) {
    return {_mm256_mul_pd(a.v, b.v)};
}
inline Lanes4 f32(Lanes4 a) {
    return {_mm256_cvtps_pd(_mm256_cvtpd_ps(a.v))};
}
inline void store_floats(float* p, Lanes4 a) {
    _mm_storeu_ps(p, _mm256_cvtpd_ps(a.v));
}
#endif

} // namespace
