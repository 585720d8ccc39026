// Input record of the temperature correction for one working slot.
#include "common/inparas_common.h"
#include "modules/t/t_correct.h"

namespace NAMESPACE_CORR {

void CRR_SetCorrectInParasT(const GLB_BUFFERS* g, uint8_t f, uint8_t cost, uint8_t mon,
                            TCorrectInputParas* p) {
    const GLB_FIXVAR* v = CRR_BeginFreqInParas(g, g->pGlbBuffer_T, f, cost, mon, p);
    p->fTSensorDEG = f < kMaxFreqs ? v->fTSensorDEG[f] : 0.0f;
    p->fTDriverDEG = f < kMaxFreqs ? v->fTDriverDEG[f] : 0.0f;
}

}  // namespace NAMESPACE_CORR
