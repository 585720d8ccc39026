// Multi-frequency fusion (two or more frequencies): the module's variables and buffer set.
#pragma once

#include "common/mod_block.h"

namespace NAMESPACE_CORR {

constexpr int kMffNormLutLen = 60000;  // normalisation table entries (two periods of 30000)

struct MultiFreqsFusion_Global_Variables {
    BBOOL bEnableInitOnce;     // the table and range are (re)computed on the next fusion
    uint16_t usPresetMaxDist;  // mm
    BBOOL bHasLutCreated;
    float freqsMHZ_PreFrm[kMaxFreqs];  // slot frequencies of the last set-up, MHz
    float fFusionMaxDistMM;            // unambiguous range of the fused set, mm (0: none)
    float fFusionErrorExpandMinTsh;    // periods of the second-lowest frequency
};
using MFF_GLBVAR = MultiFreqsFusion_Global_Variables;

// The table belongs to the fixed group, the expansion-count image to the dynamic group.
struct MultiFreqsFusion_Global_Buffer_Pointer {
    static constexpr bool kOwnImageBuffers = true;
    static constexpr uint32_t kExtraFixBytes = kMffNormLutLen * sizeof(float);
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    MFF_GLBVAR* pstGlbVars;
    float* pfDepthNormLUT;              // entry i = i / 30000 periods
    int32_t* piBaseFreqExpandTimesImg;  // periods of the base frequency, per output pixel
};
using MFF_GLB_BUFFERS = MultiFreqsFusion_Global_Buffer_Pointer;

CORR_DECLARE_MODULE_OPS(MFF)

// Preset maximum distance and error threshold of the dynamic configuration.
void MFF_ApplyDynParas(GLB_BUFFERS* pstGlbBuffers, const CORR_DYNPARA* pstDynParas);
// The one-time precalculation: table and fused range from the slot frequencies (no images).
void MFF_PrecalcOnce(GLB_BUFFERS* pstGlbBuffers, int32_t iMaxFreqMHz);
void MFF_SetPresetMaxDist(void* pThisGlbBuffer, uint16_t usPresetMaxDist);
void MFF_SetFusionErrorExpandMinTsh(void* pThisGlbBuffer, float fFusionErrorExpandMinTsh);

}  // namespace NAMESPACE_CORR
