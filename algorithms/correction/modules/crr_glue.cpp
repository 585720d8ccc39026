/*
 * Runs the correction modules on each image for the work-mode runners. Each runner checks that its
 * module's variables exist and are switched on, fills the module's input record from the handle,
 * calls the module, and maps its status word to a CRR_MODULE_RESULT. A failing module sets its
 * abnormal bit in *abn and appends a labelled line to the run log. Depth, amplitude and gray each
 * pass bad pixels before lens correction; gray first passes FPN, background subtraction and LUMA.
 * Two helpers convert the fused int32 depth to uint16 and subtract the background, using SIMD
 * lanes where they are built.
 */
#include "modules/wig/wig_correct.h"
#include "modules/crr_glue.h"

#include "qyaSimdLanes.h"

#include <algorithm>

#include "common/corr_log.h"
#include "modules/crr_inparas.h"
#include "modules/bp/mod_bp.h"
#include "modules/fpn/mod_fpn.h"
#include "modules/len/mod_len.h"
#include "modules/luma/mod_luma.h"
#include "modules/mask/mod_mask.h"
#include "modules/wig/mod_wig.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {
// Indexed by CRR_IMAGE_LABEL (0 depth to 3 background), so the label values and this order must
// stay in step.
const char* const kLabels[] = {"(DEPTH): ", "(AMP): ", "(GRAY): ", "(BG): "};

// A null variables pointer counts as switched off, as does bEnableCorrect 0.
template <class B>
bool switchedOn(void* pBlock) {
    const auto* v = MOD_Vars<B>(pBlock);
    return v && v->bEnableCorrect;
}
int pixels(const GLB_BUFFERS* g) {
    return int(g->pstGlbFixVars->usOutWidth) * g->pstGlbFixVars->usOutHeight;
}
// Module status words are 0 on success; any nonzero word counts as a failure, never as not
// corrected.
CRR_MODULE_RESULT resultOf(uint32_t uiWord) {
    return uiWord == 0 ? CRR_CORRECTED : CRR_CORRECT_FAILED;
}
// Kind bits of the bad-pixel flag image an image class is tested against.
int32_t bpImageType(CRR_BP_IMAGE_CLASS e) {
    return e == CRR_BP_IMAGE_DEPTH_AMP ? 1 : e == CRR_BP_IMAGE_GRAY_BG ? 2 : 0;
}
}  // namespace

// NOT_CORRECTED covers a null handle, a null image or BP switched off. Only a nonzero status from
// BP_CorrectBadPoints yields CORRECT_FAILED, which sets the BP abnormal bit and logs the image
// label. Cost timing is passed as 0 and no output record is passed.
CRR_MODULE_RESULT CRR_RunCorrectBP(GLB_BUFFERS* g, uint16_t* img, CRR_BP_IMAGE_CLASS eClass,
                                   CRR_IMAGE_LABEL eLabel, uint32_t* abn, uint8_t log) {
    if (!g || !img || !switchedOn<BP_GLB_BUFFERS>(g->pGlbBuffer_BP))
        return CRR_NOT_CORRECTED;
    BP_INPARAS in;
    CRR_SetCorrectInParasBP(g, bpImageType(eClass), 0, &in);
    const CRR_MODULE_RESULT r = resultOf(BP_CorrectBadPoints(img, &in, nullptr));
    if (r == CRR_CORRECT_FAILED) {
        *abn |= CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL;
        LOG_Append(kRunLogFile, log, "\n    CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL %s%s\n",
                   kLabels[eLabel], kGbkBPFail);
    }
    return r;
}

// This runner follows the same pattern as the bad-pixel runner, but uses the lens module's input
// record, status word and abnormal bit.
CRR_MODULE_RESULT CRR_RunCorrectLens(GLB_BUFFERS* g, uint16_t* img, CRR_IMAGE_LABEL eLabel,
                                     uint32_t* abn, uint8_t log) {
    if (!g || !img || !switchedOn<LEN_GLB_BUFFERS>(g->pGlbBuffer_LEN))
        return CRR_NOT_CORRECTED;
    LEN_INPARAS in;
    CRR_SetCorrectInParasLen(g, 0, &in);
    const CRR_MODULE_RESULT r = resultOf(LEN_CorrectLenDistort(img, &in, nullptr));
    if (r == CRR_CORRECT_FAILED) {
        *abn |= CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL;
        LOG_Append(kRunLogFile, log, "\n    CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL %s%s\n",
                   kLabels[eLabel], kGbkLenFail);
    }
    return r;
}

// Never reports a failure: the mask module's boolean only chooses between CORRECTED and
// NOT_CORRECTED, and abn and log are not used.
CRR_MODULE_RESULT CRR_RunCorrectMASK(GLB_BUFFERS* g, FLAG_PIXEL* flag, uint32_t* abn, uint8_t log) {
    (void)abn;
    (void)log;
    if (!g || !flag || !switchedOn<MASK_GLB_BUFFERS>(g->pGlbBuffer_MASK))
        return CRR_NOT_CORRECTED;
    MASK_INPARAS in;
    CRR_SetCorrectInParasMASK(g, &in);
    return MASK_CorrectMaskInvalidPixels(flag, &in) ? CRR_CORRECTED : CRR_NOT_CORRECTED;
}

// The lambda handles one band of [0, iLen) per call: eight pixels at a time in SIMD lanes, then a
// scalar tail. Example: -5 becomes 0, 70000 becomes 65535, and 1234 stays 1234.
void CRR_ConvertFusionDepth_INT2US(const int32_t* src, uint16_t* dst, int iLen) {
    if (!src || !dst || iLen <= 0)
        return;
    // Clamped rather than truncated to 16 bits: 65536 would otherwise read as 0 mm.
    IF_ForEachBand(iLen, [&](int, int begin, int end) {
        int i = begin;
#if defined(QY_LANES_SSE2)
        const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(65535),
                      bias = _mm_set1_epi32(32768);
        // Negatives are zeroed by masking with v > 0, and values above 65535 are replaced by
        // 65535. The bias is needed because _mm_packs_epi32 saturates to signed int16.
        auto clamp4 = [&](const int32_t* p) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
            const __m128i over = _mm_cmpgt_epi32(v, top);
            v = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
            return _mm_sub_epi32(v, bias);  // 0..65535 moved into the int16 range
        };
        for (; i + 8 <= end; i += 8) {
            // The xor with 0x8000 removes the bias after packing: 65535 becomes 32767 (0x7FFF) and
            // then 0xFFFF, while 0 becomes -32768 (0x8000) and then 0.
            const __m128i packed = _mm_packs_epi32(clamp4(src + i), clamp4(src + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_xor_si128(packed, _mm_set1_epi16(static_cast<int16_t>(0x8000))));
        }
#elif defined(QY_LANES_NEON)
        // vqmovun_s32 saturates signed 32-bit values to unsigned 16-bit by itself, so no bias is
        // needed here.
        for (; i + 8 <= end; i += 8)
            vst1q_u16(dst + i, vcombine_u16(vqmovun_s32(vld1q_s32(src + i)),
                                            vqmovun_s32(vld1q_s32(src + i + 4))));
#endif
        // Handles the pixels left after the last group of eight, or every pixel when no lanes are
        // built.
        for (; i < end; ++i)
            dst[i] = static_cast<uint16_t>(std::min(std::max(src[i], 0), 65535));
    });
}

void CRR_CorrectDepthAfterFusion_BPLens(GLB_BUFFERS* g, uint16_t* depth, uint32_t* abn,
                                        uint8_t log) {
    if (!depth)
        return;  // no output depth: nothing to correct
    // Each runner handles a null handle and a switched-off module itself. Failures are recorded in
    // *abn and the log, not returned.
    CRR_RunCorrectBP(g, depth, CRR_BP_IMAGE_DEPTH_AMP, CRR_LABEL_DEPTH, abn, log);
    CRR_RunCorrectLens(g, depth, CRR_LABEL_DEPTH, abn, log);
}

void CRR_CorrectDepthAfterFusion_SecWig(GLB_BUFFERS* g, int32_t* depth, const int32_t* piExpandCnt,
                                        BBOOL bFusionSucc, uint32_t* abn, uint8_t log) {
    (void)log;
    // Nothing is done unless fusion succeeded.
    if (!g || !depth || !bFusionSucc)
        return;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const WIG_GLBVAR* w = MOD_Vars<WIG_GLB_BUFFERS>(g->pGlbBuffer_WIG);
    const uint8_t base = v->ucFusionBaseFreqID;
    // A base slot above 3 returns before it is used as an index.
    if (!w || !w->bEnableCorrect || base > 3 || !w->bHasLUTCreated[base])
        return;
    const uint8_t cali = v->ucEBD2CaliFreqID[base];
    (void)abn;  // the second pass has no failure of its own: without its inputs it does nothing
    if (!piExpandCnt)
        return;
    // WIG_SecondCorrect receives the base slot and its calibration frequency ID, the output size,
    // the wiggling block, the output depth unit and the base slot's depth unit.
    WIG_SecondCorrect(depth, piExpandCnt, v->usOutWidth, v->usOutHeight, base, cali,
                      g->pGlbBuffer_WIG, v->fUnitOfOutDepth, v->fThisUnitOfDepthMM[base]);
}

void CRR_CorrectAmplitude(GLB_BUFFERS* g, uint16_t* amp, uint32_t* abn, uint8_t log) {
    // Amplitude uses the same bad-pixel kind bits (depth and amplitude class) as the depth image;
    // bad pixels run before lens correction.
    CRR_RunCorrectBP(g, amp, CRR_BP_IMAGE_DEPTH_AMP, CRR_LABEL_AMP, abn, log);
    CRR_RunCorrectLens(g, amp, CRR_LABEL_AMP, abn, log);
}

void CRR_CorrectFlag(GLB_BUFFERS* g, FLAG_PIXEL* flag, uint32_t* abn, uint8_t log) {
    // The mask goes into the flags first, so the lens pass on the flags runs on the masked flags.
    CRR_RunCorrectMASK(g, flag, abn, log);
    // The flag variant reports nothing: without maps it leaves the flags as they are.
    if (g && flag && switchedOn<LEN_GLB_BUFFERS>(g->pGlbBuffer_LEN)) {
        LEN_INPARAS in;
        CRR_SetCorrectInParasLen(g, 0, &in);
        LEN_CorrectLenDistort_Flag(flag, &in);
    }
}

void CRR_CorrectGray_SubBg(uint16_t* gray, const uint16_t* bg, int iLen,
                           CORR_PIXEL_GRAYBG_MODE eMode) {
    // Only null pointers return early; an iLen of 0 or less runs no loop. Example: gray 100 and bg
    // 130 give 30 in 2048DOWN mode and 0 otherwise.
    if (!gray || !bg)
        return;
    // Differences clamped at 0.
    const bool down = eMode == CORR_PIXEL_GRAYBG_MODE_2048DOWN;
    int i = 0;
#if defined(QY_LANES_SSE2)
    // _mm_subs_epu16 saturates at 0, which matches the scalar max(d, 0).
    for (; i + 8 <= iLen; i += 8) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bg + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + i),
                         down ? _mm_subs_epu16(b, g) : _mm_subs_epu16(g, b));
    }
#elif defined(QY_LANES_NEON)
    for (; i + 8 <= iLen; i += 8) {
        const uint16x8_t g = vld1q_u16(gray + i), b = vld1q_u16(bg + i);
        vst1q_u16(gray + i, down ? vqsubq_u16(b, g) : vqsubq_u16(g, b));
    }
#endif
    for (; i < iLen; ++i) {
        const int d = down ? int(bg[i]) - gray[i] : int(gray[i]) - bg[i];
        gray[i] = static_cast<uint16_t>(d > 0 ? d : 0);
    }
}

bool CRR_CorrectGray(GLB_BUFFERS* g, uint16_t* gray, const uint16_t* bg, uint32_t* abn,
                     uint8_t log) {
    // After this check, the result is true when FPN, background subtraction or LUMA corrected the
    // gray. Bad-pixel and lens results do not affect it.
    if (!g || !gray)
        return false;
    GLB_FIXVAR* v = g->pstGlbFixVars;
    const int n = pixels(g);
    bool corrected = false;
    // FPN and LUMA receive the frame's gray value mode by pointer.
    if (switchedOn<FPN_GLB_BUFFERS>(g->pGlbBuffer_FPN)) {
        FPN_INPARAS in;
        CRR_SetCorrectInParasFPN(g, 0, &in);
        const CRR_MODULE_RESULT r =
            resultOf(FPN_CorrectFixedPatternNoise(gray, &in, &v->eOutGrayValueMode, nullptr));
        if (r == CRR_CORRECT_FAILED) {
            *abn |= CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL;
            LOG_Append(kRunLogFile, log,
                       "\n    CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL (GRAY): FPN%s\n",
                       kGbkCorrectFail);
        }
        corrected = r == CRR_CORRECTED;
    }
    // Runs only when FPN did not correct (off or failed), a background is given and at least one
    // of its n pixels is nonzero. An all-zero background leaves the gray and its mode unchanged.
    if (!corrected && bg && std::any_of(bg, bg + n, [](uint16_t b) { return b != 0; })) {
        CRR_CorrectGray_SubBg(gray, bg, n, v->ePixelGrayBgMode);
        v->eOutGrayValueMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
        corrected = true;
    }
    if (switchedOn<LUMA_GLB_BUFFERS>(g->pGlbBuffer_LUMA)) {
        LUMA_INPARAS in;
        CRR_SetCorrectInParasLUMA(g, 0, &in);
        const CRR_MODULE_RESULT r =
            resultOf(LUMA_CorrectLensShadingNoise(gray, &in, &v->eOutGrayValueMode, nullptr));
        if (r == CRR_CORRECT_FAILED) {
            *abn |= CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL;
            LOG_Append(kRunLogFile, log,
                       "\n    CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL (GRAY): LUMA%s\n",
                       kGbkCorrectFail);
        }
        // LUMA runs whatever came before it, and corrected stays true once set.
        corrected = corrected || r == CRR_CORRECTED;
    }
    // Gray uses the gray and background class (kind bits 2).
    CRR_RunCorrectBP(g, gray, CRR_BP_IMAGE_GRAY_BG, CRR_LABEL_GRAY, abn, log);
    CRR_RunCorrectLens(g, gray, CRR_LABEL_GRAY, abn, log);
    return corrected;
}

}  // namespace NAMESPACE_CORR
