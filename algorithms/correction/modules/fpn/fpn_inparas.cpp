// Input record of the gray FPN correction with the gray value mode of the frame.
#include "modules/fpn/fpn_correct.h"
#include "common/inparas_common.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasFPN(const GLB_BUFFERS* g, uint8_t cost, FPN_INPARAS* p) {
    CRR_SetGrayInParas(g, g->pGlbBuffer_FPN, cost, p);
}

}  // namespace NAMESPACE_CORR
