// Eight unsigned 16-bit lanes and four signed 32-bit lanes for the median networks.
//
// Each lane set is a small traits struct (type, load, store, min, max) so that one network
// template serves the native vector unit and the portable scalar fallback; the two must give
// identical results, which the tests check. Loads and stores are unaligned.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QY_LANES_SSE2 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define QY_LANES_NEON 1
#endif

// Portable eight-lane uint16 (also the fallback on targets without SSE2 or NEON).
struct QY_LanesU16x8_Scalar {
    struct type {
        uint16_t v[8];
    };
    static type load(const uint16_t* p) {
        type r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void store(uint16_t* p, const type& a) { std::memcpy(p, a.v, sizeof a.v); }
    static type min(const type& a, const type& b) {
        type r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = a.v[i] < b.v[i] ? a.v[i] : b.v[i];
        return r;
    }
    static type max(const type& a, const type& b) {
        type r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i];
        return r;
    }
};

struct QY_LanesI32x4_Scalar {
    struct type {
        int32_t v[4];
    };
    static type load(const int32_t* p) {
        type r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void store(int32_t* p, const type& a) { std::memcpy(p, a.v, sizeof a.v); }
    static type min(const type& a, const type& b) {
        type r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = a.v[i] < b.v[i] ? a.v[i] : b.v[i];
        return r;
    }
    static type max(const type& a, const type& b) {
        type r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i];
        return r;
    }
};

#if defined(QY_LANES_SSE2)
struct QY_LanesU16x8_Native {
    using type = __m128i;
    static type load(const uint16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void store(uint16_t* p, type a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
#if defined(__SSE4_1__)
    static type min(type a, type b) {
        return _mm_min_epu16(a, b);
    }
    static type max(type a, type b) {
        return _mm_max_epu16(a, b);
    }
#else
    // SSE2 has only signed 16-bit min/max: a - sat(a - b) is min(a, b) for unsigned lanes,
    // and b + sat(a - b) is max(a, b).
    static type min(type a, type b) {
        return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
    }
    static type max(type a, type b) {
        return _mm_add_epi16(b, _mm_subs_epu16(a, b));
    }
#endif
};
struct QY_LanesI32x4_Native {
    using type = __m128i;
    static type load(const int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void store(int32_t* p, type a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
    static type min(type a, type b) {
        const __m128i gt = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
    }
    static type max(type a, type b) {
        const __m128i gt = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
    }
};
#define QY_LANES_NATIVE 1
#elif defined(QY_LANES_NEON)
struct QY_LanesU16x8_Native {
    using type = uint16x8_t;
    static type load(const uint16_t* p) { return vld1q_u16(p); }
    static void store(uint16_t* p, type a) { vst1q_u16(p, a); }
    static type min(type a, type b) { return vminq_u16(a, b); }
    static type max(type a, type b) { return vmaxq_u16(a, b); }
};
struct QY_LanesI32x4_Native {
    using type = int32x4_t;
    static type load(const int32_t* p) { return vld1q_s32(p); }
    static void store(int32_t* p, type a) { vst1q_s32(p, a); }
    static type min(type a, type b) { return vminq_s32(a, b); }
    static type max(type a, type b) { return vmaxq_s32(a, b); }
};
#define QY_LANES_NATIVE 1
#else
using QY_LanesU16x8_Native = QY_LanesU16x8_Scalar;
using QY_LanesI32x4_Native = QY_LanesI32x4_Scalar;
#define QY_LANES_NATIVE 0
#endif
