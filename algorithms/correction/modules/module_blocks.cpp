/*
 * Implements the five block operations for every module prefix through one set of helpers that
 * reach the module's handle slot by pointer-to-member, so the generated functions differ only in
 * the slot they touch. Blocks, variable records and image buffers come from calloc zero-filled,
 * and the handle's fixed and dynamic byte counts rise on each allocation and fall on each release.
 * A block must be allocated before its variables can be initialised or its image buffer allocated;
 * both do nothing without it. The remaining functions walk fixed lists of slots to mark
 * calibration missing, hand out the geometry mode and coordinate map, and clear per-frame state,
 * skipping absent blocks.
 */
#include "modules/module_blocks.h"

#include <array>
#include <cstdlib>

namespace NAMESPACE_CORR {

namespace {

using BlockField = void* GLB_BUFFERS::*;

// A slot that already holds a block returns true without allocating or counting again. If either
// calloc fails, both are freed (freeing null does nothing) and the slot stays null.
bool allocateFix(GLB_BUFFERS* g, BlockField field) {
    if (!g)
        return false;
    if (g->*field)
        return true;
    auto* block = static_cast<MODULE_GLB_BUFFERS*>(std::calloc(1, sizeof(MODULE_GLB_BUFFERS)));
    auto* vars = static_cast<MODULE_GLB_VARS*>(std::calloc(1, sizeof(MODULE_GLB_VARS)));
    if (!block || !vars) {
        std::free(block);
        std::free(vars);
        return false;
    }
    // The fixed count covers both records, so release can subtract exactly what was added here.
    block->uiFixBufferBytes = sizeof(MODULE_GLB_BUFFERS) + sizeof(MODULE_GLB_VARS);
    block->pstGlbVars = vars;
    g->*field = block;
    g->uiFixBufferBytes += block->uiFixBufferBytes;
    return true;
}

// Value-initialising the whole record zeroes every flag, threshold, ROI entry and the map pointer
// before the four switches are set.
void initVars(GLB_BUFFERS* g, BlockField field) {
    MODULE_GLB_VARS* v = g ? MOD_Vars(g->*field) : nullptr;
    if (!v)
        return;
    *v = MODULE_GLB_VARS{};
    v->bInitOnce = 1;
    v->bEnable = 1;
    v->bFillInvalidPixels = 1;
    v->bCutInvalidPixels = 1;
}

// Subtracts the block's own count from the handle's and then zeroes it, so a second call finds no
// buffer and changes nothing.
void releaseDyn(GLB_BUFFERS* g, BlockField field) {
    MODULE_GLB_BUFFERS* b = g ? MOD_Block(g->*field) : nullptr;
    if (!b || !b->pDynImgBuffer)
        return;
    std::free(b->pDynImgBuffer);
    b->pDynImgBuffer = nullptr;
    g->uiDynBufferBytes -= b->uiDynBufferBytes;
    b->uiDynBufferBytes = 0;
}

bool allocateDyn(GLB_BUFFERS* g, BlockField field, size_t bytes) {
    MODULE_GLB_BUFFERS* b = g ? MOD_Block(g->*field) : nullptr;
    if (!b)
        return false;
    // An existing buffer is kept whatever its size; a different size takes effect only after a
    // release.
    if (b->pDynImgBuffer)
        return true;  // already allocated: nothing to do
    // A request for zero bytes succeeds with no buffer, and both counts stay unchanged.
    if (bytes == 0)
        return true;
    b->pDynImgBuffer = std::calloc(1, bytes);
    if (!b->pDynImgBuffer)
        return false;
    b->uiDynBufferBytes = static_cast<uint32_t>(bytes);
    g->uiDynBufferBytes += b->uiDynBufferBytes;
    return true;
}

// The dynamic buffer goes first so its bytes leave the dynamic count. The slot is nulled last, so
// later calls and MOD_Vars see the block as absent.
void releaseAll(GLB_BUFFERS* g, BlockField field) {
    if (!g || !(g->*field))
        return;
    releaseDyn(g, field);
    MODULE_GLB_BUFFERS* b = MOD_Block(g->*field);
    g->uiFixBufferBytes -= b->uiFixBufferBytes;
    std::free(b->pstGlbVars);
    std::free(b);
    g->*field = nullptr;
}

}  // namespace

// Each prefix P gets five functions bound to the slot pGlbBuffer_P; for example, WIG yields
// WIG_AllocateFixGlbBuffers and the others, all acting on pGlbBuffer_WIG.
#define CORR_DEFINE_MODULE(P)                                         \
    bool P##_AllocateFixGlbBuffers(GLB_BUFFERS* g) {                  \
        return allocateFix(g, &GLB_BUFFERS::pGlbBuffer_##P);          \
    }                                                                 \
    void P##_InitGlbVars(GLB_BUFFERS* g) {                            \
        initVars(g, &GLB_BUFFERS::pGlbBuffer_##P);                    \
    }                                                                 \
    bool P##_AllocateDynGlbBuffers(GLB_BUFFERS* g, size_t uiBytes) {  \
        return allocateDyn(g, &GLB_BUFFERS::pGlbBuffer_##P, uiBytes); \
    }                                                                 \
    void P##_ReleaseDynBuffers(GLB_BUFFERS* g) {                      \
        releaseDyn(g, &GLB_BUFFERS::pGlbBuffer_##P);                  \
    }                                                                 \
    void P##_ReleaseGlbBuffers(GLB_BUFFERS* g) {                      \
        releaseAll(g, &GLB_BUFFERS::pGlbBuffer_##P);                  \
    }

// Each line generates the five operations the header declares for that prefix.
CORR_DEFINE_MODULE(DMB)
CORR_DEFINE_MODULE(PDP)
CORR_DEFINE_MODULE(CD)
CORR_DEFINE_MODULE(BP)
CORR_DEFINE_MODULE(MASK)
CORR_DEFINE_MODULE(LEN)
CORR_DEFINE_MODULE(T)
CORR_DEFINE_MODULE(FPPN)
CORR_DEFINE_MODULE(WIG)
CORR_DEFINE_MODULE(FPN)
CORR_DEFINE_MODULE(LUMA)
CORR_DEFINE_MODULE(PhaseFPPN)
CORR_DEFINE_MODULE(OFS)
CORR_DEFINE_MODULE(MFF)
CORR_DEFINE_MODULE(SDA)
CORR_DEFINE_MODULE(CC)
CORR_DEFINE_MODULE(CPC)
CORR_DEFINE_MODULE(DBG)
CORR_DEFINE_MODULE(WB)
CORR_DEFINE_MODULE(AE)
CORR_DEFINE_MODULE(REG)

#undef CORR_DEFINE_MODULE

bool MOD_PrecalcAll(GLB_BUFFERS* g, int32_t iMaxFreqMHz) {
    // Returns false only when the depth-calculation block is absent; the frequency argument is not
    // used.
    MODULE_GLB_VARS* cd = MOD_Vars(g->pGlbBuffer_CD);
    if (!cd)
        return false;
    // The depth calculation and the calibration-driven modules set themselves up here once
    // their processing exists; for now the precalculation only records that it ran.
    cd->bInitSucc = 1;
    (void)iMaxFreqMHz;
    return true;
}

void MOD_MarkNoCaliData(GLB_BUFFERS* g) {
    // The ten calibration-driven slots; an absent block yields null variables and is skipped.
    void* blocks[] = {g->pGlbBuffer_BP,   g->pGlbBuffer_MASK, g->pGlbBuffer_LEN, g->pGlbBuffer_T,
                      g->pGlbBuffer_OFS,  g->pGlbBuffer_FPPN, g->pGlbBuffer_WIG, g->pGlbBuffer_FPN,
                      g->pGlbBuffer_LUMA, g->pGlbBuffer_REG};
    for (void* b : blocks) {
        if (MODULE_GLB_VARS* v = MOD_Vars(b)) {
            // Clears every frequency entry, including those beyond [0] for modules that are not
            // per frequency.
            for (BBOOL& has : v->bHasCaliData)
                has = 0;
        }
    }
}

namespace {
// Modules that receive the geometry relation; the bad-pixel module comes first.
std::array<void*, 10> geometryBlocks(GLB_BUFFERS* g) {
    // MOD_SetCoorMap skips index 0, so the bad-pixel slot must stay first or another module would
    // lose its map.
    return {g->pGlbBuffer_BP,        g->pGlbBuffer_FPPN, g->pGlbBuffer_WIG,  g->pGlbBuffer_LEN,
            g->pGlbBuffer_OFS,       g->pGlbBuffer_FPN,  g->pGlbBuffer_LUMA, g->pGlbBuffer_MASK,
            g->pGlbBuffer_PhaseFPPN, g->pGlbBuffer_REG};
}
}  // namespace

void MOD_SetCaliCorrPixelMode(GLB_BUFFERS* g, CALI_CORR_PIXEL_MODE eMode) {
    // Unlike the map, the mode goes to every listed module, bad pixels included.
    for (void* b : geometryBlocks(g)) {
        if (MODULE_GLB_VARS* v = MOD_Vars(b))
            v->eCaliCorrPixelMode = eMode;
    }
}

void MOD_SetCoorMap(GLB_BUFFERS* g, const COOR_MAP* pstMap) {
    const auto blocks = geometryBlocks(g);
    // The bad-pixel module works on output pixels and takes no map.
    for (size_t i = 1; i < blocks.size(); ++i) {
        if (MODULE_GLB_VARS* v = MOD_Vars(blocks[i]))
            v->pstCoorMap = pstMap;
    }
    // The phase-difference module is outside the geometry list but takes the map too. Its edge
    // flag follows the map: null clears it and any map sets it.
    if (MODULE_GLB_VARS* pdp = MOD_Vars(g->pGlbBuffer_PDP)) {
        pdp->pstCoorMap = pstMap;
        pdp->bEdgeMapCreated = pstMap ? 1 : 0;
    }
}

// Only the validity flags of these two modules are cleared; absent blocks are skipped.
void MOD_ResetFrameState(GLB_BUFFERS* g) {
    if (MODULE_GLB_VARS* v = MOD_Vars(g->pGlbBuffer_BP))
        v->bFrameStateValid = 0;
    if (MODULE_GLB_VARS* v = MOD_Vars(g->pGlbBuffer_LEN))
        v->bFrameStateValid = 0;
}

}  // namespace NAMESPACE_CORR
