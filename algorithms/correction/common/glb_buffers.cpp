/*
 * Allocates, tracks and frees the memory behind a correction handle. A process-wide set of
 * addresses, guarded by one mutex, records which pointers are live handles. Allocation runs in two
 * groups: the fixed group (output record, module fixed blocks, phase-difference images, coordinate
 * map), then the dynamic group, which is sized from the fixed variables and writes into the output
 * record the fixed group created. Every block comes zero-filled from calloc, and its size is added
 * to the handle's fixed or dynamic byte counter. GLB_ReleaseAll frees every pointer the records
 * hold, relying on free ignoring null, and frees the handle itself last.
 */
#include "common/glb_buffers.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "common/corr_log.h"
#include "modules/module_table.h"

namespace NAMESPACE_CORR {

namespace {

// Function-local statics are built on first use, so the mutex and the set exist before any
// register or lookup call, whatever the order of static initialisation.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::unordered_set<const void*>& registry() {
    static std::unordered_set<const void*> s;
    return s;
}

// Returns null for a zero count without touching the counter; on success adds the byte size, e.g.
// 307200 uint16 pixels add 614400. A failed calloc leaves the counter unchanged.
template <typename T>
T* allocCount(size_t count, uint32_t* counter) {
    if (count == 0)
        return nullptr;
    T* p = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (p)
        *counter += static_cast<uint32_t>(count * sizeof(T));
    return p;
}

// Widened to size_t before multiplying, so 640 x 480 gives 307200 without passing through a 16-bit
// product.
size_t outPixels(const GLB_FIXVAR* v) {
    return size_t(v->usOutWidth) * v->usOutHeight;
}
// Bytes per output point: 16 for PC_TYPE_DEPTH_POINT_CLOUD, 12 for every other type.
size_t pointBytes(const GLB_FIXVAR* v) {
    return v->eOutPointCloudType == PC_TYPE_DEPTH_POINT_CLOUD ? 16 : 12;
}

}  // namespace

// Insertion can throw when the set grows; the exception is turned into false so this stays
// noexcept. Registering an address twice keeps one entry.
bool GLB_RegisterHandle(const void* p) noexcept {
    try {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().insert(p);
        return true;
    } catch (...) {
        return false;
    }
}
void GLB_UnregisterHandle(const void* p) {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(p);
}
bool GLB_IsRegisteredHandle(const void* p) {
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().count(p) != 0;
}

// Needs pstGlbFixVars filled in first: the frequency count and sizes come from it. Returns false
// on any missing block; blocks already obtained stay in the handle for GLB_ReleaseAll.
bool GLB_AllocateFixGroup(GLB_BUFFERS* g, uint8_t log) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    g->pstGlbOutDatas = allocCount<GLB_OUTDATAS>(1, &g->uiFixBufferBytes);
    if (!g->pstGlbOutDatas) {
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s",
                   "    ------ pstGlbBuffers->pstGlbOutDatas allocated failed\n");
        return false;
    }
    const int F = v->ucModFreqsNum;
    const bool modulesOk = MOD_AllocateFixAll(g);
    // Two phase-difference images per frequency, capped at eight slots; each is always the full
    // 640 x 480 int16 size, 307200 elements, whatever the configured window.
    for (int i = 0; i < 2 * F && i < 2 * kMaxFreqs; ++i) {
        g->psPhaseDiff[i] =
            allocCount<int16_t>(kPhaseDiffBytes / sizeof(int16_t), &g->uiFixBufferBytes);
    }
    g->pstThis2CalicCoorMap = allocCount<COOR_MAP>(1, &g->uiFixBufferBytes);

    // Only the first phase-difference slot is checked, and only when at least one frequency is
    // configured.
    const bool missing = !modulesOk || !g->pstThis2CalicCoorMap || (F >= 1 && !g->psPhaseDiff[0]);
    if (!missing)
        return true;
    // The block listing is built only when logging is on; each pointer is printed so a null one
    // shows which allocation failed.
    if (LOG_IsOn(log)) {
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n");
        // The blocks the failure message lists, in its own order.
        const struct {
            const char* name;
            void* p;
        } blocks[] = {
            {"pGlbBuffer_CD", g->pGlbBuffer_CD},     {"pGlbBuffer_BP", g->pGlbBuffer_BP},
            {"pGlbBuffer_MASK", g->pGlbBuffer_MASK}, {"pGlbBuffer_LEN", g->pGlbBuffer_LEN},
            {"pGlbBuffer_T", g->pGlbBuffer_T},       {"pGlbBuffer_FPPN", g->pGlbBuffer_FPPN},
            {"pGlbBuffer_WIG", g->pGlbBuffer_WIG},   {"pGlbBuffer_FPN", g->pGlbBuffer_FPN},
            {"pGlbBuffer_OFS", g->pGlbBuffer_OFS},   {"pGlbBuffer_MFF", g->pGlbBuffer_MFF},
            {"pGlbBuffer_SDA", g->pGlbBuffer_SDA},   {"pGlbBuffer_CC", g->pGlbBuffer_CC},
            {"pGlbBuffer_CPC", g->pGlbBuffer_CPC},   {"pGlbBuffer_DBG", g->pGlbBuffer_DBG},
            {"pGlbBuffer_WB", g->pGlbBuffer_WB},     {"pGlbBuffer_AE", g->pGlbBuffer_AE},
            {"pGlbBuffer_REG", g->pGlbBuffer_REG}};
        for (const auto& b : blocks) {
            LOG_Append(kInitLogFile, log, "    ------ pstGlbBuffers->%-22s= %p\n", b.name, b.p);
        }
        LOG_Append(kInitLogFile, log, "    ------ pstGlbBuffers->pstThis2CalicCoorMap  = %p\n",
                   static_cast<void*>(g->pstThis2CalicCoorMap));
        LOG_Append(kInitLogFile, log, "\n\nInitialization failure!\n");
    }
    return false;
}

// Needs GLB_AllocateFixGroup to have succeeded: the output record is dereferenced at once.
// Failures do not stop the function; each one ORs CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE into succ and
// logs the slot.
void GLB_AllocateDynGroup(GLB_BUFFERS* g, uint32_t* succ, uint8_t log, uint8_t costLog) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    GLB_OUTDATAS* o = g->pstGlbOutDatas;
    uint32_t* dyn = &g->uiDynBufferBytes;
    const size_t N = outPixels(v);
    o->pcOutParasLn = allocCount<char>(CORR_OUT_PARAS_LINE_BYTES, dyn);
    // Output images are allocated here only for the inner buffer type; for any other type the slot
    // stays null and the caller's buffer is used.
    if (v->eOutBufferType_PointCloud == OIMG_BUFFER_INNER)
        o->pcOutPointCloud = allocCount<char>(pointBytes(v) * N, dyn);
    if (v->eOutBufferType_Depth == OIMG_BUFFER_INNER)
        o->pusOutDepth = allocCount<uint16_t>(N, dyn);
    if (v->eOutBufferType_Amp == OIMG_BUFFER_INNER)
        o->pusOutAmp = allocCount<uint16_t>(N, dyn);
    if (v->eOutBufferType_Gray == OIMG_BUFFER_INNER)
        o->pusOutGray = allocCount<uint16_t>(N, dyn);
    if (v->eOutBufferType_Bg == OIMG_BUFFER_INNER)
        o->pusOutBg = allocCount<uint16_t>(N, dyn);
    if (v->eOutBufferType_Confidence == OIMG_BUFFER_INNER)
        o->pucOutConfidence = allocCount<uint8_t>(N, dyn);
    if (v->eOutBufferType_Flag == OIMG_BUFFER_INNER)
        o->pucOutFlag = allocCount<FLAG_PIXEL>(N, dyn);
    if (v->eOutBufferType_RegRgb == OIMG_BUFFER_INNER)
        o->pucOutRegRgb = allocCount<uint8_t>(3 * N, dyn);

    // Without this record nothing below has a place to go, so this is the one failure that returns
    // early.
    g->pstGlbDynBuffers = allocCount<GLB_DYN_BUFFERS>(1, dyn);
    GLB_DYN_BUFFERS* d = g->pstGlbDynBuffers;
    if (!d) {
        *succ |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s",
                   "    ------ pstGlbBuffers->pstDynBuffers allocated failed\n");
        return;
    }
    // The count is clamped to kMaxFreqs so the per-frequency arrays are never indexed past their
    // four slots.
    const int F = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    auto fail = [&](const char* what, int i) {
        *succ |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n");
        if (i >= 0) {
            LOG_Append(kInitLogFile, log,
                       "    ------ pstGlbBuffers->pstDynBuffers->%s[%d] allocated failed\n", what,
                       i);
        } else {
            LOG_Append(kInitLogFile, log,
                       "    ------ pstGlbBuffers->pstDynBuffers->%s allocated failed\n", what);
        }
    };
    for (int i = 0; i < F; ++i) {
        if (!(d->piDepths[i] = allocCount<int32_t>(N, dyn)))
            fail("piDepths", i);
        if (!(d->pusAmps[i] = allocCount<uint16_t>(N, dyn)))
            fail("pusAmps", i);
        if (!(d->pucFlags[i] = allocCount<FLAG_PIXEL>(N, dyn)))
            fail("pucFlags", i);
    }
    // A fusion image exists only for two or more frequencies.
    if (F >= 2 && !(d->piDepthFusion = allocCount<int32_t>(N, dyn)))
        fail("piDepthFusion", -1);
    // Temporary amplitude, flag and confidence images stand in only where no inner output image
    // exists to work in.
    if (!o->pusOutAmp)
        d->pusAmpTemp = allocCount<uint16_t>(N, dyn);
    if (!o->pucOutFlag)
        d->pucFlagTemp = allocCount<FLAG_PIXEL>(N, dyn);
    if (!o->pucOutConfidence)
        d->pucConfidenceTemp = allocCount<uint8_t>(N, dyn);
    // The point-cloud work image is needed only when point clouds are computed and no inner output
    // image holds them.
    if (!o->pcOutPointCloud && v->ucEnableCalcPointCloud) {
        d->pcPointCloudTemp = allocCount<char>(pointBytes(v) * N, dyn);
    }
    // Lookup tables are sized from the calibration window, not the output window, and exist only
    // after the calibration loaded.
    if (v->bLoadCaliParasSuccFlag) {
        const size_t CW = v->stCaliSensorStatus.usCaliWidth,
                     CH = v->stCaliSensorStatus.usCaliHeight;
        d->piXMapLUTOfCaliWidth = allocCount<int32_t>(CW, dyn);
        d->piXMapLUTTempOfCaliWidth = allocCount<int32_t>(CW, dyn);
        d->piYMapLUTOfCaliHeight = allocCount<int32_t>(CH, dyn);
        d->piYMapLUTTempOfCaliHeight = allocCount<int32_t>(CH, dyn);
        for (int k = 0; k < 2; ++k) {
            d->pfLENTempArrayOfCaliWidth[k] = allocCount<float>(CW, dyn);
            d->pfLENTempArrayOfCaliHeight[k] = allocCount<float>(CH, dyn);
        }
        for (int i = 0; i < F; ++i) {
            d->piFPPNX2LUTOfCaliWidth[i] = allocCount<int32_t>(CW, dyn);
            d->piFPPNX3LUTOfCaliWidth[i] = allocCount<int32_t>(CW, dyn);
            d->piFPPNY2LUTOfCaliHeight[i] = allocCount<int32_t>(CH, dyn);
            d->piFPPNY3LUTOfCaliHeight[i] = allocCount<int32_t>(CH, dyn);
        }
    }
    // The lens module's scratch image borrows a work image of at least N x 2 bytes when one exists.
    if (d->pcPointCloudTemp) {
        d->pusLENTempImg = reinterpret_cast<uint16_t*>(d->pcPointCloudTemp);
    } else if (d->pusAmps[0]) {
        d->pusLENTempImg = d->pusAmps[0];
    } else if (d->piDepths[0]) {
        d->pusLENTempImg = reinterpret_cast<uint16_t*>(d->piDepths[0]);
    } else {
        // The flag marks the only case where the scratch image is its own block; borrowed images
        // belong to their owning slot and must not be freed twice.
        d->pusLENTempImg = allocCount<uint16_t>(N, dyn);
        d->bAllocate_LENTempImg = d->pusLENTempImg ? 1 : 0;
    }
    d->piOut2PhaseCoorMap = allocCount<int32_t>(N, dyn);
    d->piZeroImg = allocCount<int32_t>(N, dyn);
    d->piZeroWigLUT = allocCount<int32_t>(10, dyn);

    // Image buffers of the modules switched on.
    MOD_AllocateDynAll(g);
    (void)costLog;
}

// Accepts a null handle. Each slot is nulled after freeing, so the records never keep pointers to
// freed memory while the teardown runs.
void GLB_ReleaseAll(GLB_BUFFERS* g) {
    if (!g)
        return;
    // Clearing the self address first makes the handle fail the self-address check from here on.
    g->pGlbBufferAddress = nullptr;
    for (int16_t*& p : g->psPhaseDiff) {
        std::free(p);
        p = nullptr;
    }
    if (GLB_OUTDATAS* o = g->pstGlbOutDatas) {
        std::free(o->pcOutParasLn);
        std::free(o->pcOutPointCloud);
        std::free(o->pusOutDepth);
        std::free(o->pusOutAmp);
        std::free(o->pusOutGray);
        std::free(o->pusOutBg);
        std::free(o->pucOutConfidence);
        std::free(o->pucOutFlag);
        std::free(o->pucOutRegRgb);
        std::free(o);
        g->pstGlbOutDatas = nullptr;
    }
    // The calibration records point at the calibration sensor status in the fixed variables
    // (the mask record sizes itself from it): they go first.
    MOD_ReleaseAllBlocks(g);
    std::free(g->pstGlbFixVars);
    g->pstGlbFixVars = nullptr;
    std::free(g->pstThis2CalicCoorMap);
    g->pstThis2CalicCoorMap = nullptr;
    if (GLB_DYN_BUFFERS* d = g->pstGlbDynBuffers) {
        // All four slots are visited, not only the configured count: unused slots are null, so
        // free does nothing for them.
        for (int i = 0; i < kMaxFreqs; ++i) {
            std::free(d->piDepths[i]);
            std::free(d->pusAmps[i]);
            std::free(d->pucFlags[i]);
            std::free(d->piFPPNX2LUTOfCaliWidth[i]);
            std::free(d->piFPPNX3LUTOfCaliWidth[i]);
            std::free(d->piFPPNY2LUTOfCaliHeight[i]);
            std::free(d->piFPPNY3LUTOfCaliHeight[i]);
        }
        std::free(d->piDepthFusion);
        std::free(d->pusAmpTemp);
        std::free(d->pucFlagTemp);
        std::free(d->pucConfidenceTemp);
        std::free(d->pcPointCloudTemp);
        std::free(d->piXMapLUTOfCaliWidth);
        std::free(d->piXMapLUTTempOfCaliWidth);
        std::free(d->piYMapLUTOfCaliHeight);
        std::free(d->piYMapLUTTempOfCaliHeight);
        // A borrowed scratch image was already freed with its owner above, so it is freed only
        // when it was allocated on its own.
        if (d->bAllocate_LENTempImg)
            std::free(d->pusLENTempImg);
        for (int k = 0; k < 2; ++k) {
            std::free(d->pfLENTempArrayOfCaliWidth[k]);
            std::free(d->pfLENTempArrayOfCaliHeight[k]);
        }
        std::free(d->piOut2PhaseCoorMap);
        std::free(d->piZeroImg);
        std::free(d->piZeroWigLUT);
        std::free(d);
        g->pstGlbDynBuffers = nullptr;
    }
    // The handle itself goes last, since every step above reads its fields.
    std::free(g);
}

}  // namespace NAMESPACE_CORR
