#include "modules/dmb/dmb_process.h"

#include <chrono>
#include <cmath>

#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {

// Reference sum S of a pixel is 4096 + offset; phases are 12-bit codes, so S sits near 4096.
constexpr int32_t kRefBase = 4096;
// Recursive mean of the reference: 2662/4096 of the new sum, 1434/4096 of the old one.
constexpr int32_t kNewWeight = 2662, kOldWeight = 1434;

int16_t clampOffset(int32_t o) {
    return static_cast<int16_t>(o < -32768 ? -32768 : o > 32767 ? 32767 : o);
}

// The smallest float whose double value exceeds 1e-6: a single-precision difference r is a
// motion when double(r) > 1e-6, i.e. when r >= kMotionEps.
float motionEps() {
    float f = 1e-6f;
    while (static_cast<double>(f) <= 1e-6)
        f = std::nextafter(f, 1.0f);
    return f;
}

using Clock = std::chrono::steady_clock;
float msSince(Clock::time_point t0) {
    return std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
}

DMB_GLB_BUFFERS* blockOf(const DMB_INOUTPARAS* p) {
    return p ? MOD_Block<DMB_GLB_BUFFERS>(p->pThisGlbBuffer) : nullptr;
}

bool hasFourPhases(const DMB_INOUTPARAS* p) {
    return p->pusPhases[0] && p->pusPhases[1] && p->pusPhases[2] && p->pusPhases[3];
}

void monitor(DMB_INOUTPARAS* p, bool after) {
    const int64_t n = int64_t(p->usWidth) * p->usHeight;
    if (!p->bEnableMonitorPnt || p->iMonitorPnt < 0 || p->iMonitorPnt >= n || !hasFourPhases(p))
        return;
    uint16_t* dst[4] = {&p->usMonitor_Phase0, &p->usMonitor_Phase1, &p->usMonitor_Phase2,
                        &p->usMonitor_Phase3};
    uint16_t* dstAfter[4] = {&p->usMonitor_Phase0_MotionBlued, &p->usMonitor_Phase1_MotionBlued,
                             &p->usMonitor_Phase2_MotionBlued, &p->usMonitor_Phase3_MotionBlued};
    for (int k = 0; k < 4; ++k)
        *(after ? dstAfter : dst)[k] = p->pusPhases[k][p->iMonitorPnt];
}

}  // namespace

void MAINC_SetInOutParasDMB(DMB_INOUTPARAS* p, GLB_BUFFERS* g, uint8_t f, FLAG_PIXEL* pucFlag,
                            uint8_t bCost, uint8_t bMonitor, int32_t iMonitor) {
    if (!p)
        return;
    *p = DMB_INOUTPARAS{};
    const GLB_FIXVAR* v = g ? g->pstGlbFixVars : nullptr;
    if (!v)
        return;
    p->pThisGlbBuffer = g->pGlbBuffer_DMB;
    p->ucDepthPhaseNum = v->ucDepthPhaseNum > 4 ? 4 : v->ucDepthPhaseNum;
    const int slot = f < kMaxFreqs ? f : 0;
    for (int k = 0; k < p->ucDepthPhaseNum; ++k) {
        const int id = v->cIn1stPhaseId[slot] < 0 ? -1 : v->cIn1stPhaseId[slot] + k;
        p->pusPhases[k] = id >= 0 && id < kMaxSubImages ? v->pusInImgs[id] : nullptr;
    }
    const int bg = v->ucBgNum > 0 ? v->cInBgId[0] : -1;
    p->pusBg = bg >= 0 && bg < kMaxSubImages ? v->pusInImgs[bg] : nullptr;
    p->usWidth = v->usInWidth;
    p->usHeight = v->usInHeight;
    p->ucFreqID = f;
    p->ucModFreqsNum = v->ucModFreqsNum;
    p->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    p->bEnableCalcCostTime = bCost;
    p->bEnableMonitorPnt = bMonitor;
    p->iMonitorPnt = iMonitor;
    const bool sameSize = v->usOutWidth == v->usInWidth && v->usOutHeight == v->usInHeight;
    const DMB_GLB_BUFFERS* b = MOD_Block<DMB_GLB_BUFFERS>(g->pGlbBuffer_DMB);
    p->pstFlag = sameSize ? pucFlag : b ? b->pstMarkFlag : nullptr;
}

int32_t DMB_CalcPhaseOffsetMean(DMB_INOUTPARAS* p, int32_t iWidth, int32_t iHeight) {
    const DMB_GLB_BUFFERS* b = blockOf(p);
    if (!b || !b->psOffsetImage || !hasFourPhases(p))
        return 0;
    if (iWidth < 1 || iHeight < 1)
        return 1;
    int16_t* o = b->psOffsetImage;
    const uint16_t *p0 = p->pusPhases[0], *p1 = p->pusPhases[1], *p2 = p->pusPhases[2],
                   *p3 = p->pusPhases[3], *bg = p->pusBg;
    IF_ForEachBand(iHeight, [&](int, int y0, int y1) {
        const int64_t i0 = int64_t(y0) * iWidth, i1 = int64_t(y1) * iWidth;
        if (bg) {
            // A start from the background keeps the byte of half its value.
            for (int64_t i = i0; i < i1; ++i)
                o[i] = static_cast<int8_t>(static_cast<uint8_t>(bg[i] >> 1));
        } else {
            for (int64_t i = i0; i < i1; ++i)
                o[i] = clampOffset(((int32_t(p0[i]) + p1[i] + p2[i] + p3[i]) >> 1) - kRefBase);
        }
    });
    return 1;
}

uint32_t DMB_InitOnce(DMB_INOUTPARAS* p) {
    DMB_GLBVAR* v = MOD_Vars<DMB_GLB_BUFFERS>(p->pThisGlbBuffer);
    if (!v)
        return DMB_FAIL_INVALID_GLB_VARS_POINTER;
    if (!v->bEnableInitOnce)
        return DMB_SUCCESS;
    if (v->bHasPhaseOffsetCreated) {
        v->bEnableInitOnce = 0;
        return DMB_SUCCESS;
    }
    const Clock::time_point t0 = Clock::now();
    if (DMB_CalcPhaseOffsetMean(p, p->usWidth, p->usHeight)) {
        v->bHasPhaseOffsetCreated = 1;
        v->bEnableInitOnce = 0;
    } else {
        p->uiAbnormalFlag |= DMB_FAIL_INVALID_PHASE_OFFSET_FLAG;  // tried again next frame
    }
    if (p->bEnableCalcCostTime)
        p->fCostTimeMS_CalcOffsetMean = msSince(t0);
    return DMB_SUCCESS;
}

uint32_t DMB_MotionBlurMarks(DMB_INOUTPARAS* p) {
    const DMB_GLB_BUFFERS* b = blockOf(p);
    const DMB_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!v)
        return DMB_FAIL_INVALID_GLB_VARS_POINTER;
    if (!hasFourPhases(p) || !b->psOffsetImage || !p->pstFlag)
        return DMB_FAIL_INVALID_IN_IMG;
    static const float kMotionEps = motionEps();
    const float hi = 1.0f + v->fMotionBlurThresh, lo = 1.0f - v->fMotionBlurThresh;
    const int W = p->usWidth;
    const uint16_t *p0 = p->pusPhases[0], *p1 = p->pusPhases[1], *p2 = p->pusPhases[2],
                   *p3 = p->pusPhases[3];
    int16_t* o = b->psOffsetImage;
    uint8_t* flag = &p->pstFlag->ucFlagValue;
    IF_ForEachBand(p->usHeight, [=](int, int y0, int y1) {
        // Local, non-aliasing views of the images let the loop run in vector lanes.
        const uint16_t* __restrict q0 = p0, * __restrict q1 = p1, * __restrict q2 = p2, * __restrict q3 = p3;
        int16_t* __restrict oo = o;
        uint8_t* __restrict ff = flag;
        const int32_t i0 = y0 * W, i1 = y1 * W;
        for (int32_t i = i0; i < i1; ++i) {
            const uint16_t A = static_cast<uint16_t>(q1[i] + q3[i]);
            const uint16_t B = static_cast<uint16_t>(q0[i] + q2[i]);
            const float fA = A, fB = B;
            const float r = A > B ? fA - hi * fB : lo * fB - fA;
            // Without branches, so the loop runs in vector lanes: a marked pixel keeps its
            // reference.
            const bool moved = r >= kMotionEps;
            const int32_t half = static_cast<int16_t>((int32_t(A) + B) >> 1);
            const int32_t s = (kNewWeight * half + kOldWeight * (kRefBase + oo[i])) >> 12;
            const int32_t upd = s - kRefBase;
            const int16_t clamped = static_cast<int16_t>(upd < -32768  ? -32768
                                                         : upd > 32767 ? 32767
                                                                       : upd);
            oo[i] = moved ? oo[i] : clamped;
            ff[i] = static_cast<uint8_t>((ff[i] & ~kDmbMotionMark) | (moved ? 1 : 0));
        }
    });
    return DMB_SUCCESS;
}

uint32_t DMB_BlurAreaCorrection(DMB_INOUTPARAS* p) {
    const DMB_GLB_BUFFERS* b = blockOf(p);
    if (!b || !b->pstGlbVars)
        return DMB_FAIL_INVALID_GLB_VARS_POINTER;
    if (!hasFourPhases(p) || !b->psOffsetImage || !p->pstFlag)
        return DMB_FAIL_INVALID_IN_IMG;
    const int W = p->usWidth;
    uint16_t *p0 = p->pusPhases[0], *p1 = p->pusPhases[1];
    const uint16_t *p2 = p->pusPhases[2], *p3 = p->pusPhases[3];
    const int16_t* o = b->psOffsetImage;
    const uint8_t* flag = &p->pstFlag->ucFlagValue;
    IF_ForEachBand(p->usHeight, [&](int, int y0, int y1) {
        const int64_t i1 = int64_t(y1) * W;
        for (int64_t i = int64_t(y0) * W; i < i1; ++i) {
            if (!(flag[i] & kDmbMotionMark))
                continue;
            // Subtractions saturate at 0: a reference below a phase gives 0, not a wrap.
            const int32_t S = kRefBase + o[i];
            const int32_t a = S - p2[i], c = S - p3[i];
            p0[i] = static_cast<uint16_t>(a < 0 ? 0 : a);
            p1[i] = static_cast<uint16_t>(c < 0 ? 0 : c);
        }
    });
    return DMB_SUCCESS;
}

uint32_t DMB_DeMotionBlurProcess(DMB_INOUTPARAS* p, uint8_t ucEnableLogFile) {
    (void)ucEnableLogFile;
    const DMB_GLB_BUFFERS* b = blockOf(p);
    const DMB_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!v)
        return DMB_FAIL_INVALID_GLB_VARS_POINTER;
    p->uiAbnormalFlag = 0;
    if (!v->bEnableDeMotionBlur)
        return DMB_SUCCESS;
    Clock::time_point t0 = Clock::now();
    uint32_t word = DMB_InitOnce(p);
    if (p->bEnableCalcCostTime)
        p->fCostTimeMS_InitOnce = msSince(t0);
    if (word != 0)
        return word | DMB_FAIL_INVALID_INIT_ONCE;
    if (p->ucDepthPhaseNum != 4)
        return DMB_SUCCESS;
    monitor(p, false);
    t0 = Clock::now();
    word = DMB_MotionBlurMarks(p);
    if (p->bEnableCalcCostTime)
        p->fCostTimeMS_MotionBlurMarks = msSince(t0);
    if (word != 0)
        return word | DMB_FAIL_INVALID_MOTION_BLUR_MARKS;
    if (!v->bHasPhaseOffsetCreated)
        return DMB_SUCCESS;
    t0 = Clock::now();
    word = DMB_BlurAreaCorrection(p);
    if (p->bEnableCalcCostTime)
        p->fCostTimeMS_BlurAreaCorrection = msSince(t0);
    if (word != 0)
        return word | DMB_FAIL_INVALID_DE_MOTION_BLUR;
    monitor(p, true);
    return DMB_SUCCESS;
}

}  // namespace NAMESPACE_CORR
