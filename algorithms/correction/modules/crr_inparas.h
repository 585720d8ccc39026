// Input records of the depth corrections filled from the handle, for the work-mode runners.
// Each is defined beside its module (<x>_inparas.cpp) on the shared form of inparas_common.h.
#pragma once

#include <cstdint>

#include "common/glb_types.h"
#include "modules/bp/bp_correct.h"
#include "modules/fpn/fpn_correct.h"
#include "modules/fppn/fppn_correct.h"
#include "modules/len/len_correct.h"
#include "modules/luma/luma_correct.h"
#include "modules/mask/mask_correct.h"
#include "modules/ofs/ofs_correct.h"
#include "modules/phasefppn/phase_fppn_correct.h"
#include "modules/t/t_correct.h"
#include "modules/wig/wig_correct.h"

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

// Pixel and gray corrections: output size, work read-out, bThisWorkStatusChanged, the module's
// block; BP the kind bits of the image class (1 depth and amplitude, 2 gray and background, 0
// otherwise), LEN the scratch image and rows of the dynamic buffers, FPN and LUMA the gray
// value mode of the frame.
void CRR_SetCorrectInParasBP(const GLB_BUFFERS* pstGlbBuffers, int32_t iImageType,
                             uint8_t bEnableCalcCostTime, BP_INPARAS* pstInParas);
void CRR_SetCorrectInParasLen(const GLB_BUFFERS* pstGlbBuffers, uint8_t bEnableCalcCostTime,
                              LEN_INPARAS* pstInParas);
void CRR_SetCorrectInParasMASK(const GLB_BUFFERS* pstGlbBuffers, MASK_INPARAS* pstInParas);
void CRR_SetCorrectInParasFPN(const GLB_BUFFERS* pstGlbBuffers, uint8_t bEnableCalcCostTime,
                              FPN_INPARAS* pstInParas);
void CRR_SetCorrectInParasLUMA(const GLB_BUFFERS* pstGlbBuffers, uint8_t bEnableCalcCostTime,
                               LUMA_INPARAS* pstInParas);

}  // namespace NAMESPACE_CORR
