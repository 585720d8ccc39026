// Input record of the offset correction for one working slot.
#include "common/inparas_common.h"
#include "modules/ofs/ofs_correct.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasOFS(const GLB_BUFFERS* g, uint8_t f, uint8_t cost, uint8_t mon,
                              int32_t iMon, OffsetCorrectInputParas* p) {
    const GLB_FIXVAR* v = CRR_BeginCaliFreqInParas(g, g->pGlbBuffer_OFS, f, cost, mon, p);
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    CRR_MonitorXY(v, iMon, &p->iMonitorPntX, &p->iMonitorPntY);
}

}  // namespace NAMESPACE_CORR
