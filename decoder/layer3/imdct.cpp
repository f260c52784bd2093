// Long (36-point) and short (3 x 12-point) inverse MDCTs of the hybrid
// filterbank as fast factorisations, with windowing and overlap-add: one
// subband's lines and saved overlap in, its time samples and new overlap out.
#include "decoder/layer3/imdct.h"

#include "decoder/layer3/hybrid_filter.h"
#include "decoder/layer3/imdct36_lanes.h"

// Every named intermediate is a float, formed in double from floats and rounded
// once (f32). The long transform runs one subband per lane (imdct36_lanes.h), so
// a pair of subbands is transformed side by side with the same bits. In the short
// transform a single sum or product of two floats is written in float: rounding
// its exact double value once gives the same float.

namespace {

inline float f32(double v) {
    return static_cast<float>(v);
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

void imdct36(const float x[18], const float* prev, float* next, const float w[36], float* ts) {
    imdct36_lanes<Lane1>(x, prev, next, w, ts);
}

void imdct36_pair(const float x[36], const float* prev, float* next, const double (*w)[2],
                  float* ts) {
    imdct36_lanes<Lanes2>(x, prev, next, w, ts);
}

void imdct12(const float x[18], const float* prev, float* next, const float w[36], float* ts) {
    float y[12];

    for (int k = 0; k < 6; ++k)
        ts[32 * k] = prev[32 * k];

    short_pass(x, y);
    for (int i = 0; i < 12; ++i)
        ts[32 * (6 + i)] = f32(double(w[i]) * y[i] + prev[32 * (6 + i)]);

    short_pass(x + 1, y);
    for (int i = 0; i < 6; ++i)
        ts[32 * (12 + i)] = f32(double(w[i]) * y[i] + ts[32 * (12 + i)]);
    for (int i = 6; i < 12; ++i)
        next[32 * (i - 6)] = w[i] * y[i];

    short_pass(x + 2, y);
    for (int i = 12; i < 18; ++i)
        next[32 * i] = 0.0f;
    for (int i = 0; i < 6; ++i)
        next[32 * i] = f32(double(w[i]) * y[i] + next[32 * i]);
    for (int i = 6; i < 12; ++i)
        next[32 * i] = w[i] * y[i];
}
