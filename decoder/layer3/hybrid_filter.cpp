// Alias reduction and hybrid filterbank: spectral lines of one channel in,
// subband time samples out. Also builds the tables the transforms read.
#include "decoder/layer3/hybrid_filter.h"

#include "decoder/decoder.h"
#include "decoder/float_lanes.h"
#include "decoder/lane_width.h"
#include "decoder/layer3/imdct.h"
#include "runtime/runtime.h"

float alias_cs[8];
float alias_ca[8];
float imdct_window[4][36];
float imdct_window_odd[4][36];
alignas(16) double imdct_window_pairs[4][36][2];
float cos9_table[9];
float imdct36_twiddle[9];
float imdct12_twiddle[3];
float cos_pi_6;
float cos_pi_3;

namespace {

// The decimal values the tables are defined with, not the correctly rounded ones.
const double pi = 3.141592653589793;
const double pi_72 = 0.04363323129985824;
const double pi_24 = 0.1308996938995747;
const double pi_18 = 0.1745329251994329;
const double pi_6 = 0.5235987755982988;
const double pi_3 = 1.047197551196598;

// Aliasing-butterfly coefficients c0..c7, ISO/IEC 11172-3 Table 3-B.9.
const double alias_coefficients[8] = {-0.6,   -0.535, -0.33,   -0.185,
                                      -0.095, -0.041, -0.0142, -0.0037};

// Meaningful window length of block types 0..3.
const int window_length[4] = {36, 36, 12, 36};

// 0.5 sin(sine_step * sine_arg) / cos(pi * cos_arg / cos_divisor): a window value
// with the transform's twiddle factor folded in.
float window_term(double sine_step, int sine_arg, double cos_divisor, int cos_arg) {
    return static_cast<float>(0.5 * rt_sin(sine_step * sine_arg) /
                              rt_cos(pi * cos_arg / cos_divisor));
}

// Lines p[0], p[1] (up) or p[0], p[-1] (down) as two lanes, and back as floats.
inline Lanes2 lines_up(const float* p) {
    return {_mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))))};
}
inline Lanes2 lines_down(const float* p) {
    return {_mm_set_pd(p[-1], p[0])};
}
inline void store_up(float* p, Lanes2 v) {
    store_floats(p, v);
}
inline void store_down(float* p, Lanes2 v) {
    const __m128 f = _mm_cvtpd_ps(v.v);
    _mm_store_ss(p, f);
    _mm_store_ss(p - 1, _mm_shuffle_ps(f, f, 1));
}

} // namespace

void init_hybrid_tables() {
    for (int i = 0; i < 8; ++i) {
        const double c = alias_coefficients[i];
        const double s = rt_sqrt(1.0 + c * c);
        alias_cs[i] = static_cast<float>(1.0 / s);
        alias_ca[i] = static_cast<float>(c / s);
    }

    float(*w)[36] = imdct_window;
    for (int i = 0; i < 18; ++i) {
        w[0][i] = w[1][i] = window_term(pi_72, 2 * i + 1, 72.0, 2 * i + 19);
        w[0][i + 18] = w[3][i + 18] = window_term(pi_72, 2 * i + 37, 72.0, 2 * i + 55);
    }
    for (int i = 0; i < 6; ++i) {
        w[1][i + 18] = static_cast<float>(0.5 / rt_cos(pi * (2 * i + 55) / 72.0));
        w[3][i + 12] = static_cast<float>(0.5 / rt_cos(pi * (2 * i + 43) / 72.0));
        w[1][i + 24] = window_term(pi_24, 2 * i + 13, 72.0, 2 * i + 67);
        w[3][i] = 0.0f;
        w[1][i + 30] = 0.0f;
        w[3][i + 6] = window_term(pi_24, 2 * i + 1, 72.0, 2 * i + 31);
    }

    for (int i = 0; i < 9; ++i)
        cos9_table[i] = static_cast<float>(rt_cos(pi_18 * i));
    for (int i = 0; i < 9; ++i)
        imdct36_twiddle[i] = static_cast<float>(0.5 / rt_cos(pi * (2 * i + 1) / 36.0));
    for (int i = 0; i < 3; ++i)
        imdct12_twiddle[i] = static_cast<float>(0.5 / rt_cos(pi * (2 * i + 1) / 12.0));
    cos_pi_6 = static_cast<float>(rt_cos(pi_6));
    cos_pi_3 = static_cast<float>(rt_cos(pi_3));

    for (int i = 0; i < 12; ++i)
        w[2][i] = window_term(pi_24, 2 * i + 1, 24.0, 2 * i + 7);
    for (int i = 12; i < 36; ++i)
        w[2][i] = 0.0f;

    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 36; ++i)
            imdct_window_odd[t][i] = (i & 1) && i < window_length[t] ? -w[t][i] : w[t][i];
    }
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 36; ++i) {
            imdct_window_pairs[t][i][0] = imdct_window[t][i];
            imdct_window_pairs[t][i][1] = imdct_window_odd[t][i];
        }
    }
}

void antialias(float xr[576], const GranuleInfo& gi) {
    int boundaries;
    if (gi.block_type == 2) {
        if (!gi.mixed_block_flag) return;
        boundaries = 1;
    } else {
        boundaries = gi.active_subbands - 1;
        if (boundaries > 31) boundaries = 31;
    }
#ifdef BGLOOP_AVX2
    if (use_avx2) {
        antialias_boundaries_avx2(xr, boundaries);
        return;
    }
#endif
    // Two butterflies at a time in SSE2 registers, each lane as one butterfly alone.
    for (int b = 1; b <= boundaries; ++b) {
        for (int i = 0; i < 8; i += 2) {
            float* below = xr + 18 * b - 1 - i;
            float* above = xr + 18 * b + i;
            const Lanes2 lo = lines_down(below);
            const Lanes2 hi = lines_up(above);
            const Lanes2 cs = lines_up(alias_cs + i);
            const Lanes2 ca = lines_up(alias_ca + i);
            store_down(below, cs * lo - ca * hi);
            store_up(above, cs * hi + ca * lo);
        }
    }
}

void hybrid_filter(const float xr[576], float out[18][32], int32_t channel, const GranuleInfo& gi) {
    Mp3Decoder* dec = current_decoder;
    const int32_t s = dec->hybrid_select[channel];
    const float(*prev)[32] = dec->hybrid_overlap[s][channel];
    float(*next)[32] = dec->hybrid_overlap[1 - s][channel];
    dec->hybrid_select[channel] = 1 - s;

    int sb = 0;
    if (gi.mixed_block_flag) {
        imdct36_pair(xr, prev[0], next[0], imdct_window_pairs[0], &out[0][0]);
        sb = 2;
    }
    // Beyond the 32 subbands there is nothing to transform, whatever the caller says.
    const int limit = gi.active_subbands < 32 ? gi.active_subbands : 32;
    const uint32_t type = gi.block_type;
    for (; sb < limit; sb += 2) {
        const float* x = xr + 18 * sb;
        if (type == 2) {
            imdct12(x, &prev[0][sb], &next[0][sb], imdct_window[2], &out[0][sb]);
            imdct12(x + 18, &prev[0][sb + 1], &next[0][sb + 1], imdct_window_odd[2],
                    &out[0][sb + 1]);
#ifdef BGLOOP_AVX2
        } else if (use_avx512 && sb + 6 < limit) {
            // Eight subbands at once; the loop's step covers the first two.
            imdct36_octet(x, &prev[0][sb], &next[0][sb], imdct_window_pairs[type], &out[0][sb]);
            sb += 6;
        } else if (use_avx2 && sb + 2 < limit) {
            // Four subbands at once; the loop's step covers the first two.
            imdct36_quad(x, &prev[0][sb], &next[0][sb], imdct_window_pairs[type], &out[0][sb]);
            sb += 2;
#endif
        } else {
            imdct36_pair(x, &prev[0][sb], &next[0][sb], imdct_window_pairs[type], &out[0][sb]);
        }
    }
    // The subbands past the last one transformed have no lines: each one's time
    // samples are its overlap, and its new overlap is zero. Four at a time once the
    // row reaches a multiple of four (a quiet stream has many such subbands).
    const __m128 zero = _mm_setzero_ps();
    for (int k = 0; k < 18; ++k) {
        int rest = sb;
        for (; rest & 3; ++rest) {
            out[k][rest] = prev[k][rest];
            next[k][rest] = 0.0f;
        }
        for (; rest < 32; rest += 4) {
            _mm_storeu_ps(&out[k][rest], _mm_loadu_ps(&prev[k][rest]));
            _mm_storeu_ps(&next[k][rest], zero);
        }
    }
}
