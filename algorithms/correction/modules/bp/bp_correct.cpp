/*
 * Repairs calibrated bad pixels of a 16-bit image in place. BP_CorrectBadPoints checks the inputs
 * each frame, runs the once-only step, then BP_PreCalculate, which builds the flag image and the
 * output-coordinate lists from the calibration record only when no build has succeeded yet or the
 * work status changed. BP_CorrectByNormal then replaces every listed point, row and column whose
 * kind bits meet iImageType with a neighbour median. Calibration values hold kind bits K and a
 * position as K * 1000 + position. BpMapper carries those positions from calibration to work
 * read-out coordinates. BP_RepairImageWhenOn runs the same path with iImageType 3.
 */
#include "modules/bp/bp_correct.h"

#include <algorithm>
#include <cstring>

#include "common/corr_entry.h"
#include "common/module_links.h"
#include "common/pix_common.h"
#include "qyaCommonImgProc.h"

namespace NAMESPACE_CORR {

namespace {

BP_GLB_BUFFERS* blockOf(const BP_INPARAS* p) {
    return static_cast<BP_GLB_BUFFERS*>(p->pThisGlbBuffer);
}

// Maps calibration coordinates of full-resolution calibration to the reduced or binned work
// read-out (pixel mode 4); the identity in the other modes.
struct BpMapper {
    bool bMode4 = false;
    int sx = 1, sy = 1, x0 = 0, y0 = 0, csx = 1, csy = 1, cx0 = 0, cy0 = 0;
    bool bBinX = false, bHalveY = false;

    // Output column of calibration column c; -1 when skipped by the step.
    int col(int c) const {
        if (!bMode4)
            return c;
        // Calibration column in full-resolution units minus the work ROI start. E.g. cx0 = 0, csx
        // = 1, x0 = 10, sx = 2: c = 14 gives dx = 4 and q = 2 (1 when binned in x), while c = 13
        // gives dx = 3, off the step grid, so -1.
        const int dx = cx0 + csx * c - x0;
        if (dx % sx != 0)
            return -1;
        const int q = dx / sx;
        if (q < 0)
            return -1;
        return bBinX ? (q >> 1) : q;
    }
    int row(int r) const {
        if (!bMode4)
            return r;
        const int dy = cy0 + csy * r - y0;
        if (dy % sy != 0)
            return -1;
        const int q = dy / sy;
        if (q < 0)
            return -1;
        // The output row is floor((y0 + q) / 2) - floor(y0 / 2), so rows pair as even-odd sensor
        // rows: y0 = 1 maps q = 0 to 0 and q = 1 to 1, while y0 = 0 maps q = 1 to 0.
        return bHalveY ? (((y0 & 1) + q) >> 1) : q;
    }
};

BpMapper mapperOf(const BP_INPARAS* p, const BP_GLBVAR* v, const BPCaliParas_V3* c) {
    BpMapper m;
    // Any other mode keeps the identity; without sensor status in the calibration, calibration
    // steps of 1 and origin 0 are assumed.
    if (v->eCaliCorrPixelMode != CALI_FULL_OFF_ONLY)
        return m;
    m.bMode4 = true;
    const GLB_WORK_SENSOR_STATUS& w = p->stSensorStatus;
    m.sx = CRR_Step(w.ucPixelLowResoStepX);
    m.sy = CRR_Step(w.ucPixelLowResoStepY);
    m.x0 = w.usPixelRoiStartX;
    m.y0 = w.usPixelRoiStartY;
    if (const GLB_CALI_SENSOR_STATUS* s = c->pstCaliSensorStatus) {
        m.csx = CRR_Step(s->ucCaliPixelLowResoStepX);
        m.csy = CRR_Step(s->ucCaliPixelLowResoStepY);
        m.cx0 = s->usCaliPixelRoiStartX;
        m.cy0 = s->usCaliPixelRoiStartY;
    }
    const CORR_PIXEL_BINNING_MODE bin = w.ePixelBinningMode;
    m.bBinX = bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2;
    m.bHalveY = (bin == CORR_PIXEL_BINNING_2x1 || bin == CORR_PIXEL_BINNING_2x2) &&
                w.ucPixelLowResoStepY < 2;
    return m;
}

// Values of the good pixels of ring i (half-size h) around (x, y), clipped to the image.
int gatherRing(const uint16_t* img, const uint8_t* flag, int W, int H, int x, int y, int h,
               bool bFull, int m, uint16_t* out) {
    // Clipping makes the ring the border of the clipped rectangle, so at an image edge it can
    // include pixels of inner rings.
    const int xl = std::max(x - h, 0), xr = std::min(x + h, W - 1);
    const int yt = std::max(y - h, 0), yb = std::min(y + h, H - 1);
    int n = 0;
    auto take = [&](int xx, int yy) {
        const size_t i = size_t(yy) * W + xx;
        // A pixel counts as good only when its flag byte shares no bit with m; a 0 flag always
        // counts.
        if ((flag[i] & m) == 0)
            out[n++] = img[i];
    };
    if (bFull) {
        for (int yy = yt; yy <= yb; ++yy)
            for (int xx = xl; xx <= xr; ++xx)
                take(xx, yy);
        return n;
    }
    // Top and bottom edges, then the side columns without their corners; the yb != yt and xr != xl
    // tests keep a one-row or one-column ring from taking a pixel twice.
    for (int xx = xl; xx <= xr; ++xx) {
        take(xx, yt);
        if (yb != yt)
            take(xx, yb);
    }
    if (xr != xl) {
        for (int yy = yt + 1; yy < yb; ++yy) {
            take(xl, yy);
            take(xr, yy);
        }
    } else {
        for (int yy = yt + 1; yy < yb; ++yy)
            take(xl, yy);
    }
    return n;
}

}  // namespace

void BP_CorrectByNeigbor(uint16_t* img, const uint8_t* flag, int W, int H, int x, int y, int m,
                         int R) {
    // Ring i has half-size R + i - 1, so at R = 3 the first ring is a 7 x 7 square (49 values) and
    // the third an 11 x 11 border (40 values), both within vals.
    R = std::min(std::max(R, 0), 3);
    // The largest ring at R = 3 is the full 5 x 5 square (first ring) or the 13 x 13 border.
    uint16_t vals[64];
    for (int i = 1; i <= 3; ++i) {
        const int n = gatherRing(img, flag, W, H, x, y, R + i - 1, i == 1, m, vals);
        // The first ring with any good pixel decides; wider rings are never gathered.
        if (n > 0) {
            IP_BubbleSort_FindMin_Half(vals, n);
            // The middle index: 2 of 5 values, 2 of 4.
            img[size_t(y) * W + x] = vals[n >> 1];
            return;
        }
    }
}

// Null lists are skipped; BP_CreateBPFlagImg_V3 rejects the -1 entries through its v < 0 tests.
void BP_ZeroCoor2sBadPointList(COOR2D16S* p, uint32_t n) {
    for (uint32_t i = 0; p && i < n; ++i)
        p[i] = COOR2D16S{-1, -1};
}
void BP_ZeroBPRowsList(int16_t* p, uint32_t n) {
    for (uint32_t i = 0; p && i < n; ++i)
        p[i] = -1;
}
void BP_ZeroBPColsList(int16_t* p, uint32_t n) {
    BP_ZeroBPRowsList(p, n);
}
void BP_ZeroBPFlagImg(uint8_t* p, uint32_t n) {
    if (p)
        std::memset(p, 0, n);
}

BBOOL BP_CreateBPFlagImg_V3(const BP_INPARAS* p, uint32_t* puiFlag) {
    BP_GLB_BUFFERS* b = blockOf(p);
    const BPCaliParas_V3* c = b->pstCaliParas;
    if (!c) {
        *puiFlag |= BP_FAIL_INVALID_CALIPARA_POINTER;
        return 0;
    }
    // Nothing calibrated: success without touching the flag image or the output counts.
    if (c->uiValidBPCnt == 0 && c->uiValidBPRowsCnt == 0 && c->uiValidBPColsCnt == 0)
        return 1;
    const int W = p->usWidth, H = p->usHeight;
    // The flag buffer must hold W x H bytes of the current output size.
    if (!b->pucBPFlagImg || size_t(W) * H > b->uiBPFlagImgBytes) {
        *puiFlag |= BP_FAIL_INVALID_BPFLAG;
        return 0;
    }
    uint8_t* flag = b->pucBPFlagImg;
    std::memset(flag, 0, size_t(W) * H);
    const BpMapper m = mapperOf(p, b->pstGlbVars, c);
    // Points, then whole rows, then whole columns: later writes win.
    uint32_t np = 0, nr = 0, nc = 0;
    for (uint32_t i = 0; c->pcoor2sBPList && i < c->uiValidBPCnt; ++i) {
        const int v = c->pcoor2sBPList[i].sY;
        // E.g. sY = 2015 is row 15 with K = 2, so that point is repaired only for iImageType 2 or
        // 3.
        const int x = m.col(c->pcoor2sBPList[i].sX), y = m.row(v % 1000);
        // Entries that are -1, fall off the step grid or outside W x H, or exceed the output list
        // capacity are skipped, and the loop goes on.
        if (v < 0 || x < 0 || x >= W || y < 0 || y >= H || np >= b->uiBPListOutCap[0])
            continue;
        flag[size_t(y) * W + x] = static_cast<uint8_t>(v / 1000);
        b->pcoor2sBPListOut[np++] = COOR2D16S{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }
    for (uint32_t i = 0; c->psBPRowsList && i < c->uiValidBPRowsCnt; ++i) {
        const int v = c->psBPRowsList[i];
        const int y = m.row(v % 1000);
        if (v < 0 || y < 0 || y >= H || nr >= b->uiBPListOutCap[1])
            continue;
        // The whole output row gets K, overwriting points on it; the list stores K together with
        // the mapped row.
        std::memset(flag + size_t(y) * W, v / 1000, size_t(W));
        b->psBPRowsListOut[nr++] = static_cast<int16_t>((v / 1000) * 1000 + y);
    }
    for (uint32_t i = 0; c->psBPColsList && i < c->uiValidBPColsCnt; ++i) {
        const int v = c->psBPColsList[i];
        const int x = m.col(v % 1000);
        if (v < 0 || x < 0 || x >= W || nc >= b->uiBPListOutCap[2])
            continue;
        // Columns are written last, so where a row and a column cross, the flag holds the column's
        // K.
        for (int y = 0; y < H; ++y)
            flag[size_t(y) * W + x] = static_cast<uint8_t>(v / 1000);
        b->psBPColsListOut[nc++] = static_cast<int16_t>((v / 1000) * 1000 + x);
    }
    b->uiValidBPCntOut = np;
    b->uiValidBPRowsCntOut = nr;
    b->uiValidBPColsCntOut = nc;
    return 1;
}

void BP_CorrectByNormal(uint16_t* img, const BP_INPARAS* p) {
    BP_GLB_BUFFERS* b = blockOf(p);
    const uint8_t* flag = b->pucBPFlagImg;
    if (!img || !flag || !b->pstCaliParas || !b->pstGlbVars)
        return;
    const int W = p->usWidth, H = p->usHeight, m = p->iImageType;
    const int R = b->pstGlbVars->ucCorrectNearRadius;
    // Points are tested against the current flag byte, which a crossing row or column may have
    // replaced with its own K.
    for (uint32_t i = 0; i < b->uiValidBPCntOut; ++i) {
        const COOR2D16S q = b->pcoor2sBPListOut[i];
        if (flag[size_t(q.sY) * W + q.sX] & m)
            BP_CorrectByNeigbor(img, flag, W, H, q.sX, q.sY, m, R);
    }
    // Rows and columns go by their own kind bits: the flag byte at column 0 or row 0 may have
    // been overwritten by a crossing column or row.
    for (uint32_t i = 0; i < b->uiValidBPRowsCntOut; ++i) {
        const int v = b->psBPRowsListOut[i];
        if ((v / 1000) & m) {
            // The flag image is not updated during repair, so a pixel repaired earlier in this
            // pass still counts as bad wherever its flag byte meets m.
            for (int x = 0; x < W; ++x)
                BP_CorrectByNeigbor(img, flag, W, H, x, v % 1000, m, R);
        }
    }
    for (uint32_t i = 0; i < b->uiValidBPColsCntOut; ++i) {
        const int v = b->psBPColsListOut[i];
        if ((v / 1000) & m) {
            for (int y = 0; y < H; ++y)
                BP_CorrectByNeigbor(img, flag, W, H, v % 1000, y, m, R);
        }
    }
}

uint32_t BP_CheckInParas(const uint16_t* img, const BP_INPARAS* p) {
    // Every failing check adds its bit, so one call reports all problems together.
    uint32_t r = img ? 0u : uint32_t(BP_FAIL_INVALID_INIMG);
    BP_GLB_BUFFERS* b = blockOf(p);
    if (!b)
        r |= BP_FAIL_INVALID_GLB_BUFFER;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= BP_FAIL_INVALID_INSIZE;
    if (p->iImageType < 1 || p->iImageType > 3)
        r |= BP_FAIL_INVALID_INPARA_IMAGETYPE;
    if (!CRR_SensorStatusOk(p->stSensorStatus))
        r |= BP_FAIL_INVALID_INPARA_SENSOR_STATUS;
    if (b && !b->pstGlbVars)
        r |= BP_FAIL_INVALID_GLB_VARS_POINTER;
    // The pixel mode is only checked while the once-only step is still enabled.
    if (b && b->pstGlbVars && b->pstGlbVars->bEnableInitOnce &&
        !CRR_PixelModeOk(b->pstGlbVars->eCaliCorrPixelMode))
        r |= BP_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    return r;
}

uint32_t BP_InitEachFrame(const uint16_t* img, const BP_INPARAS* p) {
    return BP_CheckInParas(img, p);
}

uint32_t BP_InitOnce(const BP_INPARAS* p) {
    // Reached from BP_CorrectBadPoints only after BP_InitEachFrame returned 0, so the buffer set
    // and its variables exist here.
    return CRR_InitOnce(blockOf(p)->pstGlbVars, [] {});
}

uint32_t BP_PreCalculate(const BP_INPARAS* p) {
    BP_GLBVAR* v = blockOf(p)->pstGlbVars;
    if (!v)
        return BP_FAIL_INVALID_GLB_VARS_POINTER;
    uint32_t r = 0;
    // Rebuild when no build has succeeded yet, or when the work status changed and this frame's
    // init-once flag is not set; storing the result retries a failed build on the next frame.
    if (!v->bHasThisFlagCreated || (p->bThisWorkStatusChanged == 1 && !v->bHasThisFrmInitOnce))
        v->bHasThisFlagCreated = BP_CreateBPFlagImg_V3(p, &r);
    return r;
}

uint32_t BP_CorrectBadPoints(uint16_t* img, const BP_INPARAS* p, BPDebugInfo* d) {
    if (!p)
        return BP_FAIL_INVALID_INPARA;
    if (d)
        *d = BPDebugInfo{};
    const bool t = p->bEnableCalcCostTime == 1 && d;
    return CRR_Timed(t, d ? &d->fCostTimeMS_Total : nullptr, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return BP_InitEachFrame(img, p); });
        if (r)
            return r;
        // Switched off: success with the image untouched and no flags built.
        if (!blockOf(p)->pstGlbVars->bEnableCorrect)
            return 0u;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr, [&] { return BP_InitOnce(p); });
        if (r)
            return r;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_PreCalculate : nullptr,
                      [&] { return BP_PreCalculate(p); });
        // A failed build still leads here: the correction finds no lists or flags and does
        // nothing.
        CRR_Timed(t, d ? &d->fCostTimeMS_Correct : nullptr, [&] {
            BP_CorrectByNormal(img, p);
            return 0;
        });
        return r;
    });
}

uint32_t BP_RepairImageWhenOn(void* pGlbBuffer_BP, uint16_t* pusImage, uint16_t usWidth,
                              uint16_t usHeight, const GLB_WORK_SENSOR_STATUS& stSensorStatus,
                              BBOOL bThisWorkStatusChanged) {
    const BP_GLBVAR* bp = MOD_Vars<BP_GLB_BUFFERS>(pGlbBuffer_BP);
    // Absent variables or correction off: the image is left as is and 0 is returned.
    if (!bp || !bp->bEnableCorrect)
        return 0;
    // Zero-initialised, so cost timing stays off; no debug record is passed below.
    BP_INPARAS in{};
    in.pThisGlbBuffer = pGlbBuffer_BP;
    in.usWidth = usWidth;
    in.usHeight = usHeight;
    in.iImageType = 3;  // every calibrated bad pixel
    in.stSensorStatus = stSensorStatus;
    in.bThisWorkStatusChanged = bThisWorkStatusChanged;
    return BP_CorrectBadPoints(pusImage, &in, nullptr);
}

}  // namespace NAMESPACE_CORR
