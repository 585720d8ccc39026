/*
 * Turns an output depth image into 3-D points by scaling a per-pixel unit ray by each pixel's
 * depth. CPC_CreatePointCloudMap_XYZ builds the rays from per-column and per-row offsets divided
 * by the focal lengths. CPC_CalculatePointCloud rebuilds that map when needed and writes either
 * XYZ or XYZ-plus-confidence floats. MAINC_SetInOutParasCPC fills the inputs from the global fixed
 * variables with a default lens and checks them. MAINC_RunCalculatePointCloud chains the two and
 * turns any failure into CORR_ARITH_FAIL_CALC_POINTCLOUD in *succ.
 */
#include "modules/cpc/point_cloud.h"

#include <cmath>
#include <cstring>

#include "common/corr_log.h"
#include "common/pixel_groups.h"

namespace NAMESPACE_CORR {

// Fills DX and DX2 per column and DY and DY2 per row, then stores for each pixel the ray (DX, DY,
// 1) divided by its length, so every map entry has length 1. It returns 0 and writes nothing when
// the block, the map or any of the four tables is missing.
BBOOL CPC_CreatePointCloudMap_XYZ(const CPC_INPARAS* in) {
    auto* b = MOD_Block<CPC_GLB_BUFFERS>(in->pThisGlbBuffer);
    float *DX = in->pfDX_Div_FX_OfWidth, *DX2 = in->pfDX2_Div_FX2_OfWidth;
    float *DY = in->pfDY_Div_FY_OfHeight, *DY2 = in->pfDY2_Div_FY2_OfHeight;
    if (!b || !b->pcoor3fPointCloudMap || !DX || !DX2 || !DY || !DY2)
        return 0;
    const int W = in->iWidth, H = in->iHeight;
    const float rx = 1.0f / in->fFocusX, ry = 1.0f / in->fFocusY;
    for (int x = 0; x < W; ++x) {
        // Example: with fCenterX 320, zoom 1 and fFocusX 528, column 848 gives DX 1.0 and column
        // 320 gives 0.
        DX[x] = (float(x) - in->fCenterX) * in->fZoomCoef * rx;
        DX2[x] = DX[x] * DX[x];
    }
    for (int y = 0; y < H; ++y) {
        DY[y] = (float(y) - in->fCenterY) * in->fZoomCoef * ry;
        DY2[y] = DY[y] * DY[y];
    }
    COOR3D32F* map = b->pcoor3fPointCloudMap;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // The sum is taken in double. For DX 1 and DY 0 it is 2, so g is about 0.7071 and the
            // ray is (0.7071, 0, 0.7071); the centre pixel gets (0, 0, 1).
            const double sum = double(DX2[x]) + 1.0 + double(DY2[y]);
            const float g = 1.0f / static_cast<float>(std::sqrt(sum));
            // The map is row-major, with the same index i that CPC_CalculatePointCloud uses for
            // depth and confidence.
            map[size_t(y) * W + x] = COOR3D32F{DX[x] * g, DY[y] * g, g};
        }
    }
    return 1;
}

// Needs a map built for the same width and height as the depth image. Each unit ray is scaled by
// the pixel's depth times fUnitOfDepthMM, so depth is treated as distance along the ray and Z is
// depth times the ray's z part.
uint32_t CPC_CalculatePointCloud(const CPC_INPARAS* in, CPC_OUTPARAS* out, FILE* fpLog) {
    auto* b = MOD_Block<CPC_GLB_BUFFERS>(in->pThisGlbBuffer);
    // The output type and the invalid state are set first, so every early return leaves
    // bIsOutPointCloudValid at 0 and fUnitOfPointCloud at 0.
    out->eOutPointCloudDataType = in->eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD
                                      ? OIMG_DTYPE_DEPTH_POINT_CLOUD
                                      : OIMG_DTYPE_PC32F;
    out->fUnitOfPointCloud = 0.0f;
    out->bIsOutPointCloudValid = 0;
    if (!b || !b->pcoor3fPointCloudMap) {
        if (fpLog)
            std::fprintf(fpLog, "\n    CPC_FAIL_INVALID_GLB_BUFFER: %sbuffer\n", kGbkInvalidModGlb);
        return CPC_FAIL_INVALID_GLB_BUFFER;
    }
    CPC_GLBVAR* v = b->pstGlbVars;
    if (!v) {
        if (fpLog)
            std::fprintf(fpLog,
                         "\n------ CPC_FAIL_INVALID_GLB_VARS_POINTER: %s\n"
                         "       Error: 'CPC_GLBVAR* pstGlbVars' = NULL\n",
                         kGbkInvalidGlbVars);
        return CPC_FAIL_INVALID_GLB_VARS_POINTER;
    }
    // The map follows the zoom and the work geometry; focal lengths and centre alone do not
    // rebuild it.
    if (v->bEnableInitOnce || !(std::fabs(in->fZoomCoef - v->fZoomCoef_LastFrame) < 1e-6f) ||
        in->bThisWorkStatusChanged) {
        // A failed build still clears bEnableInitOnce and records the zoom, so later frames with
        // the same zoom and work status do not retry and return CPC_FAIL_NO_COORDINATE_MAP.
        v->bHasThisMapCreated = CPC_CreatePointCloudMap_XYZ(in);
        v->bEnableInitOnce = 0;
        v->fZoomCoef_LastFrame = in->fZoomCoef;
    }
    if (!v->bHasThisMapCreated) {
        if (fpLog)
            std::fprintf(fpLog, "\n    CPC_FAIL_NO_COORDINATE_MAP: %s\n", kGbkNoPointCloudMap);
        return CPC_FAIL_NO_COORDINATE_MAP;
    }
    const COOR3D32F* map = b->pcoor3fPointCloudMap;
    const uint16_t* D = in->pusDepth;
    const float unit = in->fUnitOfDepthMM;
    const int N = in->iWidth * in->iHeight;
    if (in->eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD) {
        float* o = reinterpret_cast<float*>(out->pcOutPointCloudBuffer);
        const uint8_t* C = in->pucConfidence;
        // Each index i writes only its own four floats, so the index ranges handed to the lambda
        // never overlap in the output.
        PIX_ForEachGroup(N, 4, [&](int i0, int i1) {
            for (int i = i0; i < i1; ++i) {
                const float r = float(D[i]) * unit;
                o[4 * i] = map[i].fX * r;
                o[4 * i + 1] = map[i].fY * r;
                o[4 * i + 2] = map[i].fZ * r;
                // The fourth float maps confidence 255 to about 1.0; confidence 0, or no
                // confidence image, gives 0.
                o[4 * i + 3] = C ? float(C[i]) * 0.003921569f : 0.0f;
            }
        });
    } else {
        float* o = reinterpret_cast<float*>(out->pcOutPointCloudBuffer);
        PIX_ForEachGroup(N, 4, [&](int i0, int i1) {
            for (int i = i0; i < i1; ++i) {
                const float r = float(D[i]) * unit;
                o[3 * i] = map[i].fX * r;
                o[3 * i + 1] = map[i].fY * r;
                o[3 * i + 2] = map[i].fZ * r;
            }
        });
    }
    // Coordinates come out in the unit that fUnitOfDepthMM converts depth to, so the reported
    // scale is 1.
    out->fUnitOfPointCloud = 1.0f;
    out->bIsOutPointCloudValid = 1;
    return CPC_SUCCESS;
}

// Resets both structs, fills them from the global fixed variables and checks them. Each problem
// adds one line to L; any line ORs CORR_ARITH_FAIL_CALC_POINTCLOUD into *succ, logs all lines
// together and returns false. g and its pstGlbFixVars must be non-null.
bool MAINC_SetInOutParasCPC(CPC_INPARAS* in, CPC_OUTPARAS* out, GLB_BUFFERS* g,
                            const uint16_t* pusDepth, const uint8_t* pucConfidence, char* pcOut,
                            uint8_t bCostTime, uint32_t* succ, float fUnit, uint32_t* abn,
                            uint8_t log) {
    *in = CPC_INPARAS{};
    *out = CPC_OUTPARAS{};
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    in->pThisGlbBuffer = g->pGlbBuffer_CPC;
    // The point-cloud buffers hold their own output-sized tables.
    if (auto* b = MOD_Block<CPC_GLB_BUFFERS>(g->pGlbBuffer_CPC)) {
        in->pfDX_Div_FX_OfWidth = b->pfDX;
        in->pfDX2_Div_FX2_OfWidth = b->pfDX2;
        in->pfDY_Div_FY_OfHeight = b->pfDY;
        in->pfDY2_Div_FY2_OfHeight = b->pfDY2;
    }
    in->pusDepth = pusDepth;
    in->pucConfidence = pucConfidence;
    in->iWidth = v->usOutWidth;
    in->iHeight = v->usOutHeight;
    in->fUnitOfDepthMM = fUnit;
    in->bEnableCalcCostTime = bCostTime;
    // Lens parameters: the lens calibration does not supply them yet, so the default lens is
    // used (and said) whenever the point cloud is computed.
    in->eCaliPixelBinningMode = CORR_PIXEL_BINNING_OFF;
    // Uses a fixed lens: zoom 1, both focal lengths 528, and the centre at half the output size
    // (320, 240 for a 640 x 480 output). This is flagged in *abn on every call but does not stop
    // the run.
    in->fZoomCoef = 1.0f;
    in->fFocusX = in->fFocusY = 528.0f;
    in->fCenterX = float(in->iWidth) * 0.5f;
    in->fCenterY = float(in->iHeight) * 0.5f;
    *abn |= CORR_ARITH_ABNORMAL_CALC_POINTCLOUD;
    LOG_Append(kRunLogFile, log,
               "\n------ CORR_ARITH_ABNORMAL_CALC_POINTCLOUD: %s\n"
               "       Abnormal: no effective calibration parameters!\n"
               "       Use the following default parameters instead to calculate the point "
               "cloud:\n"
               "       ------ fx:                       %.2f\n"
               "              fy:                       %.2f\n"
               "              cx:                       %.2f\n"
               "              cy:                       %.2f\n"
               "              fZoomCoef:                %.2f\n"
               "              CaliPixelBinningMode:     %d\n"
               "              usCaliPixelRoiStartX:     %d\n"
               "              usCaliPixelRoiStartY:     %d\n"
               "              ucCaliPixelLowResoStepX:  %d\n"
               "              ucCaliPixelLowResoStepY:  %d\n",
               kGbkPointCloudAbnor, double(in->fFocusX), double(in->fFocusY), double(in->fCenterX),
               double(in->fCenterY), double(in->fZoomCoef), int(in->eCaliPixelBinningMode), 0, 0, 0,
               0);
    const GLB_WORK_SENSOR_STATUS& w = v->stWorkSensorStatus;
    in->ePixelBinningMode = w.ePixelBinningMode;
    in->usPixelRoiStartX = w.usPixelRoiStartX;
    in->usPixelRoiStartY = w.usPixelRoiStartY;
    // A step of 0 is read as 1.
    in->ucPixelLowResoStepX = w.ucPixelLowResoStepX ? w.ucPixelLowResoStepX : 1;
    in->ucPixelLowResoStepY = w.ucPixelLowResoStepY ? w.ucPixelLowResoStepY : 1;
    in->bThisWorkStatusChanged = v->bThisWorkStatusChanged;
    in->eOutPCDataType = v->eOutPointCloudType;
    out->pcOutPointCloudBuffer = pcOut;
    LOG_LINES L{};
    if (!pusDepth)
        LOG_AddLine(&L, "       Error: externally incoming pstInParas->pusDepth == NULL\n");
    // Confidence is required only for the four-float output; a missing confidence image is
    // accepted for the three-float type.
    if (!pucConfidence && in->eOutPCDataType != PC_TYPE_PC32F)
        LOG_AddLine(
            &L,
            "       Error: (PC_TYPE_DEPTH_POINT_CLOUD == pstGlbFixVars->eOutPointCloudType)\n"
            "              but externally incoming pstInParas->pucConfidence == NULL\n");
    // Also rejects a zero width or height, which the dynamic allocation accepts by allocating
    // nothing.
    if (in->iWidth * in->iHeight <= 0)
        LOG_AddLine(&L,
                    "       Error: pstInParas->iWidth    = %d\n"
                    "              pstInParas->iHeight   = %d\n",
                    in->iWidth, in->iHeight);
    // Units near zero, and NaN units, are rejected.
    if (!(std::fabs(fUnit) > 1e-6f))
        LOG_AddLine(&L, "       Error: pstInParas->fUnitOfDepthMM = %f\n", double(fUnit));
    if (int(in->ePixelBinningMode) > int(CORR_PIXEL_BINNING_4x4))
        LOG_AddLine(&L,
                    "       Error: pstInParas->ePixelBinningMode = %d (> CORR_PIXEL_BINNING_4x4)\n",
                    int(in->ePixelBinningMode));
    // Start columns from 640 up, and start rows from 480 up, are rejected.
    if (in->usPixelRoiStartX >= 640)
        LOG_AddLine(&L, "       Error: pstInParas->usPixelRoiStartX = %d (> %d)\n",
                    in->usPixelRoiStartX, 640);
    if (in->usPixelRoiStartY >= 480)
        LOG_AddLine(&L, "       Error: pstInParas->usPixelRoiStartY = %d (> %d)\n",
                    in->usPixelRoiStartY, 480);
    if (int(in->eOutPCDataType) > int(PC_TYPE_DEPTH_POINT_CLOUD) || int(in->eOutPCDataType) < 0)
        LOG_AddLine(&L,
                    "       Error: pstInParas->eOutPCDataType = %d (> PC_TYPE_DEPTH_POINT_CLOUD)\n",
                    int(in->eOutPCDataType));
    if (!pcOut)
        LOG_AddLine(
            &L, "       Error: externally incoming pstOutParas->pcOutPointCloudBuffer == NULL\n");
    if (L.iCount == 0)
        return true;
    *succ |= CORR_ARITH_FAIL_CALC_POINTCLOUD;
    LOG_Append(kRunLogFile, log,
               "\n------ CORR_ARITH_FAIL_CALC_POINTCLOUD: %s\n"
               "           set input or output parameters failure!\n%s",
               kGbkPointCloudFail, L.acText);
    return false;
}

BBOOL MAINC_RunCalculatePointCloud(GLB_BUFFERS* g, char* pcOut, const uint16_t* pusDepth,
                                   const uint8_t* pucConfidence, uint8_t bEnable, uint32_t* succ,
                                   uint32_t* abn, DBG_CTIME_RUN*, uint8_t log) {
    // Runs only when bEnable is exactly 1 and no earlier failure bit is set in *succ. The
    // default-lens flag goes to *abn, not *succ, so it never blocks later frames.
    if (bEnable != 1 || *succ != 0)
        return 0;
    CPC_INPARAS in;
    CPC_OUTPARAS out;
    if (!MAINC_SetInOutParasCPC(&in, &out, g, pusDepth, pucConfidence, pcOut, 0, succ,
                                g->pstGlbFixVars->fUnitOfOutDepth, abn, log))
        return 0;
    // The log file is opened in append mode for this call only and closed right after it.
    FILE* fp = LOG_IsOn(log) ? std::fopen(kRunLogFile, "ab") : nullptr;
    const uint32_t r = CPC_CalculatePointCloud(&in, &out, fp);
    if (fp)
        std::fclose(fp);
    if (r != CPC_SUCCESS) {
        *succ |= CORR_ARITH_FAIL_CALC_POINTCLOUD;
        LOG_Append(kRunLogFile, log, "\n    CORR_ARITH_FAIL_CALC_POINTCLOUD: %s\n",
                   kGbkPointCloudFail);
        return 0;
    }
    // Returns 1 on success, as set at the end of CPC_CalculatePointCloud.
    return out.bIsOutPointCloudValid;
}

}  // namespace NAMESPACE_CORR
