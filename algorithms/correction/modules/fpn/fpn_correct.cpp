/*
 * Validates the inputs, expands the gray FPN calibration errors into an output-sized offset image
 * and subtracts that image from the gray image in place. FPN_CorrectFixedPatternNoise runs the
 * steps in order: the per-frame check, the switch test, FPN_InitOnce, FPN_PreCalculate and then
 * FPN_Correct, stopping at the first non-zero word. The steps share state through the module
 * variables. bHasFPNColsErrCreated records whether the offset image is built, so a rebuild happens
 * only after init-once or a work status change. bFPNColsErrMeanNearZero decides whether the
 * caller's value mode is reset.
 */
#include "modules/fpn/fpn_correct.h"

#include <cstring>

#include "common/corr_entry.h"
#include "common/gray_lanes.h"
#include "common/pix_common.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {
FPN_GLB_BUFFERS* blockOf(const FPN_INPARAS* p) {
    return static_cast<FPN_GLB_BUFFERS*>(p->pThisGlbBuffer);
}
// Checks each of the first n entries before any read, so one negative or too-large index rejects
// the whole map.
bool lutInside(const int32_t* lut, int n, int limit) {
    for (int i = 0; i < n; ++i)
        if (lut[i] < 0 || lut[i] >= limit)
            return false;
    return true;
}
}  // namespace

void FPN_ZeroFPNErrImg(int16_t* p, uint32_t n) {
    if (p)
        std::memset(p, 0, size_t(n) * sizeof(int16_t));
}

// The first W of the cw column errors are copied into every row. For example, with cw 640 and W
// 320, columns 0..319 are used.
BBOOL FPN_CalcFPNImgByColsErr(const int16_t* e, int cw, int W, int H, int16_t* out) {
    if (!e || !out || W > cw)
        return 0;
    for (int y = 0; y < H; ++y)
        std::memcpy(out + size_t(y) * W, e, size_t(W) * sizeof(int16_t));
    return 1;
}

BBOOL FPN_CalcFPNImgByColsErr_CoorMap(const int16_t* e, int cw, const COOR_MAP* m, int W, int H,
                                      int16_t* out) {
    if (!e || !out || !lutInside(m->iRoiXMapLUT, m->iRoiXMapTimes * W, cw))
        return 0;
    // Each output column averages iRoiXMapTimes calibration columns chosen by the map. For
    // example, two columns with errors 4 and 7 give 11 / 2 = 5, because integer division
    // truncates.
    for (int x = 0; x < W; ++x) {
        int sum = 0;
        for (int t = 0; t < m->iRoiXMapTimes; ++t)
            sum += e[m->iRoiXMapLUT[t * m->iRoiXMapUnitLen + x]];
        out[x] = static_cast<int16_t>(sum / m->iRoiXMapTimes);
    }
    // Column errors do not vary by row, so row 0 is built once and copied into rows 1..H-1.
    for (int y = 1; y < H; ++y)
        std::memcpy(out + size_t(y) * W, out, size_t(W) * sizeof(int16_t));
    return 1;
}

// Takes the top-left W x H window of the cw x ch calibration image.
BBOOL FPN_CalcFPNImgByErrImg(const int16_t* e, int cw, int ch, int W, int H, int16_t* out) {
    if (!e || !out || W > cw || H > ch)
        return 0;
    // Row by row: the calibration rows are cw long.
    for (int y = 0; y < H; ++y)
        std::memcpy(out + size_t(y) * W, e + size_t(y) * cw, size_t(W) * sizeof(int16_t));
    return 1;
}

BBOOL FPN_CalcFPNImgByErrImg_CoorMap(const int16_t* e, int cw, int ch, const COOR_MAP* m, int W,
                                     int H, int16_t* out) {
    if (!e || !out || !lutInside(m->iRoiXMapLUT, m->iRoiXMapTimes * W, cw) ||
        !lutInside(m->iRoiYMapLUT, m->iRoiYMapTimes * H, ch))
        return 0;
    // The divisor is the number of calibration pixels averaged into one output pixel; a 2 x 2 map
    // averages four.
    const int n = m->iRoiXMapTimes * m->iRoiYMapTimes;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int sum = 0;
            for (int ty = 0; ty < m->iRoiYMapTimes; ++ty) {
                // The calibration row offset is computed once for each y step of the map and
                // reused across all x steps.
                const size_t row = size_t(cw) * m->iRoiYMapLUT[ty * m->iRoiYMapUnitLen + y];
                for (int tx = 0; tx < m->iRoiXMapTimes; ++tx)
                    sum += e[row + m->iRoiXMapLUT[tx * m->iRoiXMapUnitLen + x]];
            }
            out[size_t(y) * W + x] = static_cast<int16_t>(sum / n);
        }
    }
    return 1;
}

// A null or empty error array counts as near zero. Only the first cw values are summed, which for
// an error image is its first row.
BBOOL FPN_IsFPNErrMeanNearZero(const int16_t* e, int cw) {
    if (!e || cw <= 0)
        return 1;
    long sum = 0;
    for (int i = 0; i < cw; ++i)
        sum += e[i];
    // Integer mean: a sum of 2047 over 2 columns gives 1023, which counts as near zero.
    return sum / cw < 1024 ? 1 : 0;
}

void FPN_Correct(uint16_t* img, const int16_t* err, int n, CORR_PIXEL_GRAYBG_MODE eMode) {
    const bool down = eMode == CORR_PIXEL_GRAYBG_MODE_2048DOWN;
    // Row bands of whole multiples of 8 pixels keep the lanes full.
    const int chunks = (n + 7) / 8;
    IF_ForEachBand(chunks, [&](int, int b, int e) {
        const int i0 = b * 8, i1 = e * 8 < n ? e * 8 : n;
        GL_SubOffsetN<GL_Native>(img + i0, err + i0, i1 - i0, down);
    });
}

// Collects every failure bit instead of stopping at the first. The exceptions are a missing block
// or missing variables, which return at once because the later checks read them. The pixel mode is
// checked only when the calibration loaded.
uint32_t FPN_CheckInParas(const uint16_t* img, const FPN_INPARAS* p) {
    uint32_t r = img ? 0u : uint32_t(FPN_FAIL_INVALID_INIMG);
    FPN_GLB_BUFFERS* b = blockOf(p);
    if (!b)
        return r | FPN_FAIL_INVALID_GLB_BUFFER;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= FPN_FAIL_INVALID_INSIZE;
    if (!b->pstGlbVars)
        return r | FPN_FAIL_INVALID_GLB_VARS_POINTER;
    if (b->pstGlbVars->bCaliParaLoadSucc == 1 &&
        !CRR_PixelModeOk(b->pstGlbVars->eCaliCorrPixelMode))
        r |= FPN_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    if (!b->pstCaliParas)
        r |= FPN_FAIL_INVALID_CALIPARA_POINTER;
    return r;
}

uint32_t FPN_InitEachFrame(const uint16_t* img, const FPN_INPARAS* p) {
    return FPN_CheckInParas(img, p);
}

// Relies on the per-frame check having confirmed the block and variables. Setting init-once forces
// a rebuild and reports the load flags once; after that, the flags are reported only while the
// load has failed.
uint32_t FPN_InitOnce(const FPN_INPARAS* p) {
    FPN_GLB_BUFFERS* b = blockOf(p);
    FPN_GLBVAR* v = b->pstGlbVars;
    uint32_t r = 0;
    if (v->bEnableInitOnce) {
        v->bHasFPNColsErrCreated = 0;
        if (b->psFPNErrImg)
            FPN_ZeroFPNErrImg(b->psFPNErrImg, b->uiFPNErrImgPixels);
        r |= v->uiCaliParaLoadSuccFlag;
        v->bEnableInitOnce = 0;
    } else if (!v->bCaliParaLoadSucc) {
        r |= v->uiCaliParaLoadSuccFlag;
    }
    return r;
}

uint32_t FPN_PreCalculate(const FPN_INPARAS* p) {
    FPN_GLB_BUFFERS* b = blockOf(p);
    FPN_GLBVAR* v = b->pstGlbVars;
    const CaliParas_GrayFPN* c = b->pstCaliParas;
    // Keeps the existing offset image while it is built and the work status is unchanged.
    if (!v || !c || (v->bHasFPNColsErrCreated == 1 && !p->bThisWorkStatusChanged))
        return 0;
    const int W = p->usWidth, H = p->usHeight;
    if (!b->psFPNErrImg || b->uiFPNErrImgPixels < uint32_t(W * H))
        return FPN_FAIL_INVALID_COLS_ERR_POINTER;
    // Only the full-offset pixel mode reads the calibration through the coordinate map.
    const bool mode4 = v->eCaliCorrPixelMode == CALI_FULL_OFF_ONLY;
    if (mode4 && !CRR_CoorMapFits(v->pstCoorMap, W, H))
        return FPN_FAIL_INVALID_CORR_MAP_POINTER;
    const GLB_CALI_SENSOR_STATUS* cs = c->pstCaliSensorStatus;
    const int cw = cs ? cs->usCaliWidth : 0, ch = cs ? cs->usCaliHeight : 0;
    const int16_t* e = c->psCaliFPNErr;
    // Any other file type leaves the built flag as it was, and the caller then reports
    // FPN_FAIL_INVALID_CALI_ERR.
    if (c->ucCaliFileType == FPN_CALI_ERR_TYPE_COLS)
        v->bHasFPNColsErrCreated =
            mode4 ? FPN_CalcFPNImgByColsErr_CoorMap(e, cw, v->pstCoorMap, W, H, b->psFPNErrImg)
                  : FPN_CalcFPNImgByColsErr(e, cw, W, H, b->psFPNErrImg);
    else if (c->ucCaliFileType == FPN_CALI_ERR_TYPE_IMG)
        v->bHasFPNColsErrCreated =
            mode4 ? FPN_CalcFPNImgByErrImg_CoorMap(e, cw, ch, v->pstCoorMap, W, H, b->psFPNErrImg)
                  : FPN_CalcFPNImgByErrImg(e, cw, ch, W, H, b->psFPNErrImg);
    // Recomputed on each rebuild, so the value-mode decision follows the current calibration.
    v->bFPNColsErrMeanNearZero = FPN_IsFPNErrMeanNearZero(e, cw);
    return 0;
}

uint32_t FPN_CorrectFixedPatternNoise(uint16_t* img, const FPN_INPARAS* p,
                                      CORR_PIXEL_GRAYBG_MODE* peMode, FPNDebugInfo* d) {
    if (!p)
        return FPN_FAIL_INVALID_INPARA;
    if (d)
        *d = FPNDebugInfo{};
    // Time is measured only when timing is requested and a debug record exists to receive it.
    const bool t = p->bEnableCalcCostTime == 1 && d;
    return CRR_Timed(t, d ? &d->fCostTimeMS_Total : nullptr, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return FPN_InitEachFrame(img, p); });
        if (r)
            return r;
        FPN_GLB_BUFFERS* b = blockOf(p);
        FPN_GLBVAR* v = b->pstGlbVars;
        // With the switch off, success is returned and the image is left untouched.
        if (!v->bEnableCorrect)
            return 0u;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr, [&] { return FPN_InitOnce(p); });
        if (r)
            return r;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_PreCalculate : nullptr,
                      [&] { return FPN_PreCalculate(p); });
        // No offset image for this geometry (calibration not covering the output, or without
        // errors): the image stays uncorrected and the caller falls back.
        if (r == 0 && v->bHasFPNColsErrCreated != 1)
            r = FPN_FAIL_INVALID_CALI_ERR;
        if (r)
            return r;
        CRR_Timed(t, d ? &d->fCostTimeMS_Correct : nullptr, [&] {
            FPN_Correct(img, b->psFPNErrImg, int(p->usWidth) * p->usHeight, p->ePixelGrayBgMode);
            return 0;
        });
        if (!v->bFPNColsErrMeanNearZero && peMode)
            *peMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
        return 0u;
    });
}

}  // namespace NAMESPACE_CORR
