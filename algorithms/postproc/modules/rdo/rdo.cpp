#include "modules/rdo/rdo.h"

#include "modules/rdo/rdo_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/pp_alloc.h"
#include "common/pp_lanes.h"
#include "common/pp_log.h"
#include "common/pp_time.h"
#include "common/pp_types.h"
#include "common/pp_module_row.h"
#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

namespace {

constexpr int kNearDataPerThread = 1764;
constexpr uint8_t kBit3 = 0x08, kBit4 = 0x10, kBit6 = 0x40;
constexpr uint8_t kClassBits = kBit3 | kBit4 | kBit6;

uint16_t codesOf(float fMM, float fUnit) {
    const float v = fMM / fUnit;
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? uint16_t(65535) : static_cast<uint16_t>(v);
}

// Whether any of the eight flags from p has one of the bits of mask.
inline bool anyOf8(const FLAG_PIXEL* p, uint8_t mask) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return (v & (0x0101010101010101ull * mask)) != 0;
}

// Calls fn(x) for the columns x0..x1 of a flag row that have one of the bits of mask,
// skipping eight columns at a time where none has.
template <class Fn>
void forFlagged(const FLAG_PIXEL* row, int x0, int x1, uint8_t mask, Fn&& fn) {
    for (int x = x0; x <= x1; ++x) {
        if (x + 8 <= x1 + 1 && !anyOf8(row + x, mask)) {
            x += 7;
            continue;
        }
        if (row[x].ucFlagValue & mask)
            fn(x);
    }
}

bool regionFits(const RECT16S& rc, int r) {
    return r >= 1 && rc.sXR - rc.sXL + 1 >= 2 * r + 1 && rc.sYB - rc.sYT + 1 >= 2 * r + 1;
}

// Offsets of the whole window (centre included) for the working stride; false without list.
bool windowOffsets(RDO_GLB_BUFFERS* b, int iStride, int r, int* piLen) {
    if (!b || !b->piNearWinCoorShift)
        return false;
    IF_CalcCoorShiftInFilterWin(b->piNearWinCoorShift, piLen, iStride, r, r, 2 * r + 1, 2 * r + 1);
    return *piLen == (2 * r + 1) * (2 * r + 1);
}

// Runs fn(y0, y1) over the region's rows in bands.
template <class Fn>
void forRegionRows(const RECT16S& rc, int iMaxBands, Fn&& fn) {
    const int rows = rc.sYB - rc.sYT + 1;
    const int bands = std::min(IF_GetThreadNum(), iMaxBands);
    IF_ForEachBand(rows, bands,
                   [&](int band, int b0, int b1) { fn(band, rc.sYT + b0, rc.sYT + b1); });
}

// Whether the window around working pixel p lies on one continuous surface: every window
// depth within T of the plane through the pixel's own depth d with the window's least-squares
// slopes. A surface inclined steeply to the view (a floor ahead of the camera) has neighbour
// depths that differ by more than the detection threshold, growing with the square of the
// distance, yet they follow a plane; a mixed pixel between two surfaces does not (the two
// surfaces are flat on either side of it, so the window is a step, not a slope). Only windows of
// 5 x 5 and more: in a 3 x 3 window a mixed pixel half-way between two surfaces is a perfect
// slope. Integer arithmetic, the same on every path.
template <class I, int R>
bool onOnePlaneR(const uint16_t* row, int x, const int* off, int r, int d, int t) {
    const int rr = R > 0 ? R : r, side = 2 * rr + 1;
    // The window's depths relative to d, read once (r is at most 10: 441 positions).
    I e[R > 0 ? (2 * R + 1) * (2 * R + 1) : kWinSizeMax];
    I sx = 0, sy = 0;  // sums of dx (n - d) and dy (n - d)
    for (int k = 0, dy = -rr; dy <= rr; ++dy) {
        I rowSum = 0;
        for (int dx = -rr; dx <= rr; ++dx, ++k) {
            e[k] = static_cast<I>(row[x + off[k]]) - d;
            sx += dx * e[k];
            rowSum += e[k];
        }
        sy += dy * rowSum;
    }
    // Slope = s / q with q = side * sum(t^2, t = -r..r); compare q (n - d) - sx dx - sy dy with
    // q T.
    const I q = static_cast<I>(side) * rr * (rr + 1) * (2 * rr + 1) / 3, lim = q * t;
    bool ok = true;
    for (int k = 0, dy = -rr; dy <= rr; ++dy) {
        const I base = -sy * dy;
        for (int dx = -rr; dx <= rr; ++dx, ++k) {
            const I v = q * e[k] - sx * dx + base;
            ok &= v < lim && v > -lim;
        }
    }
    return ok;
}

bool onOnePlane(const uint16_t* row, int x, const int* off, int r, int d, int t) {
    if (r < 2 || t <= 0)
        return false;
    // r = 2 (the outlier levels' largest window): every term below 2^24, 32 bits suffice.
    return r == 2 ? onOnePlaneR<int32_t, 2>(row, x, off, r, d, t)
                  : onOnePlaneR<int64_t, 0>(row, x, off, r, d, t);
}

// Detection of one row's region pixels [x0, x1] at working row y: the counts eight at a time on
// the lanes L and the plane test pixel by pixel, then the remaining pixels one at a time. The
// reference of the lane kernels (rdo_lanes.h), which leave it the pixels at a row's end. A pixel
// whose window lies on one plane is not flying, however steep the plane (onOnePlane).
template <class L>
void detectRow(const RDO_WORK_IMAGES& im, const int* off, int len, const RDO_LEVEL_PARAS& lv, int y,
               int x0, int x1) {
    const int ww = im.iWorkWidth;
    const uint16_t* row = im.pusWorkDepth + static_cast<size_t>(y) * ww;
    FLAG_PIXEL* out = im.pstFlag + static_cast<size_t>(y - im.iShift) * im.iWidth - im.iShift;
    const typename L::type capT = L::set1(lv.usThDepthBoxRadiusMinLSB), zero = L::set1(0);
    const int r = lv.iThFPDepthBoxRadius;
    int x = x0;
    uint16_t cnt[8];
    for (; x + 8 <= x1 + 1; x += 8) {
        const typename L::type d = L::load(row + x);
        const typename L::type t = L::min(L::srl(d, 4), capT);
        typename L::type c = zero;
        for (int k = 0; k < len; ++k) {
            const typename L::type n = L::load(row + x + off[k]);
            // One of the two saturated differences is 0, so their OR is |d - n|.
            const typename L::type ad = L::or_(L::subs(d, n), L::subs(n, d));
            c = L::sub(c, L::cmpeq(L::subs(t, ad), zero));  // |d - n| >= T adds 1
        }
        L::store(cnt, c);
        uint16_t ts[8];
        L::store(ts, t);
        for (int i = 0; i < 8; ++i) {
            const bool fly =
                cnt[i] >= lv.s3DBoxCntTsh && !onOnePlane(row, x + i, off, r, row[x + i], ts[i]);
            uint8_t& f = out[x + i].ucFlagValue;
            f = static_cast<uint8_t>((f & ~kClassBits) | (fly ? kBit6 : 0));
        }
    }
    for (; x <= x1; ++x) {
        const int d = row[x];
        const int t = std::min(d >> 4, static_cast<int>(lv.usThDepthBoxRadiusMinLSB));
        int c = 0;
        for (int k = 0; k < len; ++k)
            c += std::abs(d - static_cast<int>(row[x + off[k]])) >= t ? 1 : 0;
        const bool fly = c >= lv.s3DBoxCntTsh && !onOnePlane(row, x, off, r, d, t);
        uint8_t& f = out[x].ucFlagValue;
        f = static_cast<uint8_t>((f & ~kClassBits) | (fly ? kBit6 : 0));
    }
}

#if defined(QY_LANES_SSE2)
// Eight lanes of RDO_DetectLanes on SSE2. SSE2 has no 32-bit absolute value or maximum, so the
// plane test collects a mask of positions outside (-qT, qT) instead of the largest distance.
struct RdoLanesSse2 {
    static constexpr int kLanes = 8;
    using u16 = __m128i;
    using i32 = __m128i;
    static u16 load(const uint16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static u16 set1(uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
    static u16 zero() { return _mm_setzero_si128(); }
    static i32 zero32() { return _mm_setzero_si128(); }
    static u16 thresh(u16 d, u16 cap) {
        const __m128i a = _mm_srli_epi16(d, 4);
        return _mm_sub_epi16(a, _mm_subs_epu16(a, cap));  // unsigned min
    }
    static u16 absdiff(u16 a, u16 b) {
        return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
    }
    static u16 countAtLeast(u16 c, u16 ad, u16 t) {
        return _mm_sub_epi16(c, _mm_cmpeq_epi16(_mm_subs_epu16(t, ad), _mm_setzero_si128()));
    }
    // Counts never exceed 441, so a signed compare serves.
    static u16 atLeast(u16 c, int th) {
        return th <= 0 ? _mm_set1_epi16(-1)
                       : _mm_cmpgt_epi16(
                             c, _mm_set1_epi16(static_cast<short>(std::min(th, 32767) - 1)));
    }
    static bool any(u16 m) { return _mm_movemask_epi8(m) != 0; }
    static u16 andNot(u16 a, u16 b) { return _mm_andnot_si128(a, b); }
    // *lo, *hi += 2 (a2 - b2) + (a1 - b1) as 32-bit lanes: the pairs interleaved and multiplied
    // by (2, -2) and (1, -1). Flipping the top bit makes the lanes signed 16-bit values shifted
    // by -32768, which cancels in a difference.
    static void addTerm(i32* lo, i32* hi, u16 a2, u16 b2, u16 a1, u16 b1) {
        const __m128i f = _mm_set1_epi16(static_cast<short>(0x8000));
        const __m128i c2 = _mm_set1_epi32(static_cast<int>(0xFFFE0002u));
        const __m128i c1 = _mm_set1_epi32(static_cast<int>(0xFFFF0001u));
        a2 = _mm_xor_si128(a2, f);
        b2 = _mm_xor_si128(b2, f);
        a1 = _mm_xor_si128(a1, f);
        b1 = _mm_xor_si128(b1, f);
        *lo = _mm_add_epi32(*lo, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a2, b2), c2),
                                               _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), c1)));
        *hi = _mm_add_epi32(*hi, _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a2, b2), c2),
                                               _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), c1)));
    }
    using q = __m128i;
    // The multiplier through an empty asm, so that the compiler keeps one multiply instead of
    // a chain of shifts and adds.
    static q makeQ() {
        __m128i v = _mm_set1_epi16(kRdoPlaneQ);
        __asm__("" : "+x"(v));
        return v;
    }
    static void mulQ(u16 a, q qv, i32* lo, i32* hi) {
        const __m128i l = _mm_mullo_epi16(a, qv), h = _mm_mulhi_epu16(a, qv);
        *lo = _mm_unpacklo_epi16(l, h);
        *hi = _mm_unpackhi_epi16(l, h);
    }
    static i32 add(i32 a, i32 b) { return _mm_add_epi32(a, b); }
    static i32 sub(i32 a, i32 b) { return _mm_sub_epi32(a, b); }
    static i32 limMinus1(i32 lim) { return _mm_sub_epi32(lim, _mm_set1_epi32(1)); }
    static i32 oneMinusLim(i32 lim) { return _mm_sub_epi32(_mm_set1_epi32(1), lim); }
    // acc | (n - b >= lim) | (n - b <= -lim)
    static i32 accum(i32 acc, i32 n, i32 b, i32 limMinus1, i32 oneMinusLim) {
        const __m128i v = _mm_sub_epi32(n, b);
        return _mm_or_si128(
            acc, _mm_or_si128(_mm_cmpgt_epi32(v, limMinus1), _mm_cmpgt_epi32(oneMinusLim, v)));
    }
    static u16 within(i32 accL, i32 accH, i32, i32) {
        return _mm_cmpeq_epi16(_mm_packs_epi32(accL, accH), _mm_setzero_si128());
    }
    static void writeFlags(uint8_t* f, u16 fly) {
        const __m128i b = _mm_packs_epi16(fly, fly);
        const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f));
        const __m128i v =
            _mm_or_si128(_mm_and_si128(old, _mm_set1_epi8(static_cast<char>(~kClassBits))),
                         _mm_and_si128(b, _mm_set1_epi8(static_cast<char>(kBit6))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(f), v);
    }
    // Repair: masks of lanes whose flag has one of the bits of m (flagHas) or none (flagFree).
    static u16 flagFree(const uint8_t* f, int m) {
        const __m128i b =
            _mm_cmpeq_epi8(_mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)),
                                         _mm_set1_epi8(static_cast<char>(m))),
                           _mm_setzero_si128());
        return _mm_unpacklo_epi8(b, b);
    }
    static u16 flagHas(const uint8_t* f, int m) {
        return _mm_xor_si128(flagFree(f, m), _mm_set1_epi16(-1));
    }
    static u16 select(u16 m, u16 a, u16 b) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    }
    static u16 xorNot(u16 a, u16 m) {
        return _mm_xor_si128(a, _mm_xor_si128(m, _mm_set1_epi16(-1)));
    }
    static u16 sub16(u16 a, u16 b) { return _mm_sub_epi16(a, b); }
    static u16 and16(u16 a, u16 b) { return _mm_and_si128(a, b); }
    static u16 eq16(u16 a, u16 b) { return _mm_cmpeq_epi16(a, b); }
    // Unsigned minimum and maximum from the saturated difference (SSE2 has signed ones only).
    static u16 min(u16 a, u16 b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
    static u16 max(u16 a, u16 b) { return _mm_add_epi16(b, _mm_subs_epu16(a, b)); }
    static void store(uint16_t* p, u16 a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
    static unsigned laneBits(u16 m) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(m, _mm_setzero_si128())));
    }
};
using RdoLanesNative = RdoLanesSse2;
#define RDO_HAS_NATIVE_LANES 1
#elif defined(QY_LANES_NEON)
// Eight lanes of RDO_DetectLanes on NEON.
struct RdoLanesNeon {
    static constexpr int kLanes = 8;
    using u16 = uint16x8_t;
    using i32 = int32x4_t;
    static u16 load(const uint16_t* p) { return vld1q_u16(p); }
    static u16 set1(uint16_t x) { return vdupq_n_u16(x); }
    static u16 zero() { return vdupq_n_u16(0); }
    static i32 zero32() { return vdupq_n_s32(0); }
    static u16 thresh(u16 d, u16 cap) { return vminq_u16(vshrq_n_u16(d, 4), cap); }
    static u16 absdiff(u16 a, u16 b) { return vabdq_u16(a, b); }
    static u16 countAtLeast(u16 c, u16 ad, u16 t) { return vsubq_u16(c, vcgeq_u16(ad, t)); }
    static u16 atLeast(u16 c, int th) {
        return vcgeq_u16(c, vdupq_n_u16(static_cast<uint16_t>(std::min(std::max(th, 0), 65535))));
    }
    static bool any(u16 m) {
        const uint64x2_t v = vreinterpretq_u64_u16(m);
        return (vgetq_lane_u64(v, 0) | vgetq_lane_u64(v, 1)) != 0;
    }
    static u16 andNot(u16 a, u16 b) { return vbicq_u16(b, a); }
    // *lo, *hi += 2 (a2 - b2) + (a1 - b1) as 32-bit lanes (widening differences).
    static void addTerm(i32* lo, i32* hi, u16 a2, u16 b2, u16 a1, u16 b1) {
        const int32x4_t d2l = vreinterpretq_s32_u32(vsubl_u16(vget_low_u16(a2), vget_low_u16(b2)));
        const int32x4_t d2h =
            vreinterpretq_s32_u32(vsubl_u16(vget_high_u16(a2), vget_high_u16(b2)));
        const int32x4_t d1l = vreinterpretq_s32_u32(vsubl_u16(vget_low_u16(a1), vget_low_u16(b1)));
        const int32x4_t d1h =
            vreinterpretq_s32_u32(vsubl_u16(vget_high_u16(a1), vget_high_u16(b1)));
        *lo = vaddq_s32(*lo, vaddq_s32(vshlq_n_s32(d2l, 1), d1l));
        *hi = vaddq_s32(*hi, vaddq_s32(vshlq_n_s32(d2h, 1), d1h));
    }
    using q = int;
    static q makeQ() { return kRdoPlaneQ; }
    static void mulQ(u16 a, q, i32* lo, i32* hi) {
        *lo = vreinterpretq_s32_u32(vmull_n_u16(vget_low_u16(a), kRdoPlaneQ));
        *hi = vreinterpretq_s32_u32(vmull_n_u16(vget_high_u16(a), kRdoPlaneQ));
    }
    static i32 add(i32 a, i32 b) { return vaddq_s32(a, b); }
    static i32 sub(i32 a, i32 b) { return vsubq_s32(a, b); }
    static i32 limMinus1(i32) { return vdupq_n_s32(0); }
    static i32 oneMinusLim(i32) { return vdupq_n_s32(0); }
    // The largest |n - b| so far.
    static i32 accum(i32 acc, i32 n, i32 b, i32, i32) { return vmaxq_s32(acc, vabdq_s32(n, b)); }
    static u16 within(i32 accL, i32 accH, i32 limL, i32 limH) {
        return vcombine_u16(vmovn_u32(vcgtq_s32(limL, accL)), vmovn_u32(vcgtq_s32(limH, accH)));
    }
    static void writeFlags(uint8_t* f, u16 fly) {
        const uint8x8_t b = vmovn_u16(fly);
        const uint8x8_t v =
            vorr_u8(vand_u8(vld1_u8(f), vdup_n_u8(static_cast<uint8_t>(~kClassBits))),
                    vand_u8(b, vdup_n_u8(kBit6)));
        vst1_u8(f, v);
    }
    // Repair: masks of lanes whose flag has one of the bits of m (flagHas) or none (flagFree).
    static u16 flagFree(const uint8_t* f, int m) {
        const uint8x8_t b =
            vceq_u8(vand_u8(vld1_u8(f), vdup_n_u8(static_cast<uint8_t>(m))), vdup_n_u8(0));
        return vreinterpretq_u16_s16(vmovl_s8(vreinterpret_s8_u8(b)));
    }
    static u16 flagHas(const uint8_t* f, int m) { return vmvnq_u16(flagFree(f, m)); }
    static u16 select(u16 m, u16 a, u16 b) { return vbslq_u16(m, a, b); }
    static u16 xorNot(u16 a, u16 m) { return veorq_u16(a, vmvnq_u16(m)); }
    static u16 sub16(u16 a, u16 b) { return vsubq_u16(a, b); }
    static u16 and16(u16 a, u16 b) { return vandq_u16(a, b); }
    static u16 eq16(u16 a, u16 b) { return vceqq_u16(a, b); }
    static u16 min(u16 a, u16 b) { return vminq_u16(a, b); }
    static u16 max(u16 a, u16 b) { return vmaxq_u16(a, b); }
    static void store(uint16_t* p, u16 a) { vst1q_u16(p, a); }
    static unsigned laneBits(u16 m) {
        static const uint8_t kBits[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        uint8x8_t b = vand_u8(vmovn_u16(m), vld1_u8(kBits));
        b = vpadd_u8(b, b);
        b = vpadd_u8(b, b);
        b = vpadd_u8(b, b);
        return vget_lane_u8(b, 0);
    }
};
using RdoLanesNative = RdoLanesNeon;
#define RDO_HAS_NATIVE_LANES 1
#endif

}  // namespace

RDO_LEVEL_PARAS RDO_CalcLevelParas(const RDO_GLBVAR& v, int idx, float fUnit) {
    RDO_LEVEL_PARAS p{};
    idx = std::min(std::max(idx, 0), 4);
    const float u = std::isfinite(fUnit) && std::fabs(fUnit) >= 1e-6f ? fUnit : 0.05f;
    p.iThFPDepthBoxRadius = v.usThFPDepthBoxRadius[idx];
    const int side = 2 * p.iThFPDepthBoxRadius + 1;
    const int N = side * side;
    p.iNearWinLen = N;
    p.usThDepthBoxRadiusMaxLSB = codesOf(v.usThDepthBoxRadiusMaxMM[idx], u);
    p.usThDepthBoxRadiusMinLSB = codesOf(v.usThDepthBoxRadiusMinMM[idx], u);
    p.s3DBoxCntTsh = static_cast<int>(static_cast<float>(N - 1) * v.fThFPFindDensityMax[idx]);
    p.iNearFlyPixNumTsh = std::min(
        N - 1, static_cast<int>(static_cast<float>(N) * v.fThFPClassHignThresh[idx] + 0.5f));
    const float low = static_cast<float>(N) * v.fThFPClassLowThresh[idx] + 0.5f;
    p.iNearSingleFPNumTsh = low > 1.0f ? static_cast<int>(low) : 1;
    if (p.iNearSingleFPNumTsh >= p.iNearFlyPixNumTsh)
        p.iNearSingleFPNumTsh = p.iNearFlyPixNumTsh - 1;
    return p;
}

void RDO_FindDepthFlyPixer(const RDO_WORK_IMAGES& im, RDO_GLB_BUFFERS* b,
                           const RDO_LEVEL_PARAS& lv) {
    const int r = lv.iThFPDepthBoxRadius;
    int len = 0;
    if (!im.pusWorkDepth || !im.pstFlag || !regionFits(im.rsWorkROI, r) ||
        !windowOffsets(b, im.iWorkWidth, r, &len))
        return;
    const int* off = b->piNearWinCoorShift;
    const IF_ExecOptions opt = IF_GetExecOptions();
    const RECT16S rc = im.rsWorkROI;
    // The lane kernels know the radii of the level table (1 and 2); the one-pixel rule takes
    // any other radius and the pixels the lanes leave at the end of a row.
    const bool lanes = !opt.bScalarLanes && r <= 2;
    const bool avx2 = lanes && !opt.bNarrowLanes && RDO_HasAvx2Lanes();
    forRegionRows(rc, 1 << 20, [&](int, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            if (opt.bScalarLanes) {
                detectRow<PP_U16x8_Scalar>(im, off, len, lv, y, rc.sXL, rc.sXR);
                continue;
            }
            int x = rc.sXL;
            if (lanes) {
                const uint16_t* row = im.pusWorkDepth + static_cast<size_t>(y) * im.iWorkWidth;
                uint8_t* out = reinterpret_cast<uint8_t*>(
                    im.pstFlag + static_cast<size_t>(y - im.iShift) * im.iWidth - im.iShift);
                RDO_DetectLanesJob job{row + x, im.iWorkWidth, r, lv.usThDepthBoxRadiusMinLSB,
                                       lv.s3DBoxCntTsh};
                if (avx2)
                    x += RDO_DetectRowAvx2(job, rc.sXR - x + 1, out + x);
#if defined(RDO_HAS_NATIVE_LANES)
                job.pusRow = row + x;
                x += RDO_DetectLanes<RdoLanesNative>(job, rc.sXR - x + 1, out + x);
#endif
            }
            detectRow<PP_U16x8_Native>(im, off, len, lv, y, x, rc.sXR);
        }
    });
}

#if !defined(QY_POSTPROC_AVX2)
// Builds without the AVX2 unit: the eight-lane or one-pixel paths run.
int RDO_DetectRowAvx2(const RDO_DetectLanesJob&, int, uint8_t*) {
    return 0;
}
int RDO_RepairRowAvx2(const uint16_t*, const uint8_t*, ptrdiff_t, int, uint16_t*) {
    return 0;
}
bool RDO_HasAvx2Lanes() {
    return false;
}
#endif

namespace {

// Whether a window pixel without bit 6 lies within t of d (radius r of 1 or 2): each window
// row on eight lanes from its left column, the lanes beyond the window masked off. The caller
// makes sure that the eight pixels and flags of every row can be read.
bool edgeNeighbourLanes(const uint16_t* dp, const FLAG_PIXEL* fp, ptrdiff_t s, int r, int d,
                        int t) {
#if defined(QY_LANES_SSE2)
    const __m128i vd = _mm_set1_epi16(static_cast<short>(d));
    const __m128i vt = _mm_set1_epi16(static_cast<short>(t));
    const __m128i z = _mm_setzero_si128(), m6 = _mm_set1_epi8(static_cast<char>(kBit6));
    __m128i acc = z;
    for (int dy = -r; dy <= r; ++dy) {
        const ptrdiff_t o = dy * s - r;
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + o));
        const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(fp + o));
        const __m128i ad = _mm_or_si128(_mm_subs_epu16(n, vd), _mm_subs_epu16(vd, n));
        const __m128i far = _mm_cmpeq_epi16(_mm_subs_epu16(vt, ad), z);  // |n - d| >= t
        const __m128i free8 = _mm_cmpeq_epi8(_mm_and_si128(f, m6), z);
        acc = _mm_or_si128(acc, _mm_andnot_si128(far, _mm_unpacklo_epi8(free8, free8)));
    }
    const int lanesMask = (1 << (2 * (2 * r + 1))) - 1;  // two mask bits per 16-bit lane
    return (_mm_movemask_epi8(acc) & lanesMask) != 0;
#elif defined(QY_LANES_NEON)
    const uint16x8_t vd = vdupq_n_u16(static_cast<uint16_t>(d));
    const uint16x8_t vt = vdupq_n_u16(static_cast<uint16_t>(t));
    uint16x8_t acc = vdupq_n_u16(0);
    for (int dy = -r; dy <= r; ++dy) {
        const ptrdiff_t o = dy * s - r;
        const uint16x8_t near = vcltq_u16(vabdq_u16(vld1q_u16(dp + o), vd), vt);
        const uint8x8_t free8 =
            vceq_u8(vand_u8(vld1_u8(reinterpret_cast<const uint8_t*>(fp + o)), vdup_n_u8(kBit6)),
                    vdup_n_u8(0));
        acc = vorrq_u16(acc, vandq_u16(near, vmovl_u8(free8)));
    }
    static const uint16_t kLane[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint16x8_t inWin =
        vcleq_u16(vld1q_u16(kLane), vdupq_n_u16(static_cast<uint16_t>(2 * r + 1)));
    const uint64x2_t v = vreinterpretq_u64_u16(vandq_u16(acc, inWin));
    return (vgetq_lane_u64(v, 0) | vgetq_lane_u64(v, 1)) != 0;
#else
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const ptrdiff_t o = dy * s + dx;
            if (!(fp[o].ucFlagValue & kBit6) && std::abs(static_cast<int>(dp[o]) - d) < t)
                return true;
        }
    return false;
#endif
}

}  // namespace

void RDO_ReConfirmOutliersForEdge(const RDO_WORK_IMAGES& im, RDO_GLB_BUFFERS* b,
                                  const RDO_LEVEL_PARAS& lv) {
    const int r = lv.iThFPDepthBoxRadius;
    int len = 0;
    if (!im.pusWorkDepth || !im.pstWorkFlag || !im.pstFlag || !regionFits(im.rsWorkROI, r) ||
        !windowOffsets(b, im.iWorkWidth, r, &len))
        return;
    const int* off = b->piNearWinCoorShift;
    const int lo = lv.usThDepthBoxRadiusMinLSB, hi = lv.usThDepthBoxRadiusMaxLSB;
    const RECT16S rc = im.rsWorkROI;
    // Eight lanes per window row read up to 7 - r pixels right of the window's left column: only
    // where that stays inside the working image.
    const bool lanes = !IF_GetExecOptions().bScalarLanes && r <= 2;
    const size_t end = static_cast<size_t>(im.iWorkWidth) * im.iWorkHeight;
    const size_t reach = static_cast<size_t>(r) * im.iWorkWidth + 8 - r;
    forRegionRows(rc, 1 << 20, [&](int, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const size_t base = static_cast<size_t>(y) * im.iWorkWidth;
            FLAG_PIXEL* out =
                im.pstFlag + static_cast<size_t>(y - im.iShift) * im.iWidth - im.iShift;
            forFlagged(im.pstWorkFlag + base, rc.sXL, rc.sXR, kBit6, [&](int x) {
                const size_t p = base + x;
                const int d = im.pusWorkDepth[p];
                const int t = std::min(std::max(d >> 3, lo), hi);
                if (lanes && p + reach <= end) {
                    if (edgeNeighbourLanes(im.pusWorkDepth + p, im.pstWorkFlag + p, im.iWorkWidth,
                                           r, d, t))
                        out[x].ucFlagValue = static_cast<uint8_t>(out[x].ucFlagValue & ~kBit6);
                    return;
                }
                for (int k = 0; k < len; ++k) {
                    const size_t q = p + off[k];
                    if (!(im.pstWorkFlag[q].ucFlagValue & kBit6) &&
                        std::abs(static_cast<int>(im.pusWorkDepth[q]) - d) < t) {
                        out[x].ucFlagValue = static_cast<uint8_t>(out[x].ucFlagValue & ~kBit6);
                        break;
                    }
                }
            });
        }
    });
}

void RDO_InitColSum(uint16_t* pusColSum, const FLAG_PIXEL* const* ppRows, int iRows, int iCols) {
    std::fill(pusColSum, pusColSum + iCols, uint16_t(0));
    for (int k = 0; k < iRows; ++k)
        for (int j = 0; j < iCols; ++j)
            pusColSum[j] = static_cast<uint16_t>(pusColSum[j] + (ppRows[k][j].ucFlagValue >> 6));
}

namespace {

// colSum[j] += (enter[j] >> 6) - (leave[j] >> 6), sixteen columns at a time; returns the
// columns done.
int colSumLanes(uint16_t* cs, const uint8_t* en, const uint8_t* lv, int n) {
    const int done = n & ~15;
#if defined(QY_LANES_SSE2)
    const __m128i m3 = _mm_set1_epi8(3), z = _mm_setzero_si128();
    for (int j = 0; j < done; j += 16) {
        const __m128i e = _mm_and_si128(
            _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(en + j)), 6), m3);
        const __m128i l = _mm_and_si128(
            _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lv + j)), 6), m3);
        __m128i* p = reinterpret_cast<__m128i*>(cs + j);
        const __m128i c0 = _mm_sub_epi16(_mm_add_epi16(_mm_loadu_si128(p), _mm_unpacklo_epi8(e, z)),
                                         _mm_unpacklo_epi8(l, z));
        const __m128i c1 =
            _mm_sub_epi16(_mm_add_epi16(_mm_loadu_si128(p + 1), _mm_unpackhi_epi8(e, z)),
                          _mm_unpackhi_epi8(l, z));
        _mm_storeu_si128(p, c0);
        _mm_storeu_si128(p + 1, c1);
    }
#elif defined(QY_LANES_NEON)
    for (int j = 0; j < done; j += 16) {
        const uint8x16_t e = vshrq_n_u8(vld1q_u8(en + j), 6), l = vshrq_n_u8(vld1q_u8(lv + j), 6);
        vst1q_u16(cs + j, vsubw_u8(vaddw_u8(vld1q_u16(cs + j), vget_low_u8(e)), vget_low_u8(l)));
        vst1q_u16(cs + j + 8,
                  vsubw_u8(vaddw_u8(vld1q_u16(cs + j + 8), vget_high_u8(e)), vget_high_u8(l)));
    }
#else
    (void)cs;
    (void)en;
    (void)lv;
    return 0;
#endif
    return done;
}

inline uint8_t classBits(int b6, int s, const RDO_LEVEL_PARAS& lv) {
    if (!b6)
        return 0;
    if (s <= lv.iNearSingleFPNumTsh)
        return kBit3;
    return s <= lv.iNearFlyPixNumTsh ? kBit4 : kBit6;
}

// The classification of sixteen pixels at a time (see RDO_UpdataRowFlag); returns the pixels
// done. The thresholds must lie in 0..32767 (the level table's are at most 24).
int classifyLanes(const uint16_t* cs, const uint8_t* wf, uint8_t* out, int len, int span, int lo,
                  int hi) {
    const int done = len & ~15;
#if defined(QY_LANES_SSE2)
    const __m128i vlo = _mm_set1_epi16(static_cast<short>(lo));
    const __m128i vhi = _mm_set1_epi16(static_cast<short>(hi));
    const __m128i z = _mm_setzero_si128();
    const __m128i b3 = _mm_set1_epi16(kBit3), b4 = _mm_set1_epi16(kBit4),
                  b6 = _mm_set1_epi16(kBit6);
    auto bitsOf = [&](const uint16_t* c) {
        __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        for (int m = 1; m < span; ++m)
            sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + m)));
        const __m128i leLo = _mm_cmpeq_epi16(_mm_subs_epu16(sum, vlo), z);
        const __m128i leHi = _mm_cmpeq_epi16(_mm_subs_epu16(sum, vhi), z);
        return _mm_or_si128(
            _mm_or_si128(_mm_and_si128(leLo, b3), _mm_and_si128(_mm_andnot_si128(leLo, leHi), b4)),
            _mm_andnot_si128(leHi, b6));
    };
    const __m128i keep = _mm_set1_epi8(static_cast<char>(~kClassBits));
    const __m128i m6 = _mm_set1_epi8(static_cast<char>(kBit6));
    for (int i = 0; i < done; i += 16) {
        const __m128i bits = _mm_packus_epi16(bitsOf(cs + i), bitsOf(cs + i + 8));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wf + i));
        const __m128i has6 = _mm_cmpeq_epi8(_mm_and_si128(w, m6), m6);
        __m128i* po = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(
            po, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(po), keep), _mm_and_si128(bits, has6)));
    }
#elif defined(QY_LANES_NEON)
    const uint16x8_t vlo = vdupq_n_u16(static_cast<uint16_t>(lo));
    const uint16x8_t vhi = vdupq_n_u16(static_cast<uint16_t>(hi));
    auto bitsOf = [&](const uint16_t* c) {
        uint16x8_t sum = vld1q_u16(c);
        for (int m = 1; m < span; ++m)
            sum = vaddq_u16(sum, vld1q_u16(c + m));
        const uint16x8_t leLo = vcleq_u16(sum, vlo), leHi = vcleq_u16(sum, vhi);
        const uint16x8_t bits = vbslq_u16(leLo, vdupq_n_u16(kBit3),
                                          vbslq_u16(leHi, vdupq_n_u16(kBit4), vdupq_n_u16(kBit6)));
        return vmovn_u16(bits);
    };
    for (int i = 0; i < done; i += 16) {
        const uint8x16_t bits = vcombine_u8(bitsOf(cs + i), bitsOf(cs + i + 8));
        const uint8x16_t has6 = vtstq_u8(vld1q_u8(wf + i), vdupq_n_u8(kBit6));
        vst1q_u8(out + i, vorrq_u8(vandq_u8(vld1q_u8(out + i),
                                            vdupq_n_u8(static_cast<uint8_t>(~kClassBits))),
                                   vandq_u8(bits, has6)));
    }
#else
    (void)cs;
    (void)wf;
    (void)out;
    (void)span;
    (void)lo;
    (void)hi;
    return 0;
#endif
    return done;
}

}  // namespace

void RDO_UpdataColSum(uint16_t* pusColSum, const FLAG_PIXEL* pstEnter, const FLAG_PIXEL* pstLeave,
                      int iCols) {
    int j = 0;
    if (!IF_GetExecOptions().bScalarLanes)
        j = colSumLanes(pusColSum, reinterpret_cast<const uint8_t*>(pstEnter),
                        reinterpret_cast<const uint8_t*>(pstLeave), iCols);
    for (; j < iCols; ++j)
        pusColSum[j] = static_cast<uint16_t>(pusColSum[j] + (pstEnter[j].ucFlagValue >> 6) -
                                             (pstLeave[j].ucFlagValue >> 6));
}

void RDO_UpdataRowFlag(const uint16_t* pusColSum, const FLAG_PIXEL* pstWorkRow,
                       FLAG_PIXEL* pstOutRow, int iLen, const RDO_LEVEL_PARAS& lv) {
    const int span = 2 * lv.iThFPDepthBoxRadius + 1;
    const int lo = lv.iNearSingleFPNumTsh, hi = lv.iNearFlyPixNumTsh;
    int i = 0;
    if (!IF_GetExecOptions().bScalarLanes && lo >= 0 && hi >= lo && hi <= 32767)
        i = classifyLanes(pusColSum, reinterpret_cast<const uint8_t*>(pstWorkRow),
                          reinterpret_cast<uint8_t*>(pstOutRow), iLen, span, lo, hi);
    for (; i < iLen; ++i) {
        int si = 0;
        for (int m = 0; m < span; ++m)
            si += pusColSum[i + m];
        uint8_t& f = pstOutRow[i].ucFlagValue;
        f = static_cast<uint8_t>((f & ~kClassBits) |
                                 classBits(pstWorkRow[i].ucFlagValue & kBit6, si, lv));
    }
}

void RDO_FlagDilate(const RDO_WORK_IMAGES& im, RDO_GLB_BUFFERS* b, const RDO_LEVEL_PARAS& lv) {
    const int r = lv.iThFPDepthBoxRadius;
    const RECT16S rc = im.rsWorkROI;
    if (!im.pstWorkFlag || !im.pstFlag || !regionFits(rc, r) || !b || !b->pusEachColSum ||
        !b->pucRowCache || r > 9)
        return;
    const int rw = rc.sXR - rc.sXL + 1, cols = rw + 2 * r;
    if (cols > 2 * b->iAllocWidth + 20)
        return;
    uint16_t* colSum = b->pusEachColSum;
    const FLAG_PIXEL** rows =
        const_cast<const FLAG_PIXEL**>(reinterpret_cast<FLAG_PIXEL**>(b->pucRowCache));
    const int ww = im.iWorkWidth;
    auto rowAt = [&](int y) { return im.pstWorkFlag + static_cast<size_t>(y) * ww + rc.sXL - r; };
    for (int k = 0; k <= 2 * r; ++k)
        rows[k] = rowAt(rc.sYT - r + k);
    RDO_InitColSum(colSum, rows, 2 * r + 1, cols);
    for (int y = rc.sYT; y <= rc.sYB; ++y) {
        if (y > rc.sYT) {
            const FLAG_PIXEL* leave = rows[0];
            for (int k = 0; k < 2 * r; ++k)
                rows[k] = rows[k + 1];
            rows[2 * r] = rowAt(y + r);
            RDO_UpdataColSum(colSum, rows[2 * r], leave, cols);
        }
        RDO_UpdataRowFlag(
            colSum, im.pstWorkFlag + static_cast<size_t>(y) * ww + rc.sXL,
            im.pstFlag + static_cast<size_t>(y - im.iShift) * im.iWidth + rc.sXL - im.iShift, rw,
            lv);
    }
}

namespace {

// The window's usable depths (flags without bits 3, 4 and 6) around the pixel at d / f, rows
// top to bottom, each left to right, into out; returns their count. Every value is written and
// only usable ones are kept, without branches.
template <int R>
int gatherUsable(const uint16_t* d, const FLAG_PIXEL* f, ptrdiff_t stride, uint16_t* out) {
    int n = 0;
    RDO_UNROLL
    for (int dy = -R; dy <= R; ++dy) {
        const uint16_t* rd = d + dy * stride;
        const FLAG_PIXEL* rf = f + dy * stride;
        RDO_UNROLL
        for (int dx = -R; dx <= R; ++dx) {
            out[n] = rd[dx];
            n += (rf[dx].ucFlagValue & kClassBits) == 0;
        }
    }
    return n;
}

}  // namespace

void RDO_RepairDepthOutliers(const RDO_WORK_IMAGES& im, RDO_GLB_BUFFERS* b,
                             const RDO_LEVEL_PARAS& lv) {
    const int r = lv.iThFPDepthBoxRadius;
    int len = 0;
    if (!im.pusWorkDepth || !im.pstWorkFlag || !im.pusDepth || !regionFits(im.rsWorkROI, r) || !b ||
        !b->pusNearData || b->iNearDataSlices < 1 || !windowOffsets(b, im.iWorkWidth, r, &len))
        return;
    const int* off = b->piNearWinCoorShift;
    const RECT16S rc = im.rsWorkROI;
    const IF_ExecOptions opt = IF_GetExecOptions();
    const bool lanes = !opt.bScalarLanes && r == 2;
    const bool avx2 = lanes && !opt.bNarrowLanes && RDO_HasAvx2Lanes();
    forRegionRows(rc, b->iNearDataSlices, [&](int band, int y0, int y1) {
        uint16_t* gather = b->pusNearData + static_cast<size_t>(band) * kNearDataPerThread;
        for (int y = y0; y < y1; ++y) {
            const size_t base = static_cast<size_t>(y) * im.iWorkWidth;
            uint16_t* out =
                im.pusDepth + static_cast<size_t>(y - im.iShift) * im.iWidth - im.iShift;
            int x0 = rc.sXL;
            if (lanes) {
                const auto* wf = reinterpret_cast<const uint8_t*>(im.pstWorkFlag);
                if (avx2)
                    x0 += RDO_RepairRowAvx2(im.pusWorkDepth + base + x0, wf + base + x0,
                                            im.iWorkWidth, rc.sXR - x0 + 1, out + x0);
#if defined(RDO_HAS_NATIVE_LANES)
                x0 += RDO_RepairLanes5<RdoLanesNative>(im.pusWorkDepth + base + x0, wf + base + x0,
                                                       im.iWorkWidth, rc.sXR - x0 + 1, out + x0);
#endif
            }
            forFlagged(im.pstWorkFlag + base, x0, rc.sXR, kBit3, [&](int x) {
                const size_t p = base + x;
                int n = 0;
                if (r == 2)
                    n = gatherUsable<2>(im.pusWorkDepth + p, im.pstWorkFlag + p, im.iWorkWidth,
                                        gather);
                else if (r == 1)
                    n = gatherUsable<1>(im.pusWorkDepth + p, im.pstWorkFlag + p, im.iWorkWidth,
                                        gather);
                else
                    for (int k = 0; k < len; ++k) {
                        // Branch-free gather: every value is written, only usable ones are kept.
                        const size_t q = p + off[k];
                        gather[n] = im.pusWorkDepth[q];
                        n += (im.pstWorkFlag[q].ucFlagValue & kClassBits) == 0;
                    }
                if (n == 0)
                    return;  // no usable neighbour: the depth stays
                // The (n >> 1)-th smallest value (the upper median for even n), as the half
                // bubble sort of the toolkit leaves it, found in linear time.
                std::nth_element(gather, gather + (n >> 1), gather + n);
                out[x] = gather[n >> 1];
            });
        }
    });
}

int RDO_LevelIndex(int eRDOLvl) {
    if (eRDOLvl < 2)
        return 0;
    return eRDOLvl > 5 ? 4 : eRDOLvl - 1;
}

RDO_GLB_BUFFERS* RDO_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<RDO_GLB_BUFFERS, RDO_GLBVAR>();
}

void RDO_InitGlbVars(RDO_GLB_BUFFERS* b) {
    if (!b || !b->pstGlbVars)
        return;
    static const RDO_GLBVAR kTable = {
        {1, 1, 2, 2, 2},
        {500, 400, 300, 250, 200},
        {45, 35, 25, 20, 15},
        {0.45f, 0.35f, 0.30f, 0.20f, 0.15f},
        {0.7f, 0.8f, 0.9f, 0.9f, 0.9f},
        {0.4f, 0.5f, 0.6f, 0.6f, 0.6f},
    };
    *b->pstGlbVars = kTable;
}

bool RDO_AllocateDynGlbBuffers(RDO_GLB_BUFFERS* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    b->piNearWinCoorShift = a.get<int32_t>(441);
    b->pucRowCache = a.get<uint8_t*>(20);
    b->pusEachColSum = a.get<uint16_t>(2 * static_cast<size_t>(iWidth) + 20);
    const int slices = PP_MaxTeamThreads();
    b->pusNearData = a.get<uint16_t>(kNearDataPerThread * static_cast<size_t>(slices));
    if (!a.bOk) {
        RDO_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    b->iAllocWidth = iWidth;
    b->iNearDataSlices = slices;
    return true;
}

void RDO_ReleaseDynBuffers(RDO_GLB_BUFFERS* b) {
    if (!b)
        return;
    PP_Free(b->piNearWinCoorShift);
    PP_Free(b->pucRowCache);
    PP_Free(b->pusEachColSum);
    PP_Free(b->pusNearData);
    b->uiDynBufferBytes = 0;
    b->iAllocWidth = 0;
    b->iNearDataSlices = 0;
}

void RDO_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, RDO_ReleaseDynBuffers);
}

void RDO_RemoveDepthOutliers(uint16_t* pusDepth, FLAG_PIXEL* pstFlag, RDO_INPARAS* pstInParas,
                             int iWidth, int iHeight, RECT16S rsROIRect, float fUnitOfDepthMM,
                             PP_DENOISE_LEVEL eRDOLvl, PP_DENOISE_LEVEL eRDOLvlLastFrm,
                             uint8_t ucEnableCostTime, RDO_OUTPARAS* pstOutParas,
                             uint8_t ucEnableLogFile) {
    (void)eRDOLvlLastFrm;
    if (!pusDepth) {
        PP_LogAppend(kRunLogFile, ucEnableLogFile, "\n------ Remove Depth Outliers Fail!\n");
        PP_LogAppend(kRunLogFile, ucEnableLogFile, "       Error: input pusDepth == NULL!\n");
        return;
    }
    if (iWidth < 1 || iHeight < 1) {
        PP_LogAppend(kRunLogFile, ucEnableLogFile, "\n------ Remove Depth Outliers Fail!\n");
        PP_LogAppend(kRunLogFile, ucEnableLogFile,
                     "       Error: input iWidthh = %d, iHeight = %d\n", iWidth, iHeight);
        return;
    }
    if (pstOutParas)
        *pstOutParas = RDO_OUTPARAS{};
    auto* b = pstInParas ? static_cast<RDO_GLB_BUFFERS*>(pstInParas->pThisGlbBuffer) : nullptr;
    auto* dyn = pstInParas ? static_cast<GLB_DYN_BUFFERS*>(pstInParas->pGlbDynBuffers) : nullptr;
    if (!pstFlag || !b || !b->pstGlbVars || !dyn)
        return;
    const RDO_LEVEL_PARAS lv =
        RDO_CalcLevelParas(*b->pstGlbVars, RDO_LevelIndex(eRDOLvl), fUnitOfDepthMM);
    const int r = lv.iThFPDepthBoxRadius;
    RECT16S roi = rsROIRect;
    if (roi.sXL < 0 || roi.sYT < 0 || roi.sXR >= iWidth || roi.sYB >= iHeight ||
        !regionFits(roi, r))
        return;
    const bool bCost = ucEnableCostTime == 1;

    RDO_WORK_IMAGES im{};
    im.pusDepth = pusDepth;
    im.pstFlag = pstFlag;
    im.iWidth = iWidth;
    im.iHeight = iHeight;
    const bool inside = roi.sXL - r >= 0 && roi.sYT - r >= 0 && roi.sXR + r <= iWidth - 1 &&
                        roi.sYB + r <= iHeight - 1;
    im.iShift = inside ? 0 : r;
    im.iWorkWidth = iWidth + 2 * im.iShift;
    im.iWorkHeight = iHeight + 2 * im.iShift;
    const size_t workN = static_cast<size_t>(im.iWorkWidth) * im.iWorkHeight;
    im.rsWorkROI = roi;
    if (inside) {
        im.pusWorkDepth = pusDepth;
    } else {
        if (!dyn->pusExpandImgTemp || dyn->uiExpandImgTempBytes < workN * sizeof(uint16_t))
            return;
        IP_ExpandImageIn2Out(pusDepth, iWidth, iHeight, dyn->pusExpandImgTemp, im.iWorkWidth,
                             im.iWorkHeight);
        im.pusWorkDepth = dyn->pusExpandImgTemp;
        im.rsWorkROI.sXL = static_cast<int16_t>(roi.sXL + r);
        im.rsWorkROI.sXR = static_cast<int16_t>(roi.sXR + r);
        im.rsWorkROI.sYT = static_cast<int16_t>(roi.sYT + r);
        im.rsWorkROI.sYB = static_cast<int16_t>(roi.sYB + r);
    }
    // Steps 5 to 7 read the flags through a copy taken before each step, so no step reads what
    // it has already rewritten and row bands never race.
    const bool flagCopy = dyn->pucExpandFlagTemp && dyn->uiExpandFlagTempBytes >= workN;
    auto copyFlags = [&]() {
        if (inside)
            std::memcpy(dyn->pucExpandFlagTemp, pstFlag, workN);
        else
            IP_ExpandImageIn2Out(pstFlag, iWidth, iHeight, dyn->pucExpandFlagTemp, im.iWorkWidth,
                                 im.iWorkHeight);
        im.pstWorkFlag = dyn->pucExpandFlagTemp;
    };

    auto t0 = PP_Clock::now();
    RDO_FindDepthFlyPixer(im, b, lv);
    if (bCost && pstOutParas)
        pstOutParas->fCostTimeMS_FindOutliers = PP_MsSince(t0);
    if (!flagCopy)
        return;
    t0 = PP_Clock::now();
    if (!pstInParas->bEnableDeFlyPixelStyle) {
        copyFlags();
        RDO_ReConfirmOutliersForEdge(im, b, lv);
    }
    copyFlags();
    RDO_FlagDilate(im, b, lv);
    if (bCost && pstOutParas)
        pstOutParas->fCostTimeMS_FileterOutliers = PP_MsSince(t0);
    t0 = PP_Clock::now();
    copyFlags();
    RDO_RepairDepthOutliers(im, b, lv);
    if (bCost && pstOutParas)
        pstOutParas->fCostTimeMS_RepairOutliers = PP_MsSince(t0);
}

// Its row in the module table.
extern const PP_MODULE_DESC kPPModuleRDO = PP_MODULE_ROW(
    RDO, RDO_GLB_BUFFERS, [](const PP_DYNPARA& d, bool) { return d.eRDOLvl > 0; },
    RDO_AllocateDynGlbBuffers(static_cast<RDO_GLB_BUFFERS*>(p), w, h));

}  // namespace NAMESPACE_PP
