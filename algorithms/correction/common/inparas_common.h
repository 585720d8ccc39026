// What the input records of the corrections share, filled from the handle: the generic form of
// every module's CRR_SetCorrectInParas<X>, which adds only its own fields.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Realised frequency of slot f in MHz, rounded (0 when the slot has none or it is out of range).
inline uint16_t CRR_RealMHz(const GLB_FIXVAR* v, uint8_t f) {
    const float m = f < kMaxFreqs ? v->fModFreqsRealMHZ[f] : 0.0f;
    return m > 0.0f && m < 65535.0f ? static_cast<uint16_t>(m + 0.5f) : 0;
}
// Calibration index of slot f (255 = none).
inline uint8_t CRR_CaliIdOf(const GLB_FIXVAR* v, uint8_t f) {
    return f < kMaxFreqs ? v->ucEBD2CaliFreqID[f] : 255;
}
// Monitor pixel index i of the output image as x, y (-1, -1 for a negative index).
inline void CRR_MonitorXY(const GLB_FIXVAR* v, int32_t i, int32_t* x, int32_t* y) {
    const int w = v->usOutWidth > 0 ? v->usOutWidth : 1;
    *x = i >= 0 ? i % w : -1;
    *y = i >= 0 ? i / w : -1;
}

// A correction's record cleared, with the module's global buffer. Returns the fixed variables for
// the module's own fields.
template <class P>
const GLB_FIXVAR* CRR_ClearInParas(const GLB_BUFFERS* g, void* pBuffer, P* p) {
    *p = P{};
    p->pThisGlbBuffer = pBuffer;
    return g->pstGlbFixVars;
}

// A per-frequency correction's record cleared and filled for slot f: the module's global buffer,
// output size, unit of depth (fThisUnitOfDepthMM, 0 out of range), slot, realised frequency and
// the cost and monitor switches. Returns the fixed variables for the module's own fields.
template <class P>
const GLB_FIXVAR* CRR_BeginFreqInParas(const GLB_BUFFERS* g, void* pBuffer, uint8_t f, uint8_t cost,
                                       uint8_t mon, P* p) {
    const GLB_FIXVAR* v = CRR_ClearInParas(g, pBuffer, p);
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->fUnitOfDepth = f < kMaxFreqs ? v->fThisUnitOfDepthMM[f] : 0.0f;
    p->ucFreqID = f;
    p->usModFreqMHZ = CRR_RealMHz(v, f);
    p->bEnableCalcCostTime = cost;
    p->bEnableMonitorPnt = mon;
    return v;
}

// The per-frequency form with the slot's calibration index (ucEBD2CaliFreqID).
template <class P>
const GLB_FIXVAR* CRR_BeginCaliFreqInParas(const GLB_BUFFERS* g, void* pBuffer, uint8_t f,
                                           uint8_t cost, uint8_t mon, P* p) {
    const GLB_FIXVAR* v = CRR_BeginFreqInParas(g, pBuffer, f, cost, mon, p);
    p->ucEBD2CaliFreqID = CRR_CaliIdOf(v, f);
    return v;
}

// A pixel or gray correction's record cleared and filled: the module's global buffer, output
// size, bThisWorkStatusChanged and the cost switch. Returns the fixed variables.
template <class P>
const GLB_FIXVAR* CRR_BeginPixelInParas(const GLB_BUFFERS* g, void* pBuffer, uint8_t cost, P* p) {
    const GLB_FIXVAR* v = CRR_ClearInParas(g, pBuffer, p);
    p->usWidth = v->usOutWidth;
    p->usHeight = v->usOutHeight;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->bEnableCalcCostTime = cost;
    return v;
}

// The pixel form with the gray value mode of the frame (the gray-image corrections).
template <class P>
void CRR_SetGrayInParas(const GLB_BUFFERS* g, void* pBuffer, uint8_t cost, P* p) {
    const GLB_FIXVAR* v = CRR_BeginPixelInParas(g, pBuffer, cost, p);
    p->ePixelGrayBgMode = v->ePixelGrayBgMode;
}

}  // namespace NAMESPACE_CORR
