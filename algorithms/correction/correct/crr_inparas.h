// Input records of the depth corrections filled from the handle, for the work-mode runners.
#pragma once

#include <cstdint>

#include "common/glb_types.h"
#include "correct/fppn_correct.h"
#include "correct/ofs_correct.h"
#include "correct/phase_fppn_correct.h"
#include "correct/t_correct.h"
#include "correct/wig_correct.h"

namespace NAMESPACE_CORR {

// The slot's output size, unit (fThisUnitOfDepthMM), realised frequency, calibration index and
// the module's block; iMonitorPnt is a pixel index of the output image (x = index % width).
void CRR_SetCorrectInParasT(const GLB_BUFFERS* pstGlbBuffers, uint8_t ucFreqID,
                            uint8_t bEnableCalcCostTime, uint8_t bEnableMonitorPnt,
                            TCorrectInputParas* pstInParas);
void CRR_SetCorrectInParasOFS(const GLB_BUFFERS* pstGlbBuffers, uint8_t ucFreqID,
                              uint8_t bEnableCalcCostTime, uint8_t bEnableMonitorPnt,
                              int32_t iMonitorPnt, OffsetCorrectInputParas* pstInParas);
void CRR_SetCorrectInParasFPPN(const GLB_BUFFERS* pstGlbBuffers, uint8_t ucFreqID,
                               uint8_t bEnableCalcCostTime, uint8_t bEnableMonitorPnt,
                               int32_t iMonitorPnt, FPPNCorrectInputParas* pstInParas);
void CRR_SetCorrectInParasWig(const GLB_BUFFERS* pstGlbBuffers, uint8_t ucFreqID,
                              uint8_t bEnableCalcCostTime, uint8_t bEnableMonitorPnt,
                              int32_t iMonitorPnt, WigglingCorrectInputParas* pstInParas);
// Input size (the pixels the phase step reads).
void CRR_SetCorrectInParasPhaseFPPN(const GLB_BUFFERS* pstGlbBuffers, uint8_t bEnableCalcCostTime,
                                    PhaseFPPNCorrectInputParas* pstInParas);

}  // namespace NAMESPACE_CORR
