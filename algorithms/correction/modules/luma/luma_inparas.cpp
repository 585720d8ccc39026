// Input record of the gray luma correction with the gray value mode of the frame.
#include "common/inparas_common.h"
#include "modules/luma/luma_correct.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasLUMA(const GLB_BUFFERS* g, uint8_t cost, LUMA_INPARAS* p) {
    CRR_SetGrayInParas(g, g->pGlbBuffer_LUMA, cost, p);
}

}  // namespace NAMESPACE_CORR
