/*
 * Maps 16-bit gray counts to 8 bits through a gamma curve, then fills short dark gaps between
 * over-exposed pixels of each row with 255. GM_UpdateGammaLUT builds a 5000-entry gamma table and,
 * from it, a 65536-entry byte table, so mapping costs one look-up per pixel. GM_GrayMapping builds
 * the tables while bEnableInitOnce is set. It then maps into the borrowed or owned temporary
 * image, copies that to the output, and reuses the temporary as the label image for the marking
 * and fill steps. MAINC_SetInOutParasGM points input and output at one gray buffer.
 */
#include "modules/gm/gm.h"

#include <cmath>
#include <cstring>

#include "common/pp_alloc.h"
#include "common/pp_buffers.h"
#include "common/pp_log.h"
#include "common/pp_time.h"
#include "common/pp_module_row.h"
#include "qyaCommonImgProc.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

namespace {

constexpr int kGammaLen = 5000;
constexpr int kGammaInScale = 1024;
constexpr int kGammaOutScale = 4096;
constexpr int kMaxFillGap = 20;    // longest dark gap between over-exposed columns that is filled
constexpr int kAlwaysFillGap = 2;  // gaps up to this length are filled without a dark column

void logTo(FILE* f, const char* a, const char* b = "", const char* c = "") {
    if (f)
        std::fprintf(f, "%s%s%s", a, b, c);
}

}  // namespace

GM_GLB_BUFFERS* GM_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<GM_GLB_BUFFERS, GM_GLBVAR>();
}

void GM_InitGlbVars(GM_GLB_BUFFERS* b) {
    if (!b || !b->pstGlbVars)
        return;
    GM_GLBVAR& v = *b->pstGlbVars;
    // Makes the next GM_GrayMapping build the tables once.
    v.bEnableInitOnce = 1;
    v.bHasCreateGammaLUT = 0;
    v.usMinRange = 20;
    v.usMaxRange = 800;
    v.usMinLabelThresh = 50;
    v.usMaxLabelThresh = 240;
    v.fGamma = 2.2f;
    v.fGamma_PreFrm = 2.2f;
    v.bEnableGrayMapping = 1;
    v.bEnableGlassHoleFill = 1;
}

bool GM_AllocateDynGlbBuffers(GM_GLB_BUFFERS* b, int iWidth, int iHeight, uint8_t* pucShared,
                              uint16_t* pusSharedRow) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    b->puiGammaLUT = a.get<uint32_t>(5000);
    b->pucGrayLUT = a.get<uint8_t>(65536);
    // Borrowed buffers are flagged so that release frees only what this module allocated.
    b->bAllocate_TempGrayImg = pucShared ? 0 : 1;
    b->pucTempGrayImg =
        pucShared ? pucShared : a.get<uint8_t>(static_cast<size_t>(iWidth) * iHeight);
    b->bAllocate_RowOverExposureIndex = pusSharedRow ? 0 : 1;
    // An owned row buffer holds 2 W entries, more than the W column indices the fill writes.
    b->pusRowOverExposureIndex =
        pusSharedRow ? pusSharedRow : a.get<uint16_t>(2 * static_cast<size_t>(iWidth));
    if (!a.bOk) {
        GM_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    return true;
}

void GM_ReleaseDynBuffers(GM_GLB_BUFFERS* b) {
    if (!b)
        return;
    PP_Free(b->puiGammaLUT);
    PP_Free(b->pucGrayLUT);
    if (b->bAllocate_TempGrayImg)
        PP_Free(b->pucTempGrayImg);
    if (b->bAllocate_RowOverExposureIndex)
        PP_Free(b->pusRowOverExposureIndex);
    // Borrowed pointers are cleared too, so the next allocation picks up the shared buffers it is
    // given then.
    b->pucTempGrayImg = nullptr;
    b->pusRowOverExposureIndex = nullptr;
    b->bAllocate_TempGrayImg = b->bAllocate_RowOverExposureIndex = 0;
    b->uiDynBufferBytes = 0;
    if (b->pstGlbVars)
        b->pstGlbVars->bHasCreateGammaLUT = 0;
}

void GM_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, GM_ReleaseDynBuffers);
}

namespace {

// 8-bit value of gray count g: v = g - usMinRange (0 when negative; in 32 bits, so bright
// counts never wrap to black), k = round(v 1024 / (usMaxRange - usMinRange)), then
// min(255, table[k] 256 >> 12), 255 beyond the table.
uint8_t mapCount(const GM_GLBVAR& v, const uint32_t* lut, uint32_t g) {
    const int64_t d = static_cast<int64_t>(g) - v.usMinRange;
    const int64_t val = d > 0 ? d : 0;
    const int64_t range = static_cast<int64_t>(v.usMaxRange) - v.usMinRange;
    const int64_t k =
        range > 0 ? (2 * val * kGammaInScale + range) / (2 * range) : (val > 0 ? kGammaLen : 0);
    if (k >= kGammaLen)
        return 255;
    // Gamma entries are scaled by 4096, so * 256 >> 12 rescales them to 0..256, which is then
    // clamped to 255.
    const uint64_t m = (static_cast<uint64_t>(lut[k]) * 256) >> 12;
    return m < 255 ? static_cast<uint8_t>(m) : uint8_t(255);
}

}  // namespace

void GM_UpdateGammaLUT(GM_GLB_BUFFERS* b) {
    GM_GLBVAR& v = *b->pstGlbVars;
    // With a table missing, the built flag stays 0, so mapping later reports a gamma transfer
    // failure.
    if (!b->puiGammaLUT || !b->pucGrayLUT)
        return;
    // Rebuilt when never built, or when fGamma moved more than 1e-6 since the last build.
    if (!v.bHasCreateGammaLUT || std::fabs(v.fGamma - v.fGamma_PreFrm) > 1e-6f) {
        IP_CalcGammaLUT16US(b->puiGammaLUT, kGammaLen, v.fGamma, kGammaInScale, kGammaOutScale);
        // Every gray count's result, so the transfer is one look-up per pixel.
        for (uint32_t g = 0; g < 65536; ++g)
            b->pucGrayLUT[g] = mapCount(v, b->puiGammaLUT, g);
        v.bHasCreateGammaLUT = 1;
        v.fGamma_PreFrm = v.fGamma;
    }
}

void GM_OverExposureAreaMarking(const uint8_t* g, uint8_t* label, size_t n, const GM_GLBVAR& v) {
    // With the defaults 50 and 240, value 30 is labelled 1, 250 is labelled 2 and 100 is labelled
    // 0.
    for (size_t i = 0; i < n; ++i)
        label[i] = g[i] < v.usMinLabelThresh ? 1 : (g[i] > v.usMaxLabelThresh ? 2 : 0);
}

void GM_OverExposureAreaFill(uint8_t* g, const uint8_t* label, uint16_t* idx, int W, int H) {
    for (int y = 0; y < H; ++y) {
        const uint8_t* lr = label + static_cast<size_t>(y) * W;
        uint8_t* gr = g + static_cast<size_t>(y) * W;
        int n = 0;
        for (int x = 0; x < W; ++x) {
            // Writing idx[n] on every column but advancing n only on label 2 compacts the
            // over-exposed columns without a branch. W entries suffice.
            idx[n] = static_cast<uint16_t>(x);
            n += lr[x] == 2;
        }
        for (int k = 0; k + 1 < n; ++k) {
            // Example: over-exposed columns 10 and 14 leave a gap of 3 (columns 11..13). That gap
            // is filled only if one of those columns is labelled dark. Adjacent columns, and gaps
            // over 20, are skipped.
            const int a = idx[k], bcol = idx[k + 1], gap = bcol - a - 1;
            if (gap < 1 || gap > kMaxFillGap)
                continue;
            const bool fill = gap <= kAlwaysFillGap ||
                              std::memchr(lr + a + 1, 1, static_cast<size_t>(gap)) != nullptr;
            if (fill)
                std::memset(gr + a + 1, 255, static_cast<size_t>(gap));
        }
    }
}

uint32_t GM_GrayMapping(GM_INPARAS* in, GM_OUTPARAS* out, FILE* log) {
    uint32_t result = GM_SUCCESS;
    auto* b = in ? static_cast<GM_GLB_BUFFERS*>(in->pThisGlbBuffer) : nullptr;
    if (!b || !b->pstGlbVars) {
        logTo(log, "\n------ GM_FAIL_INVALID_INOUT_POINTER: ", kGbkInvalidGlbVars, "\n");
        logTo(log, "       Error: 'CC_GLBVAR* pstGlbVars' = NULL\n");
        logTo(log, "\n    GM_FAIL_NO_CREATE_GAMMA_LUT: ", kGbkNoGammaLUT, "\n");
        // Without the variables no table can exist, so both failure bits are returned.
        return GM_FAIL_INVALID_INOUT_POINTER | GM_FAIL_NO_CREATE_GAMMA_LUT;
    }
    GM_GLBVAR& v = *b->pstGlbVars;
    const bool bCost = in->bEnableCalcCostTime == 1;
    if (out) {
        out->fCostTimeMS_InitOnce = out->fCostTimeMS_InitEachFrame = 0.0f;
        out->fCostTimeMS_GrayGammaTrans = out->fCostTimeMS_OverExposureHoleFill = 0.0f;
    }
    auto t0 = PP_Clock::now();
    // Tables are built only on the first call after init. A later fGamma change waits until
    // bEnableInitOnce is set again.
    if (v.bEnableInitOnce) {
        GM_UpdateGammaLUT(b);
        v.bEnableInitOnce = 0;
    }
    if (bCost && out)
        out->fCostTimeMS_InitOnce = PP_MsSince(t0);
    const int W = in->usWidth, H = in->usHeight;
    const size_t N = static_cast<size_t>(W) * H;
    uint8_t* dst = out ? out->pucOutGray : nullptr;
    if (v.bEnableGrayMapping == 1) {
        t0 = PP_Clock::now();
        // Needs input, output, the byte table, a completed build and the temporary image.
        if (!in->pusInGray || !dst || !b->pucGrayLUT || !v.bHasCreateGammaLUT ||
            !b->pucTempGrayImg) {
            logTo(log, "\n    GM_FAIL_GRAY_GAMMA_TRANSFER: Gamma", kGbkMapFail, "\n");
            return result | GM_FAIL_INVALID_INOUT_POINTER | GM_FAIL_GRAY_GAMMA_TRANSFER;
        }
        const uint16_t* src = in->pusInGray;
        const uint8_t* lut = b->pucGrayLUT;
        uint8_t* tmp = b->pucTempGrayImg;
        IF_ForEachBand(H, [&](int, int y0, int y1) {
            for (size_t i = static_cast<size_t>(y0) * W; i < static_cast<size_t>(y1) * W; ++i)
                tmp[i] = lut[src[i]];
        });
        // Mapping through the temporary keeps the 16-bit input intact until every pixel is read,
        // since the 8-bit output may start at the same address.
        std::memcpy(dst, tmp, N);
        if (bCost)
            out->fCostTimeMS_GrayGammaTrans = PP_MsSince(t0);
    }
    if (v.bEnableGlassHoleFill == 1) {
        t0 = PP_Clock::now();
        if (!dst || !b->pucTempGrayImg || !b->pusRowOverExposureIndex)
            return result | GM_FAIL_INVALID_INOUT_POINTER;
        // The temporary is free after the copy, so it now becomes the label image.
        GM_OverExposureAreaMarking(dst, b->pucTempGrayImg, N, v);
        GM_OverExposureAreaFill(dst, b->pucTempGrayImg, b->pusRowOverExposureIndex, W, H);
        if (bCost)
            out->fCostTimeMS_OverExposureHoleFill = PP_MsSince(t0);
    }
    // Every path reaching here returns GM_SUCCESS.
    return result;
}

bool MAINC_SetInOutParasGM(GLB_BUFFERS* g, PP_IMG* gray, GM_INPARAS* in, GM_OUTPARAS* out,
                           uint32_t* puiAbnormalFlag, uint8_t log) {
    *in = GM_INPARAS{};
    *out = GM_OUTPARAS{};
    // The module buffer is set before the gray check, so even a failed call leaves it in the
    // zeroed records.
    in->pThisGlbBuffer = g ? g->pGlbBuffer_GM : nullptr;
    if (!gray || !gray->pcBuffer) {
        *puiAbnormalFlag |= PP_ARITH_FAIL_INVALID_GRAY_MAPPING;
        PP_LogAppend(kRunLogFile, log, "\n------ PP_ARITH_FAIL_INVALID_GRAY_MAPPING: %s\n",
                     kGbkGrayMapFail);
        PP_LogAppend(kRunLogFile, log,
                     "       Error: externally incoming pstOutParas->pucOutGray == NULL\n");
        return false;
    }
    // The gray image's own size: the init size may be larger than this frame's gray image.
    in->pusInGray = reinterpret_cast<uint16_t*>(gray->pcBuffer);
    in->usWidth = gray->usWidth;
    in->usHeight = gray->usHeight;
    // The 8-bit result overwrites the start of the 16-bit input buffer.
    out->pucOutGray = reinterpret_cast<uint8_t*>(gray->pcBuffer);
    return true;
}

// Its row in the module table. The gray mapping borrows its temporary image and row buffer from
// the working buffers.
extern const PP_MODULE_DESC kPPModuleGM = PP_MODULE_ROW(
    GM, GM_GLB_BUFFERS, [](const PP_DYNPARA&, bool) { return true; },
    GM_AllocateDynGlbBuffers(static_cast<GM_GLB_BUFFERS*>(p), w, h,
                             d ? d->pucConfidenceTemp : nullptr, d ? d->pusTemp : nullptr));

}  // namespace NAMESPACE_PP
