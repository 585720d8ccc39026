// The depth-correction terms of one working slot, as the single-frequency pipeline applies
// them in its own pixel pass: read from the temperature, wiggling and FPPN modules, with
// neutral stand-ins for whatever is switched off or was not built.
#pragma once
#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

struct CRR_SLOT_DEPTH_TERMS {
    const int32_t* piWigLUT;            // wiggling error table T (depth units)
    int32_t iWigLUTStartMM;             // S (0 when absent)
    int32_t iWigLUTLen;                 // L (10 when absent)
    int32_t* piWigCorrErrImage;         // recording target, or null (no recording)
    int32_t* piBaseFreqDepthBeforeWig;  // recording target of the base-frequency slot, or null
    const int32_t* piFPPNErrImage;      // P, int32 per output pixel (carries OFS when combined)
    int16_t sTempOffset;                // Tf, depth units (0 when absent)
};

// Slot c = ucEBD2CaliFreqID[ucFreqID] (above 3: entry 0) indexes the wiggling and FPPN
// tables; the temperature offset is the working slot's. Neutral terms: the handle's zero
// table (S 0, L 10), its zero image, Tf 0, no recording.
void CRR_GetSlotDepthTerms(const GLB_BUFFERS* pstGlbBuffers, uint8_t ucFreqID,
                           CRR_SLOT_DEPTH_TERMS* pstTerms);

}  // namespace NAMESPACE_CORR
