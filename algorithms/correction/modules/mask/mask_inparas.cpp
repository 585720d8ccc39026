// Input record of the mask correction (signed size fields, no cost switch).
#include "common/inparas_common.h"
#include "modules/mask/mask_correct.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasMASK(const GLB_BUFFERS* g, MASK_INPARAS* p) {
    const GLB_FIXVAR* v = CRR_ClearInParas(g, g->pGlbBuffer_MASK, p);
    p->iWidth = v->usOutWidth;
    p->iHeight = v->usOutHeight;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
}

}  // namespace NAMESPACE_CORR
