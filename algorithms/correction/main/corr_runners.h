// The work-mode runners: one entry per ARITH_WORK_MODE, the runner that turns a prepared frame
// into the output images. qytcorrRunCorrection calls the entry of the handle's work mode (the
// runners themselves are in corr_workmodes.h).
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Runs the frame prepared in the handle: writes the images (into pstOutDatas or the library's
// own buffers) and raises its failure and abnormal bits in the two words.
using CORR_WORK_MODE_RUNNER = void (*)(GLB_BUFFERS* pstGlbBuffers, CORR_OUTDATAS* pstOutDatas,
                                       uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                                       uint8_t ucEnableLogFile);

constexpr int kArithWorkModesNum = WORK_MODE_FFREQ + 1;

// Indexed by ARITH_WORK_MODE; WORK_MODE_UNKNOWN never runs (initialisation refuses it).
extern const CORR_WORK_MODE_RUNNER kWorkModeRunners[kArithWorkModesNum];

// The runner of a work mode; null when there is none (or the mode is out of range).
CORR_WORK_MODE_RUNNER CORR_GetWorkModeRunner(ARITH_WORK_MODE eMode);

}  // namespace NAMESPACE_CORR
