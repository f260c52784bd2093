// Long (36-point) and short (3 x 12-point) inverse MDCTs of the hybrid
// filterbank as fast factorisations, with windowing and overlap-add: one
// subband's lines and saved overlap in, its time samples and new overlap out.
#include "decoder/layer3/imdct.h"

#include "decoder/layer3/hybrid_filter.h"

// Every named intermediate is a float, formed in double from floats and rounded
// once. A single sum or product of two floats is written in float: rounding its
// exact double value once gives the same float.

namespace {

inline float f32(double v) {
    return static_cast<float>(v);
}

// Output step of the long transform: s1 + s0 belongs to window positions 26 - v
// and 27 + v (saved for the next granule), s0 - s1 to positions 8 - v and 9 + v
// (added to the previous overlap and output).
inline void output_step(int v, float s0, float s1, const float* prev, float* next, const float* w,
                        float* ts) {
    const float t = s1 + s0;
    next[9 + v] = t * w[27 + v];
    next[8 - v] = t * w[26 - v];
    const float d = s0 - s1;
    ts[32 * (8 - v)] = f32(double(w[8 - v]) * d + prev[8 - v]);
    ts[32 * (9 + v)] = f32(double(w[9 + v]) * d + prev[9 + v]);
}

// The two output steps v and 8 - v that share the even part a and the odd part b.
inline void output_group(int v, float a1, float a2, float b1, float b2, const float* prev,
                         float* next, const float* w, float* ts) {
    const float* t = imdct36_twiddle;
    output_step(v, a2 + a1, f32((double(b2) + b1) * t[v]), prev, next, w, ts);
    output_step(8 - v, a2 - a1, f32((double(b2) - b1) * t[8 - v]), prev, next, w, ts);
}

// One 12-point pass over the six values of a short window: the twelve unwindowed
// outputs y[0..11].
inline void short_pass(const float* a, float y[12]) {
    const float k1 = cos_pi_6;
    const float k2 = cos_pi_3;
    const float* u = imdct12_twiddle;

    float c0 = a[0];
    float c1 = a[0] + a[3];
    float c2 = a[3] + a[6];
    float c3 = a[6] + a[9];
    float c4 = a[9] + a[12];
    float c5 = a[12] + a[15];
    c5 = c3 + c5;
    c3 = c1 + c3;
    c2 = k1 * c2;
    c3 = k1 * c3;
    const float e = c0 - c4;
    const float f = f32((double(c1) - c5) * u[1]);
    const float p = f + e;
    const float m = e - f;
    c0 = f32(double(k2) * c4 + c0);
    c4 = c2 + c0;
    c0 = c0 - c2;
    c1 = f32(double(k2) * c5 + c1);
    c5 = f32((double(c3) + c1) * u[0]);
    c1 = f32((double(c1) - c3) * u[2]);
    c3 = c5 + c4;
    c4 = c4 - c5;
    c2 = c1 + c0;
    c0 = c0 - c1;

    y[0] = c0;
    y[1] = m;
    y[2] = c4;
    y[3] = c4;
    y[4] = m;
    y[5] = c0;
    y[6] = c2;
    y[7] = p;
    y[8] = c3;
    y[9] = c3;
    y[10] = p;
    y[11] = c2;
}

} // namespace

void imdct36(float x[18], const float prev[18], float next[18], const float w[36], float* ts) {
    for (int k = 17; k >= 1; --k)
        x[k] = x[k] + x[k - 1];
    for (int k = 17; k >= 3; k -= 2)
        x[k] = x[k] + x[k - 2];

    const float* q = cos9_table;
    const float p3e = q[3] * x[6];
    const float p6e = q[6] * x[12];
    const float p3o = q[3] * x[7];
    const float p6o = q[6] * x[13];

    { // v = 0 and 8
        const float a1 =
            f32(((double(q[1]) * x[2] + p3e) + double(q[5]) * x[10]) + double(q[7]) * x[14]);
        const float b1 =
            f32(((double(q[1]) * x[3] + p3o) + double(q[5]) * x[11]) + double(q[7]) * x[15]);
        const float a2 = f32((((double(q[2]) * x[4] + x[0]) + double(q[4]) * x[8]) + p6e) +
                             double(q[8]) * x[16]);
        const float b2 = f32((((double(q[2]) * x[5] + x[1]) + double(q[4]) * x[9]) + p6o) +
                             double(q[8]) * x[17]);
        output_group(0, a1, a2, b1, b2, prev, next, w, ts);
    }
    { // v = 1 and 7
        const float a1 = f32(((double(x[2]) - x[10]) - x[14]) * q[3]);
        const float b1 = f32(((double(x[3]) - x[11]) - x[15]) * q[3]);
        const float a2 = f32(((((double(x[4]) - x[8]) - x[16]) * q[6]) - x[12]) + x[0]);
        const float b2 = f32(((((double(x[5]) - x[9]) - x[17]) * q[6]) - x[13]) + x[1]);
        output_group(1, a1, a2, b1, b2, prev, next, w, ts);
    }
    { // v = 2 and 6
        const float a1 =
            f32(((double(q[5]) * x[2] - p3e) - double(q[7]) * x[10]) + double(q[1]) * x[14]);
        const float b1 =
            f32(((double(q[5]) * x[3] - p3o) - double(q[7]) * x[11]) + double(q[1]) * x[15]);
        const float a2 = f32((((double(x[0]) - double(q[8]) * x[4]) - double(q[2]) * x[8]) + p6e) +
                             double(q[4]) * x[16]);
        const float b2 = f32((((double(x[1]) - double(q[8]) * x[5]) - double(q[2]) * x[9]) + p6o) +
                             double(q[4]) * x[17]);
        output_group(2, a1, a2, b1, b2, prev, next, w, ts);
    }
    { // v = 3 and 5
        const float a1 =
            f32(((double(q[7]) * x[2] - p3e) + double(q[1]) * x[10]) - double(q[5]) * x[14]);
        const float b1 =
            f32(((double(q[7]) * x[3] - p3o) + double(q[1]) * x[11]) - double(q[5]) * x[15]);
        const float a2 = f32((((double(x[0]) - double(q[4]) * x[4]) + double(q[8]) * x[8]) + p6e) -
                             double(q[2]) * x[16]);
        const float b2 = f32((((double(x[1]) - double(q[4]) * x[5]) + double(q[8]) * x[9]) + p6o) -
                             double(q[2]) * x[17]);
        output_group(3, a1, a2, b1, b2, prev, next, w, ts);
    }
    // v = 4
    const float s0 = f32((((double(x[0]) - x[4]) + x[8]) - x[12]) + x[16]);
    const float s1 = f32(((((double(x[1]) - x[5]) + x[9]) - x[13]) + x[17]) * imdct36_twiddle[4]);
    output_step(4, s0, s1, prev, next, w, ts);
}

void imdct12(const float x[18], const float prev[18], float next[18], const float w[36],
             float* ts) {
    float y[12];

    for (int k = 0; k < 6; ++k)
        ts[32 * k] = prev[k];

    short_pass(x, y);
    for (int i = 0; i < 12; ++i)
        ts[32 * (6 + i)] = f32(double(w[i]) * y[i] + prev[6 + i]);

    short_pass(x + 1, y);
    for (int i = 0; i < 6; ++i)
        ts[32 * (12 + i)] = f32(double(w[i]) * y[i] + ts[32 * (12 + i)]);
    for (int i = 6; i < 12; ++i)
        next[i - 6] = w[i] * y[i];

    short_pass(x + 2, y);
    for (int i = 12; i < 18; ++i)
        next[i] = 0.0f;
    for (int i = 0; i < 6; ++i)
        next[i] = f32(double(w[i]) * y[i] + next[i]);
    for (int i = 6; i < 12; ++i)
        next[i] = w[i] * y[i];
}
