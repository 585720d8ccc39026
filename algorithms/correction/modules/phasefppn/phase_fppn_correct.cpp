/*
 * Builds the reference-phase table that the two-phase modes read. PHASE_FPPN_Correct first runs
 * the InitEachFrame checks. When the module is switched on it then runs InitOnce and PreCalculate,
 * and PreCalculate fills the table through PHASE_FPPN_Fill from the calibration or with the
 * neutral value. bHasErrImgCreated is the state these share: PreCalculate sets it, release and a
 * new set-up clear it, and PhaseFPPN_GetRefImage hands out the table only while it is set and the
 * switch is on.
 */
#include "modules/phasefppn/phase_fppn_correct.h"

#include <cstring>

#include "common/corr_entry.h"
#include "common/corr_flags.h"
#include "modules/phasefppn/mod_phasefppn.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

// Rows are shared out by IF_ForEachBand. The output is packed at width w, while calibration rows
// keep stride cw, so only the top-left w x h corner of the calibration is copied. Example: with cw
// 640 and w 320, output row 3 takes calibration elements 1920..2239.
BBOOL PHASE_FPPN_Fill(const CaliParas_PhaseFPPN* c, int cw, int ch, CALI_CORR_PIXEL_MODE eMode,
                      int w, int h, uint16_t* out) {
    if (!out || w < 1 || h < 1)
        return 0;
    const bool use = c && c->usPhaseFPPNParas && eMode >= CALI_CORR_RR_ONLY &&
                     eMode <= CALI_CORR_FULL_OFF && w <= cw && h <= ch;
    IF_ForEachBand(h, [&](int, int b, int e) {
        for (int y = b; y < e; ++y) {
            uint16_t* row = out + size_t(y) * w;
            if (use) {
                std::memcpy(row, c->usPhaseFPPNParas + size_t(y) * cw, sizeof(uint16_t) * w);
            } else {
                for (int x = 0; x < w; ++x)
                    row[x] = kPhaseFPPNNeutral;
            }
        }
    });
    return use ? 1 : 0;
}

// ---- module entry --------------------------------------------------------------------------

namespace {
PhaseFPPN_GLB_BUFFERS* blockOf(const PhaseFPPNCorrectInputParas* p) {
    return static_cast<PhaseFPPN_GLB_BUFFERS*>(p->pThisGlbBuffer);
}
}  // namespace

// Failure bits are collected rather than stopping at the first, so a bad size and a bad pixel mode
// can both appear in the result. The pixel mode is checked only while set-up is still pending and
// a calibration block is attached.
uint32_t PHASE_FPPN_InitEachFrame(const PhaseFPPNCorrectInputParas* p) {
    PhaseFPPN_GLB_BUFFERS* b = blockOf(p);
    if (!b)
        return PHASE_FPPN_FAIL_INVALID_GLB_BUFFER;
    if (!b->pstGlbVars)
        return PHASE_FPPN_FAIL_INVALID_GLB_VARS_POINTER;
    uint32_t r = 0;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= PHASE_FPPN_FAIL_INVALID_INSIZE;
    if (b->pstGlbVars->bEnableInitOnce && b->pstCaliParas &&
        !CRR_PixelModeOk(b->pstGlbVars->eCaliCorrPixelMode))
        r |= PHASE_FPPN_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    return r;
}

uint32_t PHASE_FPPN_InitOnce(const PhaseFPPNCorrectInputParas* p) {
    PhaseFPPN_GLBVAR* v = blockOf(p)->pstGlbVars;
    if (v->bEnableInitOnce) {
        v->bHasErrImgCreated = 0;
        v->bEnableInitOnce = 0;
    }
    return 0;
}

// The table itself is allocated by the module precalculation of the handle.
uint32_t PHASE_FPPN_PreCalculate(const PhaseFPPNCorrectInputParas* p) {
    PhaseFPPN_GLB_BUFFERS* b = blockOf(p);
    PhaseFPPN_GLBVAR* v = b->pstGlbVars;
    // A built table is kept until the work status changes, so the frames in between skip the fill.
    if (v->bHasErrImgCreated && !p->bThisWorkStatusChanged)
        return 0;
    if (!b->usPhaseFPPN)
        return PHASE_FPPN_FAIL_INVALID_GLB_BUFFER;
    const CaliParas_PhaseFPPN* cali = b->pstCaliParas;
    const GLB_CALI_SENSOR_STATUS* s = cali ? cali->pstCaliSensorStatus : nullptr;
    // Without calibration the dimensions passed are 0, which makes the fill neutral. The fill's
    // return value is not kept, so the flag below marks a built table either way.
    PHASE_FPPN_Fill(cali, s ? s->usCaliWidth : 0, s ? s->usCaliHeight : 0, v->eCaliCorrPixelMode,
                    p->usWidth, p->usHeight, b->usPhaseFPPN);
    v->bHasErrImgCreated = 1;  // the calibration's or the neutral 2048
    return 0;
}

uint32_t PHASE_FPPN_Correct(const PhaseFPPNCorrectInputParas* p, PhaseFPPNDebugInfo* d) {
    if (!p)
        return PHASE_FPPN_FAIL_INVALID_INPARA;
    if (d)
        *d = PhaseFPPNDebugInfo{};
    const bool t = p->bEnableCalcCostTime == 1 && d;
    // Each stage is timed only when timing is asked for and a debug record exists. An
    // InitEachFrame failure ends the run before InitOnce, and a switched-off module returns 0
    // without touching the table.
    return CRR_Timed(t, d ? &d->fCostTimeMS_Total : nullptr, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return PHASE_FPPN_InitEachFrame(p); });
        if (r)
            return r;
        if (!blockOf(p)->pstGlbVars->bEnableCorrect)
            return 0u;
        CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr,
                  [&] { return PHASE_FPPN_InitOnce(p); });
        return CRR_Timed(t, d ? &d->fCostTimeMS_GetPhaseFPPN : nullptr,
                         [&] { return PHASE_FPPN_PreCalculate(p); });
    });
}

// One table serves every frequency: the reference is a property of the pixel.
const uint16_t* PhaseFPPN_GetRefImage(void* pGlbBuffer_PhaseFPPN, uint8_t) {
    const auto* b = static_cast<const PhaseFPPN_GLB_BUFFERS*>(pGlbBuffer_PhaseFPPN);
    if (!b || !b->pstGlbVars || !b->usPhaseFPPN)
        return nullptr;
    const PhaseFPPN_GLBVAR* v = b->pstGlbVars;
    // Null while the module is switched off or before PreCalculate has built the table.
    return v->bEnableCorrect && v->bHasErrImgCreated ? b->usPhaseFPPN : nullptr;
}

}  // namespace NAMESPACE_CORR
