// The live handles of one library. A pointer that was never handed out by the library's init
// call, or was released since, is not registered, so the other entry points refuse it without
// reading through it. Each library owns its own registry, so a handle of one library is refused
// by the other.
//
// Thread safety: every member may be called from any thread at any time; one mutex guards the set.
#pragma once

#include <mutex>
#include <unordered_set>

namespace NAMESPACE_ALGO {

class ALGO_HandleRegistry {
public:
    // Registering needs memory: false when there is none (nothing is thrown to a C caller).
    bool Register(const void* pHandle) noexcept;
    void Unregister(const void* pHandle);
    bool IsRegistered(const void* pHandle) const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<const void*> handles_;
};

}  // namespace NAMESPACE_ALGO
