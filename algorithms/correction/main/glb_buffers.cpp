/*
 * Allocates and frees the memory behind one correction handle, in two groups. The fixed group is
 * built first: output-image record, module fixed blocks, phase-difference images and coordinate
 * map. GLB_AllocateDynGroup then reads the fixed variables and the output record left by that
 * group to size the output, work and lookup images. GLB_ReleaseAll undoes both groups and frees
 * the handle record itself, releasing module blocks before the fixed variables they refer to.
 */
#include "main/glb_buffers.h"

#include <cstdlib>

#include "common/corr_log.h"
#include "modules/module_table.h"
#include "qyalgo/algo_buffers.h"

namespace NAMESPACE_CORR {

using NAMESPACE_ALGO::ALGO_Alloc;
using NAMESPACE_ALGO::ALGO_Free;

namespace {

// Widened before multiplying, so byte counts built from it, such as 12 x 640 x 480 = 3686400, are
// computed in size_t.
size_t outPixels(const GLB_FIXVAR* v) {
    return size_t(v->usOutWidth) * v->usOutHeight;
}
size_t pointBytes(const GLB_FIXVAR* v) {
    // Bytes per point: 16 for PC_TYPE_DEPTH_POINT_CLOUD, 12 for any other type.
    return v->eOutPointCloudType == PC_TYPE_DEPTH_POINT_CLOUD ? 16 : 12;
}

}  // namespace

// The correction's own handles: a post-processing handle is not one of them.
ALGO_DEFINE_HANDLE_REGISTRY(GLB_BUFFERS, GLB_RegisterHandle, GLB_UnregisterHandle,
                            GLB_IsRegisteredHandle, GLB_IsLiveHandle);

bool GLB_AllocateFixGroup(GLB_BUFFERS* g, uint8_t log) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    g->pstGlbOutDatas = ALGO_Alloc<GLB_OUTDATAS>(1, &g->uiFixBufferBytes);
    // Without the output record nothing else is allocated, and the function returns false at once.
    if (!g->pstGlbOutDatas) {
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s",
                   "    ------ pstGlbBuffers->pstGlbOutDatas allocated failed\n");
        return false;
    }
    const int F = v->ucModFreqsNum;
    const bool modulesOk = MOD_AllocateFixAll(g);
    // Two phase-difference images per frequency, capped at the array's 2 x kMaxFreqs slots.
    for (int i = 0; i < 2 * F && i < 2 * kMaxFreqs; ++i) {
        g->psPhaseDiff[i] =
            ALGO_Alloc<int16_t>(kPhaseDiffBytes / sizeof(int16_t), &g->uiFixBufferBytes);
    }
    g->pstThis2CalicCoorMap = ALGO_Alloc<COOR_MAP>(1, &g->uiFixBufferBytes);

    // One missing part fails the group: a module allocation, the coordinate map, or the first
    // phase-difference image when there is at least one frequency. Parts already obtained stay in
    // the handle for GLB_ReleaseAll.
    const bool missing = !modulesOk || !g->pstThis2CalicCoorMap || (F >= 1 && !g->psPhaseDiff[0]);
    if (!missing)
        return true;
    // The block listing is built only when logging is on. Null entries in it show which module
    // blocks were not obtained.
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

// Output images are allocated only for types left as OIMG_BUFFER_INNER; other output pointers stay
// as they were. Once the work record exists, failures do not stop the function. Every later
// allocation is still tried, and each failure adds the bit and a log entry.
void GLB_AllocateDynGroup(GLB_BUFFERS* g, uint32_t* succ, uint8_t log, uint8_t costLog) {
    GLB_FIXVAR* v = g->pstGlbFixVars;
    GLB_OUTDATAS* o = g->pstGlbOutDatas;
    uint32_t* dyn = &g->uiDynBufferBytes;
    const size_t N = outPixels(v);
    o->pcOutParasLn = ALGO_Alloc<char>(CORR_OUT_PARAS_LINE_BYTES, dyn);
    if (v->eOutBufferType_PointCloud == OIMG_BUFFER_INNER)
        o->pcOutPointCloud = ALGO_Alloc<char>(pointBytes(v) * N, dyn);
    if (v->eOutBufferType_Depth == OIMG_BUFFER_INNER)
        o->pusOutDepth = ALGO_Alloc<uint16_t>(N, dyn);
    if (v->eOutBufferType_Amp == OIMG_BUFFER_INNER)
        o->pusOutAmp = ALGO_Alloc<uint16_t>(N, dyn);
    if (v->eOutBufferType_Gray == OIMG_BUFFER_INNER)
        o->pusOutGray = ALGO_Alloc<uint16_t>(N, dyn);
    if (v->eOutBufferType_Bg == OIMG_BUFFER_INNER)
        o->pusOutBg = ALGO_Alloc<uint16_t>(N, dyn);
    if (v->eOutBufferType_Confidence == OIMG_BUFFER_INNER)
        o->pucOutConfidence = ALGO_Alloc<uint8_t>(N, dyn);
    if (v->eOutBufferType_Flag == OIMG_BUFFER_INNER)
        o->pucOutFlag = ALGO_Alloc<FLAG_PIXEL>(N, dyn);
    if (v->eOutBufferType_RegRgb == OIMG_BUFFER_INNER)
        o->pucOutRegRgb = ALGO_Alloc<uint8_t>(3 * N, dyn);

    // The work record holds every work image below. If it is missing, the function ends with only
    // the output images allocated.
    g->pstGlbDynBuffers = ALGO_Alloc<GLB_DYN_BUFFERS>(1, dyn);
    GLB_DYN_BUFFERS* d = g->pstGlbDynBuffers;
    if (!d) {
        *succ |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        LOG_Append(kInitLogFile, log, "\n    CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s",
                   "    ------ pstGlbBuffers->pstDynBuffers allocated failed\n");
        return;
    }
    // Clamped so the per-frequency arrays are never indexed past kMaxFreqs.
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
        if (!(d->piDepths[i] = ALGO_Alloc<int32_t>(N, dyn)))
            fail("piDepths", i);
        if (!(d->pusAmps[i] = ALGO_Alloc<uint16_t>(N, dyn)))
            fail("pusAmps", i);
        if (!(d->pucFlags[i] = ALGO_Alloc<FLAG_PIXEL>(N, dyn)))
            fail("pucFlags", i);
    }
    // A fused depth image exists only with two or more frequencies.
    if (F >= 2 && !(d->piDepthFusion = ALGO_Alloc<int32_t>(N, dyn)))
        fail("piDepthFusion", -1);
    // Every buffer asked for must exist: a step that finds its buffer missing is skipped, and
    // the frames would come out without it.
    auto need = [&](const void* p, size_t count, const char* what) {
        // A null result for a zero-length request, such as a calibration width of 0, is not
        // counted as a failure.
        if (p == nullptr && count > 0)
            fail(what, -1);
    };
    // When the library owns no amplitude output, either because the caller supplies it or because
    // its allocation failed, the steps get a work image of the same size. Flag and confidence
    // follow the same rule. The point-cloud work image is made only when point clouds are
    // calculated.
    if (!o->pusOutAmp) {
        d->pusAmpTemp = ALGO_Alloc<uint16_t>(N, dyn);
        need(d->pusAmpTemp, N, "pusAmpTemp");
    }
    if (!o->pucOutFlag) {
        d->pucFlagTemp = ALGO_Alloc<FLAG_PIXEL>(N, dyn);
        need(d->pucFlagTemp, N, "pucFlagTemp");
    }
    if (!o->pucOutConfidence) {
        d->pucConfidenceTemp = ALGO_Alloc<uint8_t>(N, dyn);
        need(d->pucConfidenceTemp, N, "pucConfidenceTemp");
    }
    if (!o->pcOutPointCloud && v->ucEnableCalcPointCloud) {
        d->pcPointCloudTemp = ALGO_Alloc<char>(pointBytes(v) * N, dyn);
        need(d->pcPointCloudTemp, pointBytes(v) * N, "pcPointCloudTemp");
    }
    // Lookup tables sized by the calibration width and height, made only when calibration
    // parameters were loaded.
    if (v->bLoadCaliParasSuccFlag) {
        const size_t CW = v->stCaliSensorStatus.usCaliWidth,
                     CH = v->stCaliSensorStatus.usCaliHeight;
        d->piXMapLUTOfCaliWidth = ALGO_Alloc<int32_t>(CW, dyn);
        need(d->piXMapLUTOfCaliWidth, CW, "piXMapLUTOfCaliWidth");
        d->piXMapLUTTempOfCaliWidth = ALGO_Alloc<int32_t>(CW, dyn);
        need(d->piXMapLUTTempOfCaliWidth, CW, "piXMapLUTTempOfCaliWidth");
        d->piYMapLUTOfCaliHeight = ALGO_Alloc<int32_t>(CH, dyn);
        need(d->piYMapLUTOfCaliHeight, CH, "piYMapLUTOfCaliHeight");
        d->piYMapLUTTempOfCaliHeight = ALGO_Alloc<int32_t>(CH, dyn);
        need(d->piYMapLUTTempOfCaliHeight, CH, "piYMapLUTTempOfCaliHeight");
        for (int k = 0; k < 2; ++k) {
            d->pfLENTempArrayOfCaliWidth[k] = ALGO_Alloc<float>(CW, dyn);
            need(d->pfLENTempArrayOfCaliWidth[k], CW, "pfLENTempArrayOfCaliWidth");
            d->pfLENTempArrayOfCaliHeight[k] = ALGO_Alloc<float>(CH, dyn);
            need(d->pfLENTempArrayOfCaliHeight[k], CH, "pfLENTempArrayOfCaliHeight");
        }
        for (int i = 0; i < F; ++i) {
            d->piFPPNX2LUTOfCaliWidth[i] = ALGO_Alloc<int32_t>(CW, dyn);
            need(d->piFPPNX2LUTOfCaliWidth[i], CW, "piFPPNX2LUTOfCaliWidth");
            d->piFPPNX3LUTOfCaliWidth[i] = ALGO_Alloc<int32_t>(CW, dyn);
            need(d->piFPPNX3LUTOfCaliWidth[i], CW, "piFPPNX3LUTOfCaliWidth");
            d->piFPPNY2LUTOfCaliHeight[i] = ALGO_Alloc<int32_t>(CH, dyn);
            need(d->piFPPNY2LUTOfCaliHeight[i], CH, "piFPPNY2LUTOfCaliHeight");
            d->piFPPNY3LUTOfCaliHeight[i] = ALGO_Alloc<int32_t>(CH, dyn);
            need(d->piFPPNY3LUTOfCaliHeight[i], CH, "piFPPNY3LUTOfCaliHeight");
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
        d->pusLENTempImg = ALGO_Alloc<uint16_t>(N, dyn);
        need(d->pusLENTempImg, N, "pusLENTempImg");
        // This is the only case where the scratch image has its own memory. GLB_ReleaseAll frees
        // pusLENTempImg only when this flag is set, because otherwise it aliases a buffer that is
        // freed elsewhere.
        d->bAllocate_LENTempImg = d->pusLENTempImg ? 1 : 0;
    }
    d->piOut2PhaseCoorMap = ALGO_Alloc<int32_t>(N, dyn);
    need(d->piOut2PhaseCoorMap, N, "piOut2PhaseCoorMap");
    d->piZeroImg = ALGO_Alloc<int32_t>(N, dyn);
    need(d->piZeroImg, N, "piZeroImg");
    d->piZeroWigLUT = ALGO_Alloc<int32_t>(10, dyn);
    need(d->piZeroWigLUT, 10, "piZeroWigLUT");

    // Image buffers of the modules switched on.
    MOD_AllocateDynAll(g);
    (void)costLog;
}

// A null handle returns at once.
void GLB_ReleaseAll(GLB_BUFFERS* g) {
    if (!g)
        return;
    // Cleared before anything is freed. GLB_IsLiveHandle requires the record to still hold its own
    // address.
    g->pGlbBufferAddress = nullptr;
    for (int16_t*& p : g->psPhaseDiff) {
        std::free(p);
        p = nullptr;
    }
    if (GLB_OUTDATAS* o = g->pstGlbOutDatas) {
        ALGO_Free(o->pcOutParasLn, o->pcOutPointCloud, o->pusOutDepth, o->pusOutAmp, o->pusOutGray,
                  o->pusOutBg, o->pucOutConfidence, o->pucOutFlag, o->pucOutRegRgb);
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
        // All kMaxFreqs slots are passed, not just the frequencies in use, so slots that were
        // never allocated must hold null.
        for (int i = 0; i < kMaxFreqs; ++i) {
            ALGO_Free(d->piDepths[i], d->pusAmps[i], d->pucFlags[i], d->piFPPNX2LUTOfCaliWidth[i],
                      d->piFPPNX3LUTOfCaliWidth[i], d->piFPPNY2LUTOfCaliHeight[i],
                      d->piFPPNY3LUTOfCaliHeight[i]);
        }
        ALGO_Free(d->piDepthFusion, d->pusAmpTemp, d->pucFlagTemp, d->pucConfidenceTemp,
                  d->pcPointCloudTemp, d->piXMapLUTOfCaliWidth, d->piXMapLUTTempOfCaliWidth,
                  d->piYMapLUTOfCaliHeight, d->piYMapLUTTempOfCaliHeight);
        if (d->bAllocate_LENTempImg)
            std::free(d->pusLENTempImg);
        for (int k = 0; k < 2; ++k) {
            std::free(d->pfLENTempArrayOfCaliWidth[k]);
            std::free(d->pfLENTempArrayOfCaliHeight[k]);
        }
        ALGO_Free(d->piOut2PhaseCoorMap, d->piZeroImg, d->piZeroWigLUT);
        std::free(d);
        g->pstGlbDynBuffers = nullptr;
    }
    // The handle record goes last because every step above reads through it.
    std::free(g);
}

}  // namespace NAMESPACE_CORR
