/*
 * Removes temperature drift from a depth image by subtracting one offset per frame.
 * T_CorrectTemperatureShift runs the steps in a fixed order. T_InitEachFrame checks the frame and
 * buffers, then the module switch is read. T_InitOnce clears the slot on its first run and reports
 * load flags. T_PreCalculate evaluates the calibration polynomial at the frame's and the
 * calibration's temperatures and stores the saturated offset in sThisTempOffsetLSB, which
 * T_Correct subtracts from every pixel. That per-slot offset is shared state in the module
 * variables, and the entry zeroes it when a check fails and the variables can be reached.
 */
#include "modules/t/t_correct.h"

#include "common/corr_entry.h"
#include "common/corr_flags.h"
#include "common/corr_math.h"
#include "common/image_ops.h"
#include "modules/t/mod_t.h"

namespace NAMESPACE_CORR {

float T_CalcPolynomialUnary(float x, const float* p, uint8_t order) {
    if (!p)
        return 0.0f;
    // Coefficients are read highest power first: order 2 with p = {1, 0, 0} at x = 3 gives 9.
    switch (order) {
        case 1:
            return p[0] * x + p[1];
        case 2:
            return p[0] * x * x + p[1] * x + p[2];
        case 3:
            return p[0] * x * x * x + p[1] * x * x + p[2] * x + p[3];
        default:
            return 0.0f;
    }
}

float T_CalcPolynomialBinary(const float* p, uint8_t order, float x, float y) {
    if (!p || order < 1 || order > 3)
        return 0.0f;
    float v = p[0] + p[1] * x + p[2] * y;
    if (order >= 2)
        v += p[3] * x * x + p[4] * x * y + p[5] * y * y;
    if (order == 3)
        v += p[6] * x * x * x + p[7] * x * x * y + p[8] * x * y * y + p[9] * y * y * y;
    return v;
}

float T_CalcOffsetMM(const CaliParas_TemperatureV3* c, float fTS, float fTD) {
    if (!c)
        return 0.0f;
    // Driver types 1 to 3 select a driver term and sensor type 1 selects a sensor term; when both
    // are selected, the two-variable fit is used.
    const bool driver = c->eTDriverType >= 1 && c->eTDriverType <= 3;
    const float* p = c->fTempFitParas;
    const uint8_t n = c->ucFitMode;
    // Each branch subtracts the polynomial at the calibration temperatures, so a frame at exactly
    // those temperatures gets an offset of 0.
    if (c->eTSensorType == 1 && driver)
        return T_CalcPolynomialBinary(p, n, fTS, fTD) -
               T_CalcPolynomialBinary(p, n, c->fTSensor, c->fTDriver);
    if (c->eTSensorType == 1)
        return T_CalcPolynomialUnary(fTS, p, n) - T_CalcPolynomialUnary(c->fTSensor, p, n);
    if (driver)
        return T_CalcPolynomialUnary(fTD, p, n) - T_CalcPolynomialUnary(c->fTDriver, p, n);
    return 0.0f;  // no temperature model: both sides evaluate at 0
}

int16_t T_CalcTempOffsetLSB(const CaliParas_TemperatureV3* c, float fTS, float fTD, float unit) {
    if (!c || CRR_IsZeroUnit(unit))
        return 0;
    const float mm = T_CalcOffsetMM(c, fTS, fTD);
    // Example: a fit difference of 0.5 times a precision of 2 gives 1 mm, which at 0.25 mm per
    // unit is 4 units. Truncation happens before the int16 saturation.
    return CRR_SatInt16(CRR_SatTrunc(double(mm * c->fErrPrecisionMM / unit)));
}

void T_Correct(int32_t* img, int n, int16_t off) {
    // An offset of 0 skips the pixel pass; the subtraction saturates rather than wrapping.
    if (!img || off == 0)
        return;
    CRR_SubtractValueSat(img, n, off);
}

// ---- module entry --------------------------------------------------------------------------

namespace {
T_GLB_BUFFERS* blockOf(const TCorrectInputParas* p) {
    return static_cast<T_GLB_BUFFERS*>(p->pThisGlbBuffer);
}
}  // namespace

// Gathers every failure it can find as bits. It returns early only where a later check would read
// through a null block or null variables, or index past slot 3.
uint32_t T_InitEachFrame(const int32_t* piImage, const TCorrectInputParas* p) {
    uint32_t r = 0;
    if (!piImage)
        r |= T_FAIL_INVALID_INIMG;
    T_GLB_BUFFERS* b = blockOf(p);
    if (!b)
        return r | T_FAIL_INVALID_GLB_BUFFER;
    if (!b->pstGlbVars)
        return r | T_FAIL_INVALID_GLB_VARS_POINTER;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= T_FAIL_INVALID_INSIZE;
    if (CRR_IsZeroUnit(p->fUnitOfDepth))
        r |= T_FAIL_INVALID_UNITOFDEPTH;
    // ucFreqID indexes four-entry arrays, so it is checked before pstCaliParas is read.
    if (p->ucFreqID > 3)
        return r | T_FAIL_INVALID_FREQID;
    if (!b->pstCaliParas[p->ucFreqID])
        r |= T_FAIL_INVALID_CALIPARA_POINTER;
    return r;
}

// Relies on T_InitEachFrame having passed, because the block, variables and slot are not
// rechecked. On the slot's first run it clears the offset and returns the load flags; on later
// runs it returns them only if the load failed.
uint32_t T_InitOnce(const TCorrectInputParas* p) {
    T_GLB_BUFFERS* b = blockOf(p);
    T_GLBVAR* v = b->pstGlbVars;
    const int f = p->ucFreqID;
    uint32_t r = 0;
    if (v->bEnableInitOnce[f]) {
        v->sThisTempOffsetLSB[f] = 0;
        r |= v->uiCaliParaLoadSuccFlag[f];
        v->bEnableInitOnce[f] = 0;
    } else if (!v->bCaliParaLoadSucc[f]) {
        r |= v->uiCaliParaLoadSuccFlag[f];
    }
    return r;
}

// Always returns 0: a missing record or a zero unit yields an offset of 0 through
// T_CalcTempOffsetLSB.
uint32_t T_PreCalculate(const TCorrectInputParas* p, TDebugInfo* d) {
    T_GLB_BUFFERS* b = blockOf(p);
    const int f = p->ucFreqID;
    b->pstGlbVars->sThisTempOffsetLSB[f] =
        T_CalcTempOffsetLSB(b->pstCaliParas[f], p->fTSensorDEG, p->fTDriverDEG, p->fUnitOfDepth);
    if (d)
        d->iMonitor_T_Err_LSB = b->pstGlbVars->sThisTempOffsetLSB[f];
    return 0;
}

uint32_t T_CorrectTemperatureShift(int32_t* img, const TCorrectInputParas* p, TDebugInfo* d) {
    if (!p)
        return T_FAIL_INVALID_INPARA;
    if (d)
        *d = TDebugInfo{};
    const bool t = p->bEnableCalcCostTime == 1 && d;
    float* total = d ? &d->fCostTimeMS_Total : nullptr;
    return CRR_Timed(t, total, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return T_InitEachFrame(img, p); });
        T_GLB_BUFFERS* b = blockOf(p);
        // Zeroes the slot's stored offset so that a failed frame does not keep the previous one.
        // The guard covers the cases where T_InitEachFrame stopped early.
        auto fail = [&](uint32_t w) {
            if (b && b->pstGlbVars && p->ucFreqID <= 3)
                b->pstGlbVars->sThisTempOffsetLSB[p->ucFreqID] = 0;
            return w;
        };
        if (r)
            return fail(r);
        // With the switch off, the frame passes unchanged and returns 0, and the stored offset is
        // left as it was.
        if (!b->pstGlbVars->bEnableCorrect)
            return 0u;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr, [&] { return T_InitOnce(p); });
        if (r)
            return fail(r);
        CRR_Timed(t, d ? &d->fCostTimeMS_PreCalculate : nullptr,
                  [&] { return T_PreCalculate(p, d); });
        CRR_Timed(t, d ? &d->fCostTimeMS_Correct : nullptr, [&] {
            T_Correct(img, p->usWidth * p->usHeight,
                      b->pstGlbVars->sThisTempOffsetLSB[p->ucFreqID]);
            return 0;
        });
        return 0u;
    });
}

}  // namespace NAMESPACE_CORR
