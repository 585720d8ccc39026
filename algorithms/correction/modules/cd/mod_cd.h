// Depth calculation: the module's variables and buffer set (the distance table).
#pragma once

#include <cstdio>

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct CalcDepth_Global_Variables {
    BBOOL bEnableInitOnce;  // 1 until the one-time set-up ran
    BBOOL bHasAtan2LutCreated;
    uint8_t ucThPhSubLow31;  // low phase-difference threshold, 10 after the set-up
};
using CD_GLBVAR = CalcDepth_Global_Variables;

struct CalcDepth_Global_Buffer_Pointer {
    static constexpr uint32_t kExtraFixBytes = 4096 * sizeof(int32_t);  // the table
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    CD_GLBVAR* pstGlbVars;
    int32_t* piAtan2LUT_DistLSB;  // 4096 entries (fixed group), null when it could not be had
};
using CD_GLB_BUFFERS = CalcDepth_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(CD)

// CD_SUCCESS_FLAG bits.
enum CD_SUCCESS_FLAG : uint32_t {
    CD_SUCCESS = 0,
    CD_FAIL_INVALID_GLB_VARS_POINTER = 1,
    CD_FAIL_NO_CREATE_ATAN_LUT = 2,
};

// One-time set-up of the depth calculation: fills the distance table once (bHasAtan2LutCreated
// = 1, or 0 without a table buffer), then bEnableInitOnce = 0 and ucThPhSubLow31 = 10. A missing
// block or variables OR-s CD_FAIL_INVALID_GLB_VARS_POINTER into *puiSuccFlag (and logs to fpLog
// when given).
void CD_InitOnce(void* pThisGlbBuffer, uint32_t* puiSuccFlag, FILE* fpLog);

}  // namespace NAMESPACE_CORR
