/*
 * Builds and applies the lens undistortion. From the calibration intrinsics, zoom and skew and
 * from the calibration and working sensor geometry, LEN_CreateUndistortMap computes one float
 * source position per output pixel, averaged over the coordinate map's repeats.
 * LEN_CreateInterpMap then turns those positions into neighbour ids and byte weights, along with a
 * packed form. Each frame, LEN_CorrectLenDistort checks the inputs, runs the one-time set-up and
 * rebuilds the maps when a switch or the geometry changes. LEN_Undistort then resamples a copy of
 * the image back into it. The flag image reuses only the nearest-source ids.
 */
#include "modules/len/len_correct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/corr_entry.h"
#include "common/pix_common.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

namespace {

LEN_GLB_BUFFERS* blockOf(const LEN_INPARAS* p) {
    return static_cast<LEN_GLB_BUFFERS*>(p->pThisGlbBuffer);
}

// Packed uiBase value of a pixel without source; the packed pass tests for it before reading any
// source.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;
// The low 29 bits of uiBase hold the block's top-left index, so that index must stay below 2^29.
// The corner occupies bits 29..30.
constexpr uint32_t kBaseMask = (1u << 29) - 1;

// Weights are bytes: 2^S must stay within 128 (S = 8 would wrap a full weight to 0).
int weightShift(int s) {
    return std::min(std::max(s, 0), 7);
}

// Normalised coordinate of calibration column (row) c: (c - centre) * zoom / focal, in float so
// that the tabulated and the direct path give the same bits.
inline float normOf(int c, float centre, float zoom, float focal) {
    return (static_cast<float>(c) - centre) * zoom / focal;
}

}  // namespace

void LEN_ZerosUndistortMap(COOR2D32F* m, uint32_t n) {
    if (m)
        std::memset(static_cast<void*>(m), 0, size_t(n) * sizeof(COOR2D32F));
}
void LEN_ZerosInterpMap(LEN_IMAP* m, uint32_t n) {
    if (m)
        std::memset(static_cast<void*>(m), 0, size_t(n) * sizeof(LEN_IMAP));
}

// Returns 0 with one failure bit at the first missing input: parameters, coordinate map, or map
// buffers smaller than W*H. In that case nothing is built.
BBOOL LEN_CreateUndistortMap(const LEN_INPARAS* p, uint32_t* puiFlag) {
    LEN_GLB_BUFFERS* b = blockOf(p);
    LEN_GLBVAR* v = b->pstGlbVars;
    CaliParas_LenV3* c = b->pstCaliParas;
    const int W = p->usWidth, H = p->usHeight;
    if (!c) {
        *puiFlag |= LEN_FAIL_INVALID_CALIPARA_POINTER;
        return 0;
    }
    const COOR_MAP* map = v->pstCoorMap;
    if (!CRR_CoorMapFits(map, W, H)) {
        *puiFlag |= LEN_FAIL_INVALID_CORR_MAP_POINTER;
        return 0;
    }
    if (!b->pstCoor2sUndistortMap || b->uiMapPixels < uint32_t(W * H)) {
        *puiFlag |= LEN_FAIL_INVALID_UNDISTORTMAP;
        return 0;
    }
    if (!b->pstInterpMap || !b->pstPackedMap) {
        *puiFlag |= LEN_FAIL_INVALID_INTERPMAP;
        return 0;
    }
    // With cutting on, the calibration zoom scales the normalised coordinates; otherwise the zoom
    // is 1. The same value is written to the output record and to fFOVZoomCoef.
    const float z = v->bEnableCutUnvalidPixels == 1 ? c->fZoomCoef : 1.0f;
    c->fZoomCoefOut = z;
    v->fFOVZoomCoef = z;
    const float* k = c->fLenParas;
    const float fx = k[0], fy = k[1], cx = k[2], cy = k[3];
    const double k1 = k[4], k2 = k[5], p1 = k[6], p2 = k[7], k3 = k[8], skew = c->fSkew;
    // The tangential terms are skipped only when both p1 and p2 are below 1e-6 in magnitude.
    const bool tangential = !(std::fabs(k[6]) < 1e-6f && std::fabs(k[7]) < 1e-6f);
    const GLB_CALI_SENSOR_STATUS* cs = c->pstCaliSensorStatus;
    // Without a calibration sensor status, the calibration grid is taken as step 1 from origin 0.
    const double csx = cs ? CRR_Step(cs->ucCaliPixelLowResoStepX) : 1;
    const double csy = cs ? CRR_Step(cs->ucCaliPixelLowResoStepY) : 1;
    const double cx0 = cs ? cs->usCaliPixelRoiStartX : 0, cy0 = cs ? cs->usCaliPixelRoiStartY : 0;
    const GLB_WORK_SENSOR_STATUS& w = p->stSensorStatus;
    const double sx = CRR_Step(w.ucPixelLowResoStepX), sy = CRR_Step(w.ucPixelLowResoStepY);
    const double x0 = w.usPixelRoiStartX, y0 = w.usPixelRoiStartY;
    // Only in CALI_FULL_OFF_ONLY mode does binning halve the position along each binned axis; in
    // every other mode the scale stays 1.
    const bool mode4 = v->eCaliCorrPixelMode == CALI_FULL_OFF_ONLY;
    const CORR_PIXEL_BINNING_MODE bin = w.ePixelBinningMode;
    const double scaleX =
        mode4 && (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2) ? 0.5 : 1.0;
    const double scaleY =
        mode4 && (bin == CORR_PIXEL_BINNING_2x1 || bin == CORR_PIXEL_BINNING_2x2) ? 0.5 : 1.0;

    // u, u^2 per map column entry and v, v^2 per map row entry: from the caller's scratch rows
    // (calibration width and height) where they reach, computed directly beyond.
    const int nx = map->iRoiXMapTimes * W, ny = map->iRoiYMapTimes * H;
    const int cw = cs ? cs->usCaliWidth : 0, ch = cs ? cs->usCaliHeight : 0;
    const bool tables = p->pfLENTempArrayOfCaliWidth[0] && p->pfLENTempArrayOfCaliWidth[1] &&
                        p->pfLENTempArrayOfCaliHeight[0] && p->pfLENTempArrayOfCaliHeight[1];
    // The scratch rows span only the calibration width and height, so tabulation stops at the
    // shorter of the LUT and the row. If any scratch row is missing, tx and ty are 0 and every
    // term is computed directly.
    const int tx = tables ? std::min(nx, cw) : 0, ty = tables ? std::min(ny, ch) : 0;
    for (int j = 0; j < tx; ++j) {
        const float u = normOf(map->iRoiXMapLUT[j], cx, z, fx);
        p->pfLENTempArrayOfCaliWidth[0][j] = u;
        p->pfLENTempArrayOfCaliWidth[1][j] = u * u;
    }
    for (int j = 0; j < ty; ++j) {
        const float u = normOf(map->iRoiYMapLUT[j], cy, z, fy);
        p->pfLENTempArrayOfCaliHeight[0][j] = u;
        p->pfLENTempArrayOfCaliHeight[1][j] = u * u;
    }
    auto colTerms = [&](int j, float* u, float* u2) {
        if (j < tx) {
            *u = p->pfLENTempArrayOfCaliWidth[0][j];
            *u2 = p->pfLENTempArrayOfCaliWidth[1][j];
        } else {
            *u = normOf(map->iRoiXMapLUT[j], cx, z, fx);
            *u2 = *u * *u;
        }
    };
    auto rowTerms = [&](int j, float* u, float* u2) {
        if (j < ty) {
            *u = p->pfLENTempArrayOfCaliHeight[0][j];
            *u2 = p->pfLENTempArrayOfCaliHeight[1][j];
        } else {
            *u = normOf(map->iRoiYMapLUT[j], cy, z, fy);
            *u2 = *u * *u;
        }
    };
    // Each output pixel averages reps calibration samples. For example, X and Y repeats of 2 give
    // four positions, which are summed and divided by 4.
    const double reps = double(map->iRoiXMapTimes) * map->iRoiYMapTimes;
    COOR2D32F* out = b->pstCoor2sUndistortMap;
    // Each band writes only its own rows of out. The tables are filled before the bands start and
    // are only read inside them.
    IF_ForEachBand(H, [&](int, int yBegin, int yEnd) {
        for (int y = yBegin; y < yEnd; ++y) {
            for (int x = 0; x < W; ++x) {
                double sumX = 0, sumY = 0;
                for (int tY = 0; tY < map->iRoiYMapTimes; ++tY) {
                    float vv, v2;
                    rowTerms(tY * H + y, &vv, &v2);
                    for (int tX = 0; tX < map->iRoiXMapTimes; ++tX) {
                        float uu, u2;
                        colTerms(tX * W + x, &uu, &u2);
                        const double rho = double(u2) + double(v2);
                        // Radial factor 1 + k1 r^2 + k2 r^4 + k3 r^6 in Horner form, with rho
                        // standing for r^2.
                        const double g = 1.0 + rho * (k1 + rho * (k2 + rho * k3));
                        double xd = uu * g, yd = vv * g;
                        if (tangential) {
                            xd += 2.0 * p1 * uu * vv + p2 * (rho + 2.0 * u2);
                            yd += p1 * (rho + 2.0 * v2) + 2.0 * p2 * uu * vv;
                        }
                        const double Xc = fx * xd + skew * yd + cx, Yc = fy * yd + cy;
                        // Converts a calibration pixel to a working pixel: scale by the
                        // calibration step, add its ROI start, subtract the working ROI start and
                        // divide by the working step. For example, Xc 100, calibration step 1,
                        // both ROI starts 0 and working step 2 give 50, and 25 after halving for
                        // binning.
                        sumX += (Xc * csx + cx0 - x0) / sx * scaleX;
                        sumY += (Yc * csy + cy0 - y0) / sy * scaleY;
                    }
                }
                out[size_t(y) * W + x] = COOR2D32F{float(sumX / reps), float(sumY / reps)};
            }
        }
    });
    // The interpolation maps are rebuilt from the fresh positions on every build, so the current
    // fill switch and weight shift apply.
    LEN_CreateInterpMap(out, W, H, v->bEnableFillUnvalidPixels == 1, v->ucIntBilinearCoefLeftShift,
                        b->pstInterpMap, b->pstPackedMap);
    return 1;
}

// Turns each float position into a nearest id, four neighbour ids, byte weights and the packed 2 x
// 2 form. Each band writes only its own entries.
void LEN_CreateInterpMap(const COOR2D32F* pos, int W, int H, BBOOL bFill, int iShift, LEN_IMAP* im,
                         LEN_PACKED_MAP* pk) {
    const int S = weightShift(iShift), Z = 1 << S;
    IF_ForEachBand(H, [&](int, int yBegin, int yEnd) {
        for (size_t i = size_t(yBegin) * W; i < size_t(yEnd) * W; ++i) {
            float fX = pos[i].fX, fY = pos[i].fY;
            // A value-initialised entry has all ids 0 and all weights 0. A pixel without source
            // therefore still points at the in-range index 0, with zero weight.
            LEN_IMAP e{};
            e.iMapNearestId = -1;
            // A non-finite position (extreme coefficients) has no source in either fill mode.
            bool src = std::isfinite(fX) && std::isfinite(fY);
            // Fill mode clamps every finite position into [0, W-1] x [0, H-1]; without fill, a
            // position outside loses its source. Past this point positions are non-negative, so
            // the int() truncation below is the floor.
            if (src && bFill) {
                fX = fX <= 0.0f ? 0.0f : std::min(fX, float(W - 1));
                fY = fY <= 0.0f ? 0.0f : std::min(fY, float(H - 1));
            } else if (src) {
                src = !(fX < 0.0f || fY < 0.0f || fX > float(W - 1) || fY > float(H - 1));
            }
            if (src) {
                const int x0 = int(fX), y0 = int(fY);
                const float tx = fX - float(x0), ty = fY - float(y0);
                // The nearest id rounds half up and is clamped to the last column and row.
                e.iMapNearestId =
                    std::min(int(fX + 0.5f), W - 1) + W * std::min(int(fY + 0.5f), H - 1);
                e.iMapNearId11 = x0 + W * y0;
                // On the last column or row, the right or lower neighbour repeats the pixel
                // itself, so every id stays inside the image.
                e.iMapNearId12 = x0 == W - 1 ? e.iMapNearId11 : e.iMapNearId11 + 1;
                e.iMapNearId21 = y0 == H - 1 ? e.iMapNearId11 : e.iMapNearId11 + W;
                e.iMapNearId22 = x0 == W - 1 ? e.iMapNearId21 : e.iMapNearId21 + 1;
                // Three weights truncate and the fourth takes the remainder, so the four always
                // sum to exactly Z. For example, S 7 (Z 128), tx 0.25 and ty 0.5 give 48, 16, 48
                // and 128 - 112 = 16.
                e.ucCoef11 = static_cast<uint8_t>(int(Z * (1.0f - tx) * (1.0f - ty)));
                e.ucCoef12 = static_cast<uint8_t>(int(Z * tx * (1.0f - ty)));
                e.ucCoef21 = static_cast<uint8_t>(int(Z * (1.0f - tx) * ty));
                e.ucCoef22 = static_cast<uint8_t>(Z - e.ucCoef11 - e.ucCoef12 - e.ucCoef21);
            }
            im[i] = e;
            // Packed: a 2 x 2 block inside the image holding the same sources with the same
            // weights (at the last column or row the repeated source's weights are folded onto
            // the block's inner column or row).
            LEN_PACKED_MAP q{kNoSource, {0, 0, 0, 0}};
            // Images narrower or shorter than 2 keep kNoSource here; LEN_Undistort then uses the
            // unpacked map for them.
            if (src && W >= 2 && H >= 2) {
                int bx = e.iMapNearId11 % W, by = e.iMapNearId11 / W;
                int c00 = e.ucCoef11, c01 = e.ucCoef12, c10 = e.ucCoef21, c11 = e.ucCoef22;
                // A block on the last column moves one column left. Its right column is then the
                // source's own column, so the left-column weights are added there and become 0.
                // The last row is handled the same way upward.
                if (bx == W - 1) {
                    bx = W - 2;
                    c01 += c00;
                    c11 += c10;
                    c00 = c10 = 0;
                }
                if (by == H - 1) {
                    by = H - 2;
                    c10 += c00;
                    c11 += c01;
                    c00 = c01 = 0;
                }
                // The nearest source's offset from the block's top-left is clamped to 0..1 per
                // axis and gives corner nx + 2*ny; for example, lower right is 3.
                const int nx = e.iMapNearestId % W - bx, ny = e.iMapNearestId / W - by;
                const uint32_t corner =
                    uint32_t(std::min(std::max(nx, 0), 1) + 2 * std::min(std::max(ny, 0), 1));
                q.uiBase = uint32_t(by * W + bx) | (corner << 29);
                q.ucCoef[0] = uint8_t(c00);
                q.ucCoef[1] = uint8_t(c01);
                q.ucCoef[2] = uint8_t(c10);
                q.ucCoef[3] = uint8_t(c11);
            }
            pk[i] = q;
        }
    });
}

// A single resampling pass over bands of rows. src and dst must be distinct, because each output
// reads up to four neighbours.
void LEN_UndistortPacked(const uint16_t* src, uint16_t* dst, const LEN_PACKED_MAP* pk, int W, int H,
                         int iShift) {
    const int S = weightShift(iShift);
    // Offsets of the four block corners, indexed by the corner stored in bits 29..30 of uiBase.
    const size_t off[4] = {0, 1, size_t(W), size_t(W) + 1};
    IF_ForEachBand(H, [&](int, int yBegin, int yEnd) {
        for (size_t i = size_t(yBegin) * W; i < size_t(yEnd) * W; ++i) {
            const LEN_PACKED_MAP m = pk[i];
            if (m.uiBase == kNoSource) {
                dst[i] = 0;
                continue;
            }
            const uint16_t* s = src + (m.uiBase & kBaseMask);
            const int bl = (m.ucCoef[0] * s[0] + m.ucCoef[1] * s[1] + m.ucCoef[2] * s[W] +
                            m.ucCoef[3] * s[W + 1]) >>
                           S;
            const int n = s[off[m.uiBase >> 29]];
            // The blend is kept only when it lies within 128 of the nearest source. Otherwise the
            // nearest value is written, so a pixel beside a large jump takes one side's value
            // rather than a value in between.
            dst[i] = static_cast<uint16_t>(std::abs(n - bl) <= 128 ? bl : n);
        }
    });
}

// Resamples img in place through the scratch copy: the copy is read while img is written. Missing
// maps, or maps with fewer than W*H entries, set the interpolation-map bit.
void LEN_Undistort(uint16_t* img, const LEN_INPARAS* p, uint32_t* puiFlag) {
    LEN_GLB_BUFFERS* b = blockOf(p);
    if (!b || !b->pstInterpMap || !b->pstPackedMap ||
        b->uiMapPixels < uint32_t(p->usWidth * p->usHeight)) {
        *puiFlag |= LEN_FAIL_INVALID_INTERPMAP;
        return;
    }
    const int W = p->usWidth, H = p->usHeight,
              S = weightShift(b->pstGlbVars->ucIntBilinearCoefLeftShift);
    uint16_t* tmp = p->pusLENTempImg;
    std::memcpy(tmp, img, size_t(W) * H * sizeof(uint16_t));
    // The packed pass needs a 2 x 2 block inside the image; smaller images take the per-entry loop
    // below.
    if (W >= 2 && H >= 2) {
        LEN_UndistortPacked(tmp, img, b->pstPackedMap, W, H, S);
        return;
    }
    const LEN_IMAP* im = b->pstInterpMap;
    for (size_t i = 0; i < size_t(W) * H; ++i) {
        const LEN_IMAP& e = im[i];
        // For a pixel without source, n is 0 and the zero-weight entry at id 0 gives bl 0, so the
        // output is 0, as in the packed pass.
        const int n = e.iMapNearestId < 0 ? 0 : tmp[e.iMapNearestId];
        const int bl = (e.ucCoef11 * tmp[e.iMapNearId11] + e.ucCoef12 * tmp[e.iMapNearId12] +
                        e.ucCoef21 * tmp[e.iMapNearId21] + e.ucCoef22 * tmp[e.iMapNearId22]) >>
                       S;
        img[i] = static_cast<uint16_t>(std::abs(n - bl) <= 128 ? bl : n);
    }
}

// Moves the flag image by nearest source only, since flags are never blended. It returns silently
// unless the maps were built, fit this size and the scratch image exists.
void LEN_Undistort_Flag(FLAG_PIXEL* flag, const LEN_INPARAS* p) {
    LEN_GLB_BUFFERS* b = blockOf(p);
    if (!b || !b->pstGlbVars || !b->pstInterpMap || b->pstGlbVars->bHasThisMapCreated != 1 ||
        !p->pusLENTempImg)
        return;
    const int W = p->usWidth, H = p->usHeight;
    if (!CRR_SizeOk(W, H) || b->uiMapPixels < uint32_t(W * H))
        return;
    // The 16-bit scratch image of W*H entries is reused as a W*H-byte copy of the flags.
    auto* tmp = reinterpret_cast<uint8_t*>(p->pusLENTempImg);
    std::memcpy(tmp, flag, size_t(W) * H);
    const LEN_IMAP* im = b->pstInterpMap;
    IF_ForEachBand(H, [&](int, int yBegin, int yEnd) {
        for (size_t i = size_t(yBegin) * W; i < size_t(yEnd) * W; ++i) {
            const int32_t id = im[i].iMapNearestId;
            flag[i].ucFlagValue = id < 0 ? 0 : tmp[id];
        }
    });
}

void LEN_CorrectLenDistort_Flag(FLAG_PIXEL* flag, const LEN_INPARAS* p) {
    if (flag && p)
        LEN_Undistort_Flag(flag, p);
}

// Derives the output-image intrinsics through the same chain the map uses: calibration step and
// ROI, working ROI and step, binning halves, then mirroring. For example, cx 320 with calibration
// step 1 and ROI 0, working ROI 0 and step 2 gives 160; 1x2 binning gives 80; a left-right mirror
// at width 160 gives 80.
BBOOL LEN_UpdateCaliParasOut(const LEN_INPARAS* p, uint32_t* puiFlag) {
    LEN_GLB_BUFFERS* b = blockOf(p);
    CaliParas_LenV3* c = b->pstCaliParas;
    if (!c) {
        *puiFlag |= LEN_FAIL_INVALID_CALIPARA_POINTER;
        return 0;
    }
    const GLB_CALI_SENSOR_STATUS* cs = c->pstCaliSensorStatus;
    const float csx = cs ? CRR_Step(cs->ucCaliPixelLowResoStepX) : 1.0f;
    const float csy = cs ? CRR_Step(cs->ucCaliPixelLowResoStepY) : 1.0f;
    const float cx0 = cs ? cs->usCaliPixelRoiStartX : 0.0f,
                cy0 = cs ? cs->usCaliPixelRoiStartY : 0.0f;
    const GLB_WORK_SENSOR_STATUS& w = p->stSensorStatus;
    float fx = c->fLenParas[0], fy = c->fLenParas[1];
    float cxo = csx * c->fLenParas[2] + cx0 - w.usPixelRoiStartX;
    float cyo = csy * c->fLenParas[3] + cy0 - w.usPixelRoiStartY;
    // The division happens only when both working steps are non-zero; otherwise both steps are
    // ignored together.
    if (w.ucPixelLowResoStepX != 0 && w.ucPixelLowResoStepY != 0) {
        fx /= w.ucPixelLowResoStepX;
        cxo /= w.ucPixelLowResoStepX;
        fy /= w.ucPixelLowResoStepY;
        cyo /= w.ucPixelLowResoStepY;
    }
    const CORR_PIXEL_BINNING_MODE bin = w.ePixelBinningMode;
    if (bin == CORR_PIXEL_BINNING_2x1 || bin == CORR_PIXEL_BINNING_2x2) {
        cyo *= 0.5f;
        fy *= 0.5f;
    }
    if (bin == CORR_PIXEL_BINNING_1x2 || bin == CORR_PIXEL_BINNING_2x2) {
        cxo *= 0.5f;
        fx *= 0.5f;
    }
    const CORR_PIXEL_MIRROR_MODE mir = w.ePixelMirrorMode;
    // Mirroring flips the centre about the output height or width, while the focal lengths keep
    // their values.
    if (mir == CORR_PIXEL_MIRROR_UD || mir == CORR_PIXEL_MIRROR_UDLR)
        cyo = p->usHeight - cyo;
    if (mir == CORR_PIXEL_MIRROR_LR || mir == CORR_PIXEL_MIRROR_UDLR)
        cxo = p->usWidth - cxo;
    c->fLenParasOut[0] = fx;
    c->fLenParasOut[1] = fy;
    c->fLenParasOut[2] = cxo;
    c->fLenParasOut[3] = cyo;
    c->fZoomCoefOut = b->pstGlbVars->bEnableCutUnvalidPixels == 1 ? c->fZoomCoef : 1.0f;
    return 1;
}

bool LEN_GetOutLensParas(const void* pBlock, float pf[4], float* pfZoom) {
    const auto* b = static_cast<const LEN_GLB_BUFFERS*>(pBlock);
    // Fails when no calibration was loaded. Until LEN_UpdateCaliParasOut runs, the values returned
    // are the loader's copies.
    if (!b || !b->pstCaliParas || !b->pstGlbVars || !b->pstGlbVars->bCaliParaLoadSucc)
        return false;
    for (int i = 0; i < 4; ++i)
        pf[i] = b->pstCaliParas->fLenParasOut[i];
    *pfZoom = b->pstCaliParas->fZoomCoefOut;
    return true;
}

// Collects every failing check into one bit set instead of stopping at the first, so the caller
// sees all faults together.
uint32_t LEN_CheckInParas(const uint16_t* img, const LEN_INPARAS* p) {
    uint32_t r = img ? 0u : uint32_t(LEN_FAIL_INVALID_INIMG);
    LEN_GLB_BUFFERS* b = blockOf(p);
    // The scratch image must not overlap the image: the pass reads the copy while writing.
    const size_t n = size_t(p->usWidth) * p->usHeight;
    // Two half-open ranges of n pixels intersect exactly when each starts before the other ends.
    const bool overlap =
        img && p->pusLENTempImg && p->pusLENTempImg < img + n && img < p->pusLENTempImg + n;
    if (!b || !p->pusLENTempImg || overlap)
        r |= LEN_FAIL_INVALID_GLB_BUFFER;
    if (!CRR_SizeOk(p->usWidth, p->usHeight))
        r |= LEN_FAIL_INVALID_INSIZE;
    if (!CRR_SensorStatusOk(p->stSensorStatus))
        r |= LEN_FAIL_INVALID_INPARA_SENSOR_STATUS;
    if (b && !b->pstGlbVars)
        r |= LEN_FAIL_INVALID_GLB_VARS_POINTER;
    // The pixel mode is checked only once a calibration has loaded.
    if (b && b->pstGlbVars && b->pstGlbVars->bCaliParaLoadSucc == 1 &&
        !CRR_PixelModeOk(b->pstGlbVars->eCaliCorrPixelMode))
        r |= LEN_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    return r;
}

uint32_t LEN_InitEachFrame(const uint16_t* img, const LEN_INPARAS* p) {
    return LEN_CheckInParas(img, p);
}

// One-time set-up: the last-frame switch copies are made equal to the current switches, and both
// built flags are cleared so the next LEN_PreCalculate builds the maps and output parameters.
uint32_t LEN_InitOnce(const LEN_INPARAS* p) {
    LEN_GLBVAR* v = blockOf(p)->pstGlbVars;
    return CRR_InitOnce(v, [v] {
        v->bEnableFillUnvalidPixels_LastFrame = v->bEnableFillUnvalidPixels;
        v->bEnableCutUnvalidPixels_LastFrame = v->bEnableCutUnvalidPixels;
        v->bHasThisMapCreated = 0;
        v->bHasUpdatedCaliParasOut = 0;
    });
}

bool LEN_IsInParasChanged(const LEN_INPARAS* p) {
    const LEN_GLBVAR* v = blockOf(p)->pstGlbVars;
    return p->bThisWorkStatusChanged == 1 ||
           v->bEnableFillUnvalidPixels != v->bEnableFillUnvalidPixels_LastFrame ||
           v->bEnableCutUnvalidPixels != v->bEnableCutUnvalidPixels_LastFrame;
}

uint32_t LEN_PreCalculate(const LEN_INPARAS* p) {
    LEN_GLBVAR* v = blockOf(p)->pstGlbVars;
    uint32_t r = 0;
    const bool changed = LEN_IsInParasChanged(p);
    // Rebuilds when no map exists, or when a switch or the geometry changed and the set-up did not
    // run this frame. The stored result records success, so a failed build is retried on the next
    // frame.
    if (!v->bHasThisMapCreated || (changed && !v->bHasThisFrmInitOnce))
        v->bHasThisMapCreated = LEN_CreateUndistortMap(p, &r);
    // Output intrinsics are derived only in CALI_FULL_OFF_ONLY mode, under the same rebuild rule;
    // the failure bits of both builds collect in r.
    if (v->eCaliCorrPixelMode == CALI_FULL_OFF_ONLY &&
        (!v->bHasUpdatedCaliParasOut || (changed && !v->bHasThisFrmInitOnce)))
        v->bHasUpdatedCaliParasOut = LEN_UpdateCaliParasOut(p, &r);
    return r;
}

// Copies the switches into their last-frame copies, so a change is reported by
// LEN_IsInParasChanged for one frame only.
void LEN_UpdateResultParas(const LEN_INPARAS* p) {
    LEN_GLB_BUFFERS* b = blockOf(p);
    if (!b || !b->pstGlbVars)
        return;
    b->pstGlbVars->bEnableFillUnvalidPixels_LastFrame = b->pstGlbVars->bEnableFillUnvalidPixels;
    b->pstGlbVars->bEnableCutUnvalidPixels_LastFrame = b->pstGlbVars->bEnableCutUnvalidPixels;
}

// Runs input checks, the switch, the one-time set-up, the pre-calculation and then the resampling.
// Each step runs only when the earlier ones returned 0. Steps are timed only when timing is on and
// a debug record is given.
uint32_t LEN_CorrectLenDistort(uint16_t* img, const LEN_INPARAS* p, LenDebugInfo* d) {
    if (!p)
        return LEN_FAIL_INVALID_INPARA;
    if (d)
        *d = LenDebugInfo{};
    const bool t = p->bEnableCalcCostTime == 1 && d;
    return CRR_Timed(t, d ? &d->fCostTimeMS_Total : nullptr, [&]() -> uint32_t {
        uint32_t r = CRR_Timed(t, d ? &d->fCostTimeMS_InitEach : nullptr,
                               [&] { return LEN_InitEachFrame(img, p); });
        // Failing checks still update the last-frame copies before the bits are returned.
        if (r) {
            LEN_UpdateResultParas(p);
            return r;
        }
        // With correction off, the image is untouched and 0 is returned without updating the
        // last-frame copies.
        if (!blockOf(p)->pstGlbVars->bEnableCorrect)
            return 0u;
        r = CRR_Timed(t, d ? &d->fCostTimeMS_InitOnce : nullptr, [&] { return LEN_InitOnce(p); });
        if (r == 0)
            r = CRR_Timed(t, d ? &d->fCostTimeMS_PreCalculate : nullptr,
                          [&] { return LEN_PreCalculate(p); });
        if (r == 0) {
            CRR_Timed(t, d ? &d->fCostTimeMS_Correct : nullptr, [&] {
                // LEN_Undistort reports through r; the value the timed lambda returns is unused.
                LEN_Undistort(img, p, &r);
                return 0;
            });
        }
        LEN_UpdateResultParas(p);
        return r;
    });
}

}  // namespace NAMESPACE_CORR
