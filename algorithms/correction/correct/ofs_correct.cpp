/*
 * Builds one depth-unit offset per output column from the calibration's block offsets plus its
 * global offset, and subtracts that table from every row. OFS_CalcOffsetErr writes no table when
 * it returns nonzero.
 */
#include "correct/ofs_correct.h"

#include <vector>

#include "correct/corr_flags.h"
#include "correct/corr_math.h"

namespace NAMESPACE_CORR {

uint32_t OFS_CalcOffsetErr(const CaliParas_OFS* c, int iCaliWidth, CALI_CORR_PIXEL_MODE eMode,
                           const COOR_MAP* map, int iOutWidth, int iOutHeight, float unit,
                           int32_t* out) {
    if (!c || !out)
        return OFS_FAIL_INVALID_CALIPARA_POINTER;
    if (CRR_IsZeroUnit(unit))
        return OFS_FAIL_INVALID_UNITOFDEPTH;
    // The map must match the output size exactly. Its X tiling times the width must fit within
    // kMaxWidth.
    if (!map || map->iRoiXMapUnitLen != iOutWidth || map->iRoiYMapUnitLen != iOutHeight ||
        iOutWidth < 1 || iOutWidth > kMaxWidth || map->iRoiXMapTimes < 1 ||
        map->iRoiXMapTimes * iOutWidth > kMaxWidth || map->iRoiYMapTimes < 1)
        return OFS_FAIL_INVALID_CORR_MAP_POINTER;
    // Value of each calibration column.
    const int n = c->ucBlockOffsetLen;
    // Calibration columns per block. For example, width 640 with 4 blocks gives 160, so column 500
    // falls in block 3. Columns past the last whole block stay in the last block.
    const int w = n > 0 ? iCaliWidth / n : 0;
    auto colMM = [&](int col) -> float {
        int b = (n == 0 || w == 0) ? 0 : col / w;
        if (b > n - 1)
            b = n - 1;
        const float blk = (n > 0 && c->pfOffsetBlocksMM) ? c->pfOffsetBlocksMM[b] : 0.0f;
        return blk + c->fOffsetGlobalMM;
    };
    for (int x = 0; x < iOutWidth; ++x) {
        double v;
        // The Y loop adds the same X columns again, so the result is the mean over the X tiles.
        if (eMode == CALI_FULL_OFF_ONLY) {
            double sum = 0;
            for (int ty = 0; ty < map->iRoiYMapTimes; ++ty)
                for (int tx = 0; tx < map->iRoiXMapTimes; ++tx)
                    sum += colMM(map->iRoiXMapLUT[tx * map->iRoiXMapUnitLen + x]);
            v = sum / (map->iRoiXMapTimes * map->iRoiYMapTimes);
        } else {
            v = colMM(map->iRoiXMapLUT[x]);
        }
        // The offset is converted from millimetres to depth units. For example, 3 mm at unit 0.25
        // gives 12.
        out[x] = CRR_SatAddHalf(v / unit);
    }
    return 0;
}

// Does nothing when the image or the table is null.
void OFS_Correct(int32_t* img, int w, int h, const int32_t* t) {
    if (!img || !t)
        return;
    for (int y = 0; y < h; ++y) {
        int32_t* row = img + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            row[x] -= t[x];
    }
}

}  // namespace NAMESPACE_CORR
