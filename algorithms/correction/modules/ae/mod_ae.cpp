#include "modules/ae/mod_ae.h"

#include "common/module_row.h"
#include "common/mod_own_buffers.h"

namespace NAMESPACE_CORR {

namespace {
AE_GLB_BUFFERS* block(GLB_BUFFERS* g) {
    return g ? MOD_Block<AE_GLB_BUFFERS>(g->pGlbBuffer_AE) : nullptr;
}
constexpr size_t kTableBytes = kAEMaxBlocks * (sizeof(uint16_t) + sizeof(float));

// Frees what the buffer set holds (the mean image only when owned); returns the bytes freed.
uint32_t releaseOwn(AE_GLB_BUFFERS* b) {
    if (b->bAllocate_PhaseMeanImg)
        MOD_FreeImage(b->pusPhaseMeanImg);
    MOD_FreeImage(b->pusBlksMean);
    MOD_FreeImage(b->pfBlksStd);
    b->pusPhaseMeanImg = nullptr;
    b->pusBlksMean = nullptr;
    b->pfBlksStd = nullptr;
    b->bAllocate_PhaseMeanImg = 0;
    const uint32_t freed = b->uiDynBufferBytes;
    b->uiDynBufferBytes = 0;
    return freed;
}
}  // namespace

bool AE_AllocateFixGlbBuffers(GLB_BUFFERS* g) {
    return MOD_AllocateFix<AE_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_AE);
}

// The block tables, and a mean image of its own when the handle has no amplitude work image of
// slot 0 (no phase frequency).
size_t AE_DynBufferBytes(const GLB_FIXVAR* v) {
    return kTableBytes + (v && v->ucModFreqsNum == 0 ? MOD_OutPixels(v) * sizeof(uint16_t) : 0);
}

bool AE_AllocateDynGlbBuffers(void* p, int32_t iImgLen, uint16_t* outer) {
    AE_GLB_BUFFERS* b = MOD_Block<AE_GLB_BUFFERS>(p);
    if (!b)
        return false;
    if (b->pusPhaseMeanImg && b->pusBlksMean && b->pfBlksStd)
        return true;
    releaseOwn(b);
    if (outer) {
        b->pusPhaseMeanImg = outer;
    } else if (iImgLen > 0) {
        b->pusPhaseMeanImg =
            static_cast<uint16_t*>(MOD_AllocImage(size_t(iImgLen) * sizeof(uint16_t)));
        b->bAllocate_PhaseMeanImg = b->pusPhaseMeanImg ? 1 : 0;
        if (b->pusPhaseMeanImg)
            b->uiDynBufferBytes += static_cast<uint32_t>(size_t(iImgLen) * sizeof(uint16_t));
    }
    b->pusBlksMean = static_cast<uint16_t*>(MOD_AllocImage(kAEMaxBlocks * sizeof(uint16_t)));
    b->pfBlksStd = static_cast<float*>(MOD_AllocImage(kAEMaxBlocks * sizeof(float)));
    if (!b->pusPhaseMeanImg || !b->pusBlksMean || !b->pfBlksStd) {
        releaseOwn(b);
        return false;
    }
    b->uiDynBufferBytes += static_cast<uint32_t>(kTableBytes);
    return true;
}

bool AE_AllocateDynGlbBuffers(GLB_BUFFERS* g) {
    AE_GLB_BUFFERS* b = block(g);
    if (!b)
        return false;
    const GLB_FIXVAR* v = g->pstGlbFixVars;
    const GLB_DYN_BUFFERS* d = g->pstGlbDynBuffers;
    const uint32_t before = b->uiDynBufferBytes;
    const bool ok =
        AE_AllocateDynGlbBuffers(b, static_cast<int32_t>(MOD_OutPixels(v)),
                                 d && v && v->ucModFreqsNum > 0 ? d->pusAmps[0] : nullptr);
    g->uiDynBufferBytes = g->uiDynBufferBytes - before + b->uiDynBufferBytes;
    return ok;
}

void AE_ReleaseDynBuffers(GLB_BUFFERS* g) {
    if (AE_GLB_BUFFERS* b = block(g))
        g->uiDynBufferBytes -= releaseOwn(b);
}

void AE_ReleaseGlbBuffers(GLB_BUFFERS* g) {
    AE_ReleaseDynBuffers(g);
    MOD_ReleaseAll<AE_GLB_BUFFERS>(g, &GLB_BUFFERS::pGlbBuffer_AE);
}

void AE_InitFilterInfo(AE_INTFILTER* f) {
    if (!f)
        return;
    f->iFilterIndex = -1;
    f->iFilterTotalFrms = 0;
    for (uint16_t& t : f->usIntTimeList)
        t = 0;
}

void AE_InitGlbVars(GLB_BUFFERS* g) {
    AE_GLBVAR* v = MOD_Vars<AE_GLB_BUFFERS>(g ? g->pGlbBuffer_AE : nullptr);
    if (!v)
        return;
    *v = AE_GLBVAR{};
    v->bEnableInitOnce = 1;
    v->usOverExposurePhaseThres = 240;
    v->usOverExposureGrayThres = 2000;
    v->usOptimalAmpl = 200;
    AE_InitFilterInfo(&v->stIntTimeFilter_Phase);
    AE_InitFilterInfo(&v->stIntTimeFilter_Gray);
}

void AE_ApplyDynParas(GLB_BUFFERS* g, const CORR_DYNPARA* d) {
    AE_GLBVAR* v = MOD_Vars<AE_GLB_BUFFERS>(g->pGlbBuffer_AE);
    if (!v)
        return;
    // The window is not range-checked; a bound above 32767 reads back negative (counted as 0).
    v->rsAERoiRect.sXL = static_cast<int16_t>(d->usAERoiXMin);
    v->rsAERoiRect.sYT = static_cast<int16_t>(d->usAERoiYMin);
    v->rsAERoiRect.sXR = static_cast<int16_t>(d->usAERoiXMax);
    v->rsAERoiRect.sYB = static_cast<int16_t>(d->usAERoiYMax);
    v->usOverExposurePhaseThres = d->usAEOverExposureThres;
    v->usOptimalAmpl = d->usAEOptAmpThres;
    v->usContrastThres = d->usAEContrast;
}

// Its row in the module table (fields: common/module_row.h).
const CORR_MODULE kModRow_AE = {
    MOD_ID(AE, "auto exposure"),
    MOD_ALWAYS,                              // presence
    1,                                       // required (1: initialisation fails without the block)
    MOD_DYN(ucEnableAE),                     // dynamic switch
    MOD_SWITCH(AE, bEnableCorrect),          // switch in the variables
    AE_ApplyDynParas,                        // further parameters
    nullptr,                                 // calibration
    nullptr,                                 // geometry relation
    nullptr,                                 // coordinate map
    MOD_OPS(AE),                             // bytes, operations
    nullptr,                                 // per-frame hook (none: fixed place in the runners)
};

}  // namespace NAMESPACE_CORR
