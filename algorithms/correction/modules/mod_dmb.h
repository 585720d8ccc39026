// De-motion-blur: the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct DMB_Global_Variables {
    BBOOL bEnableInitOnce;
    BBOOL bHasPhaseOffsetCreated;
    BBOOL bEnableDeMotionBlur;  // the switch (ucEnableDeMotionBlur)
    float fMotionBlurThresh;
};
using DMB_GLBVAR = DMB_Global_Variables;

struct DMB_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    DMB_GLBVAR* pstGlbVars;
    // Image-sized work memory while the module is switched on; the module's own buffers
    // replace it when its processing arrives.
    void* pDynImgBuffer;
};
using DMB_GLB_BUFFERS = DMB_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(DMB)

}  // namespace NAMESPACE_CORR
