// Reference phase of the two-phase modes: the calibration's per-pixel phase, or 2048.
#pragma once

#include <cstdint>

#include "calibration/cali_records.h"
#include "common/module_links.h"

namespace NAMESPACE_CORR {

constexpr uint16_t kPhaseFPPNNeutral = 2048;

// Fills usPhaseFPPN (iInWidth x iInHeight, the input pixels the phase step reads). The
// calibration is copied, with the calibration width as row stride, only in pixel modes 1..3 and
// when it covers the input; everything else (mode 4, no calibration, too small) gets 2048.
// Returns 1 when the calibration was used.
BBOOL PHASE_FPPN_Fill(const CaliParas_PhaseFPPN* pstCali, int iCaliWidth, int iCaliHeight,
                      CALI_CORR_PIXEL_MODE eMode, int iInWidth, int iInHeight,
                      uint16_t* pusPhaseFPPN);

// ---- module entry --------------------------------------------------------------------------

// pThisGlbBuffer: the module's buffer set (PhaseFPPN_GLB_BUFFERS); usWidth x usHeight: input
// pixels.
struct PhaseFPPNCorrectInputParas {
    void* pThisGlbBuffer;
    uint16_t usWidth;
    uint16_t usHeight;
    uint8_t bThisWorkStatusChanged;
    uint8_t ucFreaPhaseNum;
    uint8_t bEnableCalcCostTime;
};
struct PhaseFPPNDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_GetPhaseFPPN;
    float fCostTimeMS_Correct;
};

// Checks and (re)builds the reference-phase table. Without calibration the table is 2048
// everywhere and the call succeeds. Returns PHASE_FPPN_SUCCESS_FLAG bits.
uint32_t PHASE_FPPN_Correct(const PhaseFPPNCorrectInputParas* pstInParas,
                            PhaseFPPNDebugInfo* pstDebugInfo);
uint32_t PHASE_FPPN_InitEachFrame(const PhaseFPPNCorrectInputParas* pstInParas);
uint32_t PHASE_FPPN_InitOnce(const PhaseFPPNCorrectInputParas* pstInParas);
uint32_t PHASE_FPPN_PreCalculate(const PhaseFPPNCorrectInputParas* pstInParas);

}  // namespace NAMESPACE_CORR
