/*
 * Turns depth, amplitude and the per-pixel flag byte into an 8-bit confidence per output pixel.
 * CC_CalculateConfidence derives a depth factor from a line picked by de-aliasing and frequency
 * count, and takes the amplitude mean and maximum. When the buffer set has an amplitude table, it
 * fills that table for this frame and takes the table path: CC_ConfidenceByTables at zero depth
 * slope, else CC_ConfidencePixels. Without a table it uses an amplitude line, and every path ends
 * in the flag step adjustByFlag. MAINC_SetInOutParasCC checks and fills the records for
 * MAIC_RunCalculateConfidence, and CC_UpdateCoefBuffers and CC_GetFilterCoefs keep a ring of at
 * most 60 coefficient sets.
 */
#include "modules/cc/confidence.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/corr_log.h"
#include "common/pixel_groups.h"
#include "qyaCommonImgProc.h"
#include "qyaSimdLanes.h"

namespace NAMESPACE_CORR {

namespace {

inline int clamp255(int c) {
    return c <= 0 ? 0 : c > 255 ? 255 : c;
}

// Flag step of one pixel: unflagged x4, low phase difference x2, fusion failure / 256, abnormal
// depth lowered by L bits; masked and flying pixels 0.
inline uint8_t adjustByFlag(int c, uint8_t f, int L) {
    // E.g. c = 50: unflagged gives 200; bit 0 gives 100; abnormal (bit 7) gives 50 >> 2 = 12 with
    // L = 1 and 50 >> 8 = 0 with L = 3; bit 5 gives 200 >> 8 = 0.
    if (f & 0x44)
        return 0;
    const int abnormal = f >> 7;
    const int base = abnormal ? c : c << 2;
    const int shift = (f & 1) + 8 * ((f >> 5) & 1) + (abnormal << L);
    return static_cast<uint8_t>(clamp255(base >> shift));
}

// Depth factor of a depth d, 8 fractional bits, at most 2.
inline int depthFactor(int Kd, int Bd, uint16_t d) {
    // Not bounded below: a negative factor yields 0 after the clamp in ampConfidence.
    return static_cast<int>(std::min<int64_t>(Bd + int64_t(Kd) * d, 512));
}

// Confidence of amplitude a (the table's last entry beyond it) with depth factor df.
inline int ampConfidence(int df, const int32_t* lut, uint16_t a) {
    // 8 fractional bits times a table entry with 12 fractional bits, shifted back by 12: df = 307
    // (1.2) and entry 2417 give 181.
    return clamp255((df * lut[std::min<int>(a, kCcAmpLutLen - 1)]) >> 12);
}

}  // namespace

void CC_ConfidencePixels(const uint16_t* D, const uint16_t* A, const uint8_t* Fl, int N, int Kd,
                         int Bd, const int32_t* lut, int L, uint8_t* C) {
    PIX_ForEachGroup(N, 8, [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i)
            C[i] = adjustByFlag(ampConfidence(depthFactor(Kd, Bd, D[i]), lut, A[i]), Fl[i], L);
    });
}

void CC_ConfidenceByTables(const uint16_t* A, const uint8_t* Fl, int N, int Bd, const int32_t* lut,
                           int L, uint8_t* C) {
    // With no depth slope the confidence is a function of the amplitude (clamped to the table)
    // and of the four flag bits the flag step reads: nine classes (masked, and the eight
    // combinations of low phase difference, fusion failure and abnormal depth).
    const int df = depthFactor(0, Bd, 0);
    uint8_t byAmp[kCcAmpLutLen];
    for (int a = 0; a < kCcAmpLutLen; ++a)
        byAmp[a] = static_cast<uint8_t>(ampConfidence(df, lut, uint16_t(a)));
    uint16_t rowOfFlag[256];
    for (int f = 0; f < 256; ++f) {
        // Class 0 for masked or flying (0x44), else 1 + bit 0 + 2 * bit 5 + 4 * bit 7; e.g. 0xA1
        // is class 8.
        const int cls = f & 0x44 ? 0 : 1 + (f & 1) + ((f >> 5) & 1) * 2 + (f >> 7) * 4;
        // Stored times 256 so a class plus a confidence value indexes byClass directly.
        rowOfFlag[f] = static_cast<uint16_t>(cls * 256);
    }
    uint8_t byClass[9 * 256];
    for (int cls = 0; cls < 9; ++cls) {
        // One representative flag byte per class, the inverse of rowOfFlag (class 8 gives 0xA1
        // back); adjustByFlag reads no other bits, so the table matches it for every byte.
        const uint8_t f = cls == 0 ? uint8_t(0x44)
                                   : uint8_t(((cls - 1) & 1) | (((cls - 1) >> 1) & 1) << 5 |
                                             (((cls - 1) >> 2) & 1) << 7);
        for (int c = 0; c < 256; ++c)
            byClass[cls * 256 + c] = adjustByFlag(c, f, L);
    }
    PIX_ForEachGroup(N, 8, [&](int i0, int i1) {
        // Local views: the byte stores could otherwise alias every table and pointer.
        const uint16_t* __restrict a = A;
        const uint8_t* __restrict f = Fl;
        const uint8_t* __restrict amp = byAmp;
        const uint16_t* __restrict row = rowOfFlag;
        const uint8_t* __restrict cls = byClass;
        uint8_t* __restrict c = C;
        for (int i = i0; i < i1; ++i) {
            // Same clamp as ampConfidence, so amplitudes beyond the table use its last entry.
            const int k = a[i] < kCcAmpLutLen ? a[i] : kCcAmpLutLen - 1;
            // At most 8 * 256 + 255 = 2303, inside the 9 x 256 table.
            c[i] = cls[row[f[i]] + amp[k]];
        }
    });
}

void CC_AmpMeanMax(const uint16_t* A, int N, float* pfMean, uint16_t* pusMax) {
    *pfMean = 0.0f;
    *pusMax = 0;
    if (!A || N < 1)
        return;
    // 64-bit sum: a 640 x 480 image above a mean of about 6990 overflows 32 bits.
    int64_t sum = 0;
    uint16_t mx = 0;
    int i = 0;
#if defined(QY_LANES_SSE2)
    // Blocks of at most 2^15 pixels: their 32-bit lane sums stay below 2^32.
    const __m128i z = _mm_setzero_si128(), bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    // _mm_max_epi16 compares signed lanes, and xor with 0x8000 turns unsigned order into signed
    // order and back. The start value becomes 0 after the xor, so N < 8 leaves mx at 0 for the
    // scalar loop.
    __m128i vmax = bias;  // max of v - 32768 in signed lanes
    while (i + 8 <= N) {
        // The block ends at the last whole group of 8 or after 2^15 pixels; each lane takes two
        // values per group, so at most 8192 values of up to 65535 per block.
        const int end = std::min(N - (N - i) % 8, i + (1 << 15));
        __m128i acc = z;
        for (; i < end; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + i));
            acc = _mm_add_epi32(acc,
                                _mm_add_epi32(_mm_unpacklo_epi16(v, z), _mm_unpackhi_epi16(v, z)));
            vmax = _mm_max_epi16(vmax, _mm_xor_si128(v, bias));
        }
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        sum += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    }
    alignas(16) uint16_t mlanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(mlanes), _mm_xor_si128(vmax, bias));
    for (uint16_t v : mlanes)
        mx = std::max(mx, v);
#endif
    // The leftover pixels (fewer than 8) after the SSE2 loop, or all of them without it.
    for (; i < N; ++i) {
        sum += A[i];
        mx = std::max(mx, A[i]);
    }
    *pfMean = static_cast<float>(sum) / N;
    *pusMax = mx;
}

void CC_CalcAmpCoefLUT(int32_t* lut, float m, uint16_t M) {
    // 0.6 * m, capped near 0.6 * 200 once the mean exceeds 200.
    const float rest = m > 200.0f ? 120.00000763f : 0.6f * m;
    const float s = std::fma(0.4f, float(std::min<int>(M, 200)), rest);
    // E.g. m = 50, M = 300: rest 30, s = 80 + 30 = 110, and 10 * s = 1100 clamps to sigma 200.
    const float sigma = std::clamp(10.0f * s, 100.0f, 200.0f);
    for (int i = 0; i < kCcAmpLutLen; ++i) {
        const float e = std::exp(-float(i * i) / sigma);
        // Rises from 0 at amplitude 0 towards 1.5 in 12 fractional bits (6144): with sigma 200, i
        // = 10 gives (1 - e^-0.5) * 6144 = 2417.
        lut[i] = std::clamp(static_cast<int>((1.0f - e) * 1.5f * 4096.0f), 0, 8192);
    }
}

void CC_UpdateCoefBuffers(CC_GLBVAR* v, float dk, float db, float ak, float ab) {
    if (!v || v->iCoefFilterNum <= 0)
        return;
    // Ring length of at most 60 slots; the end index moves first, so after init (end -1) the first
    // set lands in slot 0.
    const int n = std::min(v->iCoefFilterNum, 60);
    v->iCoefBufferEndId = (v->iCoefBufferEndId + 1) % n;
    v->fDepthCoefBuffer_K[v->iCoefBufferEndId] = dk;
    v->fDepthCoefBuffer_B[v->iCoefBufferEndId] = db;
    v->fAmpCoefBuffer_K[v->iCoefBufferEndId] = ak;
    v->fAmpCoefBuffer_B[v->iCoefBufferEndId] = ab;
    // The count saturates at the ring length; older sets are overwritten.
    v->iCoefBufferCnt = std::min(v->iCoefBufferCnt + 1, n);
}

// Mean of the newest iFilterFrmNum entries (all held ones when fewer).
void CC_GetFilterCoefs(const CC_GLBVAR* v, float* dk, float* db, float* ak, float* ab, int32_t k) {
    if (!v || v->iCoefBufferCnt <= 0 || v->iCoefFilterNum <= 0 || k <= 0)
        return;
    const int n = std::min(v->iCoefFilterNum, 60), cnt = std::min(k, v->iCoefBufferCnt);
    float s[4] = {};
    for (int j = 0; j < cnt; ++j) {
        // Walks back from the newest set with wrap-around; e.g. n = 5, end 1, cnt 3 reads slots 1,
        // 0, 4.
        const int id = ((v->iCoefBufferEndId - j) % n + n) % n;
        s[0] += v->fDepthCoefBuffer_K[id];
        s[1] += v->fDepthCoefBuffer_B[id];
        s[2] += v->fAmpCoefBuffer_K[id];
        s[3] += v->fAmpCoefBuffer_B[id];
    }
    *dk = s[0] / float(cnt);
    *db = s[1] / float(cnt);
    *ak = s[2] / float(cnt);
    *ab = s[3] / float(cnt);
}

uint32_t CC_CalculateConfidence(const CC_INPARAS* in, CC_OUTPARAS* out, FILE* fpLog) {
    // Each frame: the output and its diagnostics.
    if (!out->pucConfidence) {
        if (fpLog)
            std::fprintf(fpLog, "\n------ CC_FAIL_INVALID_OUTCONFIDENCE_POINTER: %s\n",
                         kGbkInvalidConfPtr);
        return CC_FAIL_INVALID_OUTCONFIDENCE_POINTER;
    }
    out->fCostTimeMS_CalcParas = out->fCostTimeMS_CalcConfid = 0.0f;
    out->fCostTimeMS_ModifyAbnorDepthConfid = out->fCostTimeMS_ConfidTF = 0.0f;
    out->fCostTimeMS_ConfidSF = out->fCostTimeMS_RepairLowConfidDepth = 0.0f;
    // Once: the coefficient histories.
    auto* b = MOD_Block<CC_GLB_BUFFERS>(in->pThisGlbBuffer);
    CC_GLBVAR* v = b ? b->pstGlbVars : nullptr;
    if (!v) {
        if (fpLog)
            std::fprintf(fpLog,
                         "\n------ CC_FAIL_INVALID_GLB_VARS_POINTER: %s\n"
                         "       Error: 'CC_GLBVAR* pstGlbVars' = NULL\n",
                         kGbkInvalidGlbVars);
        return CC_FAIL_INVALID_GLB_VARS_POINTER;
    }
    // First call only: empty histories, and end index -1 for CC_UpdateCoefBuffers.
    if (v->bEnableInitOnce) {
        std::memset(v->fDepthCoefBuffer_K, 0, sizeof v->fDepthCoefBuffer_K);
        std::memset(v->fDepthCoefBuffer_B, 0, sizeof v->fDepthCoefBuffer_B);
        std::memset(v->fAmpCoefBuffer_K, 0, sizeof v->fAmpCoefBuffer_K);
        std::memset(v->fAmpCoefBuffer_B, 0, sizeof v->fAmpCoefBuffer_B);
        v->iCoefBufferCnt = 0;
        v->iCoefBufferEndId = -1;
        v->bEnableInitOnce = 0;
    }
    const int N = in->iWidth * in->iHeight;
    // Missing inputs or an empty image return success with the output untouched.
    if (!in->pusDepth || !in->pucFlag || !in->pusAmp || N < 1)
        return CC_SUCCESS;
    // 1. Depth factor, 8 fractional bits: constant with these lines (the slopes truncate to 0).
    float kd = 0.0f, bd = 1.2f;
    if (in->ucHasDeAliasing) {
        if (in->ucModFreqsNum == 1)
            IP_SolveLinearEquation_32F(24000.0f, 1.0f, 30000.0f, 0.7f, &kd, &bd);
        else
            IP_SolveLinearEquation_32F(52428.0f, 1.0f, 65535.0f, 0.7f, &kd, &bd);
    }
    // E.g. without de-aliasing, bd = 1.2 gives Bd = 307.
    const int Kd = static_cast<int>(kd * 256.0f), Bd = static_cast<int>(bd * 256.0f);
    // 2. Amplitude statistics.
    float m = 0.0f;
    uint16_t M = 0;
    CC_AmpMeanMax(in->pusAmp, N, &m, &M);
    const uint16_t* D = in->pusDepth;
    const uint16_t* A = in->pusAmp;
    const uint8_t* Fl = &in->pucFlag[0].ucFlagValue;
    uint8_t* C = out->pucConfidence;
    // L sets the abnormal-depth shift: 1 << 1 = 2 bits after outlier repair, else 1 << 3 = 8 bits,
    // which drives any confidence up to 255 to 0.
    const int L = in->ucHasRepairOutliers == 1 ? 1 : 3;
    if (b->piAmpCoefLUT) {
        // 3. Amplitude table of this frame.
        int32_t* lut = b->piAmpCoefLUT;
        CC_CalcAmpCoefLUT(lut, m, M);
        // Zero slope: every pixel shares one depth factor, so the table path replaces the
        // per-pixel products.
        if (Kd == 0)
            CC_ConfidenceByTables(A, Fl, N, Bd, lut, L, C);
        else
            CC_ConfidencePixels(D, A, Fl, N, Kd, Bd, lut, L, C);
    } else {
        // 4. Without the table: an amplitude line.
        const float x1 = std::clamp(0.9f * m + 0.1f * float(M), 20.0f, 60.0f);
        const float x2 = std::clamp(0.2f * m + 0.8f * float(M), 80.0f, 150.0f);
        float ka = 0.0f, ba = 0.0f;
        IP_SolveLinearEquation_32F(x1, 0.6f, x2, 1.5f, &ka, &ba);
        const int Ka = static_cast<int>(ka * 4096.0f), Ba = static_cast<int>(ba * 4096.0f);
        PIX_ForEachGroup(N, 8, [&](int i0, int i1) {
            for (int i = i0; i < i1; ++i) {
                // Zero amplitude gives 0; the product is capped at 8192 (2.0 in 12 fractional
                // bits).
                const int a = A[i] > 0 ? std::min(Ka * A[i] + Ba, 8192) : 0;
                // 64-bit product, then back to 8 fractional bits, as in ampConfidence.
                const int c = clamp255(int((int64_t(depthFactor(Kd, Bd, D[i])) * a) >> 12));
                C[i] = adjustByFlag(c, Fl[i], L);
            }
        });
    }
    return CC_SUCCESS;
}

bool MAINC_SetInOutParasCC(CC_INPARAS* in, CC_OUTPARAS* out, GLB_BUFFERS* g,
                           const uint16_t* pusDepth, const uint16_t* pusAmp,
                           const FLAG_PIXEL* pucFlag, uint8_t ucHasDeAliasing,
                           uint8_t ucHasRepairOutliers, float fUnit, uint8_t bCostTime,
                           uint8_t* pucConfidence, uint32_t* succ, uint8_t log) {
    *in = CC_INPARAS{};
    *out = CC_OUTPARAS{};
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    in->pThisGlbBuffer = g->pGlbBuffer_CC;
    in->pusDepth = pusDepth;
    in->pusAmp = pusAmp;
    in->pucFlag = pucFlag;
    in->iWidth = v->usOutWidth;
    in->iHeight = v->usOutHeight;
    in->ucModFreqsNum = v->ucModFreqsNum;
    in->ucHasDeAliasing = ucHasDeAliasing;
    in->ucHasRepairOutliers = ucHasRepairOutliers;
    in->fUnitOfDepthMM = fUnit;
    in->bEnableCalcCostTime = bCostTime;
    out->pucConfidence = pucConfidence;
    LOG_LINES L{};
    if (!pusDepth)
        LOG_AddLine(&L, "       Error: externally incoming pstInParas->pusDepth == NULL\n");
    if (!pusAmp)
        LOG_AddLine(&L, "       Error: externally incoming pstInParas->pusAmp == NULL\n");
    if (!pucFlag)
        LOG_AddLine(&L, "       Error: externally incoming pstInParas->pucFlag == NULL\n");
    if (in->iWidth * in->iHeight == 0)
        LOG_AddLine(&L,
                    "       Error: pstInParas->iWidth    = %d\n"
                    "              pstInParas->iHeight   = %d\n",
                    in->iWidth, in->iHeight);
    if (in->ucModFreqsNum > kMaxFreqs)
        LOG_AddLine(&L, "       Error: pstInParas->ucModFreqsNum = %d\n", in->ucModFreqsNum);
    // Written as a negated >=, so a NaN unit also fails.
    if (!(std::fabs(fUnit) >= 1e-6f))
        LOG_AddLine(&L, "       Error: pstInParas->fUnitOfDepthMM = %f\n", double(fUnit));
    const bool inputsOk = L.iCount == 0;
    // Success needs clean inputs and an output buffer; otherwise failure bits go into *succ and
    // the collected lines are logged.
    if (inputsOk && pucConfidence)
        return true;
    *succ |= CORR_ARITH_FAIL_CALC_CONFIDENCE;
    if (!pucConfidence)
        *succ |= CORR_ARITH_FAIL_INVALID_OUT_CONFIDENCE_POINTER;
    LOG_Append(kRunLogFile, log,
               "\n------ CORR_ARITH_FAIL_CALC_CONFIDENCE: %s\n"
               "           set input or output parameters failure!\n%s",
               kGbkConfidenceFail, L.acText);
    if (!pucConfidence)
        LOG_Append(kRunLogFile, log,
                   "\nCORR_ARITH_FAIL_INVALID_OUT_CONFIDENCE_POINTER: %sbuffer%s\n"
                   "------ Error: in MAINC_SetInOutParasCC(), the output "
                   "'pstOutParas->pucConfidence' = NULL\n",
                   kGbkInvalidOutConf, kGbkPointer);
    return false;
}

BBOOL MAIC_RunCalculateConfidence(GLB_BUFFERS* g, uint8_t* pucConfidence, const uint16_t* pusDepth,
                                  const uint16_t* pusAmp, const FLAG_PIXEL* pucFlag,
                                  uint8_t ucHasDeAliasing, uint8_t ucHasRepairOutliers,
                                  uint32_t* succ, DBG_CTIME_RUN*, uint8_t log) {
    // An earlier failure recorded in *succ skips the step.
    if (*succ != 0)
        return 0;
    CC_INPARAS in;
    CC_OUTPARAS out;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    if (!MAINC_SetInOutParasCC(&in, &out, g, pusDepth, pusAmp, pucFlag, ucHasDeAliasing,
                               ucHasRepairOutliers, v->fUnitOfOutDepth, 0, pucConfidence, succ,
                               log)) {
        // A failure must not read as full confidence.
        if (pucConfidence)
            std::memset(pucConfidence, 0, size_t(v->usOutWidth) * v->usOutHeight);
        return 0;
    }
    // The run log is opened for appending only while logging is on, and closed after the
    // calculation.
    FILE* fp = LOG_IsOn(log) ? std::fopen(kRunLogFile, "ab") : nullptr;
    const uint32_t r = CC_CalculateConfidence(&in, &out, fp);
    if (fp)
        std::fclose(fp);
    return r == CC_SUCCESS ? 1 : 0;
}

}  // namespace NAMESPACE_CORR
