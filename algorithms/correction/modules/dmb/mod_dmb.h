// De-motion-blur: the module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

struct DMB_Global_Variables {
    BBOOL bEnableInitOnce;         // build the offset image on the next run
    BBOOL bHasPhaseOffsetCreated;  // the offset image holds a reference
    BBOOL bEnableDeMotionBlur;     // the switch (ucEnableDeMotionBlur)
    float fMotionBlurThresh;       // relative disagreement of the two phase-pair sums, 0.008
};
using DMB_GLBVAR = DMB_Global_Variables;

// The buffers exist exactly while the module is switched on (dynamic group).
struct DMB_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    DMB_GLBVAR* pstGlbVars;
    // One value per input pixel: the reference phase-pair sum minus 4096. Kept as int16 so
    // that sums further than 127 from 4096 are not folded modulo 256.
    int16_t* psOffsetImage;
    // Input-sized mark plane for frames whose flag image is smaller than the phase images
    // (horizontal software binning); only bit 0 is meaningful.
    FLAG_PIXEL* pstMarkFlag;
};
using DMB_GLB_BUFFERS = DMB_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(DMB)

// The same with the input size given (iWidth x iHeight pixels).
bool DMB_AllocateDynGlbBuffers(GLB_BUFFERS* pstGlbBuffers, int32_t iWidth, int32_t iHeight);

}  // namespace NAMESPACE_CORR
