/*
 * Fills the input record of each correction module from the shared handle. Each setter first
 * value-initialises the caller's record, so any field it does not set stays zero. It then points
 * the record at that module's own buffer in GLB_BUFFERS and copies the image size and status
 * fields from the fixed-variable block. The per-frequency setters look up slot f through the
 * helpers below. Those helpers return neutral values for a slot outside kMaxFreqs. g and
 * g->pstGlbFixVars are dereferenced without checks, so both must be valid.
 */
#include "correct/crr_inparas.h"

namespace NAMESPACE_CORR {

namespace {

// Rounds the realised frequency of slot f to the nearest whole MHz. For example, 99.6 becomes 100.
// A value that is not above 0 or not below 65535 gives 0, so the result always fits in uint16_t.
uint16_t realMHz(const GLB_FIXVAR* v, uint8_t f) {
    const float m = f < kMaxFreqs ? v->fModFreqsRealMHZ[f] : 0.0f;
    return m > 0.0f && m < 65535.0f ? static_cast<uint16_t>(m + 0.5f) : 0;
}
// Depth unit of slot f. It is 0 for an out-of-range slot, and the modules treat that as an invalid
// unit.
float unitOf(const GLB_FIXVAR* v, uint8_t f) {
    return f < kMaxFreqs ? v->fThisUnitOfDepthMM[f] : 0.0f;
}
// Calibration frequency index of slot f. It is 255 when f is out of range.
uint8_t caliIdOf(const GLB_FIXVAR* v, uint8_t f) {
    return f < kMaxFreqs ? v->ucEBD2CaliFreqID[f] : 255;
}
// Splits a flat output-pixel index into column and row. With width 320, index 650 gives x 10 and y
// 2. A negative index gives -1 for both. A width of 0 is treated as 1 to avoid dividing by zero.
void monitorXY(const GLB_FIXVAR* v, int32_t i, int32_t* x, int32_t* y) {
    const int w = v->usOutWidth > 0 ? v->usOutWidth : 1;
    *x = i >= 0 ? i % w : -1;
    *y = i >= 0 ? i / w : -1;
}

}  // namespace

void CRR_SetCorrectInParasT(const GLB_BUFFERS* g, uint8_t f, uint8_t cost, uint8_t mon,
                            TCorrectInputParas* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = TCorrectInputParas{};
    p->pThisGlbBuffer = g->pGlbBuffer_T;
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->fUnitOfDepth = unitOf(v, f);
    p->ucFreqID = f;
    p->usModFreqMHZ = realMHz(v, f);
    // The temperature record also takes slot f's sensor and driver temperatures, each 0 for an
    // out-of-range slot.
    p->fTSensorDEG = f < kMaxFreqs ? v->fTSensorDEG[f] : 0.0f;
    p->fTDriverDEG = f < kMaxFreqs ? v->fTDriverDEG[f] : 0.0f;
    p->bEnableCalcCostTime = cost;
    p->bEnableMonitorPnt = mon;
}

void CRR_SetCorrectInParasOFS(const GLB_BUFFERS* g, uint8_t f, uint8_t cost, uint8_t mon,
                              int32_t iMon, OffsetCorrectInputParas* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = OffsetCorrectInputParas{};
    p->pThisGlbBuffer = g->pGlbBuffer_OFS;
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->fUnitOfDepth = unitOf(v, f);
    p->ucFreqID = f;
    p->usModFreqMHZ = realMHz(v, f);
    p->ucEBD2CaliFreqID = caliIdOf(v, f);
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->bEnableCalcCostTime = cost;
    p->bEnableMonitorPnt = mon;
    // The offset record takes the monitor point as x and y. The wiggling record takes the raw
    // index instead.
    monitorXY(v, iMon, &p->iMonitorPntX, &p->iMonitorPntY);
}

void CRR_SetCorrectInParasFPPN(const GLB_BUFFERS* g, uint8_t f, uint8_t cost, uint8_t mon,
                               int32_t iMon, FPPNCorrectInputParas* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = FPPNCorrectInputParas{};
    p->pThisGlbBuffer = g->pGlbBuffer_FPPN;
    // FPPN also gets the offset module's buffer, so its table can carry the OFS column offsets.
    p->pGlbBuffer_OFS = g->pGlbBuffer_OFS;
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->fUnitOfDepth = unitOf(v, f);
    p->ucFreqID = f;
    p->usModFreqMHZ = realMHz(v, f);
    p->ucEBD2CaliFreqID = caliIdOf(v, f);
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    // De-aliasing is always off in this record, whatever the dynamic configuration says.
    p->bEnableDeAli = 0;
    p->bEnableCalcCostTime = cost;
    p->bEnableMonitorPnt = mon;
    monitorXY(v, iMon, &p->iMonitorPntX, &p->iMonitorPntY);
}

void CRR_SetCorrectInParasWig(const GLB_BUFFERS* g, uint8_t f, uint8_t cost, uint8_t mon,
                              int32_t iMon, WigglingCorrectInputParas* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = WigglingCorrectInputParas{};
    p->pThisGlbBuffer = g->pGlbBuffer_WIG;
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->fUnitOfDepth = unitOf(v, f);
    p->ucFreqID = f;
    p->ucEBD2CaliFreqID = caliIdOf(v, f);
    p->usModFreqMHZ = realMHz(v, f);
    p->ucFusionBaseFreqID = v->ucFusionBaseFreqID;
    p->bEnableCalcCostTime = cost;
    p->bEnableMonitorPnt = mon;
    // The monitor point is passed as a flat index, unlike the OFS and FPPN records.
    p->iMonitorPnt = iMon;
}

void CRR_SetCorrectInParasPhaseFPPN(const GLB_BUFFERS* g, uint8_t cost,
                                    PhaseFPPNCorrectInputParas* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = PhaseFPPNCorrectInputParas{};
    p->pThisGlbBuffer = g->pGlbBuffer_PhaseFPPN;
    // Phase FPPN works on the input size, because the phase step reads input pixels.
    p->usWidth = v->usInWidth;
    p->usHeight = v->usInHeight;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->ucFreaPhaseNum = v->ucDepthPhaseNum;
    p->bEnableCalcCostTime = cost;
}

void CRR_SetCorrectInParasBP(const GLB_BUFFERS* g, int32_t iImageType, uint8_t cost,
                             BP_INPARAS* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = BP_INPARAS{};
    p->pThisGlbBuffer = g->pGlbBuffer_BP;
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    // The caller chooses the image class, so one bad-pixel buffer serves phase, depth/amplitude
    // and gray/background images.
    p->iImageType = iImageType;
    p->stSensorStatus = v->stWorkSensorStatus;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->bEnableCalcCostTime = cost;
}

void CRR_SetCorrectInParasLen(const GLB_BUFFERS* g, uint8_t cost, LEN_INPARAS* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = LEN_INPARAS{};
    p->pThisGlbBuffer = g->pGlbBuffer_LEN;
    // The dynamic buffers are optional. Without them, the temporary image and the two pairs of
    // calibration-size arrays keep their zeroed values.
    if (const GLB_DYN_BUFFERS* d = g->pstGlbDynBuffers) {
        p->pusLENTempImg = d->pusLENTempImg;
        for (int i = 0; i < 2; ++i) {
            p->pfLENTempArrayOfCaliWidth[i] = d->pfLENTempArrayOfCaliWidth[i];
            p->pfLENTempArrayOfCaliHeight[i] = d->pfLENTempArrayOfCaliHeight[i];
        }
    }
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->stSensorStatus = v->stWorkSensorStatus;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->bEnableCalcCostTime = cost;
}

void CRR_SetCorrectInParasMASK(const GLB_BUFFERS* g, MASK_INPARAS* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = MASK_INPARAS{};
    p->pThisGlbBuffer = g->pGlbBuffer_MASK;
    // This record stores the size in int fields, converted from the unsigned output size.
    p->iWidth = v->usOutWidth;
    p->iHeight = v->usOutHeight;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
}

void CRR_SetCorrectInParasFPN(const GLB_BUFFERS* g, uint8_t cost, FPN_INPARAS* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = FPN_INPARAS{};
    p->pThisGlbBuffer = g->pGlbBuffer_FPN;
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    // FPN and LUMA also receive the gray/background coding mode.
    p->ePixelGrayBgMode = v->ePixelGrayBgMode;
    p->bEnableCalcCostTime = cost;
}

void CRR_SetCorrectInParasLUMA(const GLB_BUFFERS* g, uint8_t cost, LUMA_INPARAS* p) {
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    *p = LUMA_INPARAS{};
    p->pThisGlbBuffer = g->pGlbBuffer_LUMA;
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->ePixelGrayBgMode = v->ePixelGrayBgMode;
    p->bEnableCalcCostTime = cost;
}

}  // namespace NAMESPACE_CORR
