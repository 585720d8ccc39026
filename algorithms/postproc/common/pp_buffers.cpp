/*
 * Allocates, totals and releases a handle's working buffers and lends part of them to the median
 * filters as scratch. The byte counts written at allocation are what both the total and the
 * scratch record report, so a failed buffer counts as 0.
 */
#include "common/pp_buffers.h"

#include <algorithm>
#include <cstdlib>

#include "common/pp_alloc.h"
#include "qyalgo/algo_buffers.h"

namespace NAMESPACE_PP {

namespace {

// A buffer of `bytes` zero-filled bytes; *size is its byte count (0 when it failed).
template <typename T>
T* allocBytes(size_t bytes, uint32_t* size, bool* ok) {
    *size = 0;
    // Sizes passed here are byte counts, not element counts; ok is only ever cleared, so one
    // failure marks the whole set.
    void* p = NAMESPACE_ALGO::ALGO_Alloc<char>(bytes, size);
    if (!p)
        *ok = false;
    return static_cast<T*>(p);
}

}  // namespace

GLB_DYN_BUFFERS* PP_AllocateWorkBuffers(int iWidth, int iHeight) {
    if (iWidth < 1 || iHeight < 1)
        return nullptr;
    auto* d = static_cast<GLB_DYN_BUFFERS*>(std::calloc(1, sizeof(GLB_DYN_BUFFERS)));
    if (!d)
        return nullptr;
    const size_t N = static_cast<size_t>(iWidth) * iHeight;
    const size_t E = static_cast<size_t>(iWidth + kExpandBorder) * (iHeight + kExpandBorder);
    const int T = PP_MaxTeamThreads();
    // The gather space grows with the team: bytes per window pixel times the largest window times
    // the threads.
    const size_t gather = static_cast<size_t>(kGatherBytesPerWinPixel) * kWinSizeMax * T;
    const size_t offsets = sizeof(int32_t) * kWinSizeMax;  // 1764 bytes
    bool ok = true;
    d->iGatherThreads = T;
    d->pusDepth = allocBytes<uint16_t>(4 * N, &d->uiDepthBytes, &ok);
    d->pucFlag = allocBytes<FLAG_PIXEL>(E, &d->uiFlagBytes, &ok);
    d->pusExpandImgTemp = allocBytes<uint16_t>(4 * E, &d->uiExpandImgTempBytes, &ok);
    d->pucExpandFlagTemp = allocBytes<FLAG_PIXEL>(E, &d->uiExpandFlagTempBytes, &ok);
    // The offset list of the largest window must fit even for small images. Example: for 10 x 10,
    // N = 100 is below 1764, so 1764 bytes are allocated.
    d->pucConfidenceTemp =
        allocBytes<uint8_t>(std::max(N, offsets), &d->uiConfidenceTempBytes, &ok);
    // This buffer must hold the _SelectedNear offset list plus its gather space.
    d->pusTemp = allocBytes<uint16_t>(std::max(2 * N, offsets + gather), &d->uiTempBytes, &ok);
    d->pcMedianGatherTemp = allocBytes<char>(gather, &d->uiMedianGatherTempBytes, &ok);
    // Release nulls d, so a failed set returns null.
    if (!ok)
        PP_ReleaseWorkBuffers(&d);
    return d;
}

void PP_ReleaseWorkBuffers(GLB_DYN_BUFFERS** pp) {
    if (!pp || !*pp)
        return;
    GLB_DYN_BUFFERS* d = *pp;
    NAMESPACE_ALGO::ALGO_Free(d->pusDepth, d->pucFlag, d->pusExpandImgTemp, d->pucExpandFlagTemp,
                              d->pucConfidenceTemp, d->pcPointCloudTemp, d->pusTemp,
                              d->pcMedianGatherTemp);
    std::free(d);
    *pp = nullptr;
}

uint32_t PP_WorkBufferBytes(const GLB_DYN_BUFFERS* d) {
    if (!d)
        return 0;
    // The total includes the record itself.
    return static_cast<uint32_t>(sizeof(GLB_DYN_BUFFERS)) + d->uiDepthBytes + d->uiFlagBytes +
           d->uiExpandImgTempBytes + d->uiExpandFlagTempBytes + d->uiConfidenceTempBytes +
           d->uiTempBytes + d->uiMedianGatherTempBytes;
}

IF_PP_SCRATCH PP_MedianScratch(const GLB_DYN_BUFFERS* d) {
    IF_PP_SCRATCH s{};
    if (!d)
        return s;
    s.pusExpandImgTemp = d->pusExpandImgTemp;
    s.uiExpandImgTempBytes = d->uiExpandImgTempBytes;
    s.pucConfidenceTemp = d->pucConfidenceTemp;
    s.uiConfidenceTempBytes = d->uiConfidenceTempBytes;
    // The median filters' point-cloud slot is given the gather buffer.
    s.pcPointCloudTemp = d->pcMedianGatherTemp;
    s.uiPointCloudTempBytes = d->uiMedianGatherTempBytes;
    s.pusTemp = d->pusTemp;
    s.uiTempBytes = d->uiTempBytes;
    return s;
}

// The post-processing's own handles: a correction handle is not one of them.
ALGO_DEFINE_HANDLE_REGISTRY(GLB_BUFFERS, PP_RegisterHandle, PP_UnregisterHandle,
                            PP_IsRegisteredHandle, PP_IsLiveHandle);

}  // namespace NAMESPACE_PP
