/*
 * Runs the multi-frequency fusion step: the per-slot amplitudes are averaged, the flags are ORed,
 * and the wrapped slot depths are resolved into one fused depth image. MAINC_RunMutliFreqsFusion
 * fills the input and output records through MAINC_SetInOutParasMFF, then MFF_MultiFreqsFusion
 * fuses amplitude and flags and runs the depth fusion only when both succeeded. The depth set-up
 * state lives in the MFF global variables: the normalisation table, the previous frame's
 * frequencies, the init-once flag and the fused range. MFF_InitOnce_Depth refreshes that state
 * when it is due. Pixel loops go through PIX_ForEachGroup with a lane kernel that steps by the
 * group size and a one-by-one kernel.
 */
#include "modules/mff/mff_fusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/corr_log.h"
#include "modules/mff/mff_pixel.h"
#include "modules/mff/mod_mff.h"
#include "common/pixel_groups.h"
#include "qyaMedianAvx2.h"

namespace NAMESPACE_CORR {

namespace {

// At f = 100 MHz one period spans 1500 mm.
constexpr double kLightMM = 150000.0071246177;  // mm x MHz: one period is kLightMM / f
constexpr float kInvPeriod = mff_detail::kInvPeriod;
// Candidates per pixel stay bounded even for a nonsensical range (a frequency far above any
// the sensor realises): the search never goes beyond this wrap count.
constexpr int kMaxWrapCount = 1024;

// The zero test used throughout for frequencies, periods, units and depth units.
bool tiny(float f) {
    return std::fabs(f) < 1e-6f;
}

}  // namespace

// Euclid on the absolute values, e.g. (12, 8): 12 % 8 = 4, then 8 % 4 = 0, giving 4; gcd(0, 0) is
// 0.
int MFF_CalcGcdOf2Int(int32_t a, int32_t b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Divides the base frequency M by each frequency to get whole divider counts; the common frequency
// is fL / (NH / G). Example: M = 300, fL = 60, fH = 100 gives NL = 5, NH = 3, G = 1, so 60 / 3 =
// 20 MHz.
float MFF_CalcDualFusionModFreqMHz(int32_t M, float fL, float fH) {
    if (std::fabs(fL - fH) < 1e-6f)
        return fL;
    if (tiny(fL) || tiny(fH))
        return 0.0f;
    const float qL = float(M) / fL, qH = float(M) / fH;
    if (!std::isfinite(qL) || !std::isfinite(qH) || std::fabs(qL) > 1e9f || std::fabs(qH) > 1e9f)
        return 0.0f;
    const int NL = static_cast<int>(std::round(qL)), NH = static_cast<int>(std::round(qH));
    if (NL <= 0 || NH <= 0)
        return 0.0f;
    const int G = MFF_CalcGcdOf2Int(NL, NH);
    return fL / float(NH / G);
}

// Folds the pairwise common frequency over the ascending frequencies; the range is one period of
// the result. Example: 60 and 100 MHz fold to 20 MHz, so 150000 / 20 = 7500 mm. The result is 0
// when fewer than two frequencies are given or the fold reaches 0.
float MFF_CalcFusionDistMaxMM(const MFF_INPARAS* in) {
    const int F = in->ucWorkFreqsNum;
    const float* s = in->pfSortedModFreqsRealMHz;
    if (!s || F < 2 || F > kMaxFreqs)
        return 0.0f;
    float g = MFF_CalcDualFusionModFreqMHz(in->iMaxFreqMHz, s[0], s[1]);
    for (int k = 2; k < F; ++k)
        g = MFF_CalcDualFusionModFreqMHz(in->iMaxFreqMHz, g, s[k]);
    return std::fabs(g) > 1e-6f ? static_cast<float>(kLightMM / g) : 0.0f;
}

// Entry i holds i / 30000 periods, the same product as mff_detail::norm.
void MFF_CalcDepthNormLUT(float* lut) {
    if (!lut)
        return;
    for (int i = 0; i < kMffNormLutLen; ++i)
        lut[i] = float(i) * kInvPeriod;
}

BBOOL MFF_IsInputFreqsChanged(const float* cur, const float* pre, int32_t F) {
    for (int i = 0; i < F && i < kMaxFreqs; ++i) {
        // The negated test also reports a NaN in either array as a change.
        if (!(std::fabs(cur[i] - pre[i]) <= 1e-6f))
            return 1;
    }
    return 0;
}

// The flag is sticky: once set it stays set until MFF_InitOnce_Depth clears it after a rebuild.
BBOOL MFF_IsReInitOnce(const MFF_INPARAS* in) {
    MFF_GLBVAR* v = MOD_Vars<MFF_GLB_BUFFERS>(in->pThisGlbBuffer);
    if (!v)
        return 0;
    if (MFF_IsInputFreqsChanged(in->fFreqsMHZ, v->freqsMHZ_PreFrm, in->ucWorkFreqsNum))
        v->bEnableInitOnce = 1;
    return v->bEnableInitOnce;
}

// When due, rebuilds the table, clears the init-once flag, marks the table as built, stores this
// frame's frequencies for the next comparison and recomputes the fused range.
float MFF_InitOnce_Depth(const MFF_INPARAS* in) {
    auto* b = MOD_Block<MFF_GLB_BUFFERS>(in->pThisGlbBuffer);
    MFF_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!v || !b->pfDepthNormLUT || !MFF_IsReInitOnce(in))
        return 0.0f;
    MFF_CalcDepthNormLUT(b->pfDepthNormLUT);
    v->bEnableInitOnce = 0;
    v->bHasLutCreated = 1;
    // Only the F working slots are stored; later entries keep their older values.
    for (int i = 0; i < in->ucWorkFreqsNum && i < kMaxFreqs; ++i)
        v->freqsMHZ_PreFrm[i] = in->fFreqsMHZ[i];
    v->fFusionMaxDistMM = MFF_CalcFusionDistMaxMM(in);
    return v->fFusionMaxDistMM;
}

// R0 is one period of f0 in mm; T is the range with a 10 % margin in periods of f0, and c =
// floor(T) + 1 within 1 .. 6. Example: f0 = 60 MHz (R0 = 2500 mm) and 7500 mm give T = 3.3 and c =
// 4.
void MFF_CalcFusionPeriods(float f0, float maxDistMM, int* pc, float* pT) {
    const float R0 = tiny(f0) ? 0.0f : static_cast<float>(kLightMM / f0);
    if (tiny(f0) || tiny(R0) || !std::isfinite(R0)) {
        *pc = 1;
        *pT = 0.0f;
        return;
    }
    const float T = maxDistMM * 1.1f / R0;
    // A huge or non-finite T saturates the count, so c clamps to 6.
    const int t = std::isfinite(T) && T < 1e9f ? static_cast<int>(T) : 1 << 30;
    *pc = t < 0 ? 1 : std::clamp(t + 1, 1, 6);
    *pT = std::isfinite(T) ? T : 0.0f;
}

// c periods of f0 spread over 65535 codes. Example: f0 = 60, c = 4 gives 10000 mm / 65535, about
// 0.153 mm per code.
float MFF_CalcFusionDepthUnitMM(float f0, int c) {
    const float q = f0 / float(c);
    if (tiny(q))
        return 0.0f;
    return static_cast<float>(kLightMM / q) / 65535.0f;
}

BBOOL MFF_IsInputImagesValid(const MFF_INPARAS* in, const MFF_OUTPARAS* out) {
    const int F = in->ucWorkFreqsNum;
    if (F < 2 || F > kMaxFreqs || !out->piDepth || !out->pusAmp || !out->pucFlag)
        return 0;
    for (int i = 0; i < F; ++i) {
        if (!in->piDepth[i] || !in->pusAmp[i] || !in->pucFlag[i])
            return 0;
    }
    return in->iWidth > 0 && in->iHeight > 0;
}

// Later slots weigh more: for three slots a, b, c the amplitude is ((a + b) / 2 + c) / 2. The
// amplitude is marked valid before the flag inputs are checked, so a missing flag image leaves
// only bIsFlagValid at 0.
void MFF_MultiFreqsFusion_AmpFlag(const MFF_INPARAS* in, MFF_OUTPARAS* out) {
    const int F = in->ucWorkFreqsNum;
    const int N = in->iWidth * in->iHeight;
    out->bIsAmpValid = 0;
    out->bIsFlagValid = 0;
    // One slot is accepted here, unlike the depth fusion, which needs two.
    if (F < 1 || F > kMaxFreqs || N <= 0 || !out->pusAmp || !out->pucFlag)
        return;
    for (int k = 0; k < F; ++k) {
        if (!in->pusAmp[k])
            return;
    }
    uint16_t* A = out->pusAmp;
    PIX_ForEachGroup(
        N, 8,
        [&](int i0, int i1) {
            for (int i = i0; i < i1; i += 8)
                MFF_FuseAmpEight(in->pusAmp, F, i, A);
        },
        [&](int i0, int i1) {
            for (int i = i0; i < i1; ++i) {
                uint32_t a = in->pusAmp[0][i];
                for (int k = 1; k < F; ++k)
                    a = (a + in->pusAmp[k][i]) >> 1;
                A[i] = static_cast<uint16_t>(a);
            }
        });
    out->bIsAmpValid = 1;
    for (int k = 0; k < F; ++k) {
        if (!in->pucFlag[k])
            return;
    }
    // The flag images are read as byte runs starting at each first pixel's ucFlagValue.
    const uint8_t* fl[kMaxFreqs] = {};
    for (int k = 0; k < F; ++k)
        fl[k] = &in->pucFlag[k][0].ucFlagValue;
    uint8_t* Fl = &out->pucFlag[0].ucFlagValue;
    PIX_ForEachGroup(
        N, 16,
        [&](int i0, int i1) {
            for (int i = i0; i < i1; i += 16)
                MFF_OrFlagsSixteen(fl, F, i, Fl);
        },
        [&](int i0, int i1) {
            for (int i = i0; i < i1; ++i) {
                uint8_t f = fl[0][i];
                for (int k = 1; k < F; ++k)
                    f |= fl[k][i];
                Fl[i] = f;
            }
        });
    out->bIsFlagValid = 1;
}

// True only in a build with KORVANE_CORR_AVX2 and when IF_HasAvx2Lanes reports the lanes.
bool MFF_HasWideLanes() {
#if defined(KORVANE_CORR_AVX2)
    return IF_HasAvx2Lanes();
#else
    return false;
#endif
}

#if !defined(KORVANE_CORR_AVX2)
// Doing no pixels leaves every pixel of the group to the four-pixel loop.
int MFF_FuseWide(const MFF_FusionFrame&, int, int) {
    return 0;
}
#endif

BBOOL MFF_FastMultiFreqsFusion_Depth(const MFF_INPARAS* in, MFF_OUTPARAS* out) {
    out->bIsMultiDepthFusionSucc = 0;
    const int F = in->ucWorkFreqsNum;
    auto* b = MOD_Block<MFF_GLB_BUFFERS>(in->pThisGlbBuffer);
    MFF_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!MFF_IsInputImagesValid(in, out) || !v || !b->piBaseFreqExpandTimesImg ||
        in->ucFusionBaseFreqID >= kMaxFreqs || !in->pfSortedModFreqsRealMHz ||
        !in->piSortedModFreqsIDArray)
        return 0;
    // Every sorted id must name one of the F working slots, since it indexes piDepth and pucFlag.
    for (int k = 0; k < F; ++k) {
        const int id = in->piSortedModFreqsIDArray[k];
        if (id < 0 || id >= F)
            return 0;
    }
    const int N = in->iWidth * in->iHeight;
    // Every pixel's count is written below; a frame that stops before leaves them all 0.
    auto clearExpand = [&] {
        // Zeroes the whole expansion image and returns failure.
        std::memset(b->piBaseFreqExpandTimesImg, 0, size_t(N) * sizeof(int32_t));
        return BBOOL(0);
    };
    const float* f = in->pfSortedModFreqsRealMHz;
    // The range in force when this frame starts: a change of frequencies found below counts
    // from the next frame.
    int c = 1;
    float T = 0.0f;
    // The range is the smaller of the stored fused range and the preset maximum distance.
    MFF_CalcFusionPeriods(f[0], std::min(v->fFusionMaxDistMM, float(v->usPresetMaxDist)), &c, &T);
    out->fFusionDepthUnitMM = MFF_CalcFusionDepthUnitMM(f[0], c);
    if (tiny(out->fFusionDepthUnitMM))
        return clearExpand();
    MFF_InitOnce_Depth(in);
    // Without a built table the frame fails, and MFF_MultiFreqsFusion logs it.
    if (!v->bHasLutCreated)
        return clearExpand();
    MFF_FusionFrame s{};
    for (int k = 0; k < F; ++k) {
        s.d[k] = in->piDepth[in->piSortedModFreqsIDArray[k]];
        if (k + 1 < F)
            s.r[k] = f[k + 1] / f[k];
    }
    s.amp = out->pusAmp;
    // Index 1 of the sorted order is the second-lowest frequency; its expansion bits go into the
    // expand image.
    s.flag2 = in->pucFlag[in->piSortedModFreqsIDArray[1]];
    s.outFlag = out->pucFlag;
    s.out = out->piDepth;
    s.expand = b->piBaseFreqExpandTimesImg;
    s.F = F;
    s.T = T;
    // Examples: T = 3.3 gives 3, T = 5000 gives 1024, T <= 0 gives 0.
    s.maxWrap = T >= float(kMaxWrapCount) ? kMaxWrapCount : T > 0.0f ? static_cast<int>(T) : 0;
    // The fused value U counts periods of the highest frequency; f0 / f_{F-1} turns it into
    // periods of f0, and dividing by c then multiplying by 65535 gives codes. Example: f0 = 60, f1
    // = 100, c = 4 gives 9830.25, and U = 2.5 maps to 24576.
    s.scale = f[0] / f[F - 1] / float(c) * 65535.0f;
    s.thr = in->fFusionErrorExpandMinTsh;
    const IF_ExecOptions opt = IF_GetExecOptions();
    const bool wide = !opt.bScalarLanes && !opt.bNarrowLanes && MFF_HasWideLanes();
    PIX_ForEachGroup(
        N, 4,
        [&](int i0, int i1) {
            // The forced one-by-one path keeps the lane rounding, so its bits match the lane
            // paths.
            if (opt.bScalarLanes) {
                for (int i = i0; i < i1; ++i)
                    MFF_FusePixel<true>(s, i);
                return;
            }
            // The wide kernel reports how many leading pixels it did (a multiple of 8); the rest
            // go four at a time.
            for (int i = i0 + (wide ? MFF_FuseWide(s, i0, i1) : 0); i < i1; i += 4)
                MFF_FuseFour(s, i);
        },
        [&](int i0, int i1) {
            // Leftover pixels use the 0.5 rounding of the one-by-one form.
            for (int i = i0; i < i1; ++i)
                MFF_FusePixel<false>(s, i);
        });
    out->bIsMultiDepthFusionSucc = 1;
    return 1;
}

void MFF_MultiFreqsFusion(const MFF_INPARAS* in, MFF_OUTPARAS* out, FILE* fpLog) {
    MFF_MultiFreqsFusion_AmpFlag(in, out);
    // Depth runs only after both succeed: it reads the fused amplitude and ORs its fail bit into
    // the fused flags.
    out->bIsDepthValid =
        out->bIsAmpValid && out->bIsFlagValid ? MFF_FastMultiFreqsFusion_Depth(in, out) : BBOOL(0);
    const MFF_GLBVAR* v = MOD_Vars<MFF_GLB_BUFFERS>(in->pThisGlbBuffer);
    if (fpLog && (!v || !v->bHasLutCreated))
        std::fprintf(fpLog, "\n    MultiFreqsFusion failure: hasn't created LUT!\n");
}

// Errors collect in L and are reported together; the slot arrays are filled for the count clamped
// to 0 .. kMaxFreqs, while the error line shows the raw count.
bool MAINC_SetInOutParasMFF(MFF_INPARAS* in, MFF_OUTPARAS* out, GLB_BUFFERS* g,
                            int32_t* const* piDepth, uint16_t* const* pusAmp,
                            FLAG_PIXEL* const* pucFlag, int32_t* piOutDepth, uint16_t* pusOutAmp,
                            FLAG_PIXEL* pucOutFlag, int32_t F, CORR_PIXEL_MIRROR_MODE eMirror,
                            int32_t iMaxFreq, uint8_t bCostTime, uint32_t* succ, uint8_t log) {
    *in = MFF_INPARAS{};
    *out = MFF_OUTPARAS{};
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const MFF_GLBVAR* mv = MOD_Vars<MFF_GLB_BUFFERS>(g->pGlbBuffer_MFF);
    in->pThisGlbBuffer = g->pGlbBuffer_MFF;
    in->iWidth = v->usOutWidth;
    in->iHeight = v->usOutHeight;
    in->ucWorkFreqsNum = static_cast<uint8_t>(std::clamp(F, 0, kMaxFreqs));
    in->iMaxFreqMHz = iMaxFreq;
    in->ePixelMirrorMode = eMirror;
    in->pfSortedModFreqsRealMHz = v->fSortedModFreqsRealMHz;
    in->piSortedModFreqsIDArray = v->iSortedModFreqsIDArray;
    in->ucFusionBaseFreqID = v->ucFusionBaseFreqID;
    // Without MFF variables the failure threshold is 0.
    in->fFusionErrorExpandMinTsh = mv ? mv->fFusionErrorExpandMinTsh : 0.0f;
    in->bEnableCalcCostTime = bCostTime;
    out->piDepth = piOutDepth;
    out->pusAmp = pusOutAmp;
    out->pucFlag = pucOutFlag;
    LOG_LINES L{};
    if (F < 2 || F > kMaxFreqs)
        LOG_AddLine(&L, "       Error: iFreqsNum = %d\n", F);
    for (int i = 0; i < in->ucWorkFreqsNum; ++i) {
        in->piDepth[i] = piDepth[i];
        in->pusAmp[i] = pusAmp[i];
        in->pucFlag[i] = pucFlag[i];
        in->fFreqsMHZ[i] = v->fModFreqsRealMHZ[i];
        in->fUnitOfDepthMM[i] = v->fThisUnitOfDepthMM[i];
        if (!piDepth[i])
            LOG_AddLine(&L, "       Error: externally incoming pstInParas->piDepth[%d] == NULL\n",
                        i);
        if (!pusAmp[i])
            LOG_AddLine(&L, "       Error: externally incoming pstInParas->pusAmp[%d] == NULL\n",
                        i);
        if (!pucFlag[i])
            LOG_AddLine(&L, "       Error: externally incoming pstInParas->pucFlag[%d] == NULL\n",
                        i);
        if (tiny(in->fFreqsMHZ[i]))
            LOG_AddLine(&L, "       Error: pstInParas->fFreqsMHZ[%d] == 0.0f\n", i);
        if (tiny(in->fUnitOfDepthMM[i]))
            LOG_AddLine(&L, "       Error: pstInParas->fUnitOfDepthMM[%d] == 0.0f\n", i);
    }
    if (in->iWidth * in->iHeight <= 0)
        LOG_AddLine(&L,
                    "       Error: pstInParas->iWidth    = %d\n"
                    "              pstInParas->iHeight   = %d\n",
                    in->iWidth, in->iHeight);
    if (!piOutDepth)
        LOG_AddLine(&L, "       Error: externally incoming pstOutParas->piDepth == NULL\n");
    if (!pusOutAmp)
        LOG_AddLine(&L, "       Error: externally incoming pstOutParas->pusAmp == NULL\n");
    if (!pucOutFlag)
        LOG_AddLine(&L, "       Error: externally incoming pstOutParas->pucFlag == NULL\n");
    // Set-up succeeds only when no error line was added.
    const bool ok = L.iCount == 0;
    if (!ok) {
        *succ |= CORR_ARITH_FAIL_MULTI_FREQ_FUSION;
        LOG_Append(kRunLogFile, log,
                   "\n------ CORR_ARITH_FAIL_MULTI_FREQ_FUSION: %s\n"
                   "           set input or output parameters failure!\n%s",
                   kGbkFusionFail, L.acText);
    }
    return ok;
}

void MAINC_RunMutliFreqsFusion(GLB_BUFFERS* g, int32_t* const* piDepth, uint16_t* const* pusAmp,
                               FLAG_PIXEL* const* pucFlag, int32_t* piDepthFusion,
                               uint16_t* pusAmpFusion, FLAG_PIXEL* pucFlagFusion, MFF_OUTPARAS* out,
                               int32_t F, uint32_t* succ, DBG_CTIME_RUN*, uint8_t log) {
    // A failure flagged by an earlier step skips this one.
    if (*succ != 0)
        return;
    MFF_INPARAS in;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    if (!MAINC_SetInOutParasMFF(&in, out, g, piDepth, pusAmp, pucFlag, piDepthFusion, pusAmpFusion,
                                pucFlagFusion, F, v->stWorkSensorStatus.ePixelMirrorMode,
                                v->iMaxFreqFromEBD, 0, succ, log))
        return;
    // The log file is opened for appending only while logging is on and is closed after the
    // fusion.
    FILE* fp = LOG_IsOn(log) ? std::fopen(kRunLogFile, "ab") : nullptr;
    MFF_MultiFreqsFusion(&in, out, fp);
    if (fp)
        std::fclose(fp);
    // All four results must be set; any one missing marks the fusion as failed and logs the four
    // values.
    if (!out->bIsMultiDepthFusionSucc || !out->bIsDepthValid || !out->bIsAmpValid ||
        !out->bIsFlagValid) {
        *succ |= CORR_ARITH_FAIL_MULTI_FREQ_FUSION;
        LOG_Append(kRunLogFile, log,
                   "\n------ CORR_ARITH_FAIL_MULTI_FREQ_FUSION: %s\n"
                   "       Error: stDFFOutParas.bIsMultiDepthFusionSucc  = %d\n"
                   "              stDFFOutParas.bIsDepthValid           = %d\n"
                   "              stDFFOutParas.bIsAmpValid             = %d\n"
                   "              stDFFOutParas.bIsFlagValid            = %d\n",
                   kGbkFusionFail, out->bIsMultiDepthFusionSucc, out->bIsDepthValid,
                   out->bIsAmpValid, out->bIsFlagValid);
    }
}

}  // namespace NAMESPACE_CORR
