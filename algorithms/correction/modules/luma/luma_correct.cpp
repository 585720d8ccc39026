/*
 * Builds a per-pixel gain image from per-block calibration gains by bilinear interpolation between
 * block centres, then multiplies the gray image by it in place. LUMA_CorrectLensShadingNoise
 * drives one frame: it checks the inputs, runs the one-time init, rebuilds the gain image only
 * when none exists or the work status changed, and applies it only when one is built. The flag
 * bHasLumaErrImgCreated carries the build state from PreCalculate to the correction and across
 * frames, and stInParasLastFrame is overwritten with the frame's record after failed checks and
 * after a run past the switch.
 */
#include "modules/luma/luma_correct.h"

#include <algorithm>
#include <cmath>

#include "common/corr_entry.h"
#include "common/gray_lanes.h"
#include "common/pix_common.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {
LUMA_GLB_BUFFERS* blockOf(const LUMA_INPARAS* p) {
    return static_cast<LUMA_GLB_BUFFERS*>(p->pThisGlbBuffer);
}
// Gain count from the calibration's own sensor status, used as the cap nGains; 0 when the status
// or a block size is missing.
size_t storedGains(const CaliParas_GrayLuma* c) {
    const GLB_CALI_SENSOR_STATUS* s = c->pstCaliSensorStatus;
    if (!s || !c->ucBlockXpixel || !c->ucBlockYpixel)
        return 0;
    return size_t(s->usCaliWidth / c->ucBlockXpixel) * (s->usCaliHeight / c->ucBlockYpixel);
}
}  // namespace

BBOOL LUMA_CalcLUMAImgByBlockErr(const float* g, size_t nGains, int bx, int by, int W, int H,
                                 float* stepX, float* stepY, float* stepT, float* G) {
    // Blocks must tile the output exactly, e.g. W = 640 works with bx = 16 but not with bx = 24,
    // since 640 % 24 = 16.
    if (!g || !G || !stepX || !stepT || bx <= 0 || by <= 0 || W % bx != 0 || H % by != 0)
        return 0;
    const int Lw = W / bx, Lh = H / by, hx = bx >> 1, hy = by >> 1;
    if (Lw < 2 || Lh < 2 || size_t(Lw) * Lh > nGains)
        return 0;
    for (int r = 0; r < Lh; ++r) {
        // Block centres sit at r * by + hy - 0.5, e.g. by = 16 gives 7.5, 23.5, ...: the midpoint
        // between two pixels.
        stepT[r] = float(r * by + hy) - 0.5f;
        for (int c = 0; c < Lw; ++c) {
            stepX[r * Lw + c] = float(c * bx + hx) - 0.5f;
            if (stepY)
                stepY[r * Lw + c] = stepT[r];
        }
    }
    // Bands cover only rows hy .. H - hy - 1; the hy border rows at each end are extrapolated
    // after the bands finish.
    IF_ForEachBand(H - 2 * hy, [&](int, int b, int e) {
        for (int y = hy + b; y < hy + e; ++y) {
            // The block whose centre is at or before the pixel; the next block clamped to the
            // last one (odd block sizes reach past it near the far border).
            int r = int(std::ceil(float(y + 1) / float(by) - 0.5f)) - 1;
            r = std::min(std::max(r, 0), Lh - 1);
            const int r1 = std::min(r + 1, Lh - 1);
            // Worked case, by = 16, y = 20: r = ceil(21 / 16 - 0.5) - 1 = 0, wy = 1 - (20 - 7.5) /
            // 16 = 0.21875, so block row 1 (centre 23.5, 3.5 away) gets 0.78125.
            const float wy = 1.0f - (float(y) - stepT[r]) / float(by);
            float* row = G + size_t(y) * W;
            for (int x = hx; x < W - hx; ++x) {
                int c = int(std::ceil(float(x + 1) / float(bx) - 0.5f)) - 1;
                c = std::min(std::max(c, 0), Lw - 1);
                const int c1 = std::min(c + 1, Lw - 1);
                const float wx = 1.0f - (float(x) - stepX[r * Lw + c]) / float(bx);
                // The four weights sum to 1, so equal gains in the four neighbouring blocks
                // reproduce that gain.
                row[x] = g[r * Lw + c] * wy * wx + g[r * Lw + c1] * wy * (1.0f - wx) +
                         g[r1 * Lw + c] * (1.0f - wy) * wx +
                         g[r1 * Lw + c1] * (1.0f - wy) * (1.0f - wx);
            }
            // Linear extrapolation of the hx edge columns from the pixels hx and bx inward, e.g.
            // bx = 16: row[0] = 2 * row[8] - row[16]; with bx = 1, hx is 0 and no column is
            // missing.
            if (bx > 1) {
                for (int x = 0; x < hx; ++x)
                    row[x] = 2.0f * row[x + hx] - row[x + bx];
                for (int x = W - hx; x < W; ++x)
                    row[x] = 2.0f * row[x - hx] - row[x - bx];
            }
        }
    });
    // Runs after all bands, so the edge columns used here are already extrapolated and full rows
    // can be extended.
    if (by > 1) {
        for (int y = 0; y < hy; ++y)
            for (int x = 0; x < W; ++x)
                G[size_t(y) * W + x] = 2.0f * G[size_t(y + hy) * W + x] - G[size_t(y + by) * W + x];
        for (int y = H - hy; y < H; ++y)
            for (int x = 0; x < W; ++x)
                G[size_t(y) * W + x] = 2.0f * G[size_t(y - hy) * W + x] - G[size_t(y - by) * W + x];
    }
    return 1;
}

void LUMA_Correct(uint16_t* img, const float* G, int n) {
    // Work goes out in chunks of 8 pixels so every band starts at a multiple of 8; the last band
    // is clipped to n, e.g. n = 20 gives 3 chunks, the last covering 16..19.
    const int chunks = (n + 7) / 8;
    IF_ForEachBand(chunks, [&](int, int b, int e) {
        const int i0 = b * 8, i1 = e * 8 < n ? e * 8 : n;
        GL_MulGainN<GL_Native>(img + i0, G + i0, i1 - i0);
    });
}

uint32_t LUMA_CheckInParas(const uint16_t* img, const LUMA_INPARAS* p) {
    // Failure bits accumulate; a missing buffer set or variables returns early because the later
    // checks read through them.
    uint32_t r = img ? 0u : uint32_t(LUMA_FAIL_INVALID_INIMG);
    LUMA_GLB_BUFFERS* b = blockOf(p);
    if (!b)
        return r | LUMA_FAIL_INVALID_GLB_BUFFER;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= LUMA_FAIL_INVALID_INSIZE;
    if (!b->pstGlbVars)
        return r | LUMA_FAIL_INVALID_GLB_VARS_POINTER;
    // The pixel mode is checked only when the calibration loaded.
    if (b->pstGlbVars->bCaliParaLoadSucc == 1 &&
        !CRR_PixelModeOk(b->pstGlbVars->eCaliCorrPixelMode))
        r |= LUMA_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    if (!b->pstCaliParas)
        r |= LUMA_FAIL_INVALID_CALIPARA_POINTER;
    return r;
}

uint32_t LUMA_InitEachFrame(const uint16_t* img, const LUMA_INPARAS* p) {
    return LUMA_CheckInParas(img, p);
}

uint32_t LUMA_InitOnce(const LUMA_INPARAS* p) {
    LUMA_GLBVAR* v = blockOf(p)->pstGlbVars;
    uint32_t r = 0;
    // The first call copies the record, clears the built flag and reports the calibration load
    // bits, then turns itself off; later calls report those bits only while the calibration is not
    // loaded.
    if (v->bEnableInitOnce) {
        v->stInParasLastFrame = *p;
        v->bHasLumaErrImgCreated = 0;
        r |= v->uiCaliParaLoadSuccFlag;
        v->bEnableInitOnce = 0;
    } else if (!v->bCaliParaLoadSucc) {
        r |= v->uiCaliParaLoadSuccFlag;
    }
    return r;
}

uint32_t LUMA_PreCalculate(const LUMA_INPARAS* p) {
    LUMA_GLB_BUFFERS* b = blockOf(p);
    LUMA_GLBVAR* v = b->pstGlbVars;
    const CaliParas_GrayLuma* c = b->pstCaliParas;
    // An already built gain image is reused while the work status is unchanged; returning 0 lets
    // the caller apply it.
    if (!v || !c || (v->bHasLumaErrImgCreated == 1 && !p->bThisWorkStatusChanged))
        return 0;
    // Clearing the flag here makes the caller skip the multiplication while still returning
    // success.
    if (c->ucCaliFileType != LUMA_CALI_ERR_TYPE_BLOCK ||
        v->eCaliCorrPixelMode == CALI_FULL_OFF_ONLY) {
        v->bHasLumaErrImgCreated = 0;  // nothing to apply for this calibration or geometry
        return 0;
    }
    const int W = p->usWidth, H = p->usHeight;
    // The gain image must hold W * H pixels and the step tables the output's block count, or the
    // build is not attempted.
    const bool room = b->pfLumaErrImg && b->uiLumaErrImgPixels >= uint32_t(W * H) &&
                      c->ucBlockXpixel && c->ucBlockYpixel &&
                      size_t(W / c->ucBlockXpixel) * (H / c->ucBlockYpixel) <= b->uiStepLUTLen;
    v->bHasLumaErrImgCreated =
        room ? LUMA_CalcLUMAImgByBlockErr(c->fLumaFitParas, storedGains(c), c->ucBlockXpixel,
                                          c->ucBlockYpixel, W, H, b->fStepXLUT, b->fStepYLUT,
                                          b->fStepLUTTemp, b->pfLumaErrImg)
             : 0;
    // Blocks that do not tile the output, or more blocks than calibrated: no gains to apply.
    return v->bHasLumaErrImgCreated ? 0u : uint32_t(LUMA_FAIL_INVALID_CALI_LUMA_PARAS);
}

uint32_t LUMA_CorrectLensShadingNoise(uint16_t* img, const LUMA_INPARAS* p,
                                      CORR_PIXEL_GRAYBG_MODE* peMode, LumaDebugInfo* d) {
    (void)peMode;
    if (!p)
        return LUMA_FAIL_INVALID_INPARA;
    if (d)
        *d = LumaDebugInfo{};
    const bool t = p->bEnableCalcCostTime == 1 && d;
    return CRR_Timed(t, d ? &d->fCostTimeMS_Total : nullptr, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return LUMA_InitEachFrame(img, p); });
        LUMA_GLB_BUFFERS* b = blockOf(p);
        LUMA_GLBVAR* v = b ? b->pstGlbVars : nullptr;
        // Failed checks leave the image untouched; the record is still stored when the variables
        // exist.
        if (r) {
            if (v)
                v->stInParasLastFrame = *p;
            return r;
        }
        // With the switch off the entry returns before the record is stored.
        if (!v->bEnableCorrect)
            return 0u;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr, [&] { return LUMA_InitOnce(p); });
        if (r == 0)
            r = CRR_Timed(t, d ? &d->fCostTimeMS_PreCalculate : nullptr,
                          [&] { return LUMA_PreCalculate(p); });
        // The multiplication needs every stage to return 0 and a built gain image.
        if (r == 0 && v->bHasLumaErrImgCreated == 1) {
            CRR_Timed(t, d ? &d->fCostTimeMS_Correct : nullptr, [&] {
                LUMA_Correct(img, b->pfLumaErrImg, int(p->usWidth) * p->usHeight);
                return 0;
            });
        }
        v->stInParasLastFrame = *p;
        return r;
    });
}

}  // namespace NAMESPACE_CORR
