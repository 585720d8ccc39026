/*
 * Builds an output-size mask, 128 outside the calibrated valid area and 0 inside, from the mask
 * calibration's per-row x limits or its byte image, then sets or clears bit 0x04 of each flag
 * pixel from it. MASK_CorrectMaskInvalidPixels calls PreCalculate, which validates inputs, runs
 * the one-time init and rebuilds the mask when missing or when the work status changed, then
 * UpdateMaskToFlag writes the flags band by band. bHasMaskCreated in the variables carries the
 * build state between frames.
 */
#include "modules/mask/mask_correct.h"

#include <algorithm>
#include <cstring>

#include "common/corr_entry.h"
#include "common/pix_common.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {
MASK_GLB_BUFFERS* blockOf(const MASK_INPARAS* p) {
    return static_cast<MASK_GLB_BUFFERS*>(p->pThisGlbBuffer);
}
}  // namespace

void MASK_ZeroMaskImg(uint8_t* m, uint32_t n) {
    if (m)
        std::memset(m, 0, n);
}

BBOOL MASK_CreateMaskImg(const MASK_INPARAS* p) {
    MASK_GLB_BUFFERS* b = blockOf(p);
    const MASK_GLBVAR* v = b->pstGlbVars;
    const MaskCaliParas* c = b->pstCaliParas;
    const int W = p->iWidth, H = p->iHeight;
    // Nothing is built without a loaded calibration or a mask buffer of at least W * H bytes.
    if (!v->bCaliParaLoadSucc || !c || !b->pucMaskImg || size_t(W) * H > b->uiMaskImgBytes)
        return 0;
    const GLB_CALI_SENSOR_STATUS* cs = c->pstCaliSensorStatus;
    const int cw = cs ? cs->usCaliWidth : 0, ch = cs ? cs->usCaliHeight : 0;
    const bool rows = c->eMaskCaliFileType == MASK_CALI_FILE_TYPE_ROWS;
    // The row form needs both limit lists; any other type must be the image form with its image
    // present.
    if (rows ? !(c->pusMaskValidCoorXMinList && c->pusMaskValidCoorXMaxList)
             : (c->eMaskCaliFileType != MASK_CALI_FILE_TYPE_IMG || !c->pucCaliMaskImg))
        return 0;
    uint8_t* m = b->pucMaskImg;
    const uint16_t* lo = c->pusMaskValidCoorXMinList;
    const uint16_t* hi = c->pusMaskValidCoorXMaxList;
    // In this mode output coordinates go through the coordinate map; every entry is bounds-checked
    // before any byte is written, so a failure leaves the mask as it was.
    if (v->eCaliCorrPixelMode == CALI_FULL_OFF_ONLY) {
        // Through the first repetition of the map, whose entries must lie in the calibration.
        const COOR_MAP* map = v->pstCoorMap;
        if (!CRR_CoorMapFits(map, W, H))
            return 0;
        for (int x = 0; x < W; ++x)
            if (map->iRoiXMapLUT[x] < 0 || map->iRoiXMapLUT[x] >= cw)
                return 0;
        for (int y = 0; y < H; ++y)
            if (map->iRoiYMapLUT[y] < 0 || map->iRoiYMapLUT[y] >= ch)
                return 0;
        for (int y = 0; y < H; ++y) {
            const int r = map->iRoiYMapLUT[y];
            uint8_t* row = m + size_t(y) * W;
            for (int x = 0; x < W; ++x) {
                const int cx = map->iRoiXMapLUT[x];
                // Limits are inclusive, e.g. lo = 10, hi = 600: cx 9 gives 128, cx 10 and 600 give
                // 0.
                row[x] = rows ? uint8_t(cx < lo[r] || cx > hi[r] ? 128 : 0)
                              : c->pucCaliMaskImg[size_t(r) * cw + cx];
            }
        }
        return 1;
    }
    // Output coordinates index the calibration directly: it must cover the output (rows for
    // the limit lists, rows and columns for the image).
    if (H > ch || (!rows && W > cw))
        return 0;
    for (int y = 0; y < H; ++y) {
        uint8_t* row = m + size_t(y) * W;
        if (rows) {
            const int left = std::min<int>(W, lo[y]);
            for (int x = 0; x < W; ++x)
                row[x] = uint8_t(x < left || x > hi[y] ? 128 : 0);
        } else {
            // Copies the first W bytes of each calibration row, so a wider calibration is cropped
            // on the right.
            std::memcpy(row, c->pucCaliMaskImg + size_t(y) * cw, size_t(W));
        }
    }
    return 1;
}

BBOOL MASK_UpdateMaskToFlag(FLAG_PIXEL* flag, const MASK_INPARAS* p) {
    const uint8_t* m = blockOf(p)->pucMaskImg;
    const int W = p->iWidth, H = p->iHeight;
    // Bytes through local pointers: byte stores may alias anything reached by reference (the
    // captured pointers included), which keeps the loop scalar.
    static_assert(sizeof(FLAG_PIXEL) == 1, "one byte per flag");
    uint8_t* const f0 = reinterpret_cast<uint8_t*>(flag);
    IF_ForEachBand(H, [f0, m, W](int, int yBegin, int yEnd) {
        uint8_t* __restrict f = f0 + size_t(yBegin) * W;
        const uint8_t* __restrict mk = m + size_t(yBegin) * W;
        const size_t n = size_t(yEnd - yBegin) * W;
        for (size_t i = 0; i < n; ++i)
            f[i] = static_cast<uint8_t>((f[i] & 0xFBu) | (mk[i] == 128 ? 0x04u : 0u));
    });
    return 1;
}

BBOOL MASK_PreCalculate(const MASK_INPARAS* p) {
    if (!p)
        return 0;
    MASK_GLB_BUFFERS* b = blockOf(p);
    if (!b || !CRR_SizeOk(p->iWidth, p->iHeight) || !b->pstGlbVars || !b->pstCaliParas)
        return 0;
    MASK_GLBVAR* v = b->pstGlbVars;
    // The pixel mode is checked only with the calibration loaded; with the correction off the
    // flags stay untouched.
    if ((v->bCaliParaLoadSucc == 1 && !CRR_PixelModeOk(v->eCaliCorrPixelMode)) ||
        v->bEnableCorrect != 1)
        return 0;
    // The first call discards any earlier build state.
    if (v->bEnableInitOnce == 1) {
        v->bEnableInitOnce = 0;
        v->bHasMaskCreated = 0;
    }
    if (!v->bHasMaskCreated || p->bThisWorkStatusChanged == 1) {
        // A failed rebuild leaves no mask: the old one belongs to another geometry.
        v->bHasMaskCreated = MASK_CreateMaskImg(p);
    }
    // A mask is used only while the output still fits the buffer.
    return v->bHasMaskCreated == 1 && size_t(p->iWidth) * p->iHeight <= b->uiMaskImgBytes;
}

BBOOL MASK_CorrectMaskInvalidPixels(FLAG_PIXEL* flag, const MASK_INPARAS* p) {
    if (!flag || !MASK_PreCalculate(p))
        return 0;
    return MASK_UpdateMaskToFlag(flag, p);
}

}  // namespace NAMESPACE_CORR
