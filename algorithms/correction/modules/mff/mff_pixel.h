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

// Round halves away from zero with 0.49999997, truncating; |x| within the int range.
template <class V>
inline typename V::vi roundHalfLanes(typename V::vf x) {
    const typename V::vf h = V::splatf(0.49999997f), nh = V::splatf(-0.49999997f);
    return V::cvt_f32_i32(V::addf(x, V::selectf(V::cmpltf(x, V::splatf(0.0f)), nh, h)));
}

// wrapCount<true> of the lanes: NaN reads as 0, the rest is clamped to +-1e9.
template <class V>
inline typename V::vi wrapCountLanes(typename V::vf w) {
    return roundHalfLanes<V>(V::maskf(V::cmpordf(w), V::clampf(w, -1e9f, 1e9f)));
}

}  // namespace mff_detail

// Pixels i .. i + lanes - 1 with the lane set V (four or eight lanes), the same bits as
// MFF_FusePixel<true> on each.
template <class V>
inline void MFF_FuseLanes(const MFF_FusionFrame& s, int i) {
    using namespace mff_detail;
    using VF = typename V::vf;
    using VI = typename V::vi;
    constexpr int kN = int(sizeof(VI) / sizeof(int32_t));
    const VF inv = V::splatf(kInvPeriod);
    const VI zero = V::splat(0);
    const VF d0 = V::cvt_i32_f32(V::load_i32(s.d[0] + i));
    const VF P0 = V::mulf(d0, inv);
    const VF P1 = V::mulf(V::cvt_i32_f32(V::load_i32(s.d[1] + i)), inv);
    // e = floor(T - P0) within 0 .. maxWrap; the clamp first keeps the conversion in range.
    const VF x =
        V::clampf(V::subf(V::splatf(s.T), V::mulf(d0, inv)), -1.0f, float(s.maxWrap) + 1.0f);
    VI t = V::cvt_f32_i32(x);
    t = V::add(t, V::cmpltf(x, V::cvt_i32_f32(t)));  // truncation rounded up a negative fraction
    const VI wmax = V::splat(s.maxWrap);
    const VI e = V::select(V::cmpgt(t, wmax), wmax, V::select(V::cmpgt(t, zero), t, zero));
    const VI start = V::select(V::cmpgt(V::load_u16(s.amp + i), V::splat(10)), V::splat(-1), zero);
    const VF r0 = V::splatf(s.r[0]);
    VF best = V::splatf(1.0f);
    VI mBest = zero;
    const int last = std::min(s.maxWrap, 1024);
    for (int n = -1; n <= last; ++n) {
        const VI vn = V::splat(n);
        // Lanes with start <= n <= e.
        const VI active =
            V::and_(V::cmpgt(V::add(vn, V::splat(1)), start), V::cmpgt(V::add(e, V::splat(1)), vn));
        if (V::movemask(active) == 0) {
            if (n >= 0)
                break;  // e >= 0 everywhere: an empty set at n >= 0 stays empty
            continue;
        }
        const VF w = V::subf(V::mulf(r0, V::addf(V::splatf(float(n)), P0)), P1);
        VI m = wrapCountLanes<V>(w);
        m = V::and_(m, V::cmpgt(m, zero));
        const VF res = V::absf(V::subf(w, V::cvt_i32_f32(m)));
        const VI upd = V::and_(active, V::cmpltf(res, V::subf(best, V::splatf(1e-4f))));
        best = V::selectf(upd, res, best);
        mBest = V::select(upd, m, mBest);
    }
    VI mLast = mBest;
    VF U = V::addf(V::cvt_i32_f32(mBest), P1);
    for (int k = 2; k < s.F; ++k) {
        const VF Pk = V::mulf(V::cvt_i32_f32(V::load_i32(s.d[k] + i)), inv);
        mLast = wrapCountLanes<V>(V::subf(V::mulf(V::splatf(s.r[k - 1]), U), Pk));
        U = V::addf(V::cvt_i32_f32(mLast), Pk);
    }
    const VF v = V::mulf(U, V::splatf(s.scale));
    const VI below = V::cmpltf(v, V::splatf(65536.0f));  // false for NaN
    const VI r = roundHalfLanes<V>(V::clampf(v, -1.0f, 65536.0f));
    const VI top = V::splat(65535);
    const VI neg = V::cmpgt(zero, r), over = V::cmpgt(r, top);
    VI fused = V::select(neg, zero, V::select(over, top, r));
    fused = V::select(below, fused, top);
    V::store_i32(s.out + i, fused);
    const VI clampedOrBad = V::or_(V::or_(neg, over), V::or_(V::select(below, zero, V::splat(-1)),
                                                             V::cmpltf(V::splatf(s.thr), best)));
    const int fail = V::movemask(clampedOrBad);
    // Bits 3 and 4 of the flag bytes, as 0 .. 3.
    const VI bits = V::and_(V::template srai<3>(V::load_u8(&s.flag2[i].ucFlagValue)), V::splat(3));
    V::store_i32(s.expand + i, V::add(mLast, bits));
    for (int j = 0; fail != 0 && j < kN; ++j) {
        if (fail >> j & 1)
            s.outFlag[i + j].ucFlagValue |= 0x20;  // ucIsFusionFail
    }
}

inline void MFF_FuseFour(const MFF_FusionFrame& s, int i) {
    MFF_FuseLanes<QY_LanesV4_Native>(s, i);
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
