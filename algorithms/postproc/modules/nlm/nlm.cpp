/*
 * Non-local means for one image region. For each pixel, the 3 x 3 block of the joint image is
 * compared with blocks at every offset of an elliptical search window. Each offset's distance
 * picks a weight from a Gaussian table, which is cached per joint index and rebuilt when sigma or
 * length changes. The image, joint image and flags are first copied with a replicated border, so
 * no search reads outside memory. Rows are split into bands and then into 256-column tiles. nlmRow
 * fills the low and weight images, which are then either enhanced into the image or copied back
 * over the region.
 */
#include "modules/nlm/nlm.h"

// Built with floating-point contraction off (CMakeLists.txt): each pixel's single-precision
// sum rounds after every product and addition, in search order, so any thread count and the
// reference computation agree bit for bit.
#include <algorithm>
#include <cstring>

#include "common/den_filters.h"
#include "common/pp_alloc.h"
#include "common/pp_module_row.h"
#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

NLM_Gloabl_Buffer_Pointer* NLM_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<NLM_Gloabl_Buffer_Pointer, NLM_Global_Variables>();
}

void NLM_InitGlbVars(NLM_Gloabl_Buffer_Pointer* b) {
    if (!b || !b->pstGlbVars)
        return;
    NLM_Global_Variables& v = *b->pstGlbVars;
    v = NLM_Global_Variables{};
    static const uint8_t radius[5] = {1, 2, 2, 3, 3};
    static const uint16_t sigma[15] = {1000, 5,    50, 2000, 15,   150, 3000, 15,
                                       150,  4000, 20, 200,  6000, 30,  250};
    static const uint16_t len[15] = {3000, 50,   150, 4000, 150,  450, 5000, 150,
                                     450,  6000, 200, 450,  6000, 200, 600};
    std::memcpy(v.ucSearchWinRadius, radius, sizeof radius);
    std::memcpy(v.usSigmaIntensity, sigma, sizeof sigma);
    std::memcpy(v.usIntensityGWTLen, len, sizeof len);
    v.ucBlockRadius = 1;
    std::memset(v.ucSearchStepH, 2, sizeof v.ucSearchStepH);
    std::memset(v.ucSearchStepW, 2, sizeof v.ucSearchStepW);
}

bool NLM_AllocateDynGlbBuffers(NLM_Gloabl_Buffer_Pointer* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    if (b->uiDynBufferBytes != 0)
        return true;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    PP_Allocator a;
    // One table of up to 6000 entries per image index.
    b->puiIntensityGWT = a.get<uint32_t>(3 * 6000);
    b->pusLowImg = a.get<uint16_t>(N);
    b->pusWeightImg = a.get<uint16_t>(N);
    // 169 = 13 x 13 offsets, enough for the largest search radius of 6.
    b->piSearchIndexShift = a.get<int32_t>(169);
    b->piSimBlkIndexShift = a.get<int32_t>(9);
    if (!a.bOk) {
        NLM_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    b->uiImagePixels = static_cast<uint32_t>(N);
    // Clearing the flags forces the tables to be rebuilt into the new buffer.
    if (b->pstGlbVars)
        std::memset(b->pstGlbVars->bHasCreateIntensityGWT, 0, 3);
    return true;
}

void NLM_ReleaseDynBuffers(NLM_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->puiIntensityGWT);
    PP_Free(b->pusLowImg);
    PP_Free(b->pusWeightImg);
    PP_Free(b->piSearchIndexShift);
    PP_Free(b->piSimBlkIndexShift);
    b->uiDynBufferBytes = 0;
    b->uiImagePixels = 0;
}

void NLM_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, NLM_ReleaseDynBuffers);
}

}  // namespace NAMESPACE_PP

namespace NAMESPACE_PP {

namespace {

constexpr int kTableLenMax = 6000;
constexpr int kSearchRadiusMax = 6;
constexpr int kTile = 256;  // columns per pass: the per-pixel sums live on the stack
// Pixels carrying either flag keep their value and are never used as neighbours.
constexpr uint8_t kSkipFlags = 0x40 | 0x10;

int imageIndex(int i) {
    return i >= 0 && i <= 2 ? i : 0;
}

// Read-only inputs shared by all bands. Indices into I, J and F use the expanded stride ew with a
// border of r + 1. sx and sy hold the ns search offsets, and T is the distance cutoff into table.
struct NlmJob {
    const uint16_t* I;    // expanded image
    const uint16_t* J;    // expanded joint image (may be I)
    const FLAG_PIXEL* F;  // expanded flags or null
    int ew, border;
    const int* sx;
    const int* sy;
    int ns;
    const uint32_t* table;
    int T;
    uint16_t* low;
    uint16_t* weight;
    int W;
};

// Filters pixels xa..xb (at most kTile) of row y. The running sums live on the stack, one slot per
// pixel. Its writes go to the low and weight rows of these pixels only, so bands do not overlap.
void nlmRow(const NlmJob& j, int y, int xa, int xb) {
    const int n = xb - xa + 1;
    uint32_t col[kTile + 2];
    uint32_t ws[kTile], wmax[kTile];
    float fs[kTile];
    std::fill(ws, ws + n, 0u);
    std::fill(wmax, wmax + n, 0u);
    std::fill(fs, fs + n, 0.0f);
    const int ey = y + j.border;
    for (int s = 0; s < j.ns; ++s) {
        const int sx = j.sx[s], sy = j.sy[s];
        // Column sums of the 3-row block differences for columns xa - 1 .. xb + 1.
        for (int i = 0; i < n + 2; ++i) {
            const int ex = xa - 1 + i + j.border;
            uint32_t sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const size_t a = static_cast<size_t>(ey + dy) * j.ew + ex;
                // Same position shifted by the search offset. The border of r + 1 keeps |offset| +
                // 1 inside the expanded image.
                const size_t b = static_cast<size_t>(ey + dy + sy) * j.ew + ex + sx;
                sum += static_cast<uint32_t>(std::abs(j.J[a] - j.J[b]));
            }
            col[i] = sum;
        }
        const size_t qRow = static_cast<size_t>(ey + sy) * j.ew + j.border + sx;
        for (int i = 0; i < n; ++i) {
            // Three neighbouring column sums give the full 3 x 3 block distance of nine absolute
            // differences.
            const uint32_t D = col[i] + col[i + 1] + col[i + 2];
            // Distances at or above T contribute nothing. Because T is at most the table length,
            // table[D] stays in range.
            if (D >= static_cast<uint32_t>(j.T))
                continue;
            const size_t q = qRow + xa + i;
            if (j.F && (j.F[q].ucFlagValue & kSkipFlags))
                continue;
            const uint32_t w = j.table[D];
            // The largest neighbour weight later serves as the centre pixel's own weight.
            wmax[i] = std::max(wmax[i], w);
            ws[i] += w;
            const float prod = static_cast<float>(w) * static_cast<float>(j.I[q]);
            fs[i] += prod;
        }
    }
    const size_t pRow = static_cast<size_t>(ey) * j.ew + j.border;
    for (int i = 0; i < n; ++i) {
        const size_t p = pRow + xa + i;
        const size_t o = static_cast<size_t>(y) * j.W + xa + i;
        const int c = j.I[p];
        // A flagged centre keeps its value, with the full weight kDenWeightZoom.
        if (j.F && (j.F[p].ucFlagValue & kSkipFlags)) {
            j.low[o] = static_cast<uint16_t>(c);
            j.weight[o] = static_cast<uint16_t>(kDenWeightZoom);
            continue;
        }
        if (ws[i] == 0) {
            j.low[o] = static_cast<uint16_t>(c);
        } else {
            // For example, c = 100, wmax = 4096, ws = 8192 and fs = 901120 give num = 1310720.
            // Dividing by 12288 gives 106.67, stored as 106.
            const float num = static_cast<float>(c) * static_cast<float>(wmax[i]) + fs[i];
            const float v = num / static_cast<float>(wmax[i] + ws[i]);
            j.low[o] = static_cast<uint16_t>(v >= 65535.0f ? 65535 : static_cast<int>(v));
        }
        // The weight image holds the average weight over the nine block samples, capped at 65535.
        const uint32_t wt = ws[i] / 9;
        j.weight[o] = static_cast<uint16_t>(wt > 65535u ? 65535u : wt);
    }
}

}  // namespace

void NLM_ImageNonLocalMeansDenoise(uint16_t* pusImage, const uint16_t* pusJointImage,
                                   const FLAG_PIXEL* pstFlag, const NLMInputParas* in, int W, int H,
                                   RECT16S rsROIRect, int iSearchRadius, BBOOL bEnhaceDetail,
                                   float fDetailWeight, int iImgIndex, int iJointImgIndex,
                                   int iDenoiseLevel) {
    // Returns unchanged on a missing argument, a level below 1, or any check below that fails.
    if (!pusImage || !in || W < 1 || H < 1 || iDenoiseLevel < 1)
        return;
    auto* b = static_cast<NLM_Gloabl_Buffer_Pointer*>(in->pThisGlbBuffer);
    const GLB_DYN_BUFFERS* d = in->pGlbDynBuffers;
    if (!b || !b->pstGlbVars || !b->puiIntensityGWT || !b->pusLowImg || !b->pusWeightImg ||
        !b->piSearchIndexShift || b->uiImagePixels < static_cast<size_t>(W) * H || !d ||
        !d->pusExpandImgTemp || (pstFlag && !d->pucExpandFlagTemp))
        return;
    const int r = std::min(iSearchRadius, kSearchRadiusMax);
    // The region as given must span at least the search diameter in both directions.
    if (r < 1 || rsROIRect.sXR - rsROIRect.sXL < 2 * r || rsROIRect.sYB - rsROIRect.sYT < 2 * r)
        return;
    // The joint image gets its own expanded plane only when it is a different buffer from the
    // image.
    const bool joint = pusJointImage && pusJointImage != pusImage;
    const int border = r + 1;
    // For example, W = 640 and r = 3 give a border of 4 and ew = 648.
    const int ew = W + 2 * border, eh = H + 2 * border;
    const size_t planes = joint ? 2 : 1;
    const size_t expanded = static_cast<size_t>(ew) * eh;
    if (d->uiExpandImgTempBytes < planes * expanded * sizeof(uint16_t) ||
        (pstFlag && d->uiExpandFlagTempBytes < expanded))
        return;
    const int level = std::min(iDenoiseLevel, 5);
    const int t = (level - 1) * 3 + imageIndex(iImgIndex);
    NLM_Global_Variables& v = *b->pstGlbVars;
    const uint16_t sigma = v.usSigmaIntensity[t];
    // Capped at the 6000-entry stride of each index's table.
    const int len = std::min<int>(v.usIntensityGWTLen[t], kTableLenMax);
    const int ji = imageIndex(iJointImgIndex);
    uint32_t* table = b->puiIntensityGWT + static_cast<size_t>(ji) * kTableLenMax;
    // The table is rebuilt only when it was never built or when sigma or length differ from those
    // it was built with.
    if (!v.bHasCreateIntensityGWT[ji] || v.usSigmaIntensity_PreFrm[ji] != sigma ||
        v.usIntensityGWTLen_PreFrm[ji] != len) {
        IF_CalcIntensityGaussianWeightTable(table, len, sigma);
        v.usSigmaIntensity_PreFrm[ji] = sigma;
        v.usIntensityGWTLen_PreFrm[ji] = static_cast<uint16_t>(len);
        v.bHasCreateIntensityGWT[ji] = 1;
    }
    uint16_t* eI = d->pusExpandImgTemp;
    IP_ExpandImageIn2Out(pusImage, W, H, eI, ew, eh);
    uint16_t* eJ = eI;
    if (joint) {
        eJ = eI + expanded;
        IP_ExpandImageIn2Out(pusJointImage, W, H, eJ, ew, eh);
    }
    if (pstFlag)
        IP_ExpandImageIn2Out(pstFlag, W, H, d->pucExpandFlagTemp, ew, eh);
    int ns = 0;
    // Offsets come back as linear shifts in the expanded stride and are split into dx and dy
    // below.
    IF_CalcCoorShiftInFilterWin_Ellipse(b->piSearchIndexShift, &ns, ew, r, r, 2 * r + 1, 2 * r + 1);
    int sx[169], sy[169];
    for (int s = 0; s < ns; ++s) {
        const int off = b->piSearchIndexShift[s];
        // |dx| <= r < ew / 2, so the row is the nearest multiple of the stride.
        sy[s] = (off + r + ew * (r + 1)) / ew - (r + 1);
        sx[s] = off - sy[s] * ew;
    }
    const RECT16S roi = IF_NormalizeROIRect(rsROIRect, W, H);
    // The cutoff T = min(len, 3 sigma); for example, sigma 5 and length 50 give 15.
    NlmJob job{eI,
               eJ,
               pstFlag ? d->pucExpandFlagTemp : nullptr,
               ew,
               border,
               sx,
               sy,
               ns,
               table,
               std::min<int>(len, 3 * sigma),
               b->pusLowImg,
               b->pusWeightImg,
               W};
    IF_ForEachBand(roi.sYB - roi.sYT + 1, [&](int, int y0, int y1) {
        for (int y = roi.sYT + y0; y < roi.sYT + y1; ++y)
            for (int xa = roi.sXL; xa <= roi.sXR; xa += kTile)
                nlmRow(job, y, xa, std::min<int>(xa + kTile - 1, roi.sXR));
    });
    // Only the region's pixels change in both branches; the low image elsewhere is not read.
    if (bEnhaceDetail)
        IF_ImageEnhance(pusImage, b->pusLowImg, b->pusWeightImg, kDenWeightShift, W, H, rsROIRect,
                        fDetailWeight);
    else
        DEN_CopyROI(pusImage, b->pusLowImg, W, roi);
}

// Its row in the module table.
extern const PP_MODULE_DESC kPPModuleNLM = PP_MODULE_ROW(
    NLM, NLM_Gloabl_Buffer_Pointer,
    [](const PP_DYNPARA& d, bool) { return PP_SpatialMethodOn(d, PP_SDENOISE_METHOD_NLM); },
    NLM_AllocateDynGlbBuffers(static_cast<NLM_Gloabl_Buffer_Pointer*>(p), w, h));

}  // namespace NAMESPACE_PP
