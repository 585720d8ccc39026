// Depth post-processing of one frame: the frame is set up from the caller's images, then the
// step table (kDepthSteps) runs in order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/pp_buffers.h"
#include "common/pp_log.h"
#include "common/pp_trace.h"
#include "modules/cc/cc_step.h"
#include "modules/cpc/cpc_step.h"
#include "modules/pp_modules.h"
#include "modules/rdo/rdo_step.h"
#include "pipeline/pp_convert.h"
#include "pipeline/pp_denoise.h"
#include "pipeline/pp_pipeline.h"

namespace NAMESPACE_PP {

namespace {

constexpr float kConfidenceInt2Float = 1.0f / 255.0f;

// Region of interest of the settings against this depth image: corners sorted; outside the
// image, the whole image with PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI.
RECT16S depthRegion(const PP_RUN_CTX& c, int W, int H) {
    const PP_DYNPARA& d = c.g->pstGlbFixVars->stDynParas;
    RECT16S r;
    r.sXL = std::min(d.sXL, d.sXR);
    r.sXR = std::max(d.sXL, d.sXR);
    r.sYT = std::min(d.sYT, d.sYB);
    r.sYB = std::max(d.sYT, d.sYB);
    if (r.sXL < 0 || r.sXR >= W || r.sYT < 0 || r.sYB >= H) {
        *c.abn |= PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI;
        PP_LogAppend(kRunLogFile, c.log,
                     "    ------ PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI: region outside the %d x %d "
                     "depth image, the whole image is used\n",
                     W, H);
        r = RECT16S{0, 0, static_cast<int16_t>(W - 1), static_cast<int16_t>(H - 1)};
    }
    return r;
}

PP_MODULE_ID temporalModule(PP_TDENOISE_METHOD m) {
    return m == PP_TDENOISE_METHOD_MF ? PP_MOD_MF : PP_MOD_FIR;
}

// Spatial MF uses only the working buffers; BF and NLM have their own.
bool spatialBuffers(GLB_BUFFERS* g, PP_SDENOISE_METHOD m) {
    if (m == PP_SDENOISE_METHOD_BF)
        return PP_ModuleHasDyn(g, PP_MOD_BF);
    if (m == PP_SDENOISE_METHOD_NLM)
        return PP_ModuleHasDyn(g, PP_MOD_NLM);
    return true;
}

const char* spatialModule(PP_SDENOISE_METHOD m) {
    return m == PP_SDENOISE_METHOD_NLM ? "NLM" : "BF";
}

void denoiseDepth(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f, bool bTemporal) {
    GLB_BUFFERS* g = c.g;
    const PP_DYNPARA& d = g->pstGlbFixVars->stDynParas;
    const PP_DYNPARA& l = g->pstGlbFixVars->stDynParasLastFrm;
    const PP_DENOISE_LEVEL eT = bTemporal ? d.eTDenoiseLvl_Depth : PP_DENOISE_LEVEL_0;
    const PP_DENOISE_LEVEL eS = bTemporal ? PP_DENOISE_LEVEL_0 : d.eSDenoiseLvl_Depth;
    const PP_DENOISE_LEVEL eTL = bTemporal ? l.eTDenoiseLvl_Depth : PP_DENOISE_LEVEL_0;
    const PP_DENOISE_LEVEL eSL = bTemporal ? PP_DENOISE_LEVEL_0 : l.eSDenoiseLvl_Depth;
    PP_TraceStep(g, bTemporal ? PP_STEP_TDENOISE_DEPTH : PP_STEP_SDENOISE_DEPTH,
                 {eT, eS, d.eTDenoiseMethod_Depth, d.eSDenoiseMethod_Depth, eTL, eSL,
                  l.eTDenoiseMethod_Depth, l.eSDenoiseMethod_Depth, f.roi.sXL, f.roi.sYT, f.roi.sXR,
                  f.roi.sYB},
                 f.unit);
    const char* step = bTemporal ? "temporal depth denoising" : "spatial depth denoising";
    if (bTemporal && eT > 0 && !PP_ModuleHasDyn(g, temporalModule(d.eTDenoiseMethod_Depth))) {
        PP_ReportNoBuffers(c, step,
                           d.eTDenoiseMethod_Depth == PP_TDENOISE_METHOD_MF ? "MF" : "FIR");
        return;
    }
    if (!bTemporal && eS > 0 && !spatialBuffers(g, d.eSDenoiseMethod_Depth)) {
        PP_ReportNoBuffers(c, step, spatialModule(d.eSDenoiseMethod_Depth));
        return;
    }
    DEN_CTRLPARA ctrl;
    DEN_SetDefalutCtrlParas(&ctrl);
    DEN_DeNoise_Depth(g, f.depth, f.amp, f.flag, f.W, f.H, f.roi, eT, eS, d.eTDenoiseMethod_Depth,
                      d.eSDenoiseMethod_Depth, eTL, eSL, l.eTDenoiseMethod_Depth,
                      l.eSDenoiseMethod_Depth, f.unit, ctrl);
}

void setDepthValueType(GLB_BUFFERS* g, PP_DEPTH_FRAME& f, PP_DEPTH_INFO& info, bool bPCValid) {
    const DEPTH_VALUE_TYPE asked = info.eOutDepthValueType, in = info.eInDepthValueType;
    DEPTH_VALUE_TYPE out = in;
    if (asked == DEPTH_VALUE_XYZ && in == DEPTH_VALUE_XYR) {
        if (bPCValid && PP_ConvertDepthToZ(f.depth, f.pcImg->pcBuffer, f.pcType, f.W, f.H, f.unit))
            out = DEPTH_VALUE_XYZ;
    } else if (asked == DEPTH_VALUE_XYZ) {
        out = DEPTH_VALUE_XYZ;
    }
    PP_TraceStep(g, PP_STEP_DEPTH_VALUE_TYPE, {asked, in, out});
    info.eOutDepthValueType = out;
}

void temporalDenoise(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    denoiseDepth(c, f, true);
}

void spatialDenoise(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    denoiseDepth(c, f, false);
}

// Confidence outside the valid distance window becomes 0.
void distanceWindow(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    GLB_BUFFERS* g = c.g;
    const PP_DYNPARA& d = g->pstGlbFixVars->stDynParas;
    uint16_t lo = 0, hi = 0;
    if (PP_ApplyDistanceWindow(f.depth, f.conf, f.W, f.H, f.unit, d.usValidDistMinMM,
                               d.usValidDistMaxMM, &lo, &hi))
        PP_TraceStep(g, PP_STEP_DIST_WINDOW, {lo, hi}, f.unit);
}

void depthValueType(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    setDepthValueType(c.g, f, *f.info, f.pcValid);
}

// The result into the caller's depth image: packed as DEPTH16 with the confidence when asked
// for (and a confidence exists), else the working depth copied back when it is not the caller's.
void writeBack(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    GLB_BUFFERS* g = c.g;
    GLB_DYN_BUFFERS* w = g->pstGlbDynBuffers;
    uint16_t* callerDepth = f.callerDepth;
    if (f.img->eOutDataType == OIMG_DTYPE_DEPTH16 && f.conf) {
        PP_TraceStep(g, PP_STEP_DEPTH16, {f.confCalculated ? 1 : 0}, f.unit);
        if (f.depth == callerDepth) {
            // Pack from a copy, so the gray step still sees plain depth codes.
            std::memcpy(w->pusDepth, callerDepth, f.N * sizeof(uint16_t));
            f.depth = w->pusDepth;
        }
        PP_PackDepth16(f.depth, f.confCalculated ? f.conf : nullptr, callerDepth, f.W, f.H, f.unit);
        f.info->fUnitOfDepthMM = 1.0f;
    } else if (f.depth != callerDepth) {
        std::memcpy(callerDepth, f.depth, f.N * sizeof(uint16_t));
    }
}

void confidenceFactor(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f) {
    PP_TraceStep(c.g, PP_STEP_CONFID_FACTOR, {});
    f.confImg->stInfo.stConfidInfo.fConfidenceInt2Float = kConfidenceInt2Float;
}

// When the steps run.
bool always(const PP_RUN_CTX&, const PP_DEPTH_FRAME&) {
    return true;
}
bool rdoOn(const PP_RUN_CTX& c, const PP_DEPTH_FRAME&) {
    return c.g->pstGlbFixVars->stDynParas.eRDOLvl >= 1;
}
bool flyPointsHere(const PP_RUN_CTX& c, const PP_DEPTH_FRAME&) {
    // Style 1 leaves flying pixels to the confidence step.
    return c.g->pstGlbFixVars->stDynParas.ucEnableDeFlyPixelStyle == 0;
}
bool hasConfidence(const PP_RUN_CTX&, const PP_DEPTH_FRAME& f) {
    return f.conf != nullptr;  // the caller's confidence image or the working one
}
bool hasPointCloud(const PP_RUN_CTX&, const PP_DEPTH_FRAME& f) {
    return f.pcImg != nullptr;
}
bool hasConfidenceImage(const PP_RUN_CTX&, const PP_DEPTH_FRAME& f) {
    return f.confImg != nullptr;
}

// One step of the depth pipeline: its name, whether it runs on this frame under the current
// settings (asked when its turn comes, after the steps before it), and the step.
struct PP_DEPTH_STEP {
    const char* pcName;
    bool (*pfRuns)(const PP_RUN_CTX& c, const PP_DEPTH_FRAME& f);
    void (*pfRun)(const PP_RUN_CTX& c, PP_DEPTH_FRAME& f);
};

// The depth steps in the order they run. The denoising steps trace and check their levels
// themselves (a level of 0 still traces).
const PP_DEPTH_STEP kDepthSteps[] = {
    {"temporal depth denoising", always, temporalDenoise},
    {"depth outlier removal", rdoOn, RDO_StepRemoveOutliers},
    {"spatial depth denoising", always, spatialDenoise},
    {"fly point repair", flyPointsHere, RDO_StepRepairFlyPoints},
    {"confidence calculation", hasConfidence, CC_StepConfidence},
    {"distance window", hasConfidence, distanceWindow},
    {"point cloud", hasPointCloud, CPC_StepPointCloud},
    {"depth value type", always, depthValueType},
    {"depth write-back", always, writeBack},
    {"confidence factor", hasConfidenceImage, confidenceFactor},
};

}  // namespace

PP_DEPTH_RESULT PP_RunDepth(const PP_RUN_CTX& c, PP_DATAS* io) {
    GLB_BUFFERS* g = c.g;
    GLB_DYN_BUFFERS* w = g->pstGlbDynBuffers;
    PP_DEPTH_RESULT result{nullptr, 0, 0};
    PP_IMG* img = io->pstDepth;
    if (!img || !img->pcBuffer || img->usWidth == 0 || img->usHeight == 0) {
        *c.abn |= PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH;
        PP_LogAppend(kRunLogFile, c.log,
                     "    ------ PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH: no depth image\n");
        return result;
    }
    if (!PP_SelectImage(c, img, 0, OIMG_DTYPE_UINT16, OIMG_DTYPE_DEPTH16)) {
        *c.abn |= PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH;
        return result;
    }
    PP_DEPTH_FRAME f;
    f.img = img;
    f.W = img->usWidth;
    f.H = img->usHeight;
    f.N = static_cast<size_t>(f.W) * f.H;
    PP_DEPTH_INFO& info = img->stInfo.stDepthInfo;
    f.info = &info;
    f.unit = PP_SanitizeUnit(info.fUnitOfDepthMM);
    auto* callerDepth = reinterpret_cast<uint16_t*>(img->pcBuffer);
    f.callerDepth = callerDepth;
    const bool depth16In = img->eInDataType == OIMG_DTYPE_DEPTH16;
    if (depth16In) {
        // The caller's DEPTH16 words stay as they are until the result is written back.
        if (!w->pusDepth || w->uiDepthBytes < f.N * sizeof(uint16_t)) {
            PP_ReportNoBuffers(c, "DEPTH16 input", "pusDepth");
            return result;
        }
        for (size_t i = 0; i < f.N; ++i)
            w->pusDepth[i] = static_cast<uint16_t>(callerDepth[i] & 0x1FFF);
        f.depth = w->pusDepth;
    } else {
        f.depth = callerDepth;
    }
    if (PP_IMG* a = PP_SelectImage(c, io->pstAmp, f.N, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16))
        f.amp = reinterpret_cast<uint16_t*>(a->pcBuffer);
    if ((f.confImg = PP_SelectImage(c, io->pstConfidence, f.N, OIMG_DTYPE_UINT8, OIMG_DTYPE_UINT8)))
        f.conf = reinterpret_cast<uint8_t*>(f.confImg->pcBuffer);
    else
        f.conf = w->pucConfidenceTemp;
    if (PP_IMG* fl = PP_SelectImage(c, io->pstFlag, f.N, OIMG_DTYPE_UINT8, OIMG_DTYPE_FLAG)) {
        f.flag = reinterpret_cast<FLAG_PIXEL*>(fl->pcBuffer);
    } else {
        // Earlier frames' bits must not reach this one.
        f.flag = w->pucFlag;
        std::memset(f.flag, 0, f.N);
    }
    if ((f.pcImg = PP_SelectImage(c, io->pstPointCloud, f.N, OIMG_DTYPE_PC32F,
                                  OIMG_DTYPE_DEPTH_POINT_CLOUD)))
        f.pcType = f.pcImg->eOutDataType == OIMG_DTYPE_DEPTH_POINT_CLOUD ? PC_TYPE_DEPTH_POINT_CLOUD
                                                                         : PC_TYPE_PC32F;
    for (float m : info.fModFreqMHZ)
        f.freqs += std::fabs(m) > 1e-6f ? 1 : 0;
    f.roi = depthRegion(c, f.W, f.H);

    for (const PP_DEPTH_STEP& step : kDepthSteps)
        if (step.pfRuns(c, f))
            step.pfRun(c, f);
    result.pusDepth = f.depth;
    result.iWidth = f.W;
    result.iHeight = f.H;
    return result;
}

}  // namespace NAMESPACE_PP
