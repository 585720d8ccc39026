// Input record of the phase FPPN step: the input size (the pixels the phase step reads), not the
// output size.
#include "common/inparas_common.h"
#include "modules/phasefppn/phase_fppn_correct.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasPhaseFPPN(const GLB_BUFFERS* g, uint8_t cost,
                                    PhaseFPPNCorrectInputParas* p) {
    const GLB_FIXVAR* v = CRR_ClearInParas(g, g->pGlbBuffer_PhaseFPPN, p);
    p->usWidth = v->usInWidth;
    p->usHeight = v->usInHeight;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->ucFreaPhaseNum = v->ucDepthPhaseNum;
    p->bEnableCalcCostTime = cost;
}

}  // namespace NAMESPACE_CORR
