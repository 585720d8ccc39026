/*
 * Manages the life cycle of the registration module's buffers and its default parameters. The
 * fixed block is allocated first. The dynamic set then holds the colour-to-depth map and the
 * RGB888 image, both at the 640 x 480 colour size, plus the depth in millimetres at output size;
 * REG_DynBufferBytes counts the same three. Releasing the module frees the dynamic set before the
 * block. REG_InitGlbVars zeroes the variables, which leaves registration switched off, and asks
 * for preparation on the next run.
 */
#include "modules/reg/mod_reg.h"

#include "common/module_row.h"
#include "common/mod_ownbuf.h"

namespace NAMESPACE_CORR {

bool REG_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<REG_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_REG);
}

// The map, the RGB888 image and the depth in millimetres (about 8.9 MB at 640 x 480).
size_t REG_DynBufferBytes(const GLB_FIXVAR* v) {
    return v ? size_t(kRegRgbPixels) * (sizeof(REG_DEPTH_TO_RGB_MAP) + 3) +
                   size_t(v->usOutWidth) * v->usOutHeight * sizeof(uint16_t)
             : 0;
}

// A set that is already complete is kept as it is. Otherwise the three buffers are allocated in
// order, and the first failure stops the chain and goes through REG_ReleaseDynBuffers, so the
// block does not keep a partial set with a nonzero length.
bool REG_AllocateDynGlbBuffers(GLB_BUFFERS* g, int32_t iImgLen) {
    auto* b = g ? MOD_Block<REG_GLB_BUFFERS>(g->pGlbBuffer_REG) : nullptr;
    if (!b || iImgLen < 1)
        return false;
    if (b->pstDepthToRgbMap && b->pucRgbImg && b->pusDepthMM)
        return true;
    if (!MOD_AllocOwn(g, b, b->pstDepthToRgbMap,
                      size_t(kRegRgbPixels) * sizeof(REG_DEPTH_TO_RGB_MAP)) ||
        !MOD_AllocOwn(g, b, b->pucRgbImg, size_t(kRegRgbPixels) * 3) ||
        !MOD_AllocOwn(g, b, b->pusDepthMM, size_t(iImgLen) * sizeof(uint16_t))) {
        REG_ReleaseDynBuffers(g);
        return false;
    }
    // REG_ReleaseDynBuffers resets this length to 0.
    b->uiDepthMMLen = uint32_t(iImgLen);
    return true;
}

bool REG_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    const GLB_FIXVAR* v = g ? g->pstGlbFixVars : nullptr;
    // The depth buffer is sized to the output: a 640 x 480 output gives 307,200 pixels.
    return v && REG_AllocateDynGlbBuffers(g, int32_t(v->usOutWidth) * v->usOutHeight);
}

void REG_ReleaseDynBuffers(GLB_BUFFERS* g) {
    auto* b = g ? MOD_Block<REG_GLB_BUFFERS>(g->pGlbBuffer_REG) : nullptr;
    if (!b)
        return;
    MOD_FreeOwn(g, b, b->pstDepthToRgbMap, b->pucRgbImg, b->pusDepthMM);
    b->uiDepthMMLen = 0;
}

void REG_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    REG_ReleaseDynBuffers(g);
    MOD_ReleaseAll<REG_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_REG);
}

// The colour conversion reads only the first nine coefficients; the other two sets are copied
// along with them. A camera-side value of 1 makes registration use the rotation as stored rather
// than its transpose.
void REG_SetDefaultParas(REG_GLBVAR* v) {
    static const float kYuv2Rgb[27] = {
        1.164f, 0.0f, 1.596f, 1.164f, -0.392f, -0.813f, 1.164f, 2.017f, 0.0f,  // used
        1.0f,   0.0f, 1.402f, 1.0f,   -0.344f, -0.714f, 1.0f,   1.772f, 0.0f,
        1.0f,   0.0f, 1.57f,  1.0f,   -0.187f, -0.467f, 1.0f,   1.856f, 0.0f};
    static const float kTof[9] = {516.514587f, -0.1515f, 325.621185f, 0.0f, 516.493774f,
                                  245.766907f, 0.0f,     0.0f,        1.0f};
    static const float kRgb[9] = {411.741913f, -0.0817f, 333.424713f, 0.0f, 549.549194f,
                                  242.3797f,   0.0f,     0.0f,        1.0f};
    static const float kRot[9] = {0.9996f, -0.0271f, 0.004f,   0.0269f, 0.9992f,
                                  0.0309f, -0.0078f, -0.0307f, 0.9995f};
    static const float kTrans[3] = {21.3197f, -0.8357f, 10.7741f};
    std::memcpy(v->fYuv2rgbTransMatrix, kYuv2Rgb, sizeof kYuv2Rgb);
    std::memcpy(v->fTofIntrinsicMatrix, kTof, sizeof kTof);
    std::memcpy(v->fRgbIntrinsicMatrix, kRgb, sizeof kRgb);
    std::memcpy(v->fRotationMatrix, kRot, sizeof kRot);
    std::memcpy(v->fTranslationMatrix, kTrans, sizeof kTrans);
    v->bIsRgbCameraLeft = 1;
}

// Init-once on, switched off, the default tables.
void REG_InitGlbVars(GLB_BUFFERS* g) {
    REG_GLBVAR* v = MOD_Vars<REG_GLB_BUFFERS>(g ? g->pGlbBuffer_REG : nullptr);
    if (!v)
        return;
    *v = REG_GLBVAR{};
    v->bEnableInitOnce = 1;
    REG_SetDefaultParas(v);
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_REG = {
    MOD_ID(REG, "registration"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableRegistration),           // dynamic switch
    MOD_SWITCH(REG, bEnableRegistration),    // switch in the variables
    nullptr,                                 // further parameters
    MOD_CALI(REG),                           // calibration
    MOD_MODE(REG),                           // geometry relation
    MOD_MAP(REG),                            // coordinate map
    MOD_OPS(REG),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
