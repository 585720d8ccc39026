/*
 * Single-frequency de-aliasing: finds far objects that fold back into the near range and adds one
 * period to them. MAINC_RunSFDepthDeAliasing checks the switch and the success flag, and
 * MAINC_SetInOutParasSDA builds and checks the input record. SDA_SFDepthDeAliasing then bins depth
 * into 128-unit bins with the largest amplitude per bin, smooths both curves, picks a threshold
 * bin and blends it with the previous frame's threshold. It also counts aliasing evidence across
 * frames. The thresholds and counters persist in SDA_GLBVAR from frame to frame; SDA_InitOnce
 * zeroes them when bEnableInitOnce is set.
 */
#include "modules/sda/sda_dealiasing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/corr_log.h"
#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"

namespace NAMESPACE_CORR {

namespace {

constexpr int B = kSdaBins;

// First index of the smallest value in v[0 .. last].
template <class T>
int firstMin(const T* v, int last) {
    int id = 0;
    for (int i = 1; i <= last; ++i) {
        if (v[i] < v[id])
            id = i;
    }
    return id;
}

}  // namespace

bool SDA_InitOnce(void* p, FILE* fpLog) {
    SDA_GLBVAR* v = MOD_Vars<SDA_GLB_BUFFERS>(p);
    if (!v) {
        if (fpLog)
            std::fprintf(fpLog,
                         "\n------ When processing single frequency deAliasing:\n"
                         "       Error: 'SDA_GLBVAR* pstGlbVars' = NULL\n");
        return false;
    }
    // Zeroing the record also clears bEnableInitOnce, so the reset happens once until a buffer
    // allocation sets the flag again.
    if (v->bEnableInitOnce) {
        *v = SDA_GLBVAR{};
        v->bEnableCorrSingleDepth = 1;
    }
    return true;
}

// Second pass over pixels left below a period. Columns are visited centre outwards in each row,
// and corrections are written in place, so pixels corrected earlier in this pass count as
// corrected neighbours for later ones.
void SDA_IterCorrectAliasingPixels(uint16_t* D, const uint16_t* A, int32_t W, int32_t H,
                                   uint16_t th, int32_t mean, float u, int32_t P, int32_t* pCnt,
                                   SDA_GLB_BUFFERS* b) {
    *pCnt = 0;
    // The negated comparison also rejects a NaN unit.
    if (!(std::fabs(u) >= 1e-6f) || !b || !b->pusSecCorretXSort || W <= 0 || H <= 0)
        return;
    // 100, 300 and 30 mm converted to depth units; with u = 0.5 mm these are 200, 600 and 60.
    const int a = static_cast<int>(100.0f / u), bb = static_cast<int>(300.0f / u),
              c = static_cast<int>(30.0f / u);
    const int e = th + bb;
    // Amplitude limit: 1.5 times the mean amplitude of the pixels corrected in the first pass, at
    // most 1000.
    const uint16_t amax = static_cast<uint16_t>(std::min(float(mean) * 1.5f, 1000.0f));
    uint16_t* order = b->pusSecCorretXSort;
    IP_ReorderColCoors_Center2End(order, W);
    for (int y = 0; y < H; ++y) {
        const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, H - 1);
        for (int j = 0; j < W; ++j) {
            const int x = order[j];
            const size_t i = size_t(y) * W + x;
            const int d = D[i];
            // Only pixels within a period and no more than 300 mm above the threshold are
            // candidates.
            if (d > P || d > e)
                continue;
            const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, W - 1);
            // Over the 3 x 3 window clipped at the border: n counts the window's pixels and k the
            // neighbours already above a period. The centre pixel is never in k, because its depth
            // is at most P.
            int n = 0, k = 0, sumA = 0, sumD = 0;
            for (int yy = y0; yy <= y1; ++yy) {
                for (int xx = x0; xx <= x1; ++xx) {
                    const size_t q = size_t(yy) * W + xx;
                    ++n;
                    if (D[q] > P) {
                        ++k;
                        sumA += A[q];
                        sumD += D[q];
                    }
                }
            }
            if (k == 0)
                continue;
            const int meanA = sumA / k, meanD = sumD / k;
            const int dA = std::abs(int(A[i]) - meanA);
            // Interior window: n = 9, so the looser 9-step tolerance needs k >= 3.
            const bool similar = dA <= 2 || (dA <= 9 && k >= ((n - 1) >> 1) - 1);
            // Neighbours still uncorrected, excluding the pixel itself.
            const int q = n - k - 1;
            const int dD = std::abs(P + d - meanD);
            // Border windows (7 or fewer neighbours) use the 30 mm tolerance; interior windows use
            // 100 mm.
            const bool close = n - 1 <= 7 ? dD < c : dD < a;
            // Two or fewer uncorrected neighbours always correct the pixel. Otherwise it needs a
            // close depth, a similar amplitude and an amplitude below amax. Example: interior
            // pixel with k = 7 gives q = 1, so it is corrected.
            if ((close && (q <= 2 || (similar && A[i] < amax))) || (!close && q <= 2)) {
                D[i] = static_cast<uint16_t>(P + d);
                ++*pCnt;
            }
        }
    }
}

void SDA_SFDepthDeAliasing(const SDA_INPARAS* in, SDA_OUTPARAS* out, FILE* fpLog) {
    *out = SDA_OUTPARAS{};
    auto* b = MOD_Block<SDA_GLB_BUFFERS>(in->pThisGlbBuffer);
    // 1-2. State, images, buffers; then the one-time reset.
    if (!b || !in->pusDepth || !in->pusAmp || !b->pusDepthAmpCurve ||
        !b->piDepthAmpCurveFilterSum || !b->pusDepthAmpCurveFilter || !b->piDepthHist ||
        !b->piDepthHistFilterSum || !b->pusSecCorretXSort)
        return;
    if (!SDA_InitOnce(b, fpLog))
        return;
    SDA_GLBVAR* v = b->pstGlbVars;
    uint16_t* D = in->pusDepth;
    const uint16_t* A = in->pusAmp;
    const int N = in->iWidth * in->iHeight;
    const float u = in->fUnitOfDepthMM;
    const int P = in->iMaxDistLSB;
    // 3-4. Histogram and amplitude curve; depths of a period and more count in the top bin.
    uint16_t* curve = b->pusDepthAmpCurve;
    int32_t* hist = b->piDepthHist;
    std::memset(curve, 0, B * sizeof *curve);
    std::memset(hist, 0, B * sizeof *hist);
    // first is true when the count was 0, that is after a reset.
    const bool first = ++v->iDepthAliasCorrFrmCnt == 1;
    for (int i = 0; i < N; ++i) {
        // 128 units per bin; depth 30000 gives bin 234 = B - 1, and anything larger is clipped
        // there.
        const int bin = std::min(D[i] >> 7, B - 1);
        ++hist[bin];
        curve[bin] = std::max(curve[bin], A[i]);
    }
    // 5. Depth span.
    const int lo = IP_GetLowBeginPosOfHist(hist, B, 10), hi = IP_GetHighEndPosOfHist(hist, B, 10);
    // Span in depth units; lo = 2, hi = 200 gives 198 * 128 + 1 = 25345.
    const uint16_t span = static_cast<uint16_t>(static_cast<uint16_t>((hi - lo) * 128) + 1);
    // 6. Filtered curve and histogram over eight-bin windows.
    int32_t* Sc = b->piDepthAmpCurveFilterSum;
    uint16_t* C = b->pusDepthAmpCurveFilter;
    int32_t* Sh = b->piDepthHistFilterSum;
    int maxBin = 0, minBin = 0;
    for (int x = 0; x < B; ++x) {
        int l = 0, r = 0;
        IF_GetArrayNearWin_Full(x, B, 4, 8, &l, &r);
        int sc = 0, sh = 0;
        for (int k = l; k <= r; ++k) {
            sc += curve[k];
            sh += hist[k];
        }
        Sc[x] = sc;
        // Window sum divided by 8.
        C[x] = static_cast<uint16_t>(sc >> 3);
        Sh[x] = sh;
        // Strict comparisons keep the first maximum and the first minimum.
        if (sc > Sc[maxBin])
            maxBin = x;
        if (sc < Sc[minBin])
            minBin = x;
    }
    // Floor level of the filtered curve.
    const int o = Sc[minBin] >> 3;
    // 7. Lowest curve point below the peak.
    int t = maxBin <= 1 ? 0 : firstMin(Sc, maxBin - 1);
    // 8. Refinement: a later local minimum close to the floor.
    if (t < maxBin && C[t] != 0) {
        int newT = t, cmax = C[t];
        for (int j = t;; ++j) {
            cmax = std::max<int>(cmax, C[j]);
            if (j >= t + 5 && j <= maxBin - 5 && C[j] - o <= 9 && cmax - o <= 19) {
                bool localMin = true;
                for (int k = 1; k <= 5 && localMin; ++k)
                    localMin = C[j] <= C[j - k] && C[j] <= C[j + k];
                if (localMin)
                    newT = j;
            }
            if (!(j + 1 < maxBin && C[j + 1] != 0))
                break;
        }
        t = newT;
    }
    // 9. End of the plateau after t.
    int vb = t;
    // The plateau extends at most 20 bins while the window sum is positive and the curve stays
    // within 1 of C[t].
    for (int j = t + 1; j <= std::min(t + 20, maxBin); ++j) {
        if (!(Sc[j] >= 1 && int(C[j]) - int(C[t]) <= 1))
            break;
        vb = j;
    }
    // A plateau end 15 or more above the floor is replaced by the global minimum bin.
    if (vb != minBin && int(C[vb]) - o >= 15)
        vb = minBin;
    // 10. Least populated window below the peak.
    const int h = firstMin(Sh, std::max(maxBin - 1, 0));
    // 11. Threshold bin.
    int bin;
    if (first) {
        // On the first frame, vb is taken when h's curve is near the floor or the two window
        // counts are close; later frames take the candidate nearer the previous threshold bin,
        // with ties going to h.
        bin = std::abs(int(C[h]) - o) < 10 || std::abs(Sh[vb] - Sh[h]) < 11 ? vb : h;
    } else {
        const int pre = v->usThAliasDepthMax_PreFrm >> 7;
        bin = std::abs(vb - pre) < std::abs(h - pre) ? vb : h;
    }
    // Example: bin 100 with u = 0.25 mm gives 12800 units, or 3200 mm.
    const float tmm = u * float(bin * 128);
    // 12. Smoothing with the previous threshold.
    const float p = v->fThAliasDepthMaxMM_PreFrm;
    float s;
    if (first)
        s = std::fma(0.93f, tmm, 0.06999999f * tmm);
    else if (p > tmm)
        s = std::fma(0.3f, p, 0.7f * tmm);
    else
        s = std::fma(0.93f, p, 0.06999999f * tmm);
    v->fThAliasDepthMaxMM_PreFrm = s;
    const float q = s / u;
    // At most one period, so that a corrected depth (D + P) stays within 16 bits.
    const int cap = std::clamp(P, 0, kSdaMaxDistLSB);
    // The negated comparison sends NaN to the cap as well.
    const uint16_t th =
        !(q < float(cap)) ? static_cast<uint16_t>(cap) : static_cast<uint16_t>(std::max(q, 0.0f));
    v->usThAliasDepthMax_PreFrm = th;
    // 13-14. Aliasing judgement.
    int G = 0;
    // Occupied bins from the threshold bin to the top.
    for (int k = bin; k < B; ++k)
        G += hist[k] > 0;
    // Aliasing needs a span of at least 90% of a period (27000 for 30000), a nonzero threshold and
    // at least 40% of the bins above the threshold occupied.
    if (span >= static_cast<uint16_t>(float(P) * 0.9f) && th != 0 &&
        float(G) / (float(B - bin) + 1e-6f) >= 0.4f) {
        v->iDepthUnaliasContiFrmCnt = 0;
        v->cDepthAliasingFrmCnt = static_cast<int8_t>(std::min(v->cDepthAliasingFrmCnt + 1, 10));
    } else {
        ++v->iDepthUnaliasContiFrmCnt;
        v->cDepthAliasingFrmCnt = static_cast<int8_t>(std::max(v->cDepthAliasingFrmCnt - 1, 0));
        // After 1000 consecutive frames without aliasing, the threshold and the frame count are
        // cleared, so the next frame is analysed as a first frame.
        if (v->iDepthUnaliasContiFrmCnt > 999) {
            v->usThAliasDepthMax_PreFrm = 0;
            v->fThAliasDepthMaxMM_PreFrm = 0.0f;
            v->iDepthAliasCorrFrmCnt = 0;
        }
    }
    // 15. Correction.
    if (v->cDepthAliasingFrmCnt < 1)
        return;
    int64_t sumA = 0;
    int cnt = 0;
    for (int i = 0; i < N; ++i) {
        // Mean amplitude of these pixels gives the neighbourhood pass its amplitude limit.
        if (D[i] < th) {
            D[i] = static_cast<uint16_t>(D[i] + P);
            sumA += A[i];
            ++cnt;
        }
    }
    if (cnt > 0) {
        int32_t more = 0;
        SDA_IterCorrectAliasingPixels(D, A, in->iWidth, in->iHeight, th,
                                      static_cast<int32_t>(sumA / cnt), u, P, &more, b);
    }
}

// Collects every problem before deciding; returns true only when none was found. Otherwise it sets
// CORR_ARITH_FAIL_CORR_SINGLE_DEPTH and appends the collected lines to the run log.
bool MAINC_SetInOutParasSDA(SDA_INPARAS* in, SDA_OUTPARAS* out, GLB_BUFFERS* g, uint16_t* pusDepth,
                            const uint16_t* pusAmp, int32_t iMaxDistLSB, uint8_t bCostTime,
                            uint32_t* succ, float fUnit, uint8_t log) {
    *in = SDA_INPARAS{};
    *out = SDA_OUTPARAS{};
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    in->pThisGlbBuffer = g->pGlbBuffer_SDA;
    in->pusDepth = pusDepth;
    in->pusAmp = pusAmp;
    in->iWidth = v->usOutWidth;
    in->iHeight = v->usOutHeight;
    in->fUnitOfDepthMM = fUnit;
    in->iMaxDistLSB = iMaxDistLSB;
    in->bEnableCalcCostTime = bCostTime;
    LOG_LINES L{};
    if (!pusDepth)
        LOG_AddLine(&L, "       Error: externally incoming pstInParas->pusDepth == NULL\n");
    if (!pusAmp)
        LOG_AddLine(&L, "       Error: externally incoming pstInParas->pusAmp == NULL\n");
    if (in->iWidth * in->iHeight == 0)
        LOG_AddLine(&L,
                    "       Error: pstInParas->iWidth    = %d\n"
                    "              pstInParas->iHeight   = %d\n",
                    in->iWidth, in->iHeight);
    // Also catches NaN.
    if (!(std::fabs(fUnit) >= 1e-6f))
        LOG_AddLine(&L, "       Error: pstInParas->fUnitOfDepthMM = %f\n", double(fUnit));
    if (iMaxDistLSB > 65535)
        LOG_AddLine(&L, "       Error: pstInParas->iMaxDistLSB = %d (> %d)\n", iMaxDistLSB, 65535);
    if (L.iCount == 0)
        return true;
    *succ |= CORR_ARITH_FAIL_CORR_SINGLE_DEPTH;
    LOG_Append(kRunLogFile, log,
               "\n------ CORR_ARITH_FAIL_CORR_SINGLE_DEPTH: %s\n"
               "           set input or output parameters failure!\n%s",
               kGbkSingleDepthFail, L.acText);
    return false;
}

void MAINC_RunSFDepthDeAliasing(GLB_BUFFERS* g, uint16_t* pusDepth, const uint16_t* pusAmp,
                                uint32_t* succ, uint8_t log, DBG_CTIME_RUN*) {
    const SDA_GLBVAR* v = MOD_Vars<SDA_GLB_BUFFERS>(g->pGlbBuffer_SDA);
    // Any flag already raised by an earlier stage skips this module.
    if (!v || !v->bEnableCorrSingleDepth || *succ != 0)
        return;
    SDA_INPARAS in;
    SDA_OUTPARAS out;
    if (!MAINC_SetInOutParasSDA(&in, &out, g, pusDepth, pusAmp, kSdaMaxDistLSB, 0, succ,
                                g->pstGlbFixVars->fUnitOfOutDepth, log))
        return;
    // The file is opened for appending only when logging is on; SDA_InitOnce writes to it when the
    // variables are missing.
    FILE* fp = LOG_IsOn(log) ? std::fopen(kRunLogFile, "ab") : nullptr;
    SDA_SFDepthDeAliasing(&in, &out, fp);
    if (fp)
        std::fclose(fp);
}

}  // namespace NAMESPACE_CORR
