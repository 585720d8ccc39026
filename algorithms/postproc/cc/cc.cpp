/*
 * Confidence module's buffer life cycle and its step entry. A fixed record holds the variables;
 * four dynamic tables are allocated once and released together. The step only checks the output
 * record and marks the confidence as passed through.
 */
#include "cc/cc.h"

#include "common/pp_alloc.h"

namespace NAMESPACE_PP {

CC_GLB_BUFFERS* CC_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<CC_GLB_BUFFERS, CC_GLBVAR>();
}

void CC_InitGlbVars(CC_GLB_BUFFERS* b) {
    if (!b || !b->pstGlbVars)
        return;
    CC_GLBVAR& v = *b->pstGlbVars;
    // The whole record is value-reset before the non-zero defaults are set; an end id of -1 marks
    // the ring as empty.
    v = CC_GLBVAR{};
    v.bEnableInitOnce = 1;
    v.ucThRepairLowConfidence = 51;
    v.iCoefFilterNum = 10;
    v.iCoefBufferEndId = -1;
}

bool CC_AllocateDynGlbBuffers(CC_GLB_BUFFERS* b) {
    if (!b)
        return false;
    // A nonzero byte count means the tables already exist, so a repeated call keeps them.
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    b->pusAmpCoefLUT = a.get<uint16_t>(500);
    b->pusDepthCoefLUT = a.get<uint16_t>(65536);
    b->piAmpHist = a.get<int32_t>(500);
    b->piDepthHist = a.get<int32_t>(65536);
    // If any of the four allocations fails, all four are freed and the byte count stays 0.
    if (!a.bOk) {
        CC_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    return true;
}

void CC_ReleaseDynBuffers(CC_GLB_BUFFERS* b) {
    if (!b)
        return;
    PP_Free(b->pusAmpCoefLUT);
    PP_Free(b->pusDepthCoefLUT);
    PP_Free(b->piAmpHist);
    PP_Free(b->piDepthHist);
    b->uiDynBufferBytes = 0;
}

void CC_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, CC_ReleaseDynBuffers);
}

uint32_t CC_CalculateConfidence(CC_INPARAS* pstInParas, CC_OUTPARAS* pstOutParas,
                                uint8_t ucEnableLogFile) {
    (void)pstInParas, (void)ucEnableLogFile;
    // The input parameters are not read; only a missing output record or confidence array fails.
    if (!pstOutParas || !pstOutParas->pucConfidence)
        return CC_FAIL_INVALID_OUTCONFIDENCE_POINTER;
    // The statistics, tables and flag rules arrive with the filter work; until then the
    // confidence keeps what the caller handed in.
    pstOutParas->bPassThrough = 1;
    return CC_SUCCESS;
}

}  // namespace NAMESPACE_PP
