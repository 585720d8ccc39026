// Image selection and gray post-processing of one frame.
#include "common/pp_log.h"
#include "common/pp_trace.h"
#include "modules/pp_modules.h"
#include "pipeline/pp_denoise.h"
#include "pipeline/pp_pipeline.h"

namespace NAMESPACE_PP {

// Returns img when usable and null otherwise. A null, bufferless or zero-sized image returns null
// without a flag; one with data that fails a test raises the width-height abnormal flag and logs
// the reason. Tests run as size, then type, then pixel count, so only the first failure is named.
PP_IMG* PP_SelectImage(const PP_RUN_CTX& c, PP_IMG* img, size_t uiMinPixels,
                       OUT_IMAGE_DATA_TYPE eType1, OUT_IMAGE_DATA_TYPE eType2) {
    if (!img || !img->pcBuffer || img->usWidth == 0 || img->usHeight == 0)
        return nullptr;
    const GLB_FIXVAR* v = c.g->pstGlbFixVars;
    // Cast to size_t before multiplying so a large width times height cannot overflow int.
    const size_t pixels = static_cast<size_t>(img->usWidth) * img->usHeight;
    const char* why = nullptr;
    if (img->usWidth > v->usWidth || img->usHeight > v->usHeight)
        why = "larger than the init size";
    else if (img->eInDataType != eType1 && img->eInDataType != eType2)
        why = "of a type this step does not read";
    else if (pixels < uiMinPixels)
        why = "smaller than the depth image";
    if (!why)
        return img;
    *c.abn |= PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT;
    PP_LogAppend(kRunLogFile, c.log,
                 "    ------ PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT: image %d (%d x %d, type "
                 "%d) is %s and not used\n",
                 static_cast<int>(img->eName), img->usWidth, img->usHeight,
                 static_cast<int>(img->eInDataType), why);
    return nullptr;
}

namespace {

// Checks that each dynamic module the current gray levels need is present. A temporal level above
// 0 needs MF when the method is MF, and FIR for any other method. A spatial level above 0 needs BF
// or NLM only when that method is chosen; other spatial methods pass. On false, *ppcModule names
// the first module found missing.
bool grayModulesPresent(GLB_BUFFERS* g, const PP_DYNPARA& d, const char** ppcModule) {
    if (d.eTDenoiseLvl_Gray > 0) {
        const bool mf = d.eTDenoiseMethod_Gray == PP_TDENOISE_METHOD_MF;
        if (!PP_ModuleHasDyn(g, mf ? PP_MOD_MF : PP_MOD_FIR)) {
            *ppcModule = mf ? "MF" : "FIR";
            return false;
        }
    }
    if (d.eSDenoiseLvl_Gray > 0) {
        if (d.eSDenoiseMethod_Gray == PP_SDENOISE_METHOD_BF && !PP_ModuleHasDyn(g, PP_MOD_BF)) {
            *ppcModule = "BF";
            return false;
        }
        if (d.eSDenoiseMethod_Gray == PP_SDENOISE_METHOD_NLM && !PP_ModuleHasDyn(g, PP_MOD_NLM)) {
            *ppcModule = "NLM";
            return false;
        }
    }
    return true;
}

}  // namespace

PP_IMG* PP_RunGray(const PP_RUN_CTX& c, PP_DATAS* io, const PP_DEPTH_RESULT& depth) {
    GLB_BUFFERS* g = c.g;
    PP_IMG* img = io->pstGray;
    // A missing image and one PP_SelectImage rejects both raise the gray abnormal flag; a rejected
    // image with data carries the width-height flag too. A minimum of 0 disables the pixel-count
    // test, and UINT16 is passed twice because it is the only accepted type.
    if (!img || !img->pcBuffer || img->usWidth == 0 || img->usHeight == 0 ||
        !PP_SelectImage(c, img, 0, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16)) {
        *c.abn |= PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY;
        PP_LogAppend(
            kRunLogFile, c.log,
            "    ------ PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY: no usable gray image\n");
        return nullptr;
    }
    const int W = img->usWidth, H = img->usHeight;
    // The working depth guides the gray filters when it covers the gray image.
    const uint16_t* guide = depth.pusDepth && static_cast<size_t>(depth.iWidth) * depth.iHeight >=
                                                  static_cast<size_t>(W) * H
                                ? depth.pusDepth
                                : nullptr;
    const PP_DYNPARA& d = g->pstGlbFixVars->stDynParas;
    const PP_DYNPARA& l = g->pstGlbFixVars->stDynParasLastFrm;
    // Traced before the module check, so a frame whose modules are missing still records its
    // levels, methods, size and guide presence.
    PP_TraceStep(g, PP_STEP_DENOISE_GRAY,
                 {d.eTDenoiseLvl_Gray, d.eSDenoiseLvl_Gray, d.eTDenoiseMethod_Gray,
                  d.eSDenoiseMethod_Gray, l.eTDenoiseLvl_Gray, l.eSDenoiseLvl_Gray,
                  l.eTDenoiseMethod_Gray, l.eSDenoiseMethod_Gray, W, H, guide ? 1 : 0});
    const char* module = nullptr;
    if (!grayModulesPresent(g, d, &module)) {
        PP_ReportNoBuffers(c, "gray denoising", module);
        // With modules missing, the gray image is returned unfiltered rather than null, so later
        // steps still receive it.
        return img;
    }
    DEN_CTRLPARA ctrl;
    DEN_SetDefalutCtrlParas(&ctrl);
    // Current and last-frame levels and methods go in together. The call receives img's own
    // buffer, and a null guide means no depth guidance.
    DEN_DeNoise_Gray(g, reinterpret_cast<uint16_t*>(img->pcBuffer), const_cast<uint16_t*>(guide), W,
                     H, d.eTDenoiseLvl_Gray, d.eSDenoiseLvl_Gray, d.eTDenoiseMethod_Gray,
                     d.eSDenoiseMethod_Gray, l.eTDenoiseLvl_Gray, l.eSDenoiseLvl_Gray,
                     l.eTDenoiseMethod_Gray, l.eSDenoiseMethod_Gray, ctrl);
    return img;
}

}  // namespace NAMESPACE_PP
