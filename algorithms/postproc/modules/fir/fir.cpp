/*
 * Temporal FIR filtering of depth, amplitude or gray images. Each image index (0..2) keeps a
 * history frame, and each filter blends region pixels toward that history and then copies the
 * whole filtered image over it. Allocation builds one arena for three histories, a difference
 * image, three weight tables and running-mean buffers. It also clears the per-index history and
 * table flags, so the first frame afterwards restarts its history. The Gauss filter weights by a
 * table of the 3 x 3 mean difference. The Simple filter uses the raw difference with a fixed or
 * linearly falling weight.
 */
#include "modules/fir/fir.h"

#include "common/pp_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/pp_alloc.h"
#include "common/pp_module_row.h"
#include "qyaCommonImgFilter.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

FIR_Gloabl_Buffer_Pointer* FIR_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<FIR_Gloabl_Buffer_Pointer, FIR_Global_Variables>();
}

void FIR_InitGlbVars(FIR_Gloabl_Buffer_Pointer* b) {
    if (!b || !b->pstGlbVars)
        return;
    FIR_Global_Variables& v = *b->pstGlbVars;
    // Zeroing first sets every flag, stored table parameter and history size to 0, so the first
    // filter call builds its table and starts its history.
    v = FIR_Global_Variables{};
    v.ucFIRWeightMethod = 1;
    v.fFIRWeightHistory = 0.5f;
    v.bEnableFIRMotionWeight = 1;
    v.bEnableFIRDistWeight = 1;
    // Motion thresholds are per image index. The sigma and length tables hold 15 entries indexed
    // (level - 1) * 3 + index, so level 1 depth uses sigma 200 and length 800.
    static const uint16_t motion[3] = {800, 8, 24};
    static const uint16_t sigma[15] = {200, 1, 1, 400, 2, 2, 600, 3, 3, 800, 8, 8, 1000, 20, 20};
    static const uint16_t len[15] = {800, 5, 5, 600, 8, 8, 500, 12, 12, 500, 30, 30, 500, 70, 70};
    std::memcpy(v.usFIRThMotionMin, motion, sizeof motion);
    std::memcpy(v.usSigmaIntensity, sigma, sizeof sigma);
    std::memcpy(v.usIntensityGWTLen, len, sizeof len);
    std::memset(v.ucGaussWeightPowerOrder, 1, sizeof v.ucGaussWeightPowerOrder);
}

bool FIR_AllocateDynGlbBuffers(FIR_Gloabl_Buffer_Pointer* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    if (b->uiDynBufferBytes != 0)
        return true;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    PP_Allocator a;
    b->pusHistoryImage = a.get<uint16_t>(3 * N);
    b->pusDiffImgSub = a.get<uint16_t>(N);
    // One 3000-entry table per image index, matching kTableLenMax.
    b->pusIntensityGWT = a.get<uint16_t>(3 * 3000);
    b->pusRowCache = a.get<uint16_t*>(3);
    // Sized to the W + 2 columns of the expanded copy whose size the Gauss filter checks.
    b->puiEachColSum = a.get<uint32_t>(static_cast<size_t>(iWidth) + 2);
    if (!a.bOk) {
        FIR_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    // Recording N lets the filters reject images larger than the buffers.
    b->uiImagePixels = static_cast<uint32_t>(N);
    // A fresh history and fresh tables.
    if (b->pstGlbVars) {
        std::memset(b->pstGlbVars->bHasInitOnce, 0, 3);
        std::memset(b->pstGlbVars->bHasCreateIntensityGWT, 0, 3);
    }
    return true;
}

void FIR_ReleaseDynBuffers(FIR_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->pusHistoryImage);
    PP_Free(b->pusDiffImgSub);
    PP_Free(b->pusIntensityGWT);
    PP_Free(b->pusRowCache);
    PP_Free(b->puiEachColSum);
    b->uiDynBufferBytes = 0;
    b->uiImagePixels = 0;
}

void FIR_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, FIR_ReleaseDynBuffers);
}

}  // namespace NAMESPACE_PP

namespace NAMESPACE_PP {

namespace {

constexpr int kTableLenMax = 3000;

int imageIndex(int i) {
    // Indices outside 0..2 fall back to 0, so they share index 0's history and table.
    return i >= 0 && i <= 2 ? i : 0;
}

FIR_Gloabl_Buffer_Pointer* usable(const uint16_t* img, const FIRInputParas* in, int W, int H,
                                  int level) {
    if (!img || !in || W < 1 || H < 1 || level < 1)
        return nullptr;
    auto* b = static_cast<FIR_Gloabl_Buffer_Pointer*>(in->pThisGlbBuffer);
    // Any missing buffer, or an image larger than the allocation (for example, allocated for 640 x
    // 480 = 307200 pixels but given an 800 x 600 frame), turns the filter into a no-op.
    if (!b || !b->pstGlbVars || !b->pusHistoryImage || !b->pusDiffImgSub || !b->pusIntensityGWT ||
        !b->pusRowCache || !b->puiEachColSum || b->uiImagePixels < static_cast<size_t>(W) * H)
        return nullptr;
    return b;
}

uint16_t* history(FIR_Gloabl_Buffer_Pointer* b, int idx) {
    return b->pusHistoryImage + static_cast<size_t>(idx) * b->uiImagePixels;
}

// Starts the history when the index was reset or the image size changed; true when it did (the
// image then equals its history and passes unchanged).
bool startHistory(FIR_Gloabl_Buffer_Pointer* b, const uint16_t* img, int W, int H, int idx) {
    const FIR_Global_Variables& v = *b->pstGlbVars;
    // Only the pixel count is compared, so 640 x 480 and 480 x 640 continue the same history.
    if (v.bHasInitOnce[idx] && v.uiHistoryPixels[idx] == static_cast<uint32_t>(W) * H)
        return false;
    FIR_InitOnce(b, img, W, H, idx);
    return true;
}

}  // namespace

void FIR_InitOnce(FIR_Gloabl_Buffer_Pointer* b, const uint16_t* img, int W, int H, int iImgIndex) {
    if (!b || !b->pstGlbVars || !b->pusHistoryImage || !img || W < 1 || H < 1)
        return;
    const size_t N = static_cast<size_t>(W) * H;
    // An image larger than the allocation leaves the history and its flags unchanged.
    if (N > b->uiImagePixels)
        return;
    const int idx = imageIndex(iImgIndex);
    std::memcpy(history(b, idx), img, N * sizeof(uint16_t));
    b->pstGlbVars->bHasInitOnce[idx] = 1;
    b->pstGlbVars->uiHistoryPixels[idx] = static_cast<uint32_t>(N);
}

void FIR_CalcGaussianWeightTable(uint16_t* t, int iTableLen, uint16_t usSigma, uint8_t ucPowerOrder,
                                 float fFIRWeightHistory) {
    if (!t)
        return;
    // Lengths above 3000 are clamped. A length of 0 or less fills nothing.
    const int len = std::min(iTableLen, kTableLenMax);
    const double s = usSigma;
    // The 1e-6 keeps the divisor positive when sigma is 0. In that case only d = 0 gets a nonzero
    // Gaussian.
    const double den = 2.0 * s * s + 1e-6;
    const float capF = 4096.0f * fFIRWeightHistory;
    // The cap is the history's largest share; out-of-range weights mean "no history".
    const unsigned cap = capF > 0.0f ? (capF < 4096.0f ? static_cast<unsigned>(capF) : 4096u) : 0u;
    for (int d = 0; d < len; ++d) {
        const double dd = d;
        const double g = std::exp(-(dd * dd) / den);
        // At d = 0, g = 1 and the weight is 4096 before the cap. With sigma 200, d = 200 gives g =
        // exp(-0.5) = 0.607 and 4096 * 0.755 = 3093, capped to 2048. d = 400 gives g = 0.135 and a
        // weight of 977.
        const double v = std::floor(4096.0 * std::pow(2.0 * g / (g + 1.0), ucPowerOrder) + 0.5);
        t[d] = static_cast<uint16_t>(std::min(static_cast<unsigned>(v), cap));
    }
}

void FIR_ImageFiniteImpulseReponseFilter_Gauss(uint16_t* pusImage, const FIRInputParas* in, int W,
                                               int H, RECT16S rsROIRect, int iImgIndex,
                                               int iDenoiseLevel, int iSkipValueMin) {
    FIR_Gloabl_Buffer_Pointer* b = usable(pusImage, in, W, H, iDenoiseLevel);
    const GLB_DYN_BUFFERS* d = in ? in->pGlbDynBuffers : nullptr;
    // The shared temporary must hold a (W + 2) x (H + 2) copy. For 640 x 480 that is 642 * 482 * 2
    // = 618888 bytes.
    if (!b || !d || !d->pusExpandImgTemp ||
        d->uiExpandImgTempBytes < static_cast<size_t>(W + 2) * (H + 2) * sizeof(uint16_t))
        return;
    // The region as given must span at least 3 x 3 pixels.
    if (rsROIRect.sXR - rsROIRect.sXL < 2 || rsROIRect.sYB - rsROIRect.sYT < 2)
        return;
    const int idx = imageIndex(iImgIndex);
    const int level = std::min(iDenoiseLevel, 5);
    FIR_Global_Variables& v = *b->pstGlbVars;
    const int t = (level - 1) * 3 + idx;
    const uint16_t sigma = v.usSigmaIntensity[t];
    const int len = std::min<int>(v.usIntensityGWTLen[t], kTableLenMax);
    const uint8_t order = v.ucGaussWeightPowerOrder[t];
    uint16_t* table = b->pusIntensityGWT + idx * kTableLenMax;
    // The table is rebuilt only when this index has none, or when its sigma, length or power order
    // changed. A change of fFIRWeightHistory alone keeps the old cap.
    if (!v.bHasCreateIntensityGWT[idx] || v.usSigmaIntensity_PreFrm[idx] != sigma ||
        v.usIntensityGWTLen_PreFrm[idx] != len || v.ucGaussWeightPowerOrder_PreFrm[idx] != order) {
        FIR_CalcGaussianWeightTable(table, len, sigma, order, v.fFIRWeightHistory);
        v.usSigmaIntensity_PreFrm[idx] = sigma;
        v.usIntensityGWTLen_PreFrm[idx] = static_cast<uint16_t>(len);
        v.ucGaussWeightPowerOrder_PreFrm[idx] = order;
        v.bHasCreateIntensityGWT[idx] = 1;
    }
    // The table is built before this check, so it is ready when the restarted history is first
    // blended on the next frame.
    if (startHistory(b, pusImage, W, H, idx))
        return;
    uint16_t* hist = history(b, idx);
    uint16_t* diff = b->pusDiffImgSub;
    const bool lanes = !IF_GetExecOptions().bScalarLanes;
    // The difference covers the whole image, row band by row band, not only the region.
    IF_ForEachBand(H, [&](int, int y0, int y1) {
        size_t i = static_cast<size_t>(y0) * W;
        const size_t i1 = static_cast<size_t>(y1) * W;
        // Saturating subtraction in both directions leaves one side at 0, so OR-ing them gives the
        // absolute difference (for example, 500 and 520 give 0 | 20 = 20). The scalar loop
        // finishes each band's tail.
        if (lanes)
            for (; i + 8 <= i1; i += 8) {
                using L = PP_U16x8_Native;
                const L::type a = L::load(pusImage + i), h = L::load(hist + i);
                L::store(diff + i, L::or_(L::subs(a, h), L::subs(h, a)));  // |a - h|
            }
        for (; i < i1; ++i)
            diff[i] = static_cast<uint16_t>(std::abs(pusImage[i] - hist[i]));
    });
    // ok starts as a failure code. Only IF_SUCCESS from the mean filter lets the blend and the
    // history update run.
    uint32_t ok = IF_FAIL_INVALID_INPUT;
    IF_SubImgMeanFilter(diff, d->pusExpandImgTemp, b->pusRowCache, b->puiEachColSum, W, H,
                        rsROIRect, &ok);
    if (ok != IF_SUCCESS)
        return;
    // The blend loops over the normalized region, including its right and bottom edges.
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, W, H);
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        for (int y = roi.sYT + y0; y < roi.sYT + y1; ++y) {
            const size_t row = static_cast<size_t>(y) * W;
            for (int x = roi.sXL; x <= roi.sXR; ++x) {
                const int dd = diff[row + x];
                const int val = pusImage[row + x];
                // A zero mean difference, a difference at or past the table length, or a value at
                // or above a non-negative iSkipValueMin leaves the pixel as it is.
                if (dd <= 0 || dd >= len || (iSkipValueMin >= 0 && val >= iSkipValueMin))
                    continue;
                const int w = table[dd];
                // Weights are in units of 1/4096. Example: w 2048, history 1000, value 1200 gives
                // (2048 * 1000 + 2048 * 1200) >> 12 = 1100.
                pusImage[row + x] =
                    static_cast<uint16_t>((w * hist[row + x] + (4096 - w) * val) >> 12);
            }
        }
    });
    // Pixels outside the region also become the next history, unfiltered.
    std::memcpy(hist, pusImage, static_cast<size_t>(W) * H * sizeof(uint16_t));
}

void FIR_ImageFiniteImpulseReponseFilter_Simple(uint16_t* pusImage, const FIRInputParas* in, int W,
                                                int H, RECT16S rsROIRect, int iImgIndex,
                                                int iDenoiseLevel) {
    FIR_Gloabl_Buffer_Pointer* b = usable(pusImage, in, W, H, iDenoiseLevel);
    if (!b)
        return;
    const int idx = imageIndex(iImgIndex);
    if (startHistory(b, pusImage, W, H, idx))
        return;
    const FIR_Global_Variables& v = *b->pstGlbVars;
    const float f = v.fFIRWeightHistory;
    // The history weight in units of 1/4096; 0.5 gives 2048.
    const int a = static_cast<int>(f * 4096.0f + 0.5f);
    const int c = v.usFIRThMotionMin[idx];
    // Example with f 0.5 and threshold 800: -2.56 + 0.5 truncates to K = -2 and B = 2048. A
    // difference of 400 then gets weight 1248, and 800 gets 448. A zero threshold sets K and B to
    // 0.
    const int K = c ? static_cast<int>(-f / static_cast<float>(c) * 4096.0f + 0.5f) : 0;
    const int B = c ? a : 0;
    const bool motion = v.bEnableFIRMotionWeight != 0;
    uint16_t* hist = history(b, idx);
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, W, H);
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        for (int y = roi.sYT + y0; y < roi.sYT + y1; ++y) {
            const size_t row = static_cast<size_t>(y) * W;
            for (int x = roi.sXL; x <= roi.sXR; ++x) {
                const int m = pusImage[row + x], o = hist[row + x];
                const int dd = std::abs(m - o);
                // Unchanged pixels, and differences above 1000, are left alone.
                if (dd == 0 || dd > 1000)
                    continue;
                int w = a;
                if (motion) {
                    // A zero threshold therefore skips every changed pixel when motion weighting
                    // is on.
                    if (dd > c)
                        continue;
                    w = std::min(std::max(B + K * dd, 0), 4096);
                }
                // Example: w 1248, history 1000, value 1400 gives (1248000 + 2848 * 1400) >> 12 =
                // 5235200 >> 12 = 1278.
                pusImage[row + x] = static_cast<uint16_t>((o * w + (4096 - w) * m) >> 12);
            }
        }
    });
    // The whole image, including pixels outside the region, becomes the next history.
    std::memcpy(hist, pusImage, static_cast<size_t>(W) * H * sizeof(uint16_t));
}

// Its row in the module table.
extern const PP_MODULE_DESC kPPModuleFIR = PP_MODULE_ROW(
    FIR, FIR_Gloabl_Buffer_Pointer,
    [](const PP_DYNPARA& d, bool) { return PP_TemporalMethodOn(d, PP_TDENOISE_METHOD_FIR); },
    FIR_AllocateDynGlbBuffers(static_cast<FIR_Gloabl_Buffer_Pointer*>(p), w, h));

}  // namespace NAMESPACE_PP
