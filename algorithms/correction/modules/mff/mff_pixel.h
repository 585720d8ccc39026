// The per-pixel wrap search of the depth fusion: the one-by-one form, which defines the
// results, and a four-lane form (SSE2) that gives the same bits for every input; the fused
// amplitude and flags of eight and sixteen pixels (SSE2 or NEON).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/glb_types.h"
#include "qyaSimdLanes.h"

namespace NAMESPACE_CORR {

namespace mff_detail {

constexpr float kInvPeriod = 3.3333334e-5f;  // nearest float to 1 / 30000

// Periods of a slot depth d (30000 units per period). The normalisation table holds exactly
// this product, so neither form reads it per pixel.
inline float norm(int32_t d) {
    return float(d) * kInvPeriod;
}

// Round to nearest, halves away from zero: the four-pixel path adds 0.49999997, the one-by-one
// path 0.5, before truncating. Callers keep |x| well inside the int range.
template <bool kVec>
inline int roundHalf(float x) {
    constexpr float h = kVec ? 0.49999997f : 0.5f;
    return static_cast<int>(x + (x < 0.0f ? -h : h));
}

// A wrap count from w: NaN and values past +-1e9 (only from nonsensical frequency ratios or
// depths) are brought into the int range first.
template <bool kVec>
inline int wrapCount(float w) {
    return roundHalf<kVec>(w == w ? std::clamp(w, -1e9f, 1e9f) : 0.0f);
}

}  // namespace mff_detail

// One frame's inputs and outputs of the wrap search.
struct MFF_FusionFrame {
    const int32_t* d[kMaxFreqs];  // slot depths in ascending frequency order
    const uint16_t* amp;          // fused amplitude
    const FLAG_PIXEL* flag2;      // flags of the second-lowest frequency's slot
    FLAG_PIXEL* outFlag;
    int32_t* out;     // fused depth 0 .. 65535
    int32_t* expand;  // wrap count of the highest frequency plus the slot's expansion bits
    int F;
    float T;                 // search bound, periods of the lowest frequency
    int maxWrap;             // last wrap count searched: floor(T), at most 1024, 0 for T <= 0
    float r[kMaxFreqs - 1];  // f_{k+1} / f_k
    float scale;
    float thr;  // residual above which the pixel is flagged as a fusion failure
};

// One pixel; kVec selects the rounding of the four-pixel groups.
template <bool kVec>
inline void MFF_FusePixel(const MFF_FusionFrame& s, int i) {
    using namespace mff_detail;
    const float P0 = norm(s.d[0][i]);
    const float P1 = norm(s.d[1][i]);
    // Bounded in float before the conversion: T and the depth can both be absurd.
    const float ef = std::floor(s.T - float(s.d[0][i]) * kInvPeriod);
    const int e = ef <= 0.0f ? 0 : ef >= float(s.maxWrap) ? s.maxWrap : static_cast<int>(ef);
    float best = 1.0f;
    int mBest = 0;
    for (int n = s.amp[i] > 10 ? -1 : 0; n <= e; ++n) {
        const float w = s.r[0] * (float(n) + P0) - P1;
        const int m = std::max(wrapCount<kVec>(w), 0);
        const float res = std::fabs(w - float(m));
        // Equal residuals are aliases of one another: the first stays unless a later one is
        // clearly (beyond float rounding) better.
        if (res < best - 1e-4f) {
            best = res;
            mBest = m;
        }
    }
    int mLast = mBest;
    float U = float(mBest) + P1;
    for (int k = 2; k < s.F; ++k) {
        const float Pk = norm(s.d[k][i]);
        const float w = s.r[k - 1] * U - Pk;
        mLast = wrapCount<kVec>(w);
        U = float(mLast) + Pk;
    }
    const float v = U * s.scale;
    int fused;
    bool clamped = false;
    if (!(v < 65536.0f)) {
        fused = 65535;
        clamped = true;  // also NaN
    } else if (v < -1.0f) {
        fused = 0;
        clamped = true;
    } else {
        fused = roundHalf<kVec>(v);
        if (fused > 65535) {
            fused = 65535;
            clamped = true;
        } else if (fused < 0) {
            fused = 0;
            clamped = true;
        }
    }
    s.out[i] = fused;
    if (clamped || best > s.thr)
        s.outFlag[i].ucFlagValue |= 0x20;  // ucIsFusionFail
    s.expand[i] = mLast + ((s.flag2[i].ucFlagValue >> 3) & 3);
}

// Fused amplitude of pixel i over F slots: pairwise means, oldest first, each sum saturated at
// 65535 as the lanes do.
inline uint16_t MFF_FuseAmpOne(const uint16_t* const* amp, int F, int i) {
    uint32_t a = amp[0][i];
    for (int k = 1; k < F; ++k)
        a = std::min<uint32_t>(a + amp[k][i], 65535u) >> 1;
    return static_cast<uint16_t>(a);
}

#if defined(QY_LANES_SSE2)
// Pixels i .. i + 7 of MFF_FuseAmpOne.
inline void MFF_FuseAmpEight(const uint16_t* const* amp, int F, int i, uint16_t* out) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(amp[0] + i));
    for (int k = 1; k < F; ++k)
        a = _mm_srli_epi16(
            _mm_adds_epu16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(amp[k] + i))), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
}
// Bytes i .. i + 15: the OR of F flag images.
inline void MFF_OrFlagsSixteen(const uint8_t* const* fl, int F, int i, uint8_t* out) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fl[0] + i));
    for (int k = 1; k < F; ++k)
        a = _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(fl[k] + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
}
#elif defined(QY_LANES_NEON)
inline void MFF_FuseAmpEight(const uint16_t* const* amp, int F, int i, uint16_t* out) {
    uint16x8_t a = vld1q_u16(amp[0] + i);
    for (int k = 1; k < F; ++k)
        a = vshrq_n_u16(vqaddq_u16(a, vld1q_u16(amp[k] + i)), 1);
    vst1q_u16(out + i, a);
}
inline void MFF_OrFlagsSixteen(const uint8_t* const* fl, int F, int i, uint8_t* out) {
    uint8x16_t a = vld1q_u8(fl[0] + i);
    for (int k = 1; k < F; ++k)
        a = vorrq_u8(a, vld1q_u8(fl[k] + i));
    vst1q_u8(out + i, a);
}
#else
inline void MFF_FuseAmpEight(const uint16_t* const* amp, int F, int i, uint16_t* out) {
    for (int j = i; j < i + 8; ++j)
        out[j] = MFF_FuseAmpOne(amp, F, j);
}
inline void MFF_OrFlagsSixteen(const uint8_t* const* fl, int F, int i, uint8_t* out) {
    for (int j = i; j < i + 16; ++j) {
        uint8_t f = fl[0][j];
        for (int k = 1; k < F; ++k)
            f |= fl[k][j];
        out[j] = f;
    }
}
#endif

// The wrap search runs in lanes on x86-64 only. There the one-by-one form has no fused
// multiply-add (none without FMA in the build), so separate products and sums in the lanes
// give its bits. On AArch64 the compiler contracts some of the one-by-one form's products and
// differences into fused operations by its own choice, which lanes cannot follow for certain:
// the groups keep the one-by-one form there.
#if defined(QY_LANES_SSE2)
#define MFF_HAS_LANES 1

namespace mff_detail {

struct MffV4 {
    using f = __m128;
    using i = __m128i;
    static f splatf(float x) { return _mm_set1_ps(x); }
    static i splat(int x) { return _mm_set1_epi32(x); }
    static i load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static i loadU16(const uint16_t* p) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                  _mm_setzero_si128());
    }
    static void store(int32_t* p, i a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
    // Bits 3 and 4 of four flag bytes, as 0..3.
    static i expandBits(const uint8_t* p) {
        int32_t w;
        std::memcpy(&w, p, sizeof w);
        const __m128i z = _mm_setzero_si128();
        const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
        return _mm_and_si128(_mm_srli_epi32(b, 3), _mm_set1_epi32(3));
    }
    static f cvt(i a) { return _mm_cvtepi32_ps(a); }
    static i cvtt(f a) { return _mm_cvttps_epi32(a); }
    static f add(f a, f b) { return _mm_add_ps(a, b); }
    static f sub(f a, f b) { return _mm_sub_ps(a, b); }
    static f mul(f a, f b) { return _mm_mul_ps(a, b); }
    // a * b - c and c - a * b, each product rounded before the difference.
    static f mulSub(f a, f b, f c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
    static f subMul(f c, f a, f b) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }
    static f absf(f a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    // Clamp to lo .. hi; NaN gives lo.
    static f clampf(f a, float lo, float hi) {
        return _mm_min_ps(_mm_max_ps(a, _mm_set1_ps(lo)), _mm_set1_ps(hi));
    }
    static i ltf(f a, f b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
    static i ordf(f a) { return _mm_castps_si128(_mm_cmpord_ps(a, a)); }
    static f self(i m, f a, f b) {
        const __m128 mf = _mm_castsi128_ps(m);
        return _mm_or_ps(_mm_and_ps(mf, a), _mm_andnot_ps(mf, b));
    }
    static i sel(i m, i a, i b) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    }
    static i andi(i a, i b) { return _mm_and_si128(a, b); }
    static i ori(i a, i b) { return _mm_or_si128(a, b); }
    static f andmf(i m, f a) { return _mm_and_ps(_mm_castsi128_ps(m), a); }
    static i gt(i a, i b) { return _mm_cmpgt_epi32(a, b); }
    static i addi(i a, i b) { return _mm_add_epi32(a, b); }
    static int movemask(i m) { return _mm_movemask_ps(_mm_castsi128_ps(m)); }
};

// Round halves away from zero with 0.49999997, truncating; |x| within the int range.
template <class V>
inline typename V::i roundHalfLanes(typename V::f x) {
    const typename V::f h = V::splatf(0.49999997f), nh = V::splatf(-0.49999997f);
    return V::cvtt(V::add(x, V::self(V::ltf(x, V::splatf(0.0f)), nh, h)));
}

// wrapCount<true> of the lanes: NaN reads as 0, the rest is clamped to +-1e9.
template <class V>
inline typename V::i wrapCountLanes(typename V::f w) {
    return roundHalfLanes<V>(V::andmf(V::ordf(w), V::clampf(w, -1e9f, 1e9f)));
}

}  // namespace mff_detail

// Pixels i .. i + lanes - 1 with the lane set V (four or eight lanes), the same bits as
// MFF_FusePixel<true> on each.
template <class V>
inline void MFF_FuseLanes(const MFF_FusionFrame& s, int i) {
    using namespace mff_detail;
    using VF = typename V::f;
    using VI = typename V::i;
    constexpr int kN = int(sizeof(VI) / sizeof(int32_t));
    const VF inv = V::splatf(kInvPeriod);
    const VI zero = V::splat(0);
    const VF d0 = V::cvt(V::load(s.d[0] + i));
    const VF P0 = V::mul(d0, inv);
    const VF P1 = V::mul(V::cvt(V::load(s.d[1] + i)), inv);
    // e = floor(T - P0) within 0 .. maxWrap; the clamp first keeps the conversion in range.
    const VF x = V::clampf(V::subMul(V::splatf(s.T), d0, inv), -1.0f, float(s.maxWrap) + 1.0f);
    VI t = V::cvtt(x);
    t = V::addi(t, V::ltf(x, V::cvt(t)));  // truncation rounded up a negative fraction
    const VI wmax = V::splat(s.maxWrap);
    const VI e = V::sel(V::gt(t, wmax), wmax, V::sel(V::gt(t, zero), t, zero));
    const VI start = V::sel(V::gt(V::loadU16(s.amp + i), V::splat(10)), V::splat(-1), zero);
    const VF r0 = V::splatf(s.r[0]);
    VF best = V::splatf(1.0f);
    VI mBest = zero;
    const int last = std::min(s.maxWrap, 1024);
    for (int n = -1; n <= last; ++n) {
        const VI vn = V::splat(n);
        // Lanes with start <= n <= e.
        const VI active =
            V::andi(V::gt(V::addi(vn, V::splat(1)), start), V::gt(V::addi(e, V::splat(1)), vn));
        if (V::movemask(active) == 0) {
            if (n >= 0)
                break;  // e >= 0 everywhere: an empty set at n >= 0 stays empty
            continue;
        }
        const VF w = V::mulSub(r0, V::add(V::splatf(float(n)), P0), P1);
        VI m = wrapCountLanes<V>(w);
        m = V::andi(m, V::gt(m, zero));
        const VF res = V::absf(V::sub(w, V::cvt(m)));
        const VI upd = V::andi(active, V::ltf(res, V::sub(best, V::splatf(1e-4f))));
        best = V::self(upd, res, best);
        mBest = V::sel(upd, m, mBest);
    }
    VI mLast = mBest;
    VF U = V::add(V::cvt(mBest), P1);
    for (int k = 2; k < s.F; ++k) {
        const VF Pk = V::mul(V::cvt(V::load(s.d[k] + i)), inv);
        mLast = wrapCountLanes<V>(V::mulSub(V::splatf(s.r[k - 1]), U, Pk));
        U = V::add(V::cvt(mLast), Pk);
    }
    const VF v = V::mul(U, V::splatf(s.scale));
    const VI below = V::ltf(v, V::splatf(65536.0f));  // false for NaN
    const VI r = roundHalfLanes<V>(V::clampf(v, -1.0f, 65536.0f));
    const VI top = V::splat(65535);
    const VI neg = V::gt(zero, r), over = V::gt(r, top);
    VI fused = V::sel(neg, zero, V::sel(over, top, r));
    fused = V::sel(below, fused, top);
    V::store(s.out + i, fused);
    const VI clampedOrBad = V::ori(V::ori(neg, over), V::ori(V::sel(below, zero, V::splat(-1)),
                                                             V::ltf(V::splatf(s.thr), best)));
    const int fail = V::movemask(clampedOrBad);
    V::store(s.expand + i, V::addi(mLast, V::expandBits(&s.flag2[i].ucFlagValue)));
    for (int j = 0; fail != 0 && j < kN; ++j) {
        if (fail >> j & 1)
            s.outFlag[i + j].ucFlagValue |= 0x20;  // ucIsFusionFail
    }
}

inline void MFF_FuseFour(const MFF_FusionFrame& s, int i) {
    MFF_FuseLanes<mff_detail::MffV4>(s, i);
}
#else
#define MFF_HAS_LANES 0
inline void MFF_FuseFour(const MFF_FusionFrame& s, int i) {
    for (int j = 0; j < 4; ++j)
        MFF_FusePixel<true>(s, i + j);
}
#endif

// True where the eight-lane form runs: an x86-64 build on a processor with AVX2.
bool MFF_HasWideLanes();
// Pixels [i0, i1) eight at a time with AVX2 lanes, the same bits as MFF_FuseFour; returns how
// many leading pixels it did (a multiple of 8), 0 without MFF_HasWideLanes().
int MFF_FuseWide(const MFF_FusionFrame& s, int i0, int i1);

}  // namespace NAMESPACE_CORR
