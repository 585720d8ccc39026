// Mask block (3.1 layout only): the valid x range of every row, or a one-bit image.
#include "calibration/cali_block.h"

namespace NAMESPACE_CORR {

namespace {

// Row lists (two u16 a row) and the image (one byte a pixel) of the record's sensor status.
size_t maskBytes(const MaskCaliParas* p) {
    const size_t h = p->pstCaliSensorStatus ? p->pstCaliSensorStatus->usCaliHeight : 0;
    return recordHead(sizeof(MaskCaliParas)) + h * 4 + statusPixels(p->pstCaliSensorStatus);
}

}  // namespace

void CALI_LoadMask(const CALI_BLOCK_CTX& c, const CALI_TARGET<MaskCaliParas>& t) {
    const uint32_t w = c.pstCommon ? W(c) : 0, h = c.pstCommon ? H(c) : 0;
    const size_t extra = size_t(h) * 4 + size_t(w) * h;
    // The old record is given back by the size a record of this load has.
    CALI_READER r = openBlock(c, t, 0, recordHead(sizeof(MaskCaliParas)) + extra, CALI_BLOCK_MASK,
                              false, 0, CALI_LOAD_BITS(MASK, 0));
    if (!r.ok())
        return;
    const uint8_t type = r.u8();
    if (r.ok() && type != MASK_CALI_FILE_TYPE_ROWS && type != MASK_CALI_FILE_TYPE_IMG) {
        flagSlot(t, 0, MASK_FAIL_INVALID_CALI_FILETYPE);
        return;
    }
    auto* p = newRecord(c, t, 0, extra, MASK_FAIL_INVALID_CALI_BUFFER);
    if (!p)
        return;
    p->eMaskCaliFileType = static_cast<MASK_CALI_FILE_TYPE>(type);
    p->pusMaskValidCoorXMinList = arraysOf<uint16_t>(p);
    p->pusMaskValidCoorXMaxList = p->pusMaskValidCoorXMinList + h;
    p->pucCaliMaskImg = arraysOf<uint8_t>(p) + size_t(h) * 4;
    auto clampU16 = [](int v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
    if (type == MASK_CALI_FILE_TYPE_ROWS) {
        for (uint16_t* list : {p->pusMaskValidCoorXMinList, p->pusMaskValidCoorXMaxList}) {
            int limit = r.i16();
            for (uint32_t y = 0; y < h; ++y) {
                if (y > 0)
                    limit += r.i8();
                list[y] = clampU16(limit);
            }
        }
    } else {
        // One bit per pixel, least significant first; the last byte may be partly used.
        const size_t pixels = size_t(w) * h;
        const uint8_t* bitsIn = r.span((pixels + 7) / 8);
        if (bitsIn) {
            for (size_t i = 0; i < pixels; ++i)
                p->pucCaliMaskImg[i] = ((bitsIn[i >> 3] >> (i & 7)) & 1) ? 0 : 128;
        }
    }
    keepRecord(c, t, 0, p, r.ok(), recordHead(sizeof(MaskCaliParas)) + extra,
               MASK_FAIL_INVALID_CALI_FIRSTBYTEID);
}

extern const CALI_LOADER_ROW kCaliRowMASK =
    caliRow<&CALI_LOAD_TARGETS::stMASK, CALI_LoadMask, maskBytes>(CALI_ROW_V31);

}  // namespace NAMESPACE_CORR
