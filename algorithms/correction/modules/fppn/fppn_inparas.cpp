// Input record of the FPPN correction for one working slot; it reads the offset module's buffer
// too.
#include "modules/fppn/fppn_correct.h"
#include "common/inparas_common.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasFPPN(const GLB_BUFFERS* g, uint8_t f, uint8_t cost, uint8_t mon,
                               int32_t iMon, FPPNCorrectInputParas* p) {
    const GLB_FIXVAR* v = CRR_BeginCaliFreqInParas(g, g->pGlbBuffer_FPPN, f, cost, mon, p);
    p->pGlbBuffer_OFS = g->pGlbBuffer_OFS;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->bEnableDeAli = 0;
    CRR_MonitorXY(v, iMon, &p->iMonitorPntX, &p->iMonitorPntY);
}

}  // namespace NAMESPACE_CORR
