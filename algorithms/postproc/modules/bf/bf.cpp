/*
 * Spatial bilateral and unilateral denoising: each call filters a region into the module's low and
 * weight images, then either enhances detail from them or copies the low image back. Per-level
 * parameters live in the fixed record loaded by BF_InitGlbVars. The weight tables and the two
 * pixel buffers come from BF_AllocateDynGlbBuffers and go with BF_ReleaseDynBuffers. The tables
 * persist across frames and are rebuilt only when the window, sigma or length they were built with
 * changes; a fresh allocation clears the built flags so the next call rebuilds them. The module
 * row enables the module when the BF spatial method is on.
 */
#include "modules/bf/bf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/pp_alloc.h"
#include "modules/bf/bf_filters.h"
#include "common/pp_module_row.h"
#include "qyaCommonImgFilter.h"

namespace NAMESPACE_PP {

BF_Gloabl_Buffer_Pointer* BF_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<BF_Gloabl_Buffer_Pointer, BF_Global_Variables>();
}

// Every variable is reset, build flags included, before the tables are loaded. Level L uses window
// win[L - 1] and sigma sigmaDist[L - 1]. Intensity entries sit at (L - 1) * 3 + image index, so
// level 2 gray (index 2) is entry 5: sigma 100, length 300.
void BF_InitGlbVars(BF_Gloabl_Buffer_Pointer* b) {
    if (!b || !b->pstGlbVars)
        return;
    BF_Global_Variables& v = *b->pstGlbVars;
    v = BF_Global_Variables{};
    static const uint8_t win[5] = {3, 3, 4, 4, 5};
    static const float sigmaDist[5] = {1.5f, 2.0f, 4.0f, 6.0f, 7.0f};
    static const uint16_t sigma[15] = {400, 10,   50, 800, 20,   100, 1200, 30,
                                       150, 1600, 40, 200, 2000, 50,  250};
    static const uint16_t len[15] = {1000, 30,   150, 2000, 60,   300, 3000, 100,
                                     450,  4000, 120, 600,  5000, 150, 750};
    std::memcpy(v.ucFilterWinW, win, sizeof win);
    std::memcpy(v.ucFilterWinH, win, sizeof win);
    std::memcpy(v.fSigmaDistWeight, sigmaDist, sizeof sigmaDist);
    std::memcpy(v.usSigmaIntensity, sigma, sizeof sigma);
    std::memcpy(v.usIntensityGWTLen, len, sizeof len);
}

bool BF_AllocateDynGlbBuffers(BF_Gloabl_Buffer_Pointer* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    // An existing set is kept as it is, whatever the new size; usable rejects it later if it holds
    // fewer than W x H pixels.
    if (b->uiDynBufferBytes != 0)
        return true;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    PP_Allocator a;
    // Each image index gets 441 entries, the largest window area the distance-table update
    // accepts. Each joint index gets 3000, the intensity length cap.
    b->puiDistGWT = a.get<uint32_t>(3 * 441);
    b->puiIntensityGWT = a.get<uint32_t>(3 * 3000);
    b->piFilterWinNearCoorShift = a.get<int32_t>(441);
    b->pusLowImg = a.get<uint16_t>(N);
    b->pusWeightImg = a.get<uint16_t>(N);
    // A failed request clears bOk. The whole set is then released, so no partial set remains and
    // the byte count stays 0.
    if (!a.bOk) {
        BF_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    b->uiImagePixels = static_cast<uint32_t>(N);
    // New tables are built on first use.
    if (b->pstGlbVars) {
        // New buffers hold no tables yet, so the next denoise call rebuilds them.
        std::memset(b->pstGlbVars->bHasCreateDistGWT, 0, 3);
        std::memset(b->pstGlbVars->bHasCreateIntensityGWT, 0, 3);
    }
    return true;
}

void BF_ReleaseDynBuffers(BF_Gloabl_Buffer_Pointer* b) {
    if (!b)
        return;
    PP_Free(b->puiDistGWT);
    PP_Free(b->puiIntensityGWT);
    PP_Free(b->piFilterWinNearCoorShift);
    PP_Free(b->pusLowImg);
    PP_Free(b->pusWeightImg);
    // Zero bytes make the next allocation call allocate again.
    b->uiDynBufferBytes = 0;
    b->uiImagePixels = 0;
}

void BF_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, BF_ReleaseDynBuffers);
}

namespace {

constexpr int kIntensityLenMax = 3000;

// Out-of-range indices, such as 5 or -1, share the depth slot 0.
int imageIndex(int i) {
    return i >= 0 && i <= 2 ? i : 0;
}

// The level's table index and the buffers every BF call needs; null when one is missing.
BF_Gloabl_Buffer_Pointer* usable(const uint16_t* img, const BFInputParas* in, int W, int H,
                                 int level) {
    // A level below 1 means the filter is off. The pixel buffers must cover W x H.
    if (!img || !in || W < 1 || H < 1 || level < 1)
        return nullptr;
    auto* b = static_cast<BF_Gloabl_Buffer_Pointer*>(in->pThisGlbBuffer);
    if (!b || !b->pstGlbVars || !b->puiDistGWT || !b->puiIntensityGWT ||
        !b->piFilterWinNearCoorShift || !b->pusLowImg || !b->pusWeightImg ||
        b->uiImagePixels < static_cast<size_t>(W) * H)
        return nullptr;
    return b;
}

void enhanceOrCopy(uint16_t* img, BF_Gloabl_Buffer_Pointer* b, int W, int H, RECT16S given,
                   BBOOL enhance, float detail) {
    if (enhance)
        IF_ImageEnhance(img, b->pusLowImg, b->pusWeightImg, kDenWeightShift, W, H, given, detail);
    else
        DEN_CopyROI(img, b->pusLowImg, W, IF_NormalizeROIRect(given, W, H));
}

}  // namespace

void BF_UpdateGaussianDistWeightTable(BF_Gloabl_Buffer_Pointer* b, int iImgIndex, int iW, int iH,
                                      float fSigma) {
    if (!b || !b->pstGlbVars || !b->puiDistGWT || iW < 1 || iH < 1 || iW * iH > 441)
        return;
    BF_Global_Variables& v = *b->pstGlbVars;
    const int i = imageIndex(iImgIndex);
    // The table is cached: calling again with the same 4 x 4 window and sigma 4.0 returns here,
    // while a sigma differing by 1e-5 rebuilds the table at offset i * 441.
    if (v.bHasCreateDistGWT[i] && v.ucFilterWinW_PreFrm[i] == iW &&
        v.ucFilterWinH_PreFrm[i] == iH && std::fabs(v.fSigmaDistWeight_PreFrm[i] - fSigma) < 1e-6f)
        return;
    IF_CalcDistGaussianWeightTable(b->puiDistGWT + i * 441, iW, iH, fSigma);
    v.ucFilterWinW_PreFrm[i] = static_cast<uint8_t>(iW);
    v.ucFilterWinH_PreFrm[i] = static_cast<uint8_t>(iH);
    v.fSigmaDistWeight_PreFrm[i] = fSigma;
    v.bHasCreateDistGWT[i] = 1;
}

void BF_UpdateGaussianIntensityWeightTable(BF_Gloabl_Buffer_Pointer* b, int iJointImgIndex,
                                           uint16_t usSigma, uint16_t usTableLen) {
    if (!b || !b->pstGlbVars || !b->puiIntensityGWT)
        return;
    BF_Global_Variables& v = *b->pstGlbVars;
    const int i = imageIndex(iJointImgIndex);
    // The comparison uses the capped length, so requests for 3500 and 4000 both match a table
    // built with 3000.
    const uint16_t len = std::min<uint16_t>(usTableLen, kIntensityLenMax);
    if (v.bHasCreateIntensityGWT[i] && v.usSigmaIntensity_PreFrm[i] == usSigma &&
        v.usIntensityGWTLen_PreFrm[i] == len)
        return;
    IF_CalcIntensityGaussianWeightTable(b->puiIntensityGWT + i * kIntensityLenMax, len, usSigma);
    v.usSigmaIntensity_PreFrm[i] = usSigma;
    v.usIntensityGWTLen_PreFrm[i] = len;
    v.bHasCreateIntensityGWT[i] = 1;
}

void BF_ImageBilteralFilterDenoise(uint16_t* pusImage, const uint16_t*, const FLAG_PIXEL* pucFlag,
                                   const BFInputParas* in, int W, int H, RECT16S rsROIRect,
                                   uint8_t ucFilterWinW, uint8_t ucFilterWinH, BBOOL bEnhaceDetail,
                                   float fDetailWeight, int iImgIndex, int iJointImgIndex,
                                   int iDenoiseLevel) {
    BF_Gloabl_Buffer_Pointer* b = usable(pusImage, in, W, H, iDenoiseLevel);
    const GLB_DYN_BUFFERS* d = in ? in->pGlbDynBuffers : nullptr;
    // The bilateral path also needs the handle's expanded image copy, and the flag copy only when
    // flags are given.
    if (!b || !d || !d->pusExpandImgTemp || (pucFlag && !d->pucExpandFlagTemp))
        return;
    // The window is clipped to kDenFilterWinSideMax per side, then to the shared IF limit. A
    // single-pixel window, or a region narrower or shorter than the window, leaves the image
    // unchanged.
    int fw = std::min<int>(ucFilterWinW, kDenFilterWinSideMax);
    int fh = std::min<int>(ucFilterWinH, kDenFilterWinSideMax);
    IF_GetLimitedFilterWinSize(&fw, &fh, IF_FILTER_WIN_SIZE_MAX);
    if (fw * fh <= 1 || rsROIRect.sXR - rsROIRect.sXL + 1 < fw ||
        rsROIRect.sYB - rsROIRect.sYT + 1 < fh)
        return;
    // The copy is padded by the window size minus one in each direction. For example, 640 x 480
    // with a 5 x 5 window needs 644 x 484 = 311696 pixels, which is 623392 bytes for the image.
    const size_t expanded = static_cast<size_t>(W + fw - 1) * (H + fh - 1);
    if (d->uiExpandImgTempBytes < expanded * sizeof(uint16_t) ||
        (pucFlag && d->uiExpandFlagTempBytes < expanded))
        return;
    // Levels above 5 use level 5. For example, level 7 with joint index 1 gives t = 12 + 1 = 13.
    const int level = std::min(iDenoiseLevel, 5);
    const int t = (level - 1) * 3 + imageIndex(iJointImgIndex);
    const BF_Global_Variables& v = *b->pstGlbVars;
    // The distance table is keyed by iImgIndex and the intensity table by iJointImgIndex; the two
    // indices may differ.
    BF_UpdateGaussianDistWeightTable(b, iImgIndex, fw, fh, v.fSigmaDistWeight[level - 1]);
    BF_UpdateGaussianIntensityWeightTable(b, iJointImgIndex, v.usSigmaIntensity[t],
                                          v.usIntensityGWTLen[t]);
    // The lookup length matches the capped length the table was built with.
    const int len = std::min<int>(v.usIntensityGWTLen[t], kIntensityLenMax);
    IF_ImageBilteralFilter(pusImage, pucFlag, b->pusLowImg, b->pusWeightImg, d->pusExpandImgTemp,
                           d->pucExpandFlagTemp, b->piFilterWinNearCoorShift,
                           b->puiIntensityGWT + imageIndex(iJointImgIndex) * kIntensityLenMax, len,
                           b->puiDistGWT + imageIndex(iImgIndex) * 441, W, H, rsROIRect, fw, fh);
    enhanceOrCopy(pusImage, b, W, H, rsROIRect, bEnhaceDetail, fDetailWeight);
}

void BF_ImageUnilateralFilterDenoise(uint16_t* pusImage, const uint16_t* pusJointImage,
                                     const BFInputParas* in, int W, int H, RECT16S rsROIRect,
                                     uint8_t ucFilterWinW, uint8_t ucFilterWinH,
                                     BBOOL bEnhaceDetail, float fDetailWeight, int,
                                     int iJointImgIndex, int iDenoiseLevel) {
    BF_Gloabl_Buffer_Pointer* b = usable(pusImage, in, W, H, iDenoiseLevel);
    if (!b)
        return;
    // Unlike the bilateral path, there is no kDenFilterWinSideMax clip and no expanded buffers,
    // and the distance table is not used.
    int fw = ucFilterWinW, fh = ucFilterWinH;
    IF_GetLimitedFilterWinSize(&fw, &fh, IF_FILTER_WIN_SIZE_MAX);
    if (fw * fh <= 1 || rsROIRect.sXR - rsROIRect.sXL + 1 < fw ||
        rsROIRect.sYB - rsROIRect.sYT + 1 < fh)
        return;
    const int level = std::min(iDenoiseLevel, 5);
    const int t = (level - 1) * 3 + imageIndex(iJointImgIndex);
    const BF_Global_Variables& v = *b->pstGlbVars;
    BF_UpdateGaussianIntensityWeightTable(b, iJointImgIndex, v.usSigmaIntensity[t],
                                          v.usIntensityGWTLen[t]);
    const int len = std::min<int>(v.usIntensityGWTLen[t], kIntensityLenMax);
    IF_ImageUnilateralFilter(pusImage, pusJointImage, b->pusLowImg, b->pusWeightImg,
                             b->puiIntensityGWT + imageIndex(iJointImgIndex) * kIntensityLenMax,
                             len, W, H, rsROIRect, fw, fh);
    enhanceOrCopy(pusImage, b, W, H, rsROIRect, bEnhaceDetail, fDetailWeight);
}

// Its row in the module table.
extern const PP_MODULE_DESC kPPModuleBF = PP_MODULE_ROW(
    BF, BF_Gloabl_Buffer_Pointer,
    [](const PP_DYNPARA& d, bool) { return PP_SpatialMethodOn(d, PP_SDENOISE_METHOD_BF); },
    BF_AllocateDynGlbBuffers(static_cast<BF_Gloabl_Buffer_Pointer*>(p), w, h));

}  // namespace NAMESPACE_PP
