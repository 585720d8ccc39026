/*
 * Depth-parameter store: one DepthParam record guarded by a mutex, plus an atomic opaque buffer
 * pointer.
 */
#include "algo_share.h"

#include <cstring>

namespace QySdk {

AlgoShare::AlgoShare() : depthParam_{} {}

Status AlgoShare::SetDepthParam(const DepthParam& param) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared as raw bytes, so floats that differ only as +0/-0 or in NaN payload count as a
    // change.
    if (std::memcmp(&param, &depthParam_, sizeof(DepthParam)) == 0) {
        return STATUS_INVALID_ARGUMENT;
    }
    std::memcpy(&depthParam_, &param, sizeof(DepthParam));
    return STATUS_OK;
}

Status AlgoShare::GetDepthParam(DepthParam& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(&out, &depthParam_, sizeof(DepthParam));
    return STATUS_OK;
}

Status AlgoShare::SetOpenclBuf(void* pointer) {
    // Release pairs with the acquire in GetOpenclBuf: whatever the writer set up before storing is
    // visible to a reader that sees this pointer.
    openCLShareBuf_.store(pointer, std::memory_order_release);
    return STATUS_OK;
}

void* AlgoShare::GetOpenclBuf() const {
    return openCLShareBuf_.load(std::memory_order_acquire);
}

}  // namespace QySdk
