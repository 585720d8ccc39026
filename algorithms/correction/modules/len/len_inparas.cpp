// Input record of the lens correction with the scratch image and rows of the dynamic buffers.
#include "common/inparas_common.h"
#include "modules/len/len_correct.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasLen(const GLB_BUFFERS* g, uint8_t cost, LEN_INPARAS* p) {
    const GLB_FIXVAR* v = CRR_BeginPixelInParas(g, g->pGlbBuffer_LEN, cost, p);
    if (const GLB_DYN_BUFFERS* d = g->pstGlbDynBuffers) {
        p->pusLENTempImg = d->pusLENTempImg;
        for (int i = 0; i < 2; ++i) {
            p->pfLENTempArrayOfCaliWidth[i] = d->pfLENTempArrayOfCaliWidth[i];
            p->pfLENTempArrayOfCaliHeight[i] = d->pfLENTempArrayOfCaliHeight[i];
        }
    }
    p->stSensorStatus = v->stWorkSensorStatus;
}

}  // namespace NAMESPACE_CORR
