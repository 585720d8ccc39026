/*
 * Corrects the wiggling error of a depth image with a table holding one entry per millimetre of
 * distance, in depth units. WIG_PreCalculate builds the table for a calibration index once, either
 * by interpolating the calibration samples or by evaluating the fit. bHasLUTCreated caches the
 * result until WIG_InitOnce clears it on that index's first run. WIG_CorrectWigglingError checks
 * the inputs, runs set-up and build, then subtracts the table entry at each pixel's distance, and
 * can save the per-pixel error and the base frequency's depth. WIG_SecondCorrect later uses those
 * saved images on pixels with a positive count.
 */
#include "modules/wig/wig_correct.h"

#include <cmath>
#include <cstring>

#include "common/corr_entry.h"
#include "common/corr_flags.h"
#include "common/corr_math.h"
#include "modules/wig/mod_wig.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

// Entry j of the table is the error at start + j mm. The function returns false, leaving lut
// untouched, when any input is missing or zero.
bool WIG_CreateCorrLUTOfStep1MM(const CaliParas_Wiggling_V3* c, float unit, int32_t start,
                                int32_t len, int32_t* lut) {
    if (!c || !lut || len < 1 || c->ucCaliFileType != WIG_CALI_FILE_LUT || !c->psLUT_ErrMM ||
        c->usLUTLen == 0 || c->ucDistIntZoomMultiple == 0 || c->ucErrIntZoomMultiple == 0 ||
        c->ucLUT_StepDistMM == 0 || CRR_IsZeroUnit(unit))
        return false;
    std::memset(lut, 0, sizeof(int32_t) * size_t(len));
    // s is the first sample's distance in mm, consecutive samples are d entries apart, and k
    // converts a stored sample to depth units.
    const float s = float(c->usLUT_StartDistMM) / c->ucDistIntZoomMultiple;
    const int d = c->ucLUT_StepDistMM;
    const float k = c->fErrPrecisionMM / c->ucErrIntZoomMultiple / unit;
    const double R = 30000.0 * unit;
    const int L = c->usLUTLen;
    const int16_t* v = c->psLUT_ErrMM;
    // Step 1: the intervals, d entries each (t in float: the zoom over d is a fraction).
    const int j0 = CRR_SatTrunc(double(s) - start);
    int j = j0;
    // With a distance zoom of 1 and d = 4, t takes the values 0, 0.25, 0.5 and 0.75 between two
    // samples.
    const float tStep = float(c->ucDistIntZoomMultiple) / float(d);
    for (int i = 0; i + 1 < L && j < len; ++i) {
        for (int m = 0; m < d && j < len; ++m, ++j) {
            const float t = float(m) * tStep;
            if (j >= 0)
                lut[j] = CRR_SatRound(double(((1.0f - t) * v[i] + t * v[i + 1]) * k));
        }
    }
    // Step 2: the last point, truncated.
    const int jLast = j;
    // The last sample goes at the index just after the final interval, and it is truncated rather
    // than rounded.
    if (jLast >= 0 && jLast < len)
        lut[jLast] = CRR_SatTrunc(double(float(v[L - 1]) * k));
    // What steps 1 and 2 wrote; steps 3 and 4 copy only from there.
    const int wBegin = j0 < 0 ? 0 : j0;
    // If the loop stopped at len, jLast equals len and the written range ends at len - 1.
    const int wEnd = jLast < len ? jLast : len - 1;  // inclusive
    // No wrap-around fill is done when nothing was written or when R (30000 times unit) is below
    // one entry.
    if (wBegin > wEnd || R < 1.0)
        return true;
    // Keeps copy sources inside the written range, so steps 3 and 4 never read entries left at 0
    // by the memset.
    auto clampSrc = [&](long src) -> int {
        return int(src < wBegin ? wBegin : src > wEnd ? wEnd : src);
    };
    // Step 3: beyond the last point, the table one (or more) ranges earlier.
    for (int jj = jLast + 1; jj < len; ++jj) {
        const long c2 = jj - jLast;
        // Shifts back by whole multiples of R. With R = 300, entries 1 to 300 past jLast copy from
        // 300 entries earlier, and entries 301 to 600 past it copy from 600 entries earlier.
        const long shift = std::lround(std::ceil(double(c2) / R) * R);
        lut[jj] = lut[clampSrc(jj - shift)];
    }
    // Step 4: before the start, the table one (or more) ranges later.
    for (int jj = 0; jj < wBegin; ++jj) {
        const double D = double(start) + jj;
        // Shifts forward by the smallest multiple of R that reaches the first sample distance s.
        const long shift = std::lround(std::ceil((double(s) - D) / R) * R);
        lut[jj] = lut[clampSrc(jj + shift)];
    }
    return true;
}

// Only fit mode 2 is evaluated; fit mode 1 returns false, so the table is not marked built.
bool WIG_CalcLUT_Fit(const CaliParas_Wiggling_V3* c, int32_t start, int32_t len, int32_t* lut) {
    if (!c || !lut || len < 1 || c->ucCaliFileType != WIG_CALI_FILE_FIT || c->ucFitMode != 2)
        return false;
    double p[8] = {};
    // Parameters beyond the record's length stay 0, which drops their terms.
    for (int i = 0; i < 8 && i < c->ucFitParasLen; ++i)
        p[i] = c->fWigFitParas[i];
    // Each entry depends only on its index, so the bands fill independently.
    IF_ForEachBand(len, [&](int, int b, int e) {
        for (int i = b; i < e; ++i) {
            const double x = double(start) + i;
            const double a = p[0] * x;
            // The sum is an offset p1, two harmonics of p0 * x and a quadratic in x. It is stored
            // truncated, with no scaling by unit.
            const double v = p[1] + p[2] * std::cos(a) + p[3] * std::sin(a) +
                             p[4] * std::cos(2 * a) + p[5] * std::sin(2 * a) + p[6] * x +
                             p[7] * x * x;
            lut[i] = CRR_SatTrunc(v);
        }
    });
    return true;
}

bool WIG_CalcLUT(const CaliParas_Wiggling_V3* c, float unit, int32_t start, int32_t len,
                 int32_t* lut) {
    if (!c)
        return false;
    if (c->ucCaliFileType == WIG_CALI_FILE_LUT)
        return WIG_CreateCorrLUTOfStep1MM(c, unit, start, len, lut);
    return WIG_CalcLUT_Fit(c, start, len, lut);
}

// Each pixel's distance in mm, rounded, selects a table entry; distances outside the table use its
// first or last entry.
void WIG_CorrectPixels(int32_t* img, int n, const int32_t* lut, int32_t start, int32_t len,
                       float unit, int32_t* err, int32_t* base) {
    if (!img || !lut || len < 1 || n < 1)
        return;
    // base receives the image before correction and must hold n values.
    if (base)
        std::memcpy(base, img, sizeof(int32_t) * size_t(n));
    IF_ForEachBand(n, [&](int, int b, int e) {
        for (int i = b; i < e; ++i) {
            const int32_t v = img[i];
            // Example: depth 1000 at unit 0.5 is 500 mm, which with start 100 selects entry 400.
            int32_t k = CRR_SatSub32(CRR_SatAddHalf(double(unit * float(v))), start);
            k = k < 0 ? 0 : k > len - 1 ? len - 1 : k;
            const int32_t ev = lut[k];
            img[i] = CRR_SatSub32(v, ev);
            if (err)
                err[i] = ev;
        }
    });
}

// Second pass for pixels whose times count is positive. It adds 30000 per count to the saved base
// depth before the table lookup, and other pixels are skipped.
void WIG_SecondCorrectPixels(int32_t* depth, const int32_t* times, int n, const int32_t* base,
                             const int32_t* first, const int32_t* lut, int32_t start, int32_t len,
                             float fThis, float fFreq) {
    if (!depth || !times || !base || !first || !lut || len < 1 || n < 1 || CRR_IsZeroUnit(fThis) ||
        CRR_IsZeroUnit(fFreq))
        return;
    // The first-pass error and the table error are both scaled by the ratio of the two units.
    const double ratio = double(fFreq) / fThis;
    IF_ForEachBand(n, [&](int, int b, int e) {
        for (int i = b; i < e; ++i) {
            const int32_t nt = times[i];
            if (nt <= 0)
                continue;
            const double u = double(base[i]) + 30000.0 * nt;
            int32_t k = CRR_SatSub32(CRR_SatAddHalf(double(fFreq) * u), start);
            k = k < 0 ? 0 : k > len - 1 ? len - 1 : k;
            // Adds back the scaled first-pass error and subtracts the scaled table error at the
            // new distance, then clamps the result to 0..65535.
            const int64_t out =
                int64_t(depth[i]) + CRR_SatAddHalf(ratio * (double(first[i]) - lut[k]));
            depth[i] = int32_t(out > 65535 ? 65535 : out < 0 ? 0 : out);
        }
    });
}

// ---- module entry --------------------------------------------------------------------------

namespace {
WIG_GLB_BUFFERS* blockOf(const WigglingCorrectInputParas* p) {
    return static_cast<WIG_GLB_BUFFERS*>(p->pThisGlbBuffer);
}
}  // namespace

// Collects failure bits the same way the temperature entry does. The pixel-mode check applies only
// while the index's set-up is pending.
uint32_t WIG_InitEachFrame(const int32_t* piImage, const WigglingCorrectInputParas* p) {
    uint32_t r = piImage ? 0u : uint32_t(WIG_FAIL_INVALID_INIMG);
    WIG_GLB_BUFFERS* b = blockOf(p);
    if (!b)
        return r | WIG_FAIL_INVALID_GLB_BUFFER;
    if (!b->pstGlbVars)
        return r | WIG_FAIL_INVALID_GLB_VARS_POINTER;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= WIG_FAIL_INVALID_INSIZE;
    if (CRR_IsZeroUnit(p->fUnitOfDepth))
        r |= WIG_FAIL_INVALID_UNITOFDEPTH;
    if (p->ucFreqID > 3)
        return r | WIG_FAIL_INVALID_FREQID;
    const WIG_GLBVAR* v = b->pstGlbVars;
    // The set-up flag is indexed by calibration index (ucEBD2CaliFreqID), while the records are
    // indexed by ucFreqID.
    if (v->bEnableInitOnce[CRR_CaliIndex(p->ucEBD2CaliFreqID)] &&
        !CRR_PixelModeOk(v->eCaliCorrPixelMode))
        r |= WIG_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    if (!b->pstCaliParas[p->ucFreqID])
        r |= WIG_FAIL_INVALID_CALIPARA_POINTER;
    return r;
}

// Per calibration index, the first run clears the cached table and resets its start and length,
// then returns the slot's load flags. Later runs return those flags only if the load failed.
uint32_t WIG_InitOnce(const WigglingCorrectInputParas* p) {
    WIG_GLB_BUFFERS* b = blockOf(p);
    WIG_GLBVAR* v = b->pstGlbVars;
    const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
    const int f = p->ucFreqID;
    uint32_t r = 0;
    if (v->bEnableInitOnce[c]) {
        v->bHasLUTCreated[c] = 0;
        if (b->piLUTErrLSB[c])
            std::memset(b->piLUTErrLSB[c], 0, sizeof(int32_t) * size_t(kWigLUTLen));
        b->iStep1mmLUTXStartMM[c] = kWigLUTStartMM;
        b->iStep1mmLUTLen[c] = kWigLUTLen;
        r |= v->uiCaliParaLoadSuccFlag[f];
        v->bEnableInitOnce[c] = 0;
    } else if (!v->bCaliParaLoadSucc[f]) {
        r |= v->uiCaliParaLoadSuccFlag[f];
    }
    return r;
}

// The table itself is allocated by the module precalculation of the handle.
uint32_t WIG_PreCalculate(const WigglingCorrectInputParas* p) {
    WIG_GLB_BUFFERS* b = blockOf(p);
    WIG_GLBVAR* v = b->pstGlbVars;
    const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
    if (v->bHasLUTCreated[c])
        return 0;
    // The table buffer must already exist at this point, because this function never allocates it.
    if (!b->piLUTErrLSB[c])
        return WIG_FAIL_INVALID_LUT_ERR_POINTER;
    const CaliParas_Wiggling_V3* cali = b->pstCaliParas[p->ucFreqID];
    if (cali->ucCaliFileType == WIG_CALI_FILE_LUT && !cali->psLUT_ErrMM)
        return WIG_FAIL_INVALID_CALI_LUT_ERR_POINTER;
    // A failed build leaves bHasLUTCreated at 0, so the build is retried on the next frame while
    // this frame passes uncorrected.
    v->bHasLUTCreated[c] = WIG_CalcLUT(cali, p->fUnitOfDepth, b->iStep1mmLUTXStartMM[c],
                                       b->iStep1mmLUTLen[c], b->piLUTErrLSB[c])
                               ? 1
                               : 0;
    return 0;
}

uint32_t WIG_CorrectWigglingError(int32_t* img, const WigglingCorrectInputParas* p,
                                  WigglingDebugInfo* d) {
    if (!p)
        return WIG_FAIL_INVALID_INPARA;
    if (d)
        *d = WigglingDebugInfo{};
    const bool t = p->bEnableCalcCostTime == 1 && d;
    return CRR_Timed(t, d ? &d->fCostTimeMS_Total : nullptr, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return WIG_InitEachFrame(img, p); });
        // Failures return directly, and no stored state is reset.
        if (r)
            return r;
        WIG_GLB_BUFFERS* b = blockOf(p);
        WIG_GLBVAR* v = b->pstGlbVars;
        if (!v->bEnableCorrect)
            return 0u;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr, [&] { return WIG_InitOnce(p); });
        if (r)
            return r;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_PreCalculate : nullptr,
                      [&] { return WIG_PreCalculate(p); });
        if (r)
            return r;
        const int c = CRR_CaliIndex(p->ucEBD2CaliFreqID);
        // With no table yet, the image stays unchanged and 0 is returned.
        if (!v->bHasLUTCreated[c])
            return 0u;
        const int n = p->usWidth * p->usHeight;
        int32_t* err = b->piWigCorrErrImageLSB[c];
        // Only the fusion base frequency saves its depth before correction, for WIG_SecondCorrect.
        int32_t* base =
            p->ucFreqID == p->ucFusionBaseFreqID ? b->piBaseFreqDepthLSBBeforeWigCorr : nullptr;
        CRR_Timed(t, d ? &d->fCostTimeMS_Correct : nullptr, [&] {
            WIG_CorrectPixels(img, n, b->piLUTErrLSB[c], b->iStep1mmLUTXStartMM[c],
                              b->iStep1mmLUTLen[c], p->fUnitOfDepth, err, base);
            return 0;
        });
        // The monitor value comes from the saved error image, so it is reported only when that
        // buffer exists.
        if (d && err && p->iMonitorPnt >= 0 && p->iMonitorPnt < n)
            d->iMonitor_WIG_Err = err[p->iMonitorPnt];
        return 0u;
    });
}

// Uses the table, error image and base depth left by earlier first passes for this calibration
// index, and does nothing if no table was built.
void WIG_SecondCorrect(int32_t* piDepth, const int32_t* piTimes, int32_t iWidth, int32_t iHeight,
                       int32_t iFreqID, uint8_t ucEBD2CaliFreqID, void* pThisGlbBuffer,
                       float fThisDepthUnit, float fFreqDepthUnit) {
    (void)iFreqID;  // the tables are per calibration index
    auto* b = static_cast<WIG_GLB_BUFFERS*>(pThisGlbBuffer);
    // Only the size is checked here; the remaining pointers are checked inside
    // WIG_SecondCorrectPixels.
    if (!b || !b->pstGlbVars || !CRR_SizeOk(iWidth, iHeight))
        return;
    const int c = CRR_CaliIndex(ucEBD2CaliFreqID);
    if (!b->pstGlbVars->bHasLUTCreated[c])
        return;
    WIG_SecondCorrectPixels(piDepth, piTimes, iWidth * iHeight, b->piBaseFreqDepthLSBBeforeWigCorr,
                            b->piWigCorrErrImageLSB[c], b->piLUTErrLSB[c],
                            b->iStep1mmLUTXStartMM[c], b->iStep1mmLUTLen[c], fThisDepthUnit,
                            fFreqDepthUnit);
}

}  // namespace NAMESPACE_CORR
