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

// Kernels built from lane operations are inlined into their loops: a call per four pixels
// costs more than the arithmetic.
#if defined(__GNUC__)
#define QY_LANES_INLINE inline __attribute__((always_inline))
#else
#define QY_LANES_INLINE inline
#endif

// Four 32-bit lanes for per-pixel arithmetic kernels: signed int32 vectors (vi) and float
// vectors (vf) with the operations the depth kernels use. The scalar set gives the same bits
// as the native one for every operation:
// - cvt_f32_i32 truncates toward zero (inputs must lie within int32);
// - fmadd(a, b, c) is the fused a * b + c, rounded once. Where the unit has no fused
//   multiply-add (SSE2, 32-bit NEON, the scalar set) it is computed in double and rounded to
//   float once, which equals the fused result whenever a * b + c is exact in double (a and b
//   24-bit mantissas, c within 2^29 of the product's magnitude: always for the depth index);
// - div and sqrt are correctly rounded IEEE single precision (32-bit NEON divides lane by
//   lane);
// - store_u16 narrows lanes holding 0..65535; pack_u8_sat clamps lanes to 0..255;
// - float compares give all-ones masks and are false for NaN; selectf, maskf and absf work on
//   the bits, so NaN payloads and signed zeros pass through as the one-by-one code has them;
// - clampf(a, lo, hi) is min(max(a, lo), hi) in the x86 operand order: NaN gives lo.
struct QY_LanesV4_Scalar {
    struct vi {
        int32_t v[4];
    };
    struct vf {
        float v[4];
    };
    template <class Op>
    static vi mapi(const vi& a, const vi& b, Op op) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = op(a.v[i], b.v[i]);
        return r;
    }
    template <class Op>
    static vf mapf(const vf& a, const vf& b, Op op) {
        vf r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = op(a.v[i], b.v[i]);
        return r;
    }
    static vi splat(int32_t x) { return vi{{x, x, x, x}}; }
    static vf splatf(float x) { return vf{{x, x, x, x}}; }
    static vi load_i32(const int32_t* p) {
        vi r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    // Four elements of p widened to int32.
    template <class T>
    static vi widen(const T* p) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = p[i];
        return r;
    }
    static vi load_s16(const int16_t* p) { return widen(p); }
    // Elements 0, 2, 4, 6 of eight int16 at p.
    static vi load_s16_even(const int16_t* p) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = p[2 * i];
        return r;
    }
    static void store_i32(int32_t* p, const vi& a) { std::memcpy(p, a.v, sizeof a.v); }
    static void store_u16(uint16_t* p, const vi& a) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint16_t>(a.v[i]);
    }
    static vi add(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) {
            return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
        });
    }
    static vi sub(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) {
            return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
        });
    }
    // Low 32 bits of the product.
    static vi mullo(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) {
            return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y));
        });
    }
    // x * x + y * y for lanes within the int16 range, modulo 2^32 (2^31 reads as INT32_MIN).
    static vi sumsq_s16(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) {
            return static_cast<int32_t>(static_cast<uint32_t>(x * x) +
                                        static_cast<uint32_t>(y * y));
        });
    }
    static vi and_(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) { return x & y; });
    }
    static vi or_(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) { return x | y; });
    }
    // Masks are all ones (-1) or all zeros per lane.
    static vi cmpgt(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) { return x > y ? -1 : 0; });
    }
    static vi cmpgt_u32(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) {
            return static_cast<uint32_t>(x) > static_cast<uint32_t>(y) ? -1 : 0;
        });
    }
    static vi cmpeq(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) { return x == y ? -1 : 0; });
    }
    // mask ? a : b, per lane.
    static vi select(const vi& mask, const vi& a, const vi& b) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = (mask.v[i] & a.v[i]) | (~mask.v[i] & b.v[i]);
        return r;
    }
    static vi min(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) { return x < y ? x : y; });
    }
    static vi max(const vi& a, const vi& b) {
        return mapi(a, b, [](int32_t x, int32_t y) { return x < y ? y : x; });
    }
    static vi abs(const vi& a) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = a.v[i] < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a.v[i])) : a.v[i];
        return r;
    }
    template <int N>
    static vi srai(const vi& a) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = a.v[i] >> N;
        return r;
    }
    template <int N>
    static vi slli(const vi& a) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = static_cast<int32_t>(static_cast<uint32_t>(a.v[i]) << N);
        return r;
    }
    // Bit i set when lane i's mask is set.
    static int movemask(const vi& m) {
        int r = 0;
        for (int i = 0; i < 4; ++i)
            r |= (m.v[i] < 0 ? 1 : 0) << i;
        return r;
    }
    static vf cvt_i32_f32(const vi& a) {
        vf r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = static_cast<float>(a.v[i]);
        return r;
    }
    static vi cvt_f32_i32(const vf& a) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = static_cast<int32_t>(a.v[i]);
        return r;
    }
    static vf mulf(const vf& a, const vf& b) {
        return mapf(a, b, [](float x, float y) { return x * y; });
    }
    static vf addf(const vf& a, const vf& b) {
        return mapf(a, b, [](float x, float y) { return x + y; });
    }
    static vf divf(const vf& a, const vf& b) {
        return mapf(a, b, [](float x, float y) { return x / y; });
    }
    static vf minf(const vf& a, const vf& b) {
        return mapf(a, b, [](float x, float y) { return y < x ? y : x; });
    }
    static vf subf(const vf& a, const vf& b) {
        return mapf(a, b, [](float x, float y) { return x - y; });
    }
    static vi cmpltf(const vf& a, const vf& b) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = a.v[i] < b.v[i] ? -1 : 0;
        return r;
    }
    static vi cmpgtf(const vf& a, const vf& b) { return cmpltf(b, a); }
    // All ones where the lane is not NaN.
    static vi cmpordf(const vf& a) {
        vi r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = a.v[i] == a.v[i] ? -1 : 0;
        return r;
    }
    static vi bitsf(const vf& a) {
        vi r;
        std::memcpy(r.v, a.v, sizeof r.v);
        return r;
    }
    static vf fromBits(const vi& a) {
        vf r;
        std::memcpy(r.v, a.v, sizeof r.v);
        return r;
    }
    static vf selectf(const vi& mask, const vf& a, const vf& b) {
        return fromBits(select(mask, bitsf(a), bitsf(b)));
    }
    // a where the mask is set, +0.0 elsewhere.
    static vf maskf(const vi& mask, const vf& a) { return fromBits(and_(mask, bitsf(a))); }
    static vf absf(const vf& a) { return fromBits(and_(bitsf(a), splat(INT32_MAX))); }
    static vf clampf(const vf& a, float lo, float hi) {
        vf r;
        for (int i = 0; i < 4; ++i) {
            const float t = a.v[i] > lo ? a.v[i] : lo;
            r.v[i] = t < hi ? t : hi;
        }
        return r;
    }
    // ~m & a.
    static vi andnot(const vi& m, const vi& a) {
        return mapi(m, a, [](int32_t x, int32_t y) { return ~x & y; });
    }
    static vi load_u16(const uint16_t* p) { return widen(p); }
    static vi load_u8(const uint8_t* p) { return widen(p); }
    // (a0, a0, a2, a2) and (a1, a1, a3, a3).
    static vi dup_even(const vi& a) { return vi{{a.v[0], a.v[0], a.v[2], a.v[2]}}; }
    static vi dup_odd(const vi& a) { return vi{{a.v[1], a.v[1], a.v[3], a.v[3]}}; }
    // Lanes clamped to 0..255 as four bytes, lane 0 in the low byte.
    static uint32_t pack_u8_sat(const vi& a) {
        uint32_t r = 0;
        for (int i = 0; i < 4; ++i) {
            const int32_t c = a.v[i] < 0 ? 0 : a.v[i] > 255 ? 255 : a.v[i];
            r |= static_cast<uint32_t>(c) << (8 * i);
        }
        return r;
    }
    static vf sqrtf(const vf& a);
    static vf fmadd(const vf& a, const vf& b, const vf& c) {
        vf r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = static_cast<float>(static_cast<double>(a.v[i]) * static_cast<double>(b.v[i]) +
                                        static_cast<double>(c.v[i]));
        return r;
    }
};

#include <cmath>
inline QY_LanesV4_Scalar::vf QY_LanesV4_Scalar::sqrtf(const vf& a) {
    vf r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = std::sqrt(a.v[i]);
    return r;
}

#if defined(QY_LANES_SSE2)
struct QY_LanesV4_Native {
    using vi = __m128i;
    using vf = __m128;
    static vi splat(int32_t x) { return _mm_set1_epi32(x); }
    static vf splatf(float x) { return _mm_set1_ps(x); }
    static vi load_i32(const int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static vi load_s16(const int16_t* p) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    }
    static vi load_s16_even(const int16_t* p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
    }
    static void store_i32(int32_t* p, vi a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
    static void store_u16(uint16_t* p, vi a) {
        // SSE2 packs only with signed saturation: shift 0..65535 into the int16 range and back.
        const __m128i bias32 = _mm_set1_epi32(32768);
        const __m128i bias16 = _mm_set1_epi16(static_cast<short>(-32768));
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias32), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_add_epi16(packed, bias16));
    }
    static vi add(vi a, vi b) { return _mm_add_epi32(a, b); }
    static vi sub(vi a, vi b) { return _mm_sub_epi32(a, b); }
    static vi mullo(vi a, vi b) {
#if defined(__SSE4_1__)
        return _mm_mullo_epi32(a, b);
#else
        const __m128i even = _mm_mul_epu32(a, b);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
#endif
    }
    static vi sumsq_s16(vi a, vi b) {
        // (x, y) as the two int16 halves of each lane: one multiply-add gives x*x + y*y.
        const __m128i xy =
            _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(b, 16));
        return _mm_madd_epi16(xy, xy);
    }
    static vi and_(vi a, vi b) {
        return _mm_and_si128(a, b);
    }
    static vi or_(vi a, vi b) {
        return _mm_or_si128(a, b);
    }
    static vi cmpgt(vi a, vi b) {
        return _mm_cmpgt_epi32(a, b);
    }
    static vi cmpgt_u32(vi a, vi b) {
        const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
        return _mm_cmpgt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
    }
    static vi cmpeq(vi a, vi b) {
        return _mm_cmpeq_epi32(a, b);
    }
    static vi select(vi mask, vi a, vi b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static vi min(vi a, vi b) {
        return select(_mm_cmpgt_epi32(a, b), b, a);
    }
    static vi max(vi a, vi b) {
        return select(_mm_cmpgt_epi32(a, b), a, b);
    }
    static vi abs(vi a) {
        const __m128i s = _mm_srai_epi32(a, 31);
        return _mm_sub_epi32(_mm_xor_si128(a, s), s);
    }
    template <int N>
    static vi srai(vi a) {
        return _mm_srai_epi32(a, N);
    }
    template <int N>
    static vi slli(vi a) {
        return _mm_slli_epi32(a, N);
    }
    static int movemask(vi m) {
        return _mm_movemask_ps(_mm_castsi128_ps(m));
    }
    static vf cvt_i32_f32(vi a) {
        return _mm_cvtepi32_ps(a);
    }
    static vi cvt_f32_i32(vf a) {
        return _mm_cvttps_epi32(a);
    }
    static vf mulf(vf a, vf b) {
        return _mm_mul_ps(a, b);
    }
    static vf addf(vf a, vf b) {
        return _mm_add_ps(a, b);
    }
    static vf divf(vf a, vf b) {
        return _mm_div_ps(a, b);
    }
    static vf minf(vf a, vf b) {
        return _mm_min_ps(b, a);
    }
    static vf sqrtf(vf a) {
        return _mm_sqrt_ps(a);
    }
    static vf subf(vf a, vf b) {
        return _mm_sub_ps(a, b);
    }
    static vi cmpltf(vf a, vf b) {
        return _mm_castps_si128(_mm_cmplt_ps(a, b));
    }
    static vi cmpgtf(vf a, vf b) {
        return _mm_castps_si128(_mm_cmpgt_ps(a, b));
    }
    static vi cmpordf(vf a) {
        return _mm_castps_si128(_mm_cmpord_ps(a, a));
    }
    static vf selectf(vi mask, vf a, vf b) {
        const __m128 m = _mm_castsi128_ps(mask);
        return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
    }
    static vf maskf(vi mask, vf a) {
        return _mm_and_ps(_mm_castsi128_ps(mask), a);
    }
    static vf absf(vf a) {
        return _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
    }
    static vf clampf(vf a, float lo, float hi) {
        return _mm_min_ps(_mm_max_ps(a, _mm_set1_ps(lo)), _mm_set1_ps(hi));
    }
    static vi andnot(vi m, vi a) {
        return _mm_andnot_si128(m, a);
    }
    static vi load_u16(const uint16_t* p) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                  _mm_setzero_si128());
    }
    static vi load_u8(const uint8_t* p) {
        int32_t w;
        std::memcpy(&w, p, sizeof w);
        const __m128i z = _mm_setzero_si128();
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
    }
    static vi dup_even(vi a) {
        return _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 2, 0, 0));
    }
    static vi dup_odd(vi a) {
        return _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 1, 1));
    }
    static uint32_t pack_u8_sat(vi a) {
        const __m128i w = _mm_packs_epi32(a, a);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
    }
    static vf fmadd(vf a, vf b, vf c) {
#if defined(__FMA__)
        return _mm_fmadd_ps(a, b, c);
#else
        // Exact product and sum in double, one rounding to float: the fused result.
        const __m128d lo =
            _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), _mm_cvtps_pd(c));
        const __m128d hi = _mm_add_pd(
            _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b))),
            _mm_cvtps_pd(_mm_movehl_ps(c, c)));
        return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
#endif
    }
};
#elif defined(QY_LANES_NEON)
struct QY_LanesV4_Native {
    using vi = int32x4_t;
    using vf = float32x4_t;
    static vi splat(int32_t x) { return vdupq_n_s32(x); }
    static vf splatf(float x) { return vdupq_n_f32(x); }
    static vi load_i32(const int32_t* p) { return vld1q_s32(p); }
    static vi load_s16(const int16_t* p) { return vmovl_s16(vld1_s16(p)); }
    static vi load_s16_even(const int16_t* p) { return vmovl_s16(vld2_s16(p).val[0]); }
    static void store_i32(int32_t* p, vi a) { vst1q_s32(p, a); }
    static void store_u16(uint16_t* p, vi a) { vst1_u16(p, vmovn_u32(vreinterpretq_u32_s32(a))); }
    static vi add(vi a, vi b) { return vaddq_s32(a, b); }
    static vi sub(vi a, vi b) { return vsubq_s32(a, b); }
    static vi mullo(vi a, vi b) { return vmulq_s32(a, b); }
    static vi sumsq_s16(vi a, vi b) { return vmlaq_s32(vmulq_s32(a, a), b, b); }
    static vi and_(vi a, vi b) { return vandq_s32(a, b); }
    static vi or_(vi a, vi b) { return vorrq_s32(a, b); }
    static vi cmpgt(vi a, vi b) { return vreinterpretq_s32_u32(vcgtq_s32(a, b)); }
    static vi cmpgt_u32(vi a, vi b) {
        return vreinterpretq_s32_u32(vcgtq_u32(vreinterpretq_u32_s32(a), vreinterpretq_u32_s32(b)));
    }
    static vi cmpeq(vi a, vi b) { return vreinterpretq_s32_u32(vceqq_s32(a, b)); }
    static vi select(vi mask, vi a, vi b) { return vbslq_s32(vreinterpretq_u32_s32(mask), a, b); }
    static vi min(vi a, vi b) { return vminq_s32(a, b); }
    static vi max(vi a, vi b) { return vmaxq_s32(a, b); }
    static vi abs(vi a) {
        const int32x4_t s = vshrq_n_s32(a, 31);
        return vsubq_s32(veorq_s32(a, s), s);
    }
    template <int N>
    static vi srai(vi a) {
        return vshrq_n_s32(a, N);
    }
    template <int N>
    static vi slli(vi a) {
        return vshlq_n_s32(a, N);
    }
    static int movemask(vi m) {
        const uint32x4_t bits = vshrq_n_u32(vreinterpretq_u32_s32(m), 31);
        return static_cast<int>(vgetq_lane_u32(bits, 0) | (vgetq_lane_u32(bits, 1) << 1) |
                                (vgetq_lane_u32(bits, 2) << 2) | (vgetq_lane_u32(bits, 3) << 3));
    }
    static vf cvt_i32_f32(vi a) { return vcvtq_f32_s32(a); }
    static vi cvt_f32_i32(vf a) { return vcvtq_s32_f32(a); }
    static vf mulf(vf a, vf b) { return vmulq_f32(a, b); }
    static vf addf(vf a, vf b) { return vaddq_f32(a, b); }
    static vf minf(vf a, vf b) { return vbslq_f32(vcltq_f32(b, a), b, a); }
    static vf subf(vf a, vf b) { return vsubq_f32(a, b); }
    static vi cmpltf(vf a, vf b) { return vreinterpretq_s32_u32(vcltq_f32(a, b)); }
    static vi cmpgtf(vf a, vf b) { return vreinterpretq_s32_u32(vcgtq_f32(a, b)); }
    static vi cmpordf(vf a) { return vreinterpretq_s32_u32(vceqq_f32(a, a)); }
    static vf selectf(vi mask, vf a, vf b) { return vbslq_f32(vreinterpretq_u32_s32(mask), a, b); }
    static vf maskf(vi mask, vf a) {
        return vreinterpretq_f32_s32(vandq_s32(mask, vreinterpretq_s32_f32(a)));
    }
    static vf absf(vf a) {
        return vreinterpretq_f32_s32(
            vandq_s32(vreinterpretq_s32_f32(a), vdupq_n_s32(INT32_MAX)));
    }
    // The compares and selects of the x86 order: vmaxq_f32 / vminq_f32 would give NaN for NaN.
    static vf clampf(vf a, float lo, float hi) {
        const float32x4_t l = vdupq_n_f32(lo), h = vdupq_n_f32(hi);
        const float32x4_t t = vbslq_f32(vcgtq_f32(a, l), a, l);
        return vbslq_f32(vcltq_f32(t, h), t, h);
    }
    static vi andnot(vi m, vi a) { return vbicq_s32(a, m); }
    static vi load_u16(const uint16_t* p) { return vreinterpretq_s32_u32(vmovl_u16(vld1_u16(p))); }
    static vi load_u8(const uint8_t* p) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(vmovl_u8(vcreate_u8(w)))));
    }
    static vi dup_even(vi a) { return vtrnq_s32(a, a).val[0]; }
    static vi dup_odd(vi a) { return vtrnq_s32(a, a).val[1]; }
    static uint32_t pack_u8_sat(vi a) {
        const int16x4_t w = vqmovn_s32(a);
        const uint8x8_t b = vqmovun_s16(vcombine_s16(w, w));
        return vget_lane_u32(vreinterpret_u32_u8(b), 0);
    }
#if defined(__aarch64__)
    static vf divf(vf a, vf b) {
        return vdivq_f32(a, b);
    }
    static vf sqrtf(vf a) {
        return vsqrtq_f32(a);
    }
    static vf fmadd(vf a, vf b, vf c) {
        return vfmaq_f32(c, a, b);
    }
#else
    static vf divf(vf a, vf b) {
        return vld1q_f32(QY_LanesV4_Scalar::divf(toS(a), toS(b)).v);
    }
    static vf sqrtf(vf a) {
        return vld1q_f32(QY_LanesV4_Scalar::sqrtf(toS(a)).v);
    }
    static vf fmadd(vf a, vf b, vf c) {
        return vld1q_f32(QY_LanesV4_Scalar::fmadd(toS(a), toS(b), toS(c)).v);
    }
    static QY_LanesV4_Scalar::vf toS(vf a) {
        QY_LanesV4_Scalar::vf r;
        vst1q_f32(r.v, a);
        return r;
    }
#endif
};
#else
using QY_LanesV4_Native = QY_LanesV4_Scalar;
#endif
