// Eight-pixel kernels of the gray corrections (FPN offset removal, LUMA gain), with the lane
// sets of the toolkit's lanes header and the operations that header lacks. The scalar set
// defines the results; the native set (SSE2 or NEON) gives the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qyaSimdLanes.h"

namespace NAMESPACE_CORR {

// Scalar references of one pixel.
// FPN, normal and 2048UP values: v - o clamped to 0..65535.
inline uint16_t GL_SubOffset(uint16_t v, int16_t o) {
    const int d = int(v) - o;
    return static_cast<uint16_t>(d < 0 ? 0 : d > 65535 ? 65535 : d);
}
// FPN, 2048DOWN values: o - v clamped at 0 (never above 32767).
inline uint16_t GL_SubFromOffset(uint16_t v, int16_t o) {
    const int d = int(o) - v;
    return static_cast<uint16_t>(d < 0 ? 0 : d);
}
// LUMA: trunc(v * g) clamped to 0..65535; a non-finite gain keeps v.
inline uint16_t GL_MulGain(uint16_t v, float g) {
    if (!std::isfinite(g))
        return v;
    const float r = static_cast<float>(v) * g;
    if (!(r > 0.0f))
        return 0;
    return r >= 65535.0f ? uint16_t(65535) : static_cast<uint16_t>(static_cast<int32_t>(r));
}

struct GL_Scalar {
    static void subOffset8(const uint16_t* v, const int16_t* o, uint16_t* out, bool bDown) {
        for (int i = 0; i < 8; ++i)
            out[i] = bDown ? GL_SubFromOffset(v[i], o[i]) : GL_SubOffset(v[i], o[i]);
    }
    static void mulGain8(const uint16_t* v, const float* g, uint16_t* out) {
        for (int i = 0; i < 8; ++i)
            out[i] = GL_MulGain(v[i], g[i]);
    }
};

#if defined(QY_LANES_SSE2)
struct GL_Native {
    static void subOffset8(const uint16_t* pv, const int16_t* po, uint16_t* out, bool bDown) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pv));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(po));
        const __m128i zero = _mm_setzero_si128();
        const __m128i pos = _mm_max_epi16(o, zero);                       // max(o, 0)
        const __m128i neg = _mm_sub_epi16(zero, _mm_min_epi16(o, zero));  // max(-o, 0), unsigned
        const __m128i r =
            bDown ? _mm_subs_epu16(pos, v) : _mm_adds_epu16(_mm_subs_epu16(v, pos), neg);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
    }
    static __m128i mulHalf(__m128i v32, const float* pg) {
        const __m128 g = _mm_loadu_ps(pg);
        const __m128 r = _mm_mul_ps(_mm_cvtepi32_ps(v32), g);
        // Clamp to 0..65535 (NaN products only come from non-finite gains, replaced below).
        const __m128 c = _mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
        const __m128i t = _mm_cvttps_epi32(c);
        // Finite gain: g - g is 0; inf and NaN give NaN.
        const __m128 fin = _mm_cmpeq_ps(_mm_sub_ps(g, g), _mm_setzero_ps());
        const __m128i keep = _mm_castps_si128(fin);
        return _mm_or_si128(_mm_and_si128(keep, t), _mm_andnot_si128(keep, v32));
    }
    static void mulGain8(const uint16_t* pv, const float* g, uint16_t* out) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pv));
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = mulHalf(_mm_unpacklo_epi16(v, zero), g);
        const __m128i hi = mulHalf(_mm_unpackhi_epi16(v, zero), g + 4);
        // Narrow 0..65535 lanes: SSE2 packs with signed saturation, so shift by 32768 first.
        const __m128i bias = _mm_set1_epi32(32768);
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_xor_si128(packed, _mm_set1_epi16(static_cast<int16_t>(0x8000))));
    }
};
#elif defined(QY_LANES_NEON)
struct GL_Native {
    static void subOffset8(const uint16_t* pv, const int16_t* po, uint16_t* out, bool bDown) {
        const uint16x8_t v = vld1q_u16(pv);
        const int16x8_t o = vld1q_s16(po);
        const int16x8_t zero = vdupq_n_s16(0);
        const uint16x8_t pos = vreinterpretq_u16_s16(vmaxq_s16(o, zero));
        const uint16x8_t neg = vreinterpretq_u16_s16(vsubq_s16(zero, vminq_s16(o, zero)));
        const uint16x8_t r = bDown ? vqsubq_u16(pos, v) : vqaddq_u16(vqsubq_u16(v, pos), neg);
        vst1q_u16(out, r);
    }
    static uint32x4_t mulHalf(uint32x4_t v32, const float* pg) {
        const float32x4_t g = vld1q_f32(pg);
        const float32x4_t r = vmulq_f32(vcvtq_f32_u32(v32), g);
        const float32x4_t c = vminq_f32(vmaxq_f32(r, vdupq_n_f32(0.0f)), vdupq_n_f32(65535.0f));
        const uint32x4_t t = vcvtq_u32_f32(c);
        const uint32x4_t fin = vceqq_f32(vsubq_f32(g, g), vdupq_n_f32(0.0f));
        return vbslq_u32(fin, t, v32);
    }
    static void mulGain8(const uint16_t* pv, const float* g, uint16_t* out) {
        const uint16x8_t v = vld1q_u16(pv);
        const uint32x4_t lo = mulHalf(vmovl_u16(vget_low_u16(v)), g);
        const uint32x4_t hi = mulHalf(vmovl_u16(vget_high_u16(v)), g + 4);
        vst1q_u16(out, vcombine_u16(vmovn_u32(lo), vmovn_u32(hi)));
    }
};
#else
using GL_Native = GL_Scalar;
#endif

// The per-pixel passes over n pixels, eight at a time, the tail one by one.
template <class L>
void GL_SubOffsetN(uint16_t* v, const int16_t* o, int n, bool bDown) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        L::subOffset8(v + i, o + i, v + i, bDown);
    for (; i < n; ++i)
        v[i] = bDown ? GL_SubFromOffset(v[i], o[i]) : GL_SubOffset(v[i], o[i]);
}
template <class L>
void GL_MulGainN(uint16_t* v, const float* g, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        L::mulGain8(v + i, g + i, v + i);
    for (; i < n; ++i)
        v[i] = GL_MulGain(v[i], g[i]);
}

}  // namespace NAMESPACE_CORR
