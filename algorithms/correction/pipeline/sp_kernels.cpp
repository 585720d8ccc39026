#include "pipeline/sp_kernels.h"

#include <cmath>

#include "modules/cd/calc_depth.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {

// Above every index the table can take, below the int32 limit of the float conversion.
constexpr float kWigIndexCeil = 1.0e9f;

inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

template <class L, bool kDBin, bool kRec>
int runSIMD(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int iBegin, int iEnd) {
    using vi = typename L::vi;
    const int count = (iEnd - iBegin) & ~3;
    const vi zero = L::splat(0);
    const vi start = L::splat(t.iLUTDistLSB_Start);
    const vi last = L::splat(t.iLUTErrLSBLen - 1);
    const vi offsets = L::splat(static_cast<int32_t>(static_cast<uint32_t>(t.iTOffsetLSB) +
                                                     static_cast<uint32_t>(t.iManualOffsetLSB)));
    const typename L::vf unit = L::splatf(t.fUnitOfDepth);
    const typename L::vf half = L::splatf(0.5f);
    const typename L::vf ceil = L::splatf(kWigIndexCeil);
    for (int i = iBegin; i < iBegin + count; i += 4) {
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
        alignas(16) int32_t ak[4];
        L::store_i32(ak, k);
        alignas(16) const int32_t ae[4] = {t.piLUTErrLSB[ak[0]], t.piLUTErrLSB[ak[1]],
                                           t.piLUTErrLSB[ak[2]], t.piLUTErrLSB[ak[3]]};
        const vi err = L::load_i32(ae);
        if (kRec)
            L::store_i32(t.piWigCorrErrImageLSB + i, err);
        const vi depth =
            L::sub(L::sub(L::sub(dist, err), L::load_i32(t.piFPPNErrImageLSB + i)), offsets);
        L::store_i32(im.piDepth + i, depth);
        if (L::movemask(L::cmpgt(zero, depth)) != 0) {
            for (int j = i; j < i + 4; ++j)
                CRR_LimitDepthPixel(im.piDepth + j, im.pstFlag + j);
        }
        if (t.iThPhSubLow31 > 0) {
            for (int j = i; j < i + 4; ++j)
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

int32_t SP_CalcManualOffsetLSB(float fOffsetMM, float fUnitMM) {
    if (fOffsetMM == 0.0f || fUnitMM == 0.0f || !std::isfinite(fUnitMM) ||
        !std::isfinite(fOffsetMM))
        return 0;
    const float q = fOffsetMM / fUnitMM + 0.5f;
    if (!(q < 2147483520.0f && q > -2147483520.0f))
        return 0;
    return static_cast<int32_t>(q);
}

int32_t SP_CalcWigIndex(int32_t iDist, float fUnitOfDepth, int32_t iStart, int32_t iLen) {
    QY_LanesV4_Scalar::vf d{{static_cast<float>(iDist)}}, u{{fUnitOfDepth}}, h{{0.5f}};
    float mm = QY_LanesV4_Scalar::fmadd(d, u, h).v[0];
    if (mm > kWigIndexCeil)
        mm = kWigIndexCeil;
    int32_t k = static_cast<int32_t>(mm) - iStart;
    if (k >= iLen)
        k = iLen - 1;
    if (k < 0)
        k = 0;
    return k;
}

void CRR_LimitDepthValue_32I(int32_t* piDepth, int iLen, FLAG_PIXEL* pstFlag) {
    if (piDepth == nullptr || pstFlag == nullptr)
        return;
    for (int i = 0; i < iLen; ++i)
        CRR_LimitDepthPixel(piDepth + i, pstFlag + i);
}

void SP_PipelinePixel(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int i) {
    const size_t s = t.piOut2PhaseCoorMap != nullptr ? static_cast<size_t>(t.piOut2PhaseCoorMap[i])
                     : im.bDigitalBinning            ? 2 * static_cast<size_t>(i)
                                                     : static_cast<size_t>(i);
    const int32_t x = im.psDiff31[s], y = im.psDiff42[s];
    im.pusAmp[i] = static_cast<uint16_t>(CD_CalcAmplitude(x, y));
    const int32_t dist = CD_CalcDistByPhaseDiff(x, y, t.piAtan2LUT);
    const int32_t err =
        t.piLUTErrLSB[SP_CalcWigIndex(dist, t.fUnitOfDepth, t.iLUTDistLSB_Start, t.iLUTErrLSBLen)];
    if (t.piBaseFreqDepthLSBBeforeWigCorr != nullptr && t.piWigCorrErrImageLSB != nullptr) {
        t.piBaseFreqDepthLSBBeforeWigCorr[i] = dist;
        t.piWigCorrErrImageLSB[i] = err;
    }
    int32_t depth = wrapSub(wrapSub(wrapSub(dist, err), t.piFPPNErrImageLSB[i]), t.iTOffsetLSB);
    depth = wrapSub(depth, t.iManualOffsetLSB);
    im.piDepth[i] = depth;
    CRR_LimitDepthPixel(im.piDepth + i, im.pstFlag + i);
    SP_SetPhSubLow31(x, t.iThPhSubLow31, im.pstFlag + i);
}

int SP_RunPixelsSIMD(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int iBegin, int iEnd,
                     bool bScalarLanes) {
    if (t.piOut2PhaseCoorMap != nullptr || iEnd - iBegin < 4)
        return 0;
    return bScalarLanes ? runSIMDLanes<QY_LanesV4_Scalar>(t, im, iBegin, iEnd)
                        : runSIMDLanes<QY_LanesV4_Native>(t, im, iBegin, iEnd);
}

void SP_RunPixels(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, bool bUseVector) {
    const int w = im.iOutWidth;
    if (w <= 0 || im.iOutHeight <= 0)
        return;
    // The options are thread-local: read them on the calling thread.
    const bool scalarLanes = IF_GetExecOptions().bScalarLanes;
    IF_ForEachBand(im.iOutHeight, [&](int, int rowBegin, int rowEnd) {
        const int begin = rowBegin * w, end = rowEnd * w;
        const int done = bUseVector ? SP_RunPixelsSIMD(t, im, begin, end, scalarLanes) : 0;
        for (int i = begin + done; i < end; ++i)
            SP_PipelinePixel(t, im, i);
    });
}

}  // namespace NAMESPACE_CORR
