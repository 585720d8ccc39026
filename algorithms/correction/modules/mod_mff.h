// Multi-frequency fusion (two or more frequencies): the module's variables and buffer set.
#pragma once

#include "modules/mod_block.h"

namespace NAMESPACE_CORR {

struct MultiFreqsFusion_Global_Variables {
    BBOOL bEnableInitOnce;
    uint16_t usPresetMaxDist;  // mm
    BBOOL bHasLutCreated;
    float freqsMHZ_PreFrm[kMaxFreqs];
    float fFusionMaxDistMM;
    float fFusionErrorExpandMinTsh;  // periods of the second-lowest frequency
};
using MFF_GLBVAR = MultiFreqsFusion_Global_Variables;

struct MultiFreqsFusion_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    MFF_GLBVAR* pstGlbVars;
};
using MFF_GLB_BUFFERS = MultiFreqsFusion_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(MFF)

// Preset maximum distance and error threshold of the dynamic configuration.
void MFF_ApplyDynParas(GLB_BUFFERS* pstGlbBuffers, const CORR_DYNPARA* pstDynParas);

}  // namespace NAMESPACE_CORR
