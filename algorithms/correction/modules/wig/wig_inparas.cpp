// Input record of the wiggling correction for one working slot (monitor pixel as an index).
#include "common/inparas_common.h"
#include "modules/wig/wig_correct.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasWig(const GLB_BUFFERS* g, uint8_t f, uint8_t cost, uint8_t mon,
                              int32_t iMon, WigglingCorrectInputParas* p) {
    const GLB_FIXVAR* v = CRR_BeginCaliFreqInParas(g, g->pGlbBuffer_WIG, f, cost, mon, p);
    p->ucFusionBaseFreqID = v->ucFusionBaseFreqID;
    p->iMonitorPnt = iMon;
}

}  // namespace NAMESPACE_CORR
