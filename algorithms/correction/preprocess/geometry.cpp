/*
 * Builds the coordinate maps that link output pixels to calibration pixels and to mirrored
 * phase-image pixels. CORR_BuildGeometry first classifies how the work read-out (window, steps,
 * binning) relates to the calibration one and stores that mode. Only then does it build the
 * output-to-calibration map, because the map depends on that mode. The map is assembled in the
 * dynamic buffers as per-axis base maps, folded into two blocks under binning, then cut to the
 * output size. The phase map is built separately from the mirror mode, and either failure raises
 * the same abnormal bit.
 */
#include "preprocess/geometry.h"

#include "common/corr_log.h"
#include "modules/module_table.h"
#include "modules/pdp/mod_pdp.h"

namespace NAMESPACE_CORR {

namespace {
bool isBinned(CORR_PIXEL_BINNING_MODE m) {
    // Any mode whose enumerator lies from 1x2 through 4x4 counts as binned, so this relies on the
    // enum order.
    return m >= CORR_PIXEL_BINNING_1x2 && m <= CORR_PIXEL_BINNING_4x4;
}
}  // namespace

CALI_CORR_PIXEL_MODE GLB_IsCaliAndCorrPixelModeMatch(const GLB_FIXVAR* v) {
    const GLB_CALI_SENSOR_STATUS& c = v->stCaliSensorStatus;
    const GLB_WORK_SENSOR_STATUS& w = v->stWorkSensorStatus;
    const bool caliBinned = isBinned(c.eCaliBinningMode);
    // Reduced means a moved window start or a step above 1, on either side.
    const bool caliReduced = c.usCaliPixelRoiStartX != 0 || c.usCaliPixelRoiStartY != 0 ||
                             c.ucCaliPixelLowResoStepX > 1 || c.ucCaliPixelLowResoStepY > 1;
    const bool workBinned = isBinned(w.ePixelBinningMode);
    const bool workReduced = w.usPixelRoiStartX != 0 || w.usPixelRoiStartY != 0 ||
                             w.ucPixelLowResoStepX > 1 || w.ucPixelLowResoStepY > 1;
    // Binned calibration matches only unreduced work with the very same binning.
    if (caliBinned) {
        if (caliReduced)
            return CALI_CORR_DISMATCH;
        return workBinned && w.ePixelBinningMode == c.eCaliBinningMode && !workReduced
                   ? CALI_CORR_BINNING_ONLY
                   : CALI_CORR_DISMATCH;
    }
    // A full calibration accepts any work read-out: FULL_OFF when the work is full as well, else
    // FULL_OFF_ONLY, which the map builder then reduces and folds.
    if (!caliReduced)
        return !workBinned && !workReduced ? CALI_CORR_FULL_OFF : CALI_FULL_OFF_ONLY;
    // Reduced calibration matches only unbinned work with the same start and steps, and only when
    // the calibration is at least the output size.
    const bool same = !workBinned && w.usPixelRoiStartX == c.usCaliPixelRoiStartX &&
                      w.usPixelRoiStartY == c.usCaliPixelRoiStartY && workReduced &&
                      w.ucPixelLowResoStepX == c.ucCaliPixelLowResoStepX &&
                      w.ucPixelLowResoStepY == c.ucCaliPixelLowResoStepY &&
                      c.usCaliWidth >= v->usOutWidth && c.usCaliHeight >= v->usOutHeight;
    return same ? CALI_CORR_RR_ONLY : CALI_CORR_DISMATCH;
}

namespace {
// Base map of one axis: start + i * step over the calibration length when the work window is
// reduced in full-off-only mode, else the identity. Returns the length.
int baseMap(int32_t* map, int caliLen, int start, int step, bool reduce) {
    // Reduces only in full-off-only mode with a moved start or a step of 2 or more; step 1 at
    // start 0 stays the identity.
    if (reduce && (start != 0 || step >= 2)) {
        // Step 0 with a nonzero start counts as 1.
        const int s = step == 0 ? 1 : step;
        // A start beyond the calibration gives length 0, which the caller rejects.
        if (start >= caliLen)
            return 0;
        // Counts the positions start, start+s, ... below caliLen; e.g. caliLen 640, start 10, step
        // 4 give (640-10-1)/4+1 = 158 entries, from 10 up to 638.
        const int len = (caliLen - start - 1) / s + 1;
        for (int i = 0; i < len; ++i)
            map[i] = start + i * s;
        return len;
    }
    for (int i = 0; i < caliLen; ++i)
        map[i] = i;
    return caliLen;
}
}  // namespace

bool GLB_CalcOut2CaliCoorMap(const GLB_FIXVAR* v, GLB_DYN_BUFFERS* d, COOR_MAP* m) {
    if (!v || !d || !m || !v->bLoadCaliParasSuccFlag)
        return false;
    const int CW = v->stCaliSensorStatus.usCaliWidth;
    const int CH = v->stCaliSensorStatus.usCaliHeight;
    // Out-of-range calibration sizes are rejected before any buffer is written.
    if (CW <= 0 || CH <= 0 || CW > kMaxWidth || CH > kMaxHeight)
        return false;
    int32_t* xs = d->piXMapLUTOfCaliWidth;
    int32_t* xt = d->piXMapLUTTempOfCaliWidth;
    int32_t* ys = d->piYMapLUTOfCaliHeight;
    int32_t* yt = d->piYMapLUTTempOfCaliHeight;
    if (!xs || !xt || !ys || !yt)
        return false;

    const GLB_WORK_SENSOR_STATUS& w = v->stWorkSensorStatus;
    // Only full-off-only mode reduces or folds; other modes use identity base maps cut to the
    // output size.
    const bool fullOffOnly = v->eCaliCorrPixelMode == CALI_FULL_OFF_ONLY;
    int W = baseMap(xs, CW, w.usPixelRoiStartX, w.ucPixelLowResoStepX, fullOffOnly);
    int H = baseMap(ys, CH, w.usPixelRoiStartY, w.ucPixelLowResoStepY, fullOffOnly);
    if (W < 1 || H < 1)
        return false;  // the work window starts beyond the calibration: no pixel of it is mapped
    int timesX = 1, timesY = 1;
    // xs/ys hold 2 x the length when folded; the work arrays have calibration length, so the
    // folded sets are built in the temporary twins and copied back within that length.
    if (fullOffOnly) {
        const CORR_PIXEL_BINNING_MODE bin = w.ePixelBinningMode;
        // 2x1 and 2x2 binning fold Y into two blocks: each kept row, and later its pair row (even
        // row r pairs with r+1, odd row with r-1).
        if (bin == CORR_PIXEL_BINNING_2x1 || bin == CORR_PIXEL_BINNING_2x2) {
            timesY = 2;
            if (w.ucPixelLowResoStepY < 2) {
                // With unit step every second row is kept; e.g. ys 0..4 (H = 5) gives Hf = 3 and
                // yt = 0,2,4 | 1,3,5, and ys 1..4 gives Hf = 3 and yt = 1,3,4 | 0,2,5, the last
                // pair being set below.
                const int Hf = (H % 2) ? (H + 1) / 2 : H / 2 + ((ys[0] % 2) ? 1 : 0);
                // Both blocks must fit in the calibration-length arrays; e.g. CH 5 with H 5 needs
                // 6 entries and fails.
                if (2 * Hf > CH)
                    return false;
                const int evenTop = (H + 1) / 2 * 2;
                for (int i = 0; i < evenTop && i < H; i += 2) {
                    const int row = ys[i];
                    yt[i / 2] = row;
                    yt[Hf + i / 2] = (row % 2) ? row - 1 : row + 1;
                }
                if (H / 2 == Hf - 1) {
                    yt[Hf - 1] = ys[H - 1];
                    yt[2 * Hf - 1] = ys[H - 1] + 1;
                }
                H = Hf;
            } else {
                // Larger steps keep every row and append each row's pair, doubling the length.
                if (2 * H > CH)
                    return false;
                for (int i = 0; i < H; ++i) {
                    yt[i] = ys[i];
                    yt[H + i] = (ys[i] % 2) ? ys[i] - 1 : ys[i] + 1;
                }
            }
            for (int i = 0; i < 2 * H; ++i)
                ys[i] = yt[i];
        }
        // 1x2 and 2x2 binning split X into even-indexed then odd-indexed base entries; e.g. xs
        // 0..5 becomes 0,2,4 | 1,3,5 with W = 3. An odd W drops its last entry.
        if (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2) {
            timesX = 2;
            const int Wf = W / 2;
            for (int k = 0; k < Wf; ++k) {
                xt[k] = xs[2 * k];
                xt[Wf + k] = xs[2 * k + 1];
            }
            for (int i = 0; i < 2 * Wf; ++i)
                xs[i] = xt[i];
            W = Wf;
        }
    }
    const int OW = v->usOutWidth, OH = v->usOutHeight;
    // The output must fit in one folded block on each axis.
    if (OW > W || OH > H || OW > kMaxWidth || OH > kMaxHeight)
        return false;
    m->iRoiXMapUnitLen = OW;
    m->iRoiYMapUnitLen = OH;
    m->iRoiXMapTimes = timesX;
    m->iRoiYMapTimes = timesY;
    // Block t of the LUT holds the first OW entries of folded block t, so entry t*OW + x comes
    // from xs[t*W + x].
    for (int t = 0; t < timesX; ++t) {
        for (int x = 0; x < OW && t * OW + x < kMaxWidth; ++x)
            m->iRoiXMapLUT[t * OW + x] = xs[t * W + x];
    }
    for (int t = 0; t < timesY; ++t) {
        for (int y = 0; y < OH && t * OH + y < kMaxHeight; ++y)
            m->iRoiYMapLUT[t * OH + y] = ys[t * H + y];
    }
    return true;
}

bool GLB_CalcOut2PhaseCoorMap(const GLB_FIXVAR* v, int32_t* map) {
    if (!v || !map)
        return false;
    const CORR_PIXEL_MIRROR_MODE mirror = v->stWorkSensorStatus.ePixelMirrorMode;
    // Only the three mirrored modes build a map; any other mode returns false, which the caller
    // reports as abnormal.
    if (mirror != CORR_PIXEL_MIRROR_UD && mirror != CORR_PIXEL_MIRROR_LR &&
        mirror != CORR_PIXEL_MIRROR_UDLR) {
        return false;
    }
    const int W = v->usOutWidth, H = v->usOutHeight;
    const CORR_PIXEL_BINNING_MODE bin = v->stWorkSensorStatus.ePixelBinningMode;
    // hBin: the input is twice as wide as the output under horizontal binning, so indices address
    // the 2W-wide input at even columns.
    const bool hBin = (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2) &&
                      v->usInWidth == 2 * W && v->usInHeight == H;
    const int Wi = 2 * W;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int i = y * W + x;
            int32_t p = 0;
            switch (mirror) {
                case CORR_PIXEL_MIRROR_UDLR:
                    // E.g. W = 4, H = 2: output 0 maps to 7 unbinned, or to 14 (row 1, column 6)
                    // in the 8-wide binned input.
                    p = hBin ? Wi * H - 2 - 2 * i : W * H - 1 - i;
                    break;
                case CORR_PIXEL_MIRROR_UD:
                    // UD flips rows only; the default case is LR and flips columns only.
                    p = hBin ? (H - 1 - y) * Wi + 2 * x : (H - 1 - y) * W + x;
                    break;
                default:
                    p = hBin ? y * Wi + (Wi - 2 - 2 * x) : y * W + (W - 1 - x);
                    break;
            }
            map[i] = p;
        }
    }
    return true;
}

void CORR_BuildGeometry(GLB_BUFFERS* g, uint32_t* abn, uint32_t abnBit, uint8_t log,
                        const char* pcLogFile, bool atInit) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    // Without loaded calibration the calibration mode, coordinate map and phase-edge flags are
    // left as they were.
    if (v->bLoadCaliParasSuccFlag) {
        // The mode is stored first because GLB_CalcOut2CaliCoorMap reads eCaliCorrPixelMode.
        v->eCaliCorrPixelMode = GLB_IsCaliAndCorrPixelModeMatch(v);
        MOD_SetCaliCorrPixelMode(g, v->eCaliCorrPixelMode);
        if (GLB_CalcOut2CaliCoorMap(v, g->pstGlbDynBuffers, g->pstThis2CalicCoorMap)) {
            MOD_SetCoorMap(g, g->pstThis2CalicCoorMap);
            // The phase-edge flags follow the map; a failed build keeps the previous flags.
            PDP_CreatePhaseEdgeFlag(g->pGlbBuffer_PDP, v->stWorkSensorStatus.ePixelPhaseMode,
                                    v->stCaliSensorStatus.eCaliBinningMode, v->usInWidth);
        } else {
            // The map may be half rebuilt: no module keeps reading the previous geometry's.
            MOD_SetCoorMap(g, nullptr);
            *abn |= abnBit;
            if (atInit) {
                LOG_Append(pcLogFile, log, "\n    CORR_INIT_ABNORMAL_INVALID_COOR_MAP:\n%s",
                           "    ------ fail to calculate pstThis2CalicCoorMap\n");
            } else {
                LOG_Append(pcLogFile, log, "\n    CORR_ARITH_ABNORMAL_INVALID_COOR_MAP:\n%s",
                           "    ------ fail to calculate pstThis2CalicCoorMap\n");
            }
        }
    }
    // The phase map is built whether or not calibration loaded.
    if (!GLB_CalcOut2PhaseCoorMap(v, g->pstGlbDynBuffers->piOut2PhaseCoorMap)) {
        *abn |= abnBit;
        LOG_Append(
            pcLogFile, log, "\n    %s:\n%s",
            atInit ? "CORR_INIT_ABNORMAL_INVALID_COOR_MAP" : "CORR_ARITH_ABNORMAL_INVALID_COOR_MAP",
            "    ------ fail to calculate piOut2PhaseCoorMap\n");
    }
}

}  // namespace NAMESPACE_CORR
