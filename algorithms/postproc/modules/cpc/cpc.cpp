/*
 * Turns a depth image into a point cloud through a per-pixel coordinate map cached in the module's
 * working buffers. CPC_AllocateDynGlbBuffers sizes the map and its four per-column and per-row
 * tables; MAINP_SetInOutParasCPC fills and checks one call's records; CPC_CalculatePointCloud
 * rebuilds the map through CPC_CreatePointCloudMap_XYZ only when a restart is pending, no map
 * exists, or lens, size, zoom or depth value type changed, then scales each map entry by the
 * pixel's depth. Allocation, release and init reset the map flags, so the next calculation
 * rebuilds it.
 */
#include "modules/cpc/cpc.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/pp_alloc.h"
#include "common/pp_log.h"
#include "common/pp_time.h"
#include "common/pp_module_row.h"
#include "qyaToolkitExec.h"

// Points must come out the same on every target: no fused multiply-adds.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace NAMESPACE_PP {

namespace {

// The five values are focus x, focus y, centre x, centre y and zoom, in the order
// MAINP_SetInOutParasCPC reads them; all must be finite and both focal lengths at least 1e-6 in
// size, since the map divides by them.
bool lensValid(const float* l) {
    for (int i = 0; i < 5; ++i)
        if (!std::isfinite(l[i]))
            return false;
    return std::fabs(l[0]) >= 1e-6f && std::fabs(l[1]) >= 1e-6f;
}

// Zoom is compared with a 1e-6 tolerance, every other float exactly, so even a centre moving from
// 319.5 to 319.50003 rebuilds the map.
bool mapIsCurrent(const CPC_GLBVAR& v, const CPC_INPARAS& in) {
    return !v.bEnableInitOnce && v.bHasThisMapCreated &&
           std::fabs(v.fZoomCoef_LastFrame - in.fZoomCoef) < 1e-6f &&
           v.fFocusX_LastFrame == in.fFocusX && v.fFocusY_LastFrame == in.fFocusY &&
           v.fCenterX_LastFrame == in.fCenterX && v.fCenterY_LastFrame == in.fCenterY &&
           v.iWidth_LastFrame == in.iWidth && v.iHeight_LastFrame == in.iHeight &&
           v.eInDepthValueType_LastFrame == in.eInDepthValueType;
}

// Truncates millimetres to a 16-bit depth code: NaN and values up to 0 give 0, values from 65535
// up give 65535, and 1234.9 gives 1234.
uint16_t mmOf(float v) {
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? uint16_t(65535) : static_cast<uint16_t>(v);
}

}  // namespace

CPC_GLB_BUFFERS* CPC_AllocateFixGlbBuffers() {
    return PP_AllocateFixRecord<CPC_GLB_BUFFERS, CPC_GLBVAR>();
}

void CPC_InitGlbVars(CPC_GLB_BUFFERS* b) {
    if (!b || !b->pstGlbVars)
        return;
    b->pstGlbVars->bEnableInitOnce = 1;
    b->pstGlbVars->bHasThisMapCreated = 0;
    b->pstGlbVars->fZoomCoef_LastFrame = 1.0f;
}

// Once any dynamic bytes are recorded, the existing buffers are kept whatever size is asked for;
// CPC_CalculatePointCloud then refuses frames larger than iAllocWidth x iAllocHeight.
bool CPC_AllocateDynGlbBuffers(CPC_GLB_BUFFERS* b, int iWidth, int iHeight) {
    if (!b || iWidth < 1 || iHeight < 1)
        return false;
    if (b->uiDynBufferBytes != 0)
        return true;
    PP_Allocator a;
    // The pixel count is formed in size_t so a large W x H does not overflow int.
    b->pcoor3fPointCloudMap = a.get<COOR3D32F>(static_cast<size_t>(iWidth) * iHeight);
    b->pfDX_Div_FX = a.get<float>(iWidth);
    b->pfDX2_Div_FX2 = a.get<float>(iWidth);
    b->pfDY_Div_FY = a.get<float>(iHeight);
    b->pfDY2_Div_FY2 = a.get<float>(iHeight);
    // On any failed allocation the buffers obtained so far are released and the byte count stays
    // 0, so a later call tries again.
    if (!a.bOk) {
        CPC_ReleaseDynBuffers(b);
        return false;
    }
    b->uiDynBufferBytes = a.uiBytes;
    b->iAllocWidth = iWidth;
    b->iAllocHeight = iHeight;
    if (b->pstGlbVars) {
        b->pstGlbVars->bEnableInitOnce = 1;
        b->pstGlbVars->bHasThisMapCreated = 0;
    }
    return true;
}

// Clearing the byte count and the allocated size lets a later allocation run, and the map is
// marked as not built.
void CPC_ReleaseDynBuffers(CPC_GLB_BUFFERS* b) {
    if (!b)
        return;
    PP_Free(b->pcoor3fPointCloudMap);
    PP_Free(b->pfDX_Div_FX);
    PP_Free(b->pfDX2_Div_FX2);
    PP_Free(b->pfDY_Div_FY);
    PP_Free(b->pfDY2_Div_FY2);
    b->uiDynBufferBytes = 0;
    b->iAllocWidth = b->iAllocHeight = 0;
    if (b->pstGlbVars)
        b->pstGlbVars->bHasThisMapCreated = 0;
}

void CPC_ReleaseGlbBuffers(void** pp) {
    PP_ReleaseRecord(pp, CPC_ReleaseDynBuffers);
}

// Rays come from separable offsets dx = (x - cx) * zoom / fx and dy likewise. For XYZ depth the
// ray is (dx, dy, 1), so depth scales Z; otherwise it is normalised by 1/sqrt(dx^2 + dy^2 + 1) so
// depth is a range along it. Example: dx 0.3, dy 0.4 give s 1.25, g about 0.894, ray (0.268,
// 0.358, 0.894).
void CPC_CreatePointCloudMap_XYZ(CPC_GLB_BUFFERS* b, const CPC_INPARAS* in) {
    const int W = in->iWidth, H = in->iHeight;
    const float invFx = 1.0f / in->fFocusX, invFy = 1.0f / in->fFocusY;
    for (int x = 0; x < W; ++x) {
        const float dx = (static_cast<float>(x) - in->fCenterX) * in->fZoomCoef * invFx;
        b->pfDX_Div_FX[x] = dx;
        b->pfDX2_Div_FX2[x] = dx * dx;
    }
    for (int y = 0; y < H; ++y) {
        const float dy = (static_cast<float>(y) - in->fCenterY) * in->fZoomCoef * invFy;
        b->pfDY_Div_FY[y] = dy;
        b->pfDY2_Div_FY2[y] = dy * dy;
    }
    const bool xyz = in->eInDepthValueType == DEPTH_VALUE_XYZ;
    for (int y = 0; y < H; ++y) {
        COOR3D32F* row = b->pcoor3fPointCloudMap + static_cast<size_t>(y) * W;
        for (int x = 0; x < W; ++x) {
            const float dx = b->pfDX_Div_FX[x], dy = b->pfDY_Div_FY[y];
            if (xyz) {
                row[x] = COOR3D32F{dx, dy, 1.0f};
            } else {
                const double s = static_cast<double>(b->pfDX2_Div_FX2[x]) + 1.0 +
                                 static_cast<double>(b->pfDY2_Div_FY2[y]);
                const float g = 1.0f / static_cast<float>(std::sqrt(s));
                row[x] = COOR3D32F{g * dx, g * dy, g};
            }
        }
    }
    // Stores what the map was built from, which mapIsCurrent compares on the next call, and clears
    // the pending restart.
    CPC_GLBVAR& v = *b->pstGlbVars;
    v.bHasThisMapCreated = 1;
    v.bEnableInitOnce = 0;
    v.fZoomCoef_LastFrame = in->fZoomCoef;
    v.fFocusX_LastFrame = in->fFocusX;
    v.fFocusY_LastFrame = in->fFocusY;
    v.fCenterX_LastFrame = in->fCenterX;
    v.fCenterY_LastFrame = in->fCenterY;
    v.iWidth_LastFrame = W;
    v.iHeight_LastFrame = H;
    v.eInDepthValueType_LastFrame = in->eInDepthValueType;
}

uint32_t CPC_CalculatePointCloud(CPC_INPARAS* in, CPC_OUTPARAS* out, uint8_t ucEnableLogFile) {
    auto* b = in ? static_cast<CPC_GLB_BUFFERS*>(in->pThisGlbBuffer) : nullptr;
    if (!out || !b || !b->pstGlbVars || !b->pcoor3fPointCloudMap) {
        PP_LogAppend(kRunLogFile, ucEnableLogFile, "\n    CPC_FAIL_INVALID_GLB_BUFFER: %sbuffer\n",
                     kGbkInvalidModuleGlb);
        return CPC_FAIL_INVALID_GLB_BUFFER;
    }
    // The outputs are reset before the frame checks, so a frame refused below reports an invalid
    // cloud with unit 0.
    out->fUnitOfPointCloud = 0.0f;
    out->bIsOutPointCloudValid = 0;
    out->eOutPointCloudDataType = in->eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD
                                      ? OIMG_DTYPE_DEPTH_POINT_CLOUD
                                      : OIMG_DTYPE_PC32F;
    out->fCostTimeMS_InitOnce = out->fCostTimeMS_CalcPC = 0.0f;
    const int W = in->iWidth, H = in->iHeight;
    // A frame larger than the allocated map would run past it; width or height changes also make
    // mapIsCurrent rebuild the map with the frame's own layout.
    if (!in->pusDepth || !in->pucConfidence || !out->pcOutPointCloudBuffer || W < 1 || H < 1 ||
        W > b->iAllocWidth || H > b->iAllocHeight)
        return CPC_FAIL_INVALID_GLB_DYNBUFFER;
    const bool bCost = in->bEnableCalcCostTime == 1;
    CPC_GLBVAR& v = *b->pstGlbVars;
    auto t0 = PP_Clock::now();
    if (!mapIsCurrent(v, *in))
        CPC_CreatePointCloudMap_XYZ(b, in);
    if (bCost)
        out->fCostTimeMS_InitOnce = PP_MsSince(t0);
    if (!v.bHasThisMapCreated) {
        PP_LogAppend(kRunLogFile, ucEnableLogFile, "\n    CPC_FAIL_NO_COORDINATE_MAP: %s\n",
                     kGbkNoPCMap);
        return CPC_FAIL_NO_COORDINATE_MAP;
    }
    t0 = PP_Clock::now();
    const size_t N = static_cast<size_t>(W) * H;
    // Three floats per point, or four when the confidence is appended; N x per floats are written
    // to the caller's buffer.
    const int per = in->eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD ? 4 : 3;
    auto* pc = reinterpret_cast<float*>(out->pcOutPointCloudBuffer);
    const COOR3D32F* map = b->pcoor3fPointCloudMap;
    uint16_t* depth = in->pusDepth;
    const uint8_t* conf = in->pucConfidence;
    const float unit = in->fUnitOfDepthMM;
    const uint8_t th = in->ucThRepairLowConfidence;
    const float inv255 = 1.0f / 255.0f;
    // Also rewrites the depth image in place to whole millimetres. Example: depth 1000, unit 0.25,
    // ray (0.268, 0.358, 0.894), confidence 200 with th 51: mm 250, point (67, 89.5, 223.5),
    // fourth value 0.784, depth becomes 250. A threshold of 0 keeps every pixel.
    auto pixel = [&](size_t i) {
        float* p = pc + i * per;
        const uint8_t c = conf[i];
        if (c >= th) {
            const float mm = static_cast<float>(depth[i]) * unit;
            p[0] = map[i].fX * mm;
            p[1] = map[i].fY * mm;
            p[2] = map[i].fZ * mm;
            if (per == 4)
                p[3] = static_cast<float>(c) * inv255;
            depth[i] = mmOf(mm);
        } else {
            p[0] = p[1] = p[2] = 0.0f;
            if (per == 4)
                p[3] = 0.0f;
            depth[i] = 0;
        }
    };
    // Whole groups of four pixels in bands, the last N mod 4 pixels afterwards.
    const int groups = static_cast<int>(N / 4);
    IF_ForEachBand(groups, [&](int, int g0, int g1) {
        // Band limits count groups, so each pixel index is four times the group index plus 0 to 3.
        for (size_t i = static_cast<size_t>(g0) * 4; i < static_cast<size_t>(g1) * 4; i += 4) {
            pixel(i);
            pixel(i + 1);
            pixel(i + 2);
            pixel(i + 3);
        }
    });
    // Example: N = 10 gives 2 groups covering pixels 0 to 7, and this loop handles 8 and 9.
    for (size_t i = static_cast<size_t>(groups) * 4; i < N; ++i)
        pixel(i);
    if (bCost)
        out->fCostTimeMS_CalcPC = PP_MsSince(t0);
    out->bIsOutPointCloudValid = 1;
    out->fUnitOfPointCloud = 1.0f;
    v.fZoomCoef_LastFrame = in->fZoomCoef;
    return CPC_SUCCESS;
}

// Every check runs even after a refusal, so the log lists each rejected input of the call; only
// the depth value type is corrected instead of refused.
bool MAINP_SetInOutParasCPC(GLB_BUFFERS* g, uint16_t* pusDepth, uint8_t* pucConfidence, int W,
                            int H, const PP_DEPTH_INFO& info, char* pcOut,
                            POINTCLOUD_DATA_TYPE eOutPCDataType, CPC_INPARAS* in, CPC_OUTPARAS* out,
                            uint32_t* puiSuccFlag, uint8_t log) {
    *in = CPC_INPARAS{};
    *out = CPC_OUTPARAS{};
    in->pThisGlbBuffer = g ? g->pGlbBuffer_CPC : nullptr;
    in->pusDepth = pusDepth;
    in->pucConfidence = pucConfidence;
    in->iWidth = W;
    in->iHeight = H;
    in->eInDepthValueType = info.eInDepthValueType;
    in->fUnitOfDepthMM = info.fUnitOfDepthMM;
    in->fFocusX = info.fLensParas[0];
    in->fFocusY = info.fLensParas[1];
    in->fCenterX = info.fLensParas[2];
    in->fCenterY = info.fLensParas[3];
    in->fZoomCoef = info.fLensParas[4];
    // Without the fixed variables the threshold is 0, which keeps every pixel.
    in->ucThRepairLowConfidence =
        g && g->pstGlbFixVars ? g->pstGlbFixVars->stDynParas.ucThRepairLowConfidence : 0;
    in->eOutPCDataType = eOutPCDataType;
    out->pcOutPointCloudBuffer = pcOut;
    bool refused = false;
    auto refuse = [&](const char* line1, const char* line2 = nullptr) {
        refused = true;
        *puiSuccFlag |= PP_ARITH_FAIL_CALC_POINTCLOUD;
        PP_LogAppend(kRunLogFile, log, "\n------ PP_ARITH_FAIL_CALC_POINTCLOUD: %s\n",
                     kGbkCalcPCFail);
        PP_LogAppend(kRunLogFile, log, "%s", line1);
        if (line2)
            PP_LogAppend(kRunLogFile, log, "%s", line2);
    };
    // Two message lines of up to 95 characters; snprintf truncates longer text.
    char buf[2][96];
    if (!pusDepth)
        refuse("       Error: externally incoming pstInParas->pusDepth == NULL\n");
    if (eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD && !pucConfidence)
        refuse("       Error: (PC_TYPE_DEPTH_POINT_CLOUD == pstGlbFixVars->eOutPointCloudType)\n",
               "              but externally incoming pstInParas->pucConfidence == NULL\n");
    if (W < 1 || H < 1) {
        std::snprintf(buf[0], sizeof buf[0], "       Error: pstInParas->iWidth    = %d\n", W);
        std::snprintf(buf[1], sizeof buf[1], "              pstInParas->iHeight   = %d\n", H);
        refuse(buf[0], buf[1]);
    }
    // Written as a negated comparison so NaN is refused as well as a unit near 0.
    if (!(std::fabs(in->fUnitOfDepthMM) >= 1e-6f)) {
        std::snprintf(buf[0], sizeof buf[0], "       Error: pstInParas->fUnitOfDepthMM = %f\n",
                      static_cast<double>(in->fUnitOfDepthMM));
        refuse(buf[0]);
    }
    // Non-finite lens parameters or a focal length of (nearly) 0 would fill the map with
    // infinities and NaN.
    if (!lensValid(info.fLensParas))
        refuse("       Error: Input lens paras are invalid!\n");
    // Only the values 0 and 1 are accepted.
    if (static_cast<int>(eOutPCDataType) > 1 || static_cast<int>(eOutPCDataType) < 0) {
        std::snprintf(
            buf[0], sizeof buf[0],
            "       Error: pstInParas->eOutPCDataType = %d (> PC_TYPE_DEPTH_POINT_CLOUD)\n",
            static_cast<int>(eOutPCDataType));
        refuse(buf[0]);
    }
    if (!pcOut)
        refuse("       Error: externally incoming pstOutParas->pcOutPointCloudBuffer == NULL\n");
    // Not a refusal: the type is logged and replaced by DEPTH_VALUE_XYR, which the map treats as a
    // range along a normalised ray.
    if (static_cast<int>(in->eInDepthValueType) > 1 ||
        static_cast<int>(in->eInDepthValueType) < 0) {
        PP_LogAppend(kRunLogFile, log, "\n------ PP_ARITH_FAIL_CALC_POINTCLOUD: %s\n",
                     kGbkCalcPCAbnormal);
        PP_LogAppend(kRunLogFile, log, "       Abnormal: pstInParas->eInDepthValueType = %d\n",
                     static_cast<int>(in->eInDepthValueType));
        PP_LogAppend(kRunLogFile, log, "                 to be modified as DEPTH_VALUE_XYR(0)");
        in->eInDepthValueType = DEPTH_VALUE_XYR;
    }
    return !refused;
}

// Its row in the module table.
extern const PP_MODULE_DESC kPPModuleCPC = PP_MODULE_ROW(
    CPC, CPC_GLB_BUFFERS, [](const PP_DYNPARA& d, bool) { return d.ucEnableOutPointCloud == 1; },
    CPC_AllocateDynGlbBuffers(static_cast<CPC_GLB_BUFFERS*>(p), w, h));

}  // namespace NAMESPACE_PP
