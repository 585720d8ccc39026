/*
 * Holds the one-by-one rule every pixel path follows, the helpers that the lane kernels share with
 * it, and the dispatch of the pass: SP_RunPixels splits the rows into bands and, in each band,
 * lets the eight-lane kernel take what it can, the four-lane kernel continue from there, and
 * SP_PipelinePixel finish the remainder. The vector kernels return only whole groups, so in each
 * band at most three pixels reach the one-by-one loop, except on mirrored frames.
 */
#include "pipeline/sp_kernels.h"

#include <cmath>

#include "modules/cd/calc_depth.h"
#include "pipeline/sp_lanes.h"
#include "qyaMedianAvx2.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {

// Above every index the table can take, below the int32 limit of the float conversion.
constexpr float kWigIndexCeil = SP_kWigIndexCeil;

// Unsigned arithmetic wraps modulo 2^32 instead of overflowing a signed int, which matches the
// wrapping subtraction of the lane kernels.
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

int32_t SP_CalcManualOffsetLSB(float fOffsetMM, float fUnitMM) {
    if (fOffsetMM == 0.0f || fUnitMM == 0.0f || !std::isfinite(fUnitMM) ||
        !std::isfinite(fOffsetMM))
        return 0;
    const float q = fOffsetMM / fUnitMM + 0.5f;
    // 2147483520 is the largest float below 2^31; outside that range the conversion to int32 is
    // undefined, so 0 is returned.
    if (!(q < 2147483520.0f && q > -2147483520.0f))
        return 0;
    // For example, -3 mm at 2 mm per unit gives -1.5 + 0.5 = -1.0, so M = -1.
    return static_cast<int32_t>(q);
}

int32_t SP_CalcWigIndex(int32_t iDist, float fUnitOfDepth, int32_t iStart, int32_t iLen) {
    QY_LanesV4_Scalar::vf d{{static_cast<float>(iDist)}}, u{{fUnitOfDepth}}, h{{0.5f}};
    // The scalar lane fmadd is used so the rounding equals the vector paths'.
    float mm = QY_LanesV4_Scalar::fmadd(d, u, h).v[0];
    if (mm > kWigIndexCeil)
        mm = kWigIndexCeil;
    // For example, D = 1000, u = 1.0, S = -20000: 1000.5 truncates to 1000, giving index 21000.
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
    // A mirror map wins over binning; with binning, output index y*w + x becomes 2y*w + 2x, which
    // is row y, column 2x of an input row 2w wide.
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
    // The lane kernels subtract Tf + M as one sum; with wrapping arithmetic that gives the same
    // bits as these separate steps.
    int32_t depth = wrapSub(wrapSub(wrapSub(dist, err), t.piFPPNErrImageLSB[i]), t.iTOffsetLSB);
    depth = wrapSub(depth, t.iManualOffsetLSB);
    im.piDepth[i] = depth;
    CRR_LimitDepthPixel(im.piDepth + i, im.pstFlag + i);
    SP_SetPhSubLow31(x, t.iThPhSubLow31, im.pstFlag + i);
}

int SP_RunPixelsSIMD(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, int iBegin, int iEnd,
                     bool bScalarLanes) {
    // Returning 0 leaves mirrored frames and short ranges to the one-by-one loop.
    if (t.piOut2PhaseCoorMap != nullptr || iEnd - iBegin < 4)
        return 0;
    return bScalarLanes ? sp_lanes::runSIMDLanes<QY_LanesV4_Scalar>(t, im, iBegin, iEnd)
                        : sp_lanes::runSIMDLanes<QY_LanesV4_Native>(t, im, iBegin, iEnd);
}

bool SP_HasWideLanes() {
#if defined(KORVANE_CORR_AVX2)
    return IF_HasAvx2Lanes();
#else
    return false;
#endif
}

#if !defined(KORVANE_CORR_AVX2)
int SP_RunPixelsWide(const SP_PIXEL_TERMS&, const SP_PIXEL_IMAGES&, int, int) {
    return 0;
}
#endif

void SP_RunPixels(const SP_PIXEL_TERMS& t, const SP_PIXEL_IMAGES& im, bool bUseVector) {
    const int w = im.iOutWidth;
    if (w <= 0 || im.iOutHeight <= 0)
        return;
    // The options are thread-local: read them on the calling thread.
    const IF_ExecOptions opt = IF_GetExecOptions();
    const bool wide = bUseVector && !opt.bScalarLanes && !opt.bNarrowLanes && SP_HasWideLanes();
    IF_ForEachBand(im.iOutHeight, [&](int, int rowBegin, int rowEnd) {
        const int begin = rowBegin * w, end = rowEnd * w;
        int done = wide ? SP_RunPixelsWide(t, im, begin, end) : 0;
        // This continues from where the eight-lane kernel stopped, so no pixel is handled twice.
        if (bUseVector)
            done += SP_RunPixelsSIMD(t, im, begin + done, end, opt.bScalarLanes);
        for (int i = begin + done; i < end; ++i)
            SP_PipelinePixel(t, im, i);
    });
}

}  // namespace NAMESPACE_CORR
