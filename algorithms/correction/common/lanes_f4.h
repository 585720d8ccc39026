// Four 32-bit lanes (float and int) on SSE2 or NEON with the operations the motion marks and
// the registration's per-pixel loops need. Every operation is the single IEEE operation (or
// the exact integer one) of the scalar code lane by lane: no fused multiply-add, truncating
// conversions, so a loop written with them gives the bits of its one-by-one form.
#pragma once

#include <cstdint>
#include <cstring>

#include "qyaSimdLanes.h"

#if defined(QY_LANES_SSE2) || defined(QY_LANES_NEON)
// Set to 1 when the SSE2 or NEON lanes are available, so that code using F4 can check it and fall
// back to scalar loops otherwise.
#define CORR_HAS_F4 1

namespace NAMESPACE_CORR {

#if defined(QY_LANES_SSE2)
// SSE2 form: f is four floats and i is four int32; comparisons return lanes of all ones or all
// zeros as i.
struct F4 {
    using f = __m128;
    using i = __m128i;
    static f splat(float x) { return _mm_set1_ps(x); }
    static i splati(int32_t x) { return _mm_set1_epi32(x); }
    static i loadU16(const uint16_t* p) {
        // Reads eight bytes (four uint16) and interleaves them with zeros, widening each sample to
        // an int32 lane from 0 to 65535.
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                  _mm_setzero_si128());
    }
    static i loadS16(const int16_t* p) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        // Unpacking x with itself puts each int16 in the top half of a lane, and the arithmetic
        // shift by 16 sign-extends it.
        return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    }
    static i loadI32(const int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void storeI32(int32_t* p, i a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
    // Lanes saturated to int16.
    static void storeS16Sat(int16_t* p, i a) {
        // packs_epi32 saturates each lane to int16 (70000 becomes 32767), and storel writes only
        // the low eight bytes, the four results.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(a, a));
    }
    static f add(f a, f b) { return _mm_add_ps(a, b); }
    static f sub(f a, f b) { return _mm_sub_ps(a, b); }
    static f mul(f a, f b) { return _mm_mul_ps(a, b); }
    static f div(f a, f b) { return _mm_div_ps(a, b); }
    static i lt(f a, f b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
    static i gt(f a, f b) { return _mm_castps_si128(_mm_cmpgt_ps(a, b)); }
    static i ge(f a, f b) { return _mm_castps_si128(_mm_cmpge_ps(a, b)); }
    static f cvt(i a) { return _mm_cvtepi32_ps(a); }
    static i cvtt(f a) { return _mm_cvttps_epi32(a); }
    static i addi(i a, i b) { return _mm_add_epi32(a, b); }
    static i subi(i a, i b) { return _mm_sub_epi32(a, b); }
    // Low 32 bits of the product.
    static i mullo(i a, i b) {
        // SSE2 has no 32-bit low multiply, so lanes 0 and 2 (even) and lanes 1 and 3 (odd) are
        // multiplied as 64-bit products; the low halves are the same for signed and unsigned
        // input, and they are shuffled back into lane order.
        const __m128i even = _mm_mul_epu32(a, b);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    static i gti(i a, i b) { return _mm_cmpgt_epi32(a, b); }
    static i eqi(i a, i b) { return _mm_cmpeq_epi32(a, b); }
    static i andi(i a, i b) { return _mm_and_si128(a, b); }
    static i andnoti(i m, i a) { return _mm_andnot_si128(m, a); }  // ~m & a
    // A bitwise blend: the mask lanes must be all ones or all zeros, as the comparisons give.
    static i sel(i m, i a, i b) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    }
    static f self(i m, f a, f b) {
        const __m128 mf = _mm_castsi128_ps(m);
        return _mm_or_ps(_mm_and_ps(mf, a), _mm_andnot_ps(mf, b));
    }
    template <int N>
    static i srai(i a) {
        return _mm_srai_epi32(a, N);
    }
    template <int N>
    static i slli(i a) {
        return _mm_slli_epi32(a, N);
    }
    // Bit k of the result is the sign bit of lane k, so a mask with all four lanes set gives 15.
    static int movemask(i m) { return _mm_movemask_ps(_mm_castsi128_ps(m)); }
    // Four bytes as lanes 0..255.
    static i loadU8(const uint8_t* p) {
        int32_t w;
        std::memcpy(&w, p, sizeof w);
        const __m128i z = _mm_setzero_si128();
        // Four bytes are widened twice with zero (8 to 16, then 16 to 32 bits), giving lanes 0 to
        // 255 in memory order.
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
    }
    // (a0, a0, a2, a2) and (a1, a1, a3, a3).
    static i dupEven(i a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 2, 0, 0)); }
    static i dupOdd(i a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 1, 1)); }
    // Lanes clamped to 0..255, as four bytes (lane 0 first in memory).
    static uint32_t packU8Sat(i a) {
        // First saturates to int16, then packus clamps to 0 to 255: lane -5 gives 0, lane 300
        // gives 255.
        const __m128i w = _mm_packs_epi32(a, a);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
    }
};
#else
// NEON form with the same names and lane results as the SSE2 set.
struct F4 {
    using f = float32x4_t;
    using i = int32x4_t;
    static f splat(float x) { return vdupq_n_f32(x); }
    static i splati(int32_t x) { return vdupq_n_s32(x); }
    static i loadU16(const uint16_t* p) { return vreinterpretq_s32_u32(vmovl_u16(vld1_u16(p))); }
    static i loadS16(const int16_t* p) { return vmovl_s16(vld1_s16(p)); }
    static i loadI32(const int32_t* p) { return vld1q_s32(p); }
    static void storeI32(int32_t* p, i a) { vst1q_s32(p, a); }
    static void storeS16Sat(int16_t* p, i a) { vst1_s16(p, vqmovn_s32(a)); }
    static f add(f a, f b) { return vaddq_f32(a, b); }
    static f sub(f a, f b) { return vsubq_f32(a, b); }
    static f mul(f a, f b) { return vmulq_f32(a, b); }
#if defined(__aarch64__)
    static f div(f a, f b) {
        return vdivq_f32(a, b);
    }
#else
    // 32-bit ARM NEON has no vector divide, so each lane is divided as a scalar float, which is
    // the same single IEEE division.
    static f div(f a, f b) {
        float x[4], y[4];
        vst1q_f32(x, a);
        vst1q_f32(y, b);
        for (int k = 0; k < 4; ++k)
            x[k] /= y[k];
        return vld1q_f32(x);
    }
#endif
    static i lt(f a, f b) {
        return vreinterpretq_s32_u32(vcltq_f32(a, b));
    }
    static i gt(f a, f b) {
        return vreinterpretq_s32_u32(vcgtq_f32(a, b));
    }
    static i ge(f a, f b) {
        return vreinterpretq_s32_u32(vcgeq_f32(a, b));
    }
    static f cvt(i a) {
        return vcvtq_f32_s32(a);
    }
    static i cvtt(f a) {
        // vcvtq_s32_f32 rounds toward zero, like the truncating conversion of the SSE2 set.
        return vcvtq_s32_f32(a);
    }
    static i addi(i a, i b) {
        return vaddq_s32(a, b);
    }
    static i subi(i a, i b) {
        return vsubq_s32(a, b);
    }
    static i mullo(i a, i b) {
        return vmulq_s32(a, b);
    }
    static i gti(i a, i b) {
        return vreinterpretq_s32_u32(vcgtq_s32(a, b));
    }
    static i eqi(i a, i b) {
        return vreinterpretq_s32_u32(vceqq_s32(a, b));
    }
    static i andi(i a, i b) {
        return vandq_s32(a, b);
    }
    static i andnoti(i m, i a) {
        // vbic(a, m) computes a & ~m, keeping the operand order of the SSE2 andnot.
        return vbicq_s32(a, m);
    }
    static i sel(i m, i a, i b) {
        return vbslq_s32(vreinterpretq_u32_s32(m), a, b);
    }
    static f self(i m, f a, f b) {
        return vbslq_f32(vreinterpretq_u32_s32(m), a, b);
    }
    template <int N>
    static i srai(i a) {
        return vshrq_n_s32(a, N);
    }
    template <int N>
    static i slli(i a) {
        return vshlq_n_s32(a, N);
    }
    static int movemask(i m) {
        // Shifting right by 31 leaves each lane's sign bit as 0 or 1; these are placed at bits 0
        // to 3 as in the SSE2 movemask.
        const uint32x4_t b = vshrq_n_u32(vreinterpretq_u32_s32(m), 31);
        return static_cast<int>(vgetq_lane_u32(b, 0) | (vgetq_lane_u32(b, 1) << 1) |
                                (vgetq_lane_u32(b, 2) << 2) | (vgetq_lane_u32(b, 3) << 3));
    }
    static i loadU8(const uint8_t* p) {
        // The four bytes go into a 64-bit vector and are widened 8 to 16 to 32 bits; only the low
        // four of the widened values are kept.
        return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(vmovl_u8(vcreate_u8(load32(p))))));
    }
    static i dupEven(i a) {
        // Transposing a with itself gives (a0, a0, a2, a2) in val[0] and (a1, a1, a3, a3) in
        // val[1].
        const int32x4x2_t t = vtrnq_s32(a, a);
        return t.val[0];
    }
    static i dupOdd(i a) {
        const int32x4x2_t t = vtrnq_s32(a, a);
        return t.val[1];
    }
    static uint32_t packU8Sat(i a) {
        // Narrowing with saturation to int16, then to unsigned 8 bits, clamps as the SSE2 version
        // does; the first four bytes are returned.
        const int16x4_t w = vqmovn_s32(a);
        const uint8x8_t b = vqmovun_s16(vcombine_s16(w, w));
        return vget_lane_u32(vreinterpret_u32_u8(b), 0);
    }
    // The four bytes go into the low half of the 64-bit value; the upper bytes are zero and are
    // dropped after widening.
    static uint64_t load32(const uint8_t* p) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
};
#endif

}  // namespace NAMESPACE_CORR

#else
// Without SSE2 or NEON lanes F4 is not defined, and this is 0.
#define CORR_HAS_F4 0
#endif
