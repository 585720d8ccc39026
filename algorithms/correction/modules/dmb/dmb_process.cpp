/*
 * Removes motion blur from four-phase input frames. A per-pixel int16 offset image holds the
 * reference sum S = 4096 + offset. DMB_InitOnce sets it once from the phases or the background,
 * and DMB_MarkRange then updates it as a weighted mean for pixels without motion. Each frame,
 * DMB_DeMotionBlurProcess marks pixels whose sums of phases 1+3 and 0+2 differ beyond the module
 * threshold, then rebuilds phases 0 and 1 of the marked pixels from S. MAINC_SetInOutParasDMB
 * fills the record the process reads; the process writes the abnormal word, cost times and monitor
 * values into it.
 */
#include "modules/dmb/dmb_process.h"

#include <chrono>
#include <cmath>

#include "qyaSimdLanes.h"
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
    // Starts at the float nearest 1e-6, which may lie below it, and steps up one representable
    // float at a time.
    float f = 1e-6f;
    while (static_cast<double>(f) <= 1e-6)
        f = std::nextafter(f, 1.0f);
    return f;
}

using Clock = std::chrono::steady_clock;
float msSince(Clock::time_point t0) {
    return std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
}

// A null record gives a null block.
DMB_GLB_BUFFERS* blockOf(const DMB_INOUTPARAS* p) {
    return p ? MOD_Block<DMB_GLB_BUFFERS>(p->pThisGlbBuffer) : nullptr;
}

bool hasFourPhases(const DMB_INOUTPARAS* p) {
    return p->pusPhases[0] && p->pusPhases[1] && p->pusPhases[2] && p->pusPhases[3];
}

// Copies the monitor pixel's four phase values: into the plain fields before correction, and into
// the _MotionBlued fields after it. The pixel count is formed in 64 bits because 65535 x 65535
// exceeds int32.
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

// Clears the record first, so with a null handle or null fixed variables it stays all zero. The
// phase count is capped at 4, and a slot at or above kMaxFreqs falls back to slot 0.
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
        // Phase k is input image cIn1stPhaseId + k, so a first ID of 4 gives images 4 to 7. A
        // negative first ID, or an ID past kMaxSubImages, gives null, which later fails
        // hasFourPhases.
        const int id = v->cIn1stPhaseId[slot] < 0 ? -1 : v->cIn1stPhaseId[slot] + k;
        p->pusPhases[k] = id >= 0 && id < kMaxSubImages ? v->pusInImgs[id] : nullptr;
    }
    // Only the first background image is used, and only when the frame has one.
    const int bg = v->ucBgNum > 0 ? v->cInBgId[0] : -1;
    p->pusBg = bg >= 0 && bg < kMaxSubImages ? v->pusInImgs[bg] : nullptr;
    // The sizes are the input's, because the phases, offsets and marks are indexed per input
    // pixel.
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
    // The caller's flags take the marks only when output and input sizes match. Otherwise the
    // block's own pstMarkFlag is used, or null without a block, which makes marking return
    // DMB_FAIL_INVALID_IN_IMG.
    p->pstFlag = sameSize ? pucFlag : b ? b->pstMarkFlag : nullptr;
}

// Returns 0 when the block, the offset image or any phase is missing, which leaves DMB_InitOnce to
// retry. A size below 1 returns 1 with nothing written. Each band of rows writes its own stretch
// of the offset image.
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

// With bEnableInitOnce clear this does nothing, and once an offset image exists it clears
// bEnableInitOnce. A failed computation raises DMB_FAIL_INVALID_PHASE_OFFSET_FLAG in the record
// but still returns success; only missing variables return a failure.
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

// Runs the motion test and offset update over flattened input indices i0 to i1-1. The lanes run
// first when they are built and bLanes is set, then the scalar loop finishes the rest.
void DMB_MarkRange(const uint16_t* const q[4], int16_t* o, uint8_t* flag, int32_t i0, int32_t i1,
                   float hi, float lo, bool bLanes) {
    // Static, so the search for the threshold runs only on the first call.
    static const float kMotionEps = motionEps();
    int32_t i = i0;
#if defined(QY_LANES_SSE2)
    if (bLanes) {
        // Eight pixels: sums, halves, the update and the marks in 16-bit lanes, the motion test
        // in two groups of four floats. kNewWeight * half + kOldWeight * (kRefBase + o) is one
        // multiply-add of int16 pairs plus the constant kOldWeight * kRefBase.
        const __m128 vhi = _mm_set1_ps(hi), vlo = _mm_set1_ps(lo), eps = _mm_set1_ps(kMotionEps);
        const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
        // Each 32-bit lane holds kNewWeight in its low int16 and kOldWeight in its high one,
        // matching the half-then-old order of the unpack below. _mm_madd_epi16 then yields
        // kNewWeight*half + kOldWeight*old.
        const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(kOldWeight) << 16 | kNewWeight));
        // Adding kOldWeight*4096 turns old into 4096 + old. Subtracting 4096 << 12 makes the value
        // after >> 12 the new offset, since floor((x - 4096*4096)/4096) = floor(x/4096) - 4096.
        const __m128i base = _mm_set1_epi32(kOldWeight * kRefBase - (kRefBase << 12));
        auto ld = [](const void* ptr) { return _mm_loadu_si128(static_cast<const __m128i*>(ptr)); };
        // Zero-extended sums below 65536 convert to float exactly. gt picks A - hi*B when A > B,
        // and lo*B - A otherwise.
        auto moved4 = [&](__m128i A, __m128i B) {
            const __m128 fA = _mm_cvtepi32_ps(A), fB = _mm_cvtepi32_ps(B);
            const __m128 gt = _mm_castsi128_ps(_mm_cmpgt_epi32(A, B));
            const __m128 up = _mm_sub_ps(fA, _mm_mul_ps(vhi, fB));
            const __m128 down = _mm_sub_ps(_mm_mul_ps(vlo, fB), fA);
            const __m128 r = _mm_or_ps(_mm_and_ps(gt, up), _mm_andnot_ps(gt, down));
            return _mm_castps_si128(_mm_cmpge_ps(r, eps));
        };
        for (; i + 8 <= i1; i += 8) {
            const __m128i A = _mm_add_epi16(ld(q[1] + i), ld(q[3] + i));  // wraps as uint16
            const __m128i B = _mm_add_epi16(ld(q[0] + i), ld(q[2] + i));
            const __m128i moved =
                _mm_packs_epi32(moved4(_mm_unpacklo_epi16(A, z), _mm_unpacklo_epi16(B, z)),
                                moved4(_mm_unpackhi_epi16(A, z), _mm_unpackhi_epi16(B, z)));
            // (A + B) >> 1 without the 17th bit, read as int16.
            const __m128i half =
                _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(A, 1), _mm_srli_epi16(B, 1)),
                              _mm_and_si128(_mm_and_si128(A, B), one));
            const __m128i old = ld(o + i);
            const __m128i lo4 = _mm_srai_epi32(
                _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(half, old), weights), base), 12);
            const __m128i hi4 = _mm_srai_epi32(
                _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(half, old), weights), base), 12);
            const __m128i upd = _mm_packs_epi32(lo4, hi4);  // saturated to int16
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                             _mm_or_si128(_mm_and_si128(moved, old), _mm_andnot_si128(moved, upd)));
            // Packing the all-ones or zero 16-bit masks to bytes and keeping bit 0 gives 1 or 0
            // for each of the eight flag bytes.
            const __m128i mark = _mm_and_si128(_mm_packs_epi16(moved, moved), _mm_set1_epi8(1));
            const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(flag + i));
            // Only bit 0 of each flag byte changes; the other bits are kept.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(flag + i),
                             _mm_or_si128(_mm_andnot_si128(_mm_set1_epi8(1), f), mark));
        }
    }
#elif defined(QY_LANES_NEON)
    if (bLanes) {
        const float32x4_t vhi = vdupq_n_f32(hi), vlo = vdupq_n_f32(lo),
                          eps = vdupq_n_f32(kMotionEps);
        const int32x4_t base = vdupq_n_s32(kOldWeight * kRefBase - (kRefBase << 12));
        const int16x4_t wNew = vdup_n_s16(kNewWeight), wOld = vdup_n_s16(kOldWeight);
        auto moved4 = [&](uint32x4_t A, uint32x4_t B) {
            const float32x4_t fA = vcvtq_f32_u32(A), fB = vcvtq_f32_u32(B);
            const float32x4_t up = vsubq_f32(fA, vmulq_f32(vhi, fB));
            const float32x4_t down = vsubq_f32(vmulq_f32(vlo, fB), fA);
            return vcgeq_f32(vbslq_f32(vcgtq_u32(A, B), up, down), eps);
        };
        for (; i + 8 <= i1; i += 8) {
            const uint16x8_t p0 = vld1q_u16(q[0] + i), p1 = vld1q_u16(q[1] + i),
                             p2 = vld1q_u16(q[2] + i), p3 = vld1q_u16(q[3] + i);
            const uint16x8_t A = vaddq_u16(p1, p3), B = vaddq_u16(p0, p2);
            const uint16x8_t moved = vcombine_u16(
                vmovn_u32(moved4(vmovl_u16(vget_low_u16(A)), vmovl_u16(vget_low_u16(B)))),
                vmovn_u32(moved4(vmovl_u16(vget_high_u16(A)), vmovl_u16(vget_high_u16(B)))));
            // vhaddq_u16 halves the 17-bit sum without losing the carry, as the SSE2 half does.
            const int16x8_t half = vreinterpretq_s16_u16(vhaddq_u16(A, B));
            const int16x8_t old = vld1q_s16(o + i);
            const int32x4_t lo4 = vshrq_n_s32(
                vaddq_s32(vmlal_s16(vmull_s16(vget_low_s16(half), wNew), vget_low_s16(old), wOld),
                          base),
                12);
            const int32x4_t hi4 = vshrq_n_s32(
                vaddq_s32(vmlal_s16(vmull_s16(vget_high_s16(half), wNew), vget_high_s16(old), wOld),
                          base),
                12);
            const int16x8_t upd = vcombine_s16(vqmovn_s32(lo4), vqmovn_s32(hi4));
            // Marked pixels keep their old offset; the others take the saturated update.
            vst1q_s16(o + i, vbslq_s16(moved, old, upd));
            const uint8x8_t f = vld1_u8(flag + i);
            vst1_u8(flag + i,
                    vorr_u8(vbic_u8(f, vdup_n_u8(1)), vand_u8(vmovn_u16(moved), vdup_n_u8(1))));
        }
    }
#else
    (void)bLanes;
#endif
    for (; i < i1; ++i) {
        // Both sums wrap at 16 bits, as they do in the lanes.
        const uint16_t A = static_cast<uint16_t>(q[1][i] + q[3][i]);
        const uint16_t B = static_cast<uint16_t>(q[0][i] + q[2][i]);
        const float fA = A, fB = B;
        // With threshold t, hi = 1 + t and lo = 1 - t. For t = 0.1 and B = 4000, A = 4500 gives
        // 100 (motion) and A = 4300 gives -100 (none). Equal sums give -t*B, which is never a
        // motion for t above 0.
        const float r = A > B ? fA - hi * fB : lo * fB - fA;
        // A marked pixel keeps its reference.
        const bool moved = r >= kMotionEps;
        const int32_t half = static_cast<int16_t>((int32_t(A) + B) >> 1);
        // The weights sum to 4096, so this is a weighted mean of the new half sum and the old
        // reference. Half 4100 with offset 0 gives (2662*4100 + 1434*4096) >> 12 = 4098, an offset
        // of 2.
        const int32_t sum = (kNewWeight * half + kOldWeight * (kRefBase + o[i])) >> 12;
        const int32_t upd = sum - kRefBase;
        const int16_t clamped = static_cast<int16_t>(upd < -32768  ? -32768
                                                     : upd > 32767 ? 32767
                                                                   : upd);
        o[i] = moved ? o[i] : clamped;
        flag[i] = static_cast<uint8_t>((flag[i] & ~kDmbMotionMark) | (moved ? 1 : 0));
    }
}

uint32_t DMB_MotionBlurMarks(DMB_INOUTPARAS* p) {
    const DMB_GLB_BUFFERS* b = blockOf(p);
    const DMB_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!v)
        return DMB_FAIL_INVALID_GLB_VARS_POINTER;
    if (!hasFourPhases(p) || !b->psOffsetImage || !p->pstFlag)
        return DMB_FAIL_INVALID_IN_IMG;
    // The phases, offset image and mark image must all be present, or the next check returns
    // DMB_FAIL_INVALID_IN_IMG.
    const float hi = 1.0f + v->fMotionBlurThresh, lo = 1.0f - v->fMotionBlurThresh;
    const int W = p->usWidth;
    const uint16_t* q[4] = {p->pusPhases[0], p->pusPhases[1], p->pusPhases[2], p->pusPhases[3]};
    int16_t* o = b->psOffsetImage;
    uint8_t* flag = &p->pstFlag->ucFlagValue;
    // Bands of rows run with the lanes enabled; the lambda copies the pointers and thresholds.
    IF_ForEachBand(p->usHeight, [=](int, int y0, int y1) {
        DMB_MarkRange(q, o, flag, y0 * W, y1 * W, hi, lo, true);
    });
    return DMB_SUCCESS;
}

// Rebuilds phases 0 and 1 of marked pixels from the reference and phases 2 and 3, which are left
// unchanged. Offset 4 with phases 2 and 3 of 2050 gives S = 4100 and 2050 for both rebuilt phases.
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

// InitOnce runs first; its failure word is returned with DMB_FAIL_INVALID_INIT_ONCE added. Only
// frames with exactly four phases go on to marking. Correction and the after-monitor follow only
// once an offset image exists; before that, marking still runs and the call returns success.
uint32_t DMB_DeMotionBlurProcess(DMB_INOUTPARAS* p, uint8_t ucEnableLogFile) {
    (void)ucEnableLogFile;
    const DMB_GLB_BUFFERS* b = blockOf(p);
    const DMB_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!v)
        return DMB_FAIL_INVALID_GLB_VARS_POINTER;
    // Cleared on each call so the abnormal bits describe only this frame.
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
