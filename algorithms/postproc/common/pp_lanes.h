// Integer lanes of the post-processing modules on top of the toolkit's (load, store, min,
// max): eight unsigned 16-bit lanes with saturating and wrapping arithmetic and compares, sixteen
// unsigned 8-bit lanes for flag masks. The scalar structs are the reference and the fallback; the
// native ones (SSE2 or NEON) must give the same bits, which the tests check through
// IF_ScopedExecOptions.
#pragma once

#include <cstdint>
#include <cstring>

#include "qyaSimdLanes.h"

namespace NAMESPACE_PP {

// Each lane is computed as int and truncated back to 16 bits, so add and sub wrap like the native
// lanes: 65535 + 1 gives 0 and 3 - 5 gives 65534.
struct PP_U16x8_Scalar : QY_LanesU16x8_Scalar {
    static type set1(uint16_t x) {
        type r;
        for (uint16_t& e : r.v)
            e = x;
        return r;
    }
    template <class Op>
    static type map2(const type& a, const type& b, Op op) {
        type r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = static_cast<uint16_t>(op(a.v[i], b.v[i]));
        return r;
    }
    static type add(const type& a, const type& b) {
        return map2(a, b, [](int x, int y) { return x + y; });
    }
    static type sub(const type& a, const type& b) {
        return map2(a, b, [](int x, int y) { return x - y; });
    }
    static type subs(const type& a, const type& b) {
        // Saturating subtraction: 3 - 5 gives 0, not 65534.
        return map2(a, b, [](int x, int y) { return x > y ? x - y : 0; });
    }
    static type cmpeq(const type& a, const type& b) {
        // Equal lanes become all ones (0xFFFF) so the result can serve as a mask, as in the native
        // compare.
        return map2(a, b, [](int x, int y) { return x == y ? 0xFFFF : 0; });
    }
    static type or_(const type& a, const type& b) {
        return map2(a, b, [](int x, int y) { return x | y; });
    }
    // A logical shift, since the lanes are unsigned.
    static type srl(const type& a, int n) {
        type r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = static_cast<uint16_t>(a.v[i] >> n);
        return r;
    }
};

// Byte lanes that clear image bytes wherever a flag byte has any of the masked bits.
struct PP_U8x16_Scalar {
    struct type {
        uint8_t v[16];
    };
    static type load(const uint8_t* p) {
        type r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void store(uint8_t* p, const type& a) { std::memcpy(p, a.v, sizeof a.v); }
    // Keeps a's lanes where (m & mask) is 0, else 0.
    static type zeroWhereAny(const type& a, const type& m, uint8_t mask) {
        type r;
        for (int i = 0; i < 16; ++i)
            r.v[i] = (m.v[i] & mask) ? 0 : a.v[i];
        return r;
    }
};

#if defined(QY_LANES_SSE2)
struct PP_U16x8_Native : QY_LanesU16x8_Native {
    // The cast to short keeps the bit pattern of values above 32767.
    static type set1(uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
    static type add(type a, type b) { return _mm_add_epi16(a, b); }
    static type sub(type a, type b) { return _mm_sub_epi16(a, b); }
    // An unsigned saturating subtract, matching the scalar subs.
    static type subs(type a, type b) { return _mm_subs_epu16(a, b); }
    static type cmpeq(type a, type b) { return _mm_cmpeq_epi16(a, b); }
    static type or_(type a, type b) { return _mm_or_si128(a, b); }
    // The count goes through a register so it may vary at run time.
    static type srl(type a, int n) { return _mm_srl_epi16(a, _mm_cvtsi32_si128(n)); }
};
struct PP_U8x16_Native {
    using type = __m128i;
    static type load(const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void store(uint8_t* p, type a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
    static type zeroWhereAny(type a, type m, uint8_t mask) {
        // Lanes whose flag has any masked bit give a nonzero hit; comparing the hit with zero
        // gives 0xFF for the lanes to keep, and the AND clears the rest.
        const __m128i hit = _mm_and_si128(m, _mm_set1_epi8(static_cast<char>(mask)));
        const __m128i keep = _mm_cmpeq_epi8(hit, _mm_setzero_si128());
        return _mm_and_si128(a, keep);
    }
};
#elif defined(QY_LANES_NEON)
struct PP_U16x8_Native : QY_LanesU16x8_Native {
    static type set1(uint16_t x) { return vdupq_n_u16(x); }
    static type add(type a, type b) { return vaddq_u16(a, b); }
    static type sub(type a, type b) { return vsubq_u16(a, b); }
    static type subs(type a, type b) { return vqsubq_u16(a, b); }
    static type cmpeq(type a, type b) { return vceqq_u16(a, b); }
    static type or_(type a, type b) { return vorrq_u16(a, b); }
    // The right shift is done as a left shift by -n, which on unsigned lanes is a logical right
    // shift.
    static type srl(type a, int n) { return vshlq_u16(a, vdupq_n_s16(static_cast<int16_t>(-n))); }
};
struct PP_U8x16_Native {
    using type = uint8x16_t;
    static type load(const uint8_t* p) { return vld1q_u8(p); }
    static void store(uint8_t* p, type a) { vst1q_u8(p, a); }
    static type zeroWhereAny(type a, type m, uint8_t mask) {
        const uint8x16_t hit = vandq_u8(m, vdupq_n_u8(mask));
        // Same keep-mask as the SSE2 version: the lanes where the hit is zero are kept.
        return vandq_u8(a, vceqq_u8(hit, vdupq_n_u8(0)));
    }
};
#else
using PP_U16x8_Native = PP_U16x8_Scalar;
using PP_U8x16_Native = PP_U8x16_Scalar;
#endif

}  // namespace NAMESPACE_PP
