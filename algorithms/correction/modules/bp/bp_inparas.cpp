// Input record of the bad-pixel correction; iImageType is the kind bits of the image class.
#include "modules/bp/bp_correct.h"
#include "common/inparas_common.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasBP(const GLB_BUFFERS* g, int32_t iImageType, uint8_t cost,
                             BP_INPARAS* p) {
    const GLB_FIXVAR* v = CRR_BeginPixelInParas(g, g->pGlbBuffer_BP, cost, p);
    p->iImageType = iImageType;
    p->stSensorStatus = v->stWorkSensorStatus;
}

}  // namespace NAMESPACE_CORR
