/*
 * Keeps a set of handle pointers; each member holds the one mutex for a single set operation.
 */
#include "qyalgo/algo_registry.h"

namespace NAMESPACE_ALGO {

bool ALGO_HandleRegistry::Register(const void* p) noexcept {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.insert(p);
        return true;
    } catch (...) {
        return false;
    }
}

void ALGO_HandleRegistry::Unregister(const void* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(p);
}

bool ALGO_HandleRegistry::IsRegistered(const void* p) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_.count(p) != 0;
}

}  // namespace NAMESPACE_ALGO
