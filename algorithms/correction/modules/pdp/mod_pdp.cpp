/*
 * Manages the phase-difference module's buffer set. It sizes, allocates and frees the four dynamic
 * scratch buffers from the input size and frequency count, resets the variables, stores the
 * coordinate map and builds the column edge flags. Both allocation and release clear
 * bHasPhaseEdgeCreated and set bEnableInitOnce, so the stage rebuilds the flags after any buffer
 * change. The module's byte count is added to and subtracted from the handle's uiDynBufferBytes
 * total. kModRow_PDP registers these operations in the module table.
 */
#include "modules/pdp/mod_pdp.h"

#include "common/module_row.h"
#include "modules/pdp/phase_diff.h"

namespace NAMESPACE_CORR {

namespace {

struct PdpSizes {
    size_t edge, expand, rows, colSum;  // bytes of each of the four buffers
    uint32_t expandElems, colSumElems;
};

// For example, W 640, H 480 and 2 frequencies give 4 images and expandElems 642 * 482 = 309444.
// That makes the edge buffer 1280 bytes, expand 2475552 bytes, rows 12 pointers and colSum 4 * 642
// * 4 = 10272 bytes. All sizes are zero for a zero size or no frequencies.
PdpSizes pdpSizes(const GLB_FIXVAR* v) {
    PdpSizes s{};
    if (!v || v->usInWidth == 0 || v->usInHeight == 0 || v->ucModFreqsNum == 0)
        return s;
    const size_t W = v->usInWidth, H = v->usInHeight;
    // There are two difference images (d31, d42) per frequency, with the count capped at
    // kMaxFreqs.
    const size_t images = 2 * size_t(v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs);
    s.expandElems = static_cast<uint32_t>((W + 2) * (H + 2));
    s.colSumElems = static_cast<uint32_t>(W + 2);
    s.edge = W * sizeof(int16_t);
    s.expand = images * s.expandElems * sizeof(int16_t);
    s.rows = images * 3 * sizeof(int16_t*);
    s.colSum = images * s.colSumElems * sizeof(int32_t);
    return s;
}

PDP_GLB_BUFFERS* block(GLB_BUFFERS* g) {
    return g ? MOD_Block<PDP_GLB_BUFFERS>(g->pGlbBuffer_PDP) : nullptr;
}

}  // namespace

bool PDP_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<PDP_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_PDP);
}

size_t PDP_DynBufferBytes(const GLB_FIXVAR* v) {
    const PdpSizes s = pdpSizes(v);
    return s.edge + s.expand + s.rows + s.colSum;
}

void PDP_ReleaseDynBuffers(GLB_BUFFERS* g) {
    PDP_GLB_BUFFERS* b = block(g);
    if (!b)
        return;
    MOD_FreeImage(b->piPhaseEdgeFlag);
    MOD_FreeImage(b->psExpandImg);
    MOD_FreeImage(b->psRowCache);
    MOD_FreeImage(b->piEachColSum);
    b->piPhaseEdgeFlag = nullptr;
    b->psExpandImg = nullptr;
    b->psRowCache = nullptr;
    b->piEachColSum = nullptr;
    b->uiExpandImgBufferBytes = b->uiRowCacheBufferBytes = b->uiEachColSumBufferBytes = 0;
    // The module's count is subtracted from the handle total and then zeroed, so a second release
    // subtracts nothing.
    g->uiDynBufferBytes -= b->uiDynBufferBytes;
    b->uiDynBufferBytes = 0;
    if (b->pstGlbVars) {
        // The flags went with their buffer: the next frame builds them again.
        b->pstGlbVars->bHasPhaseEdgeCreated = 0;
        b->pstGlbVars->bEnableInitOnce = 1;
    }
}

bool PDP_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    PDP_GLB_BUFFERS* b = block(g);
    if (!b)
        return false;
    // An existing edge-flag buffer is taken to mean all four buffers exist.
    if (b->piPhaseEdgeFlag)
        return true;  // already there: nothing allocated twice
    const PdpSizes s = pdpSizes(g->pstGlbFixVars);
    // An empty geometry succeeds with nothing allocated.
    if (s.edge == 0)
        return true;
    b->piPhaseEdgeFlag = static_cast<int16_t*>(MOD_AllocImage(s.edge));
    b->psExpandImg = static_cast<int16_t*>(MOD_AllocImage(s.expand));
    b->psRowCache = static_cast<int16_t**>(MOD_AllocImage(s.rows));
    b->piEachColSum = static_cast<int32_t*>(MOD_AllocImage(s.colSum));
    b->uiDynBufferBytes = static_cast<uint32_t>(s.edge + s.expand + s.rows + s.colSum);
    // The count is added before the check, so the release on failure subtracts exactly this amount
    // again.
    g->uiDynBufferBytes += b->uiDynBufferBytes;
    if (!b->piPhaseEdgeFlag || !b->psExpandImg || !b->psRowCache || !b->piEachColSum) {
        PDP_ReleaseDynBuffers(g);
        return false;
    }
    // The expand and column-sum fields store element counts. PDP_PhaseDiffProcess uses them as
    // per-image strides. The row-pointer field stores bytes.
    b->uiExpandImgBufferBytes = s.expandElems;
    b->uiRowCacheBufferBytes = static_cast<uint32_t>(s.rows);
    b->uiEachColSumBufferBytes = s.colSumElems;
    if (b->pstGlbVars) {
        b->pstGlbVars->bHasPhaseEdgeCreated = 0;
        b->pstGlbVars->bEnableInitOnce = 1;
    }
    return true;
}

void PDP_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    PDP_ReleaseDynBuffers(g);
    MOD_ReleaseAll<PDP_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_PDP);
}

void PDP_InitGlbVars(GLB_BUFFERS* g) {
    PDP_GLBVAR* v = MOD_Vars<PDP_GLB_BUFFERS>(g ? g->pGlbBuffer_PDP : nullptr);
    if (!v)
        return;
    *v = PDP_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->bEnablePhaseProcess = 1;
}

void PDP_SetCoorMap(void* pBlock, const COOR_MAP* pstMap) {
    if (PDP_GLBVAR* v = MOD_Vars<PDP_GLB_BUFFERS>(pBlock))
        v->pstCoorMap = pstMap;
}

BBOOL PDP_CreatePhaseEdgeFlag(void* pThisGlbBuffer, CORR_PIXEL_PHASE_MODE ePixelPhaseMode,
                              CORR_PIXEL_BINNING_MODE eCaliBinningMode, int32_t iWidth) {
    (void)ePixelPhaseMode;
    auto* b = MOD_Block<PDP_GLB_BUFFERS>(pThisGlbBuffer);
    PDP_GLBVAR* v = MOD_Vars<PDP_GLB_BUFFERS>(pThisGlbBuffer);
    if (!v || !v->pstCoorMap || !b->piPhaseEdgeFlag || iWidth < 1 || iWidth > kMaxWidth)
        return 0;
    // The 2x2 calibration binning is passed as a flag, which doubles the map entries before blocks
    // are formed.
    PDP_BuildPhaseEdgeFlag(v->pstCoorMap->iRoiXMapLUT, eCaliBinningMode == CORR_PIXEL_BINNING_2x2,
                           iWidth, b->piPhaseEdgeFlag);
    v->bHasPhaseEdgeCreated = 1;
    return 1;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_PDP = {
    MOD_ID(PDP, "phase-difference processing"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableDeALI),                  // dynamic switch
    MOD_SWITCH(PDP, bEnablePhaseProcess),    // switch in the variables
    nullptr,                                 // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    PDP_SetCoorMap,                          // coordinate map
    MOD_OPS(PDP),                            // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
