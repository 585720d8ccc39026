#pragma once
#include <cstdint>
#include "common/glb_types.h"
namespace NAMESPACE_CORR {
// The depth-correction terms of one frequency slot as the single-frequency pipeline applies
// them. Pointers to tables and images are never null: a module without data contributes its
// neutral term (the handle's zero table and zero image).
struct CRR_SLOT_DEPTH_TERMS {
    const int32_t* piWigLUT;            // wiggling error table T (depth units)
    int32_t iWigLUTStartMM;             // S (0 when absent)
    int32_t iWigLUTLen;                 // L (10 when absent)
    int32_t* piWigCorrErrImage;         // recording target, or null (no recording)
    int32_t* piBaseFreqDepthBeforeWig;  // recording target of the base-frequency slot, or null
    const int32_t* piFPPNErrImage;      // P, int32 per output pixel (carries OFS when combined)
    int16_t sTempOffset;                // Tf, depth units (0 when absent)
};
// Fills *pstTerms for slot ucFreqID as the single-frequency pipeline's table of correction
// inputs defines them (c = ucEBD2CaliFreqID[ucFreqID]; c above 3 selects entry 0).
void CRR_GetSlotDepthTerms(const GLB_BUFFERS* pstGlbBuffers, uint8_t ucFreqID,
                           CRR_SLOT_DEPTH_TERMS* pstTerms);
}  // namespace NAMESPACE_CORR
