// The lane kernel of the single-frequency pixel pass, a template over a lane set of four
// (SSE2, NEON, the scalar lanes) or eight (AVX2) 32-bit lanes. Internal linkage: each unit that
// includes it (the one built for AVX2 among them) keeps its own copies, so no code built for a
// wider unit can stand in for a function other units share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/cd/calc_depth.h"
#include "pipeline/sp_kernels.h"

namespace NAMESPACE_CORR {

namespace sp_lanes {
namespace {

template <class L, bool kDBin, bool kRec>
int runSIMD(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int iBegin, int iEnd) {
    using vi = typename L::vi;
    constexpr int kN = int(sizeof(vi) / sizeof(int32_t));
    const int count = (iEnd - iBegin) & ~(kN - 1);
    const vi zero = L::splat(0);
    const vi start = L::splat(t.iLUTDistLSB_Start);
    const vi last = L::splat(t.iLUTErrLSBLen - 1);
    const vi offsets = L::splat(static_cast<int32_t>(static_cast<uint32_t>(t.iTOffsetLSB) +
                                                     static_cast<uint32_t>(t.iManualOffsetLSB)));
    const typename L::vf unit = L::splatf(t.fUnitOfDepth);
    const typename L::vf half = L::splatf(0.5f);
    const typename L::vf ceil = L::splatf(SP_kWigIndexCeil);
    for (int i = iBegin; i < iBegin + count; i += kN) {
        vi x, y;
        if (kDBin) {
            x = L::load_s16_even(im.psDiff31 + 2 * static_cast<size_t>(i));
            y = L::load_s16_even(im.psDiff42 + 2 * static_cast<size_t>(i));
        } else {
            x = L::load_s16(im.psDiff31 + i);
            y = L::load_s16(im.psDiff42 + i);
        }
        L::store_u16(im.pusAmp + i, CD_CalcAmplitude_SIMD<L>(x, y));
        const vi dist = CD_CalcDistByPhaseDiff_SIMD<L>(x, y, t.piAtan2LUT);
        if (kRec)
            L::store_i32(t.piBaseFreqDepthLSBBeforeWigCorr + i, dist);
        const typename L::vf mm = L::minf(L::fmadd(L::cvt_i32_f32(dist), unit, half), ceil);
        const vi k = L::min(L::max(L::sub(L::cvt_f32_i32(mm), start), zero), last);
        alignas(32) int32_t ak[kN];
        L::store_i32(ak, k);
        alignas(32) int32_t ae[kN];
        for (int j = 0; j < kN; ++j)
            ae[j] = t.piLUTErrLSB[ak[j]];
        const vi err = L::load_i32(ae);
        if (kRec)
            L::store_i32(t.piWigCorrErrImageLSB + i, err);
        const vi depth =
            L::sub(L::sub(L::sub(dist, err), L::load_i32(t.piFPPNErrImageLSB + i)), offsets);
        L::store_i32(im.piDepth + i, depth);
        if (L::movemask(L::cmpgt(zero, depth)) != 0) {
            for (int j = i; j < i + kN; ++j)
                CRR_LimitDepthPixel(im.piDepth + j, im.pstFlag + j);
        }
        if (t.iThPhSubLow31 > 0) {
            for (int j = i; j < i + kN; ++j)
                SP_SetPhSubLow31(im.psDiff31[kDBin ? 2 * static_cast<size_t>(j) : size_t(j)],
                                 t.iThPhSubLow31, im.pstFlag + j);
        }
    }
    return count;
}

template <class L>
int runSIMDLanes(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int iBegin, int iEnd) {
    const bool rec =
        t.piBaseFreqDepthLSBBeforeWigCorr != nullptr && t.piWigCorrErrImageLSB != nullptr;
    if (im.bDigitalBinning)
        return rec ? runSIMD<L, true, true>(t, im, iBegin, iEnd)
                   : runSIMD<L, true, false>(t, im, iBegin, iEnd);
    return rec ? runSIMD<L, false, true>(t, im, iBegin, iEnd)
               : runSIMD<L, false, false>(t, im, iBegin, iEnd);
}

}  // namespace
}  // namespace sp_lanes

}  // namespace NAMESPACE_CORR
