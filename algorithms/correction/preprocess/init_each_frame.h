// Per-frame preparation, run at the start of every frame before the work-mode runner.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Cuts and decodes the frame, chooses the background, hands the integration times to the
// output record, tracks geometry changes, refreshes frequencies and depth units, rebuilds the
// coordinate maps when needed and preprocesses the input in place. False when the frame cannot
// be processed (a success bit was raised).
bool PRE_InitEachFrame(GLB_BUFFERS* pstGlbBuffers, GLB_FIXVAR* pstGlbFixVars,
                       const CORR_INDATAS* pstInDatas, CORR_OUTDATAS* pstOutDatas,
                       uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
