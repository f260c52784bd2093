// Lanes of the exact arithmetic: every lane runs the same sequence of operations as
// the scalar code, so that several subbands, sums or time slots computed side by side
// get the bits they get one at a time. Internal linkage throughout, so that no copy
// built for AVX2 can stand in for another.
#pragma once

#include <emmintrin.h>
#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace {

// Lane1, Lanes2, (in the files built for AVX2) Lanes4 and (for AVX-512) Lanes8:
// doubles that hold a float between steps; one plain double, the two of an SSE2
// register, the four of an AVX register, the eight of an AVX-512 register.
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
// acc + a * b, where a and b hold floats: their product is exact in double, so where
// the lanes fuse it (Lanes4 and Lanes8, built with FMA) the sum rounds as the
// separate steps round it.
inline Lane1 add_exact_product(Lane1 acc, Lane1 a, Lane1 b) {
    return acc + a * b;
}
// acc - a * b and a * b - c, the same way.
inline Lane1 subtract_exact_product(Lane1 acc, Lane1 a, Lane1 b) {
    return acc - a * b;
}
inline Lane1 exact_product_minus(Lane1 a, Lane1 b, Lane1 c) {
    return a * b - c;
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
inline Lanes2 add_exact_product(Lanes2 acc, Lanes2 a, Lanes2 b) {
    return acc + a * b;
}
inline Lanes2 subtract_exact_product(Lanes2 acc, Lanes2 a, Lanes2 b) {
    return acc - a * b;
}
inline Lanes2 exact_product_minus(Lanes2 a, Lanes2 b, Lanes2 c) {
    return a * b - c;
}
inline Lanes2 f32(Lanes2 a) {
    return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))};
}
// The lanes as floats, in order.
inline void store_floats(float* p, Lanes2 a) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(a.v));
}
// a with lane 0 replaced by *p.
inline Lanes2 with_lane0(Lanes2 a, const double* p) {
    return {_mm_move_sd(a.v, _mm_load_sd(p))};
}

// Floats4 and (for AVX2) Floats8: floats, for networks of sums and scaled
// differences. A sum of two floats rounds as its exact double value would;
// scaled_difference forms (a - b) * c in double and rounds once.
struct Floats4 {
    __m128 v;
};

inline Floats4 operator+(Floats4 a, Floats4 b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline Floats4 scaled_difference(Floats4 a, Floats4 b, float c) {
    const __m128d factor = _mm_set1_pd(c);
    const __m128d low = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(a.v), _mm_cvtps_pd(b.v)), factor);
    const __m128d high = _mm_mul_pd(
        _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(a.v, a.v)), _mm_cvtps_pd(_mm_movehl_ps(b.v, b.v))),
        factor);
    return {_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high))};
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
inline Lanes4 add_exact_product(Lanes4 acc, Lanes4 a, Lanes4 b) {
    return {_mm256_fmadd_pd(a.v, b.v, acc.v)};
}
inline Lanes4 subtract_exact_product(Lanes4 acc, Lanes4 a, Lanes4 b) {
    return {_mm256_fnmadd_pd(a.v, b.v, acc.v)};
}
inline Lanes4 exact_product_minus(Lanes4 a, Lanes4 b, Lanes4 c) {
    return {_mm256_fmsub_pd(a.v, b.v, c.v)};
}
inline Lanes4 f32(Lanes4 a) {
    return {_mm256_cvtps_pd(_mm256_cvtpd_ps(a.v))};
}
inline void store_floats(float* p, Lanes4 a) {
    _mm_storeu_ps(p, _mm256_cvtpd_ps(a.v));
}
inline Lanes4 with_lane0(Lanes4 a, const double* p) {
    return {_mm256_blend_pd(a.v, _mm256_broadcast_sd(p), 1)};
}

// Floats4 whose scaled differences take one AVX register of doubles.
struct Floats4Avx {
    __m128 v;
};

inline Floats4Avx operator+(Floats4Avx a, Floats4Avx b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline Floats4Avx scaled_difference(Floats4Avx a, Floats4Avx b, float c) {
    return {_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(a.v), _mm256_cvtps_pd(b.v)),
                                          _mm256_set1_pd(c)))};
}

struct Floats8 {
    __m256 v;
};

inline Floats8 operator+(Floats8 a, Floats8 b) {
    return {_mm256_add_ps(a.v, b.v)};
}
inline Floats8 scaled_difference(Floats8 a, Floats8 b, float c) {
    const __m256d factor = _mm256_set1_pd(c);
    const __m128 a_high = _mm256_extractf128_ps(a.v, 1);
    const __m128 b_high = _mm256_extractf128_ps(b.v, 1);
    const __m256d low = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a.v)),
                                                    _mm256_cvtps_pd(_mm256_castps256_ps128(b.v))),
                                      factor);
    const __m256d high =
        _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(a_high), _mm256_cvtps_pd(b_high)), factor);
    return {_mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low))};
}
#endif

#ifdef __AVX512F__
struct Lanes8 {
    static const int count = 8;
    __m512d v;
    static Lanes8 splat(float f) { return {_mm512_set1_pd(f)}; }
    static Lanes8 load(const double* p) { return {_mm512_loadu_pd(p)}; }
};

inline Lanes8 operator+(Lanes8 a, Lanes8 b) {
    return {_mm512_add_pd(a.v, b.v)};
}
inline Lanes8 operator-(Lanes8 a, Lanes8 b) {
    return {_mm512_sub_pd(a.v, b.v)};
}
inline Lanes8 operator*(Lanes8 a, Lanes8 b) {
    return {_mm512_mul_pd(a.v, b.v)};
}
inline Lanes8 add_exact_product(Lanes8 acc, Lanes8 a, Lanes8 b) {
    return {_mm512_fmadd_pd(a.v, b.v, acc.v)};
}
inline Lanes8 subtract_exact_product(Lanes8 acc, Lanes8 a, Lanes8 b) {
    return {_mm512_fnmadd_pd(a.v, b.v, acc.v)};
}
inline Lanes8 exact_product_minus(Lanes8 a, Lanes8 b, Lanes8 c) {
    return {_mm512_fmsub_pd(a.v, b.v, c.v)};
}
inline __m256 to_floats(Lanes8 a) {
    return _mm512_cvtpd_ps(a.v);
}
inline Lanes8 f32(Lanes8 a) {
    return {_mm512_cvtps_pd(to_floats(a))};
}
inline void store_floats(float* p, Lanes8 a) {
    _mm256_storeu_ps(p, to_floats(a));
}
inline Lanes8 with_lane0(Lanes8 a, const double* p) {
    return {_mm512_mask_broadcastsd_pd(a.v, 1, _mm_load_sd(p))};
}

// Floats16: sixteen floats, for the networks of sums and scaled differences.
struct Floats16 {
    __m512 v;
};

inline Floats16 operator+(Floats16 a, Floats16 b) {
    return {_mm512_add_ps(a.v, b.v)};
}
inline Floats16 scaled_difference(Floats16 a, Floats16 b, float c) {
    const __m512d factor = _mm512_set1_pd(c);
    const __m512d a_high = _mm512_castps_pd(a.v), b_high = _mm512_castps_pd(b.v);
    const Lanes8 low = {_mm512_mul_pd(_mm512_sub_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(a.v)),
                                                    _mm512_cvtps_pd(_mm512_castps512_ps256(b.v))),
                                      factor)};
    const Lanes8 high = {_mm512_mul_pd(
        _mm512_sub_pd(
            _mm512_maskz_cvtps_pd(0xFF, _mm256_castpd_ps(_mm512_extractf64x4_pd(a_high, 1))),
            _mm512_maskz_cvtps_pd(0xFF, _mm256_castpd_ps(_mm512_extractf64x4_pd(b_high, 1)))),
        factor)};
    return {_mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(to_floats(low))),
                           _mm256_castps_pd(to_floats(high)), 1))};
}
#endif

} // namespace
