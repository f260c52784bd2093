// The synthesis sums of all 16 history rows at once in AVX registers, four rows per
// register, and their clipping to 16 bits eight at a time, for the processors that
// have AVX2: the steps of synth_sums.h and of the SSE2 clipping with wider lanes. This
// file is built with -mavx2 where the build has the AVX2 variants.
#include "decoder/synth/synth_filter.h"

#ifdef BGLOOP_AVX2
#include "decoder/synth/synth_sums.h"

namespace {

inline void store_floats_reversed(float* p, Lanes4 a) {
    const __m128 f = _mm256_cvtpd_ps(a.v);
    _mm_storeu_ps(p, _mm_shuffle_ps(f, f, _MM_SHUFFLE(0, 1, 2, 3)));
}

} // namespace

void synth_sums_avx2(const double (*history)[20], const double (*forward)[16],
                     const double (*mirror)[16], float acc[33]) {
    sum_rows<Lanes4, 4>(history, forward, mirror, 0, acc);
    // The SSE2 code that follows must not run with the AVX registers' upper halves in use.
    _mm256_zeroupper();
}

namespace {

// The 32 sums as clipped 32-bit words, eight to a register, as the SSE2 clipping gives
// them; returns the clip count.
inline int32_t clip_words(const float acc[32], __m256i words[4]) {
    const __m256 high_limit = _mm256_set1_ps(32767.0f);
    const __m256 low_limit = _mm256_set1_ps(-32768.0f);
    __m256i clips = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m256 v = _mm256_loadu_ps(acc + 8 * i);
        // The predicates of SSE2's cmpnle and cmplt: NaN is above the high limit.
        const __m256i high = _mm256_castps_si256(_mm256_cmp_ps(v, high_limit, _CMP_NLE_US));
        const __m256i low = _mm256_castps_si256(_mm256_cmp_ps(v, low_limit, _CMP_LT_OS));
        const __m256i clipped = _mm256_or_si256(high, low);
        const __m256i truncated = _mm256_andnot_si256(clipped, _mm256_cvttps_epi32(v));
        words[i] = _mm256_or_si256(
            truncated, _mm256_or_si256(_mm256_and_si256(high, _mm256_set1_epi32(32767)),
                                       _mm256_and_si256(low, _mm256_set1_epi32(-32768))));
        clips = _mm256_sub_epi32(clips, clipped); // each clipped lane is -1
    }
    const __m128i sum =
        _mm_add_epi32(_mm256_castsi256_si128(clips), _mm256_extracti128_si256(clips, 1));
    int32_t count[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(count), sum);
    return count[0] + count[1] + count[2] + count[3];
}

} // namespace

int32_t synth_pcm_avx2(const float acc[32], uint8_t* out, int32_t channel) {
    __m256i words[4];
    const int32_t clipped = clip_words(acc, words);
    __m256i* p = reinterpret_cast<__m256i*>(out);
    if (channel < 0) {
        // The pack works within 128-bit halves; the permutation puts the words in order.
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i)
            _mm256_storeu_si256(
                p + i, _mm256_permute4x64_epi64(_mm256_packs_epi32(words[2 * i], words[2 * i + 1]),
                                                _MM_SHUFFLE(3, 1, 2, 0)));
    } else {
        // Each sample frame is a 32-bit lane: the channel's half is blended in.
        if (channel) {
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                _mm256_storeu_si256(p + i,
                                    _mm256_blend_epi16(_mm256_loadu_si256(p + i),
                                                       _mm256_slli_epi32(words[i], 16), 0xAA));
        } else {
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                _mm256_storeu_si256(p + i,
                                    _mm256_blend_epi16(_mm256_loadu_si256(p + i), words[i], 0x55));
        }
    }
    _mm256_zeroupper();
    return clipped;
}

int32_t synth_pcm_stereo_avx2(const float acc0[32], const float acc1[32], uint8_t* out) {
    __m256i words0[4], words1[4];
    const int32_t clipped = clip_words(acc0, words0) + clip_words(acc1, words1);
    // Each sample frame is a 32-bit lane: channel 0 low, channel 1 high.
    __m256i* p = reinterpret_cast<__m256i*>(out);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        _mm256_storeu_si256(p + i,
                            _mm256_blend_epi16(words0[i], _mm256_slli_epi32(words1[i], 16), 0xAA));
    _mm256_zeroupper();
    return clipped;
}
#endif
