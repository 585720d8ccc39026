// Reference phase of the two-phase modes: the calibration's per-pixel phase, or 2048.
#pragma once

#include <cstdint>

#include "calibration/cali_records.h"

namespace NAMESPACE_CORR {

constexpr uint16_t kPhaseFPPNNeutral = 2048;

// Fills usPhaseFPPN (iInWidth x iInHeight, the input pixels the phase step reads). The
// calibration is copied, with the calibration width as row stride, only in pixel modes 1..3 and
// when it covers the input; everything else (mode 4, no calibration, too small) gets 2048.
// Returns 1 when the calibration was used.
BBOOL PHASE_FPPN_Fill(const CaliParas_PhaseFPPN* pstCali, int iCaliWidth, int iCaliHeight,
                      CALI_CORR_PIXEL_MODE eMode, int iInWidth, int iInHeight,
                      uint16_t* pusPhaseFPPN);

}  // namespace NAMESPACE_CORR
