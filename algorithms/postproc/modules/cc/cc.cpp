/*
 * Computes a confidence byte for every pixel from its depth code and, when given, its amplitude.
 * CC_CalcCoefParas samples every fourth pixel into histograms, takes an amplitude bin and a depth
 * bin at fractions set by the repair threshold, and averages them over a ring of up to ten frames
 * kept in CC_GLBVAR. CC_CalcCoefLUT turns the two means into coefficient tables, and
 * CC_CalculateConfidence combines the tables per pixel, may repair low confidences with a max
 * filter, then zeroes flagged pixels. The fixed record must be allocated and initialised by
 * CC_InitGlbVars, and the dynamic tables allocated, before the first frame.
 */
#include "modules/cc/cc.h"

#include <cmath>
#include <cstring>

#include "common/pp_alloc.h"
#include "common/pp_lanes.h"
#include "common/pp_log.h"
#include "common/pp_time.h"
#include "common/pp_module_row.h"
#include "qyaCommonImgFilter.h"
#include "qyaToolkitExec.h"

// The tables must come out the same on every target: no fused multiply-adds.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace NAMESPACE_PP {

namespace {

// Amplitudes from 499 up share the last bin; depth codes use the full 16-bit range.
constexpr int kAmpBins = 500;
constexpr int kDepthBins = 65536;
constexpr int kHistory = 10;
constexpr uint8_t kZeroMaskFlyStyle = 0x74;  // mask, fusion expand, fusion fail, fly pixel
constexpr uint8_t kZeroMask = 0x64;          // mask, fusion fail, fly pixel

// Zeroes conf[i] for i in [i0, i1) wherever the flag byte shares a bit with mask: 16 bytes at a
// time through the lane type L, then a byte-by-byte tail.
template <class L>
void zeroFlagged(uint8_t* conf, const FLAG_PIXEL* flag, size_t i0, size_t i1, uint8_t mask) {
    const auto* f = reinterpret_cast<const uint8_t*>(flag);
    size_t i = i0;
    for (; i + 16 <= i1; i += 16)
        L::store(conf + i, L::zeroWhereAny(L::load(conf + i), L::load(f + i), mask));
    for (; i < i1; ++i)
        if (f[i] & mask)
            conf[i] = 0;
}

}  // namespace

CC_GLB_BUFFERS* CC_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<CC_GLB_BUFFERS, CC_GLBVAR>();
}

void CC_InitGlbVars(CC_GLB_BUFFERS* b) {
    if (!b || !b->pstGlbVars)
        return;
    CC_GLBVAR& v = *b->pstGlbVars;
    // The ring end starts at -1 so the first frame writes entry 0; bEnableInitOnce makes the next
    // CC_CalculateConfidence clear the history once.
    v = CC_GLBVAR{};
    v.bEnableInitOnce = 1;
    v.ucThRepairLowConfidence = 51;
    v.iCoefFilterNum = 10;
    v.iCoefBufferEndId = -1;
}

bool CC_AllocateDynGlbBuffers(CC_GLB_BUFFERS* b) {
    if (!b)
        return false;
    // A non-zero byte count means the tables already exist; repeated calls keep them.
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    b->pusAmpCoefLUT = a.get<uint16_t>(500);
    b->pusDepthCoefLUT = a.get<uint16_t>(65536);
    b->piAmpHist = a.get<int32_t>(500);
    b->piDepthHist = a.get<int32_t>(65536);
    b->pucDepthConfLUT = a.get<uint8_t>(65536);
    // Any failed allocation releases all tables, so the set is either complete or released.
    if (!a.bOk) {
        CC_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    return true;
}

void CC_ReleaseDynBuffers(CC_GLB_BUFFERS* b) {
    if (!b)
        return;
    PP_Free(b->pusAmpCoefLUT);
    PP_Free(b->pusDepthCoefLUT);
    PP_Free(b->piAmpHist);
    PP_Free(b->piDepthHist);
    PP_Free(b->pucDepthConfLUT);
    b->uiDynBufferBytes = 0;
}

void CC_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, CC_ReleaseDynBuffers);
}

void CC_CalcHistFractions(uint8_t ucTh, float* pfLowSkip, float* pfPercent) {
    // Example: ucTh 51 gives t = 0.2, a low skip of 0.047 and a percent of 0.475.
    const float t = static_cast<float>(ucTh) / 255.0f;
    *pfLowSkip = static_cast<float>(static_cast<double>(t) * 0.175 + 0.012);
    *pfPercent = static_cast<float>(0.5 - 0.125 * static_cast<double>(t));
}

void CC_CalcCoefParas(CC_GLB_BUFFERS* b, const uint16_t* pusDepth, const uint16_t* pusAmp, size_t N,
                      float* pfAmpMean, float* pfDepthMean) {
    CC_GLBVAR& v = *b->pstGlbVars;
    float fLowSkip = 0.0f, fPercent = 0.0f;
    CC_CalcHistFractions(v.ucThRepairLowConfidence, &fLowSkip, &fPercent);
    // Only every fourth pixel is sampled, and M = N / 4 stands for the sample count: N = 10
    // samples pixels 0, 4 and 8 while M is 2.
    const size_t M = N / 4;
    float A = 0.0f;
    if (pusAmp) {
        int* h = b->piAmpHist;
        std::memset(h, 0, sizeof(int32_t) * kAmpBins);
        for (size_t i = 0; i < N; i += 4)
            ++h[pusAmp[i] < kAmpBins - 1 ? pusAmp[i] : kAmpBins - 1];
        const float th = static_cast<float>(M) * fPercent;
        int bin = 0;
        long long sum = 0;
        // Scans down from the top bin and stops where the count from above first exceeds fPercent
        // of M; A stays 0 if it never does.
        for (int k = kAmpBins - 1; k >= 0; --k) {
            sum += h[k];
            if (static_cast<float>(sum) > th) {
                bin = k;
                break;
            }
        }
        A = static_cast<float>(bin);
    }
    int* h = b->piDepthHist;
    std::memset(h, 0, sizeof(int32_t) * kDepthBins);
    for (size_t i = 0; i < N; i += 4)
        ++h[pusDepth[i]];
    // Scans up from depth 0 past fPercent + fLowSkip of M; bin stays 65535 if the count never
    // exceeds it.
    const float th = static_cast<float>(M) * (fPercent + fLowSkip);
    int bin = kDepthBins - 1;
    long long sum = 0;
    for (int k = 0; k < kDepthBins; ++k) {
        sum += h[k];
        if (static_cast<float>(sum) > th) {
            bin = k;
            break;
        }
    }
    const float D = static_cast<float>(bin);
    // The ring index stays within the ten entries and the count stops at ten, however many
    // frames pass.
    v.iCoefBufferEndId = (v.iCoefBufferEndId + 1) % kHistory;
    if (v.iCoefBufferEndId < 0)
        v.iCoefBufferEndId = 0;
    v.fAmpHistParasBuffer[v.iCoefBufferEndId] = A;
    v.fDepthHistParasBuffer[v.iCoefBufferEndId] = D;
    if (v.iCoefBufferCnt < kHistory)
        ++v.iCoefBufferCnt;
    // Entries are filled 0, 1, 2 ... before the ring wraps, so the first n entries are exactly the
    // filled ones.
    const int n = v.iCoefBufferCnt;
    float sa = 0.0f, sd = 0.0f;
    for (int k = 0; k < n; ++k) {
        sa += v.fAmpHistParasBuffer[k];
        sd += v.fDepthHistParasBuffer[k];
    }
    *pfAmpMean = sa / static_cast<float>(n);
    *pfDepthMean = sd / static_cast<float>(n);
}

void CC_CalcCoefLUT(CC_GLB_BUFFERS* b, float fAmpMean, float fDepthMean) {
    uint16_t* amp = b->pusAmpCoefLUT;
    // A zero amplitude mean gives a flat 128, with bin 0 at 0.
    if (fAmpMean == 0.0f) {
        amp[0] = 0;
        for (int i = 1; i < kAmpBins; ++i)
            amp[i] = 128;
    } else {
        // x is 0 where i equals the amplitude mean, and c rises toward 128 as i grows; c + 0.5 is
        // truncated to round.
        const float scale = fAmpMean / 10.0f;
        for (int i = 0; i < kAmpBins; ++i) {
            const float x = 10.0f - static_cast<float>(i) / scale;
            const float c = 128.0f / (1.0f + std::exp(x) * 0.020408153533935547f);
            amp[i] = static_cast<uint16_t>(static_cast<int>(c + 0.5f));
        }
    }
    uint16_t* dep = b->pusDepthCoefLUT;
    // A zero depth mean gives every depth code the floor coefficient 20.
    if (fDepthMean == 0.0f) {
        for (int i = 0; i < kDepthBins; ++i)
            dep[i] = 20;
        return;
    }
    // The coefficient falls quadratically from 128 at depth 0, scaled by the square of the depth
    // mean, and is floored at 20.
    const float k = 25.599998f / (fDepthMean * fDepthMean);
    for (int i = 0; i < kDepthBins; ++i) {
        const float fi = static_cast<float>(i);
        const float sq = fi * fi;
        const float prod = k * sq;
        const float c = 128.0f - prod;
        const float w = c + 0.5f;
        // round(c) > 20 exactly when c + 0.5 >= 21; compared in float, so very negative values
        // never reach an integer conversion.
        dep[i] = w >= 21.0f ? static_cast<uint16_t>(static_cast<int>(w)) : uint16_t(20);
    }
}

uint32_t CC_CalculateConfidence(CC_INPARAS* in, CC_OUTPARAS* out, uint8_t ucEnableLogFile) {
    if (!out || !out->pucConfidence) {
        PP_LogAppend(kRunLogFile, ucEnableLogFile,
                     "\n------ CC_FAIL_INVALID_OUTCONFIDENCE_POINTER: %s\n", kGbkInvalidOutConfid);
        return CC_FAIL_INVALID_OUTCONFIDENCE_POINTER;
    }
    out->fCostTimeMS_CalcParas = out->fCostTimeMS_CalcConfid = 0.0f;
    out->fCostTimeMS_ModifyAbnorDepthConfid = out->fCostTimeMS_ConfidTF = 0.0f;
    out->fCostTimeMS_ConfidSF = out->fCostTimeMS_RepairLowConfidDepth = 0.0f;
    out->fCostTimeMS_FlyPointProcess = 0.0f;
    auto* b = in ? static_cast<CC_GLB_BUFFERS*>(in->pThisGlbBuffer) : nullptr;
    if (!b || !b->pstGlbVars) {
        PP_LogAppend(kRunLogFile, ucEnableLogFile,
                     "\n------ CC_FAIL_INVALID_GLB_VARS_POINTER: %s\n", kGbkInvalidGlbVars);
        PP_LogAppend(kRunLogFile, ucEnableLogFile,
                     "       Error: 'CC_GLBVAR* pstGlbVars' = NULL\n");
        return CC_FAIL_INVALID_GLB_VARS_POINTER;
    }
    CC_GLBVAR& v = *b->pstGlbVars;
    // The first call after CC_InitGlbVars drops the ring history before the frame's parameters are
    // added.
    if (v.bEnableInitOnce) {
        std::memset(v.fAmpHistParasBuffer, 0, sizeof v.fAmpHistParasBuffer);
        std::memset(v.fDepthHistParasBuffer, 0, sizeof v.fDepthHistParasBuffer);
        v.iCoefBufferCnt = 0;
        v.iCoefBufferEndId = -1;
        v.bEnableInitOnce = 0;
    }
    // Amplitude is optional; every other input and table must exist.
    if (!in->pusDepth || !in->pucFlag || in->iWidth < 1 || in->iHeight < 1 || !b->piAmpHist ||
        !b->piDepthHist || !b->pusAmpCoefLUT || !b->pusDepthCoefLUT || !b->pucDepthConfLUT)
        return CC_FAIL_CANNOT_CALCULATE;
    const int W = in->iWidth, H = in->iHeight;
    const size_t N = static_cast<size_t>(W) * H;
    const bool bCost = in->bEnableCalcCostTime == 1;
    const uint16_t* depth = in->pusDepth;
    const uint16_t* amp = in->pusAmp;
    uint8_t* conf = out->pucConfidence;

    auto t0 = PP_Clock::now();
    float A = 0.0f, D = 0.0f;
    CC_CalcCoefParas(b, depth, amp, N, &A, &D);
    CC_CalcCoefLUT(b, A, D);
    if (bCost)
        out->fCostTimeMS_CalcParas = PP_MsSince(t0);

    t0 = PP_Clock::now();
    const uint16_t* dc = b->pusDepthCoefLUT;
    const uint16_t* ac = b->pusAmpCoefLUT;
    // Without amplitude a pixel's confidence is a function of its depth code alone: one table
    // of the frame's confidences beats the coefficient arithmetic per pixel.
    uint8_t* dconf = b->pucDepthConfLUT;
    if (!amp)
        for (int i = 0; i < kDepthBins; ++i) {
            const uint32_t L = dc[i];
            // Rounds L x 255 / 128: L = 64 gives (16320 + 64) >> 7 = 128; L >= 102 ORs in all
            // ones, so the byte saturates to 255.
            const uint32_t c = (L * 255 + 64) >> 7;  // at most 255 (L <= 128)
            dconf[i] = static_cast<uint8_t>(c | (0u - static_cast<uint32_t>(L >= 102)));
        }
    IF_ForEachBand(H, [&](int, int y0, int y1) {
        // Local copies: a byte store may alias the captured pointers, which the loops would
        // otherwise read again for every pixel.
        const uint16_t* const d = depth;
        const uint16_t* const a = amp;
        uint8_t* const o = conf;
        const size_t i1 = static_cast<size_t>(y1) * W;
        if (a) {
            const uint16_t* const dt = dc;
            const uint16_t* const at = ac;
            for (size_t i = static_cast<size_t>(y0) * W; i < i1; ++i) {
                // P is the product of the two coefficients; P = 8192 gives (2,088,960 + 8192) >>
                // 14 = 128, and P >= 13107 forces 255.
                const uint32_t P = static_cast<uint32_t>(dt[d[i]]) *
                                   at[a[i] < kAmpBins - 1 ? a[i] : kAmpBins - 1];
                // Branch-free: the saturation test is unpredictable on real amplitudes.
                const uint32_t c = (P * 255 + 8192) >> 14;  // at most 255 (P <= 16384)
                o[i] = static_cast<uint8_t>(c | (0u - static_cast<uint32_t>(P >= 13107)));
            }
        } else {
            const uint8_t* const t = dconf;
            for (size_t i = static_cast<size_t>(y0) * W; i < i1; ++i)
                o[i] = t[d[i]];
        }
    });
    if (bCost)
        out->fCostTimeMS_CalcConfid = PP_MsSince(t0);

    auto* dyn = static_cast<GLB_DYN_BUFFERS*>(in->pGlbDynBuffers);
    // The repair runs only when enabled and the shared temporaries hold a (W + 2) x (H + 2)
    // expanded image and flags plus 441 ints.
    if (v.bEnableRepairLowConfidence == 1 && dyn && dyn->pusExpandImgTemp &&
        dyn->pucExpandFlagTemp && dyn->pusTemp) {
        const size_t E = static_cast<size_t>(W + 2) * (H + 2);
        if (dyn->uiExpandImgTempBytes >= E * sizeof(uint16_t) && dyn->uiExpandFlagTempBytes >= E &&
            dyn->uiTempBytes >= 441 * sizeof(int32_t)) {
            t0 = PP_Clock::now();
            const RECT16S whole{0, 0, static_cast<int16_t>(W - 1), static_cast<int16_t>(H - 1)};
            IF_ImageMaxFilter16US_RepairLowConfi(
                in->pusDepth, dyn->pusExpandImgTemp, in->pucFlag, dyn->pucExpandFlagTemp, conf,
                reinterpret_cast<int*>(dyn->pusTemp), W, H, whole, 1, 1, v.ucThRepairLowConfidence);
            if (bCost) {
                out->fCostTimeMS_RepairLowConfidDepth = PP_MsSince(t0);
                out->bEnableCostTime_RepairLowConfidDepth = 1;
            }
        }
    }

    t0 = PP_Clock::now();
    // The fly-pixel style adds the fusion-expand bit to the set of flags that zero a pixel's
    // confidence.
    const uint8_t mask = in->bEnableDeFlyPixelStyle == 1 ? kZeroMaskFlyStyle : kZeroMask;
    // bScalarLanes selects the portable 16-byte lane type instead of the native one.
    const bool scalar = IF_GetExecOptions().bScalarLanes;
    IF_ForEachBand(H, [&](int, int y0, int y1) {
        const size_t i0 = static_cast<size_t>(y0) * W, i1 = static_cast<size_t>(y1) * W;
        if (scalar)
            zeroFlagged<PP_U8x16_Scalar>(conf, in->pucFlag, i0, i1, mask);
        else
            zeroFlagged<PP_U8x16_Native>(conf, in->pucFlag, i0, i1, mask);
    });
    if (bCost)
        out->fCostTimeMS_FlyPointProcess = PP_MsSince(t0);
    return CC_SUCCESS;
}

bool MAINP_SetInOutParasCC(GLB_BUFFERS* g, uint16_t* pusDepth, uint16_t* pusAmp,
                           FLAG_PIXEL* pucFlag, uint8_t* pucConfidence, int iWidth, int iHeight,
                           float fUnitOfDepthMM, int iModFreqsNum, CC_INPARAS* in, CC_OUTPARAS* out,
                           uint32_t* puiAbnormalFlag, uint8_t log) {
    *in = CC_INPARAS{};
    *out = CC_OUTPARAS{};
    // Without the global buffers the dynamic parameters read as 0 and the buffer pointers as null,
    // which CC_CalculateConfidence reports as errors.
    const PP_DYNPARA* d = g && g->pstGlbFixVars ? &g->pstGlbFixVars->stDynParas : nullptr;
    in->pThisGlbBuffer = g ? g->pGlbBuffer_CC : nullptr;
    in->pGlbDynBuffers = g ? g->pstGlbDynBuffers : nullptr;
    in->pusDepth = pusDepth;
    in->pusAmp = pusAmp;
    in->pucFlag = pucFlag;
    in->iWidth = iWidth;
    in->iHeight = iHeight;
    in->ucModFreqsNum = static_cast<uint8_t>(iModFreqsNum);
    in->uceRDOLvl = d ? static_cast<uint8_t>(d->eRDOLvl) : 0;
    in->bEnableDeFlyPixelStyle = d ? d->ucEnableDeFlyPixelStyle : 0;
    in->fUnitOfDepthMM = fUnitOfDepthMM;
    out->pucConfidence = pucConfidence;
    // Each failure sets the confidence bit in the abnormal flag, logs a header line, and the
    // caller returns false.
    auto fail = [&](const char* head) {
        *puiAbnormalFlag |= PP_ARITH_ABNORMAL_CALC_CONFIDENCE;
        PP_LogAppend(kRunLogFile, log, "\n------ %s: %s\n", head, kGbkCalcConfidFail);
        return false;
    };
    if (!pusDepth || !pucFlag) {
        fail("PP_ARITH_ABNORMAL_CALC_CONFIDENCE");
        PP_LogAppend(kRunLogFile, log, "       Error: externally incoming pstInParas->%s == NULL\n",
                     pusDepth ? "pucFlag" : "pusDepth");
        return false;
    }
    if (iWidth < 1 || iHeight < 1) {
        fail("CORR_ARITH_FAIL_CALC_CONFIDENCE");
        PP_LogAppend(kRunLogFile, log, "       Error: pstInParas->iWidth    = %d\n", iWidth);
        PP_LogAppend(kRunLogFile, log, "              pstInParas->iHeight   = %d\n", iHeight);
        return false;
    }
    // The negated comparison also rejects NaN, which fails every comparison.
    if (!(std::fabs(fUnitOfDepthMM) >= 1e-6f)) {
        fail("CORR_ARITH_FAIL_CALC_CONFIDENCE");
        PP_LogAppend(kRunLogFile, log, "       Error: pstInParas->fUnitOfDepthMM = %f\n",
                     static_cast<double>(fUnitOfDepthMM));
        return false;
    }
    if (!pucConfidence) {
        fail("CORR_ARITH_FAIL_CALC_CONFIDENCE");
        PP_LogAppend(kRunLogFile, log,
                     "       Error: in MAINP_SetInOutParasCC(), the output "
                     "'pstOutParas->pucConfidence' = NULL\n");
        return false;
    }
    return true;
}

// Its row in the module table.
extern const PP_MODULE_DESC kPPModuleCC = PP_MODULE_ROW(
    CC, CC_GLB_BUFFERS, [](const PP_DYNPARA&, bool) { return true; },
    CC_AllocateDynGlbBuffers(static_cast<CC_GLB_BUFFERS*>(p)));

}  // namespace NAMESPACE_PP
