// Neutral depth-correction terms: no calibration module supplies tables yet, so every slot runs
// uncorrected (zero wiggling table of 10 entries from 0 mm, zero FPPN image, no temperature
// offset, no recording). The calibration modules replace this definition.
#include "correct/depth_terms.h"

namespace NAMESPACE_CORR {

void CRR_GetSlotDepthTerms(const GLB_BUFFERS* pstGlbBuffers, uint8_t ucFreqID,
                           CRR_SLOT_DEPTH_TERMS* pstTerms) {
    (void)ucFreqID;
    if (pstTerms == nullptr)
        return;
    const GLB_DYN_BUFFERS* dyn =
        pstGlbBuffers != nullptr ? pstGlbBuffers->pstGlbDynBuffers : nullptr;
    pstTerms->piWigLUT = dyn != nullptr ? dyn->piZeroWigLUT : nullptr;
    pstTerms->iWigLUTStartMM = 0;
    pstTerms->iWigLUTLen = 10;
    pstTerms->piWigCorrErrImage = nullptr;
    pstTerms->piBaseFreqDepthBeforeWig = nullptr;
    pstTerms->piFPPNErrImage = dyn != nullptr ? dyn->piZeroImg : nullptr;
    pstTerms->sTempOffset = 0;
}

}  // namespace NAMESPACE_CORR
