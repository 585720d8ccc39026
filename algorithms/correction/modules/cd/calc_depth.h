// Distance of a phase vector: the 4096-entry arctangent table and the octant rule that maps a
// pair of phase differences (d31, d42) to a distance in depth units of one frequency (30000
// units per modulation period, values 0..30000) with one table load and no trigonometric call.
#pragma once

#include <cstdint>

#include <cmath>

#include "qyaSimdLanes.h"

namespace NAMESPACE_CORR {

constexpr int kAtan2LutLen = 4096;
constexpr int32_t kDepthUnitsPerPeriod = 30000;

// Entry i = (int)(atan2(i, 4095) * 30000 / (2 pi) + 0.5) in double: 0 at i = 0, 3750 (one
// eighth of a period) at i = 4095. piAtan2LUT holds kAtan2LutLen entries; null does nothing.
void CD_CalcAtan2LUT_DistLSB(int32_t* piAtan2LUT);

// Octant reduction of (X, Y): base distance, numerator and denominator of the table index
// floor(4095 * num / den). (0, 0) gives base 0, num 0, den 1. X and Y within the int16 range.
struct CD_OCTANT {
    int32_t iBase, iNum, iDen;
};
inline CD_OCTANT CD_ReduceOctant(int32_t iX, int32_t iY) {
    if (iY == 0)
        return CD_OCTANT{iX < 0 ? 15000 : 0, 0, 1};
    int32_t base = 0;
    if (iY < 0) {
        iX = -iX;
        iY = -iY;
        base = 15000;
    }
    int32_t a = iX, b = iY;
    if (iX <= 0) {
        a = iY;
        b = -iX;
        base += 7500;
    }
    if (b >= a)
        return CD_OCTANT{base + 3750, b - a, a + b};
    return CD_OCTANT{base, b, a};
}

// One pixel, integer division: the reference rule of the one-by-one paths.
inline int32_t CD_CalcDistByPhaseDiff(int32_t iX, int32_t iY, const int32_t* piAtan2LUT) {
    const CD_OCTANT o = CD_ReduceOctant(iX, iY);
    return o.iBase + piAtan2LUT[(4095 * o.iNum) / o.iDen];
}

// Four pixels (or as many as the lane set holds). The index quotient is taken in single precision and then moved by one where
// idx * den > 4095 * num or (idx + 1) * den <= 4095 * num (exact int32 products), so every lane
// gets the integer floor of the one-by-one path for any int16 differences: for |X|, |Y| <= 4095
// the float quotient is already exact, for larger (saturated) differences the float error stays
// below one index step and the integer check removes it.
template <class L>
QY_LANES_INLINE typename L::vi CD_CalcDistByPhaseDiff_SIMD(typename L::vi iX, typename L::vi iY,
                                           const int32_t* piAtan2LUT) {
    using vi = typename L::vi;
    const vi zero = L::splat(0);
    const vi yNeg = L::cmpgt(zero, iY);
    const vi xr = L::select(yNeg, L::sub(zero, iX), iX);
    const vi yr = L::abs(iY);
    vi base = L::and_(yNeg, L::splat(15000));
    const vi xLe0 = L::cmpeq(L::cmpgt(xr, zero), zero);
    const vi a = L::select(xLe0, yr, xr);
    const vi b = L::select(xLe0, L::sub(zero, xr), yr);
    base = L::add(base, L::and_(xLe0, L::splat(7500)));
    const vi bGeA = L::cmpeq(L::cmpgt(a, b), zero);
    const vi num = L::select(bGeA, L::sub(b, a), b);
    vi den = L::select(bGeA, L::add(a, b), a);
    base = L::add(base, L::and_(bGeA, L::splat(3750)));
    // (0, 0) has den 0: index 0 with base 0.
    const vi origin = L::cmpeq(den, zero);
    den = L::select(origin, L::splat(1), den);
    base = L::select(origin, zero, base);
    // Y = 0 with X > 0 reduces to num 0 (distance 0); with X < 0 to num = den (15000): the
    // octant rule already gives the axis values.
    const vi num4095 = L::sub(L::template slli<12>(num), num);
    vi idx = L::cvt_f32_i32(L::divf(L::cvt_i32_f32(num4095), L::cvt_i32_f32(den)));
    const vi prod = L::mullo(idx, den);
    idx = L::add(idx, L::cmpgt(prod, num4095));                                    // -1 where above
    idx = L::sub(idx, L::cmpgt(L::add(num4095, L::splat(1)), L::add(prod, den)));  // +1 where below
    constexpr int kN = int(sizeof(vi) / sizeof(int32_t));
    alignas(32) int32_t ai[kN];
    L::store_i32(ai, L::min(L::max(idx, zero), L::splat(4095)));
    alignas(32) int32_t at[kN];
    for (int j = 0; j < kN; ++j)
        at[j] = piAtan2LUT[ai[j]];
    return L::add(base, L::load_i32(at));
}

// Amplitude of one pixel: floor((floor(sqrt(X^2 + Y^2) + 1.5)) / 2), exact (at most 23171 for
// int16 differences).
inline int32_t CD_CalcAmplitude(int32_t iX, int32_t iY) {
    const uint32_t n = static_cast<uint32_t>(iX * iX) + static_cast<uint32_t>(iY * iY);
    uint32_t r = static_cast<uint32_t>(std::sqrt(static_cast<double>(n)));
    // r = floor(sqrt(n)); sqrt(n) + 0.5 >= r + 1 exactly when n - r^2 > r.
    const uint32_t rounded = r + (n - r * r > r ? 1u : 0u);
    return static_cast<int32_t>((rounded + 1u) >> 1);
}

// Four pixels (or as many as the lane set holds) of CD_CalcAmplitude: a single-precision square root moved to the exact integer
// root by one step either way, so every lane equals the one-pixel rule.
template <class L>
QY_LANES_INLINE typename L::vi CD_CalcAmplitude_SIMD(typename L::vi iX, typename L::vi iY) {
    using vi = typename L::vi;
    const typename L::vf fx = L::cvt_i32_f32(iX), fy = L::cvt_i32_f32(iY);
    vi r = L::cvt_f32_i32(L::sqrtf(L::addf(L::mulf(fx, fx), L::mulf(fy, fy))));
    const vi n = L::sumsq_s16(iX, iY);  // up to 2^31: read as unsigned
    // r is floor(sqrt(n)) or one off; rem = n - r^2 tells which: below 0 one less, above 2r
    // one more.
    vi rem = L::sub(n, L::mullo(r, r));
    const vi twoR = L::add(r, r);
    const vi below = L::cmpgt(L::splat(0), rem);
    const vi above = L::cmpgt(rem, twoR);
    rem = L::add(rem, L::and_(below, L::sub(twoR, L::splat(1))));
    rem = L::sub(rem, L::and_(above, L::add(twoR, L::splat(1))));
    r = L::sub(L::add(r, below), above);
    const vi one = L::splat(1);
    const vi rounded = L::sub(r, L::cmpgt(rem, r));
    return L::template srai<1>(L::add(rounded, one));
}

}  // namespace NAMESPACE_CORR
