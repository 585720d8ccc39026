// Allocation helpers of the module records: zero-filled blocks with their byte counts, and the
// largest thread team the per-thread scratch is sized for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace NAMESPACE_PP {

// Collects the allocations of one module's buffer set: a set is used whole or not at all, so
// the caller releases everything when ok() is false.
struct PP_Allocator {
    bool bOk = true;
    uint32_t uiBytes = 0;
    template <typename T>
    T* get(size_t count) {
        T* p = static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
        if (p)
            uiBytes += static_cast<uint32_t>(count * sizeof(T));
        else
            bOk = false;
        return p;
    }
};

template <typename T>
void PP_Free(T*& p) {
    std::free(p);
    p = nullptr;
}

// Allocates a zero-filled record and its variables; fix bytes count both. Null when either
// fails.
template <typename REC, typename VARS>
REC* PP_AllocateFixRecord() {
    auto* rec = static_cast<REC*>(std::calloc(1, sizeof(REC)));
    auto* vars = static_cast<VARS*>(std::calloc(1, sizeof(VARS)));
    if (!rec || !vars) {
        std::free(rec);
        std::free(vars);
        return nullptr;
    }
    rec->pstGlbVars = vars;
    rec->uiFixBufferBytes = static_cast<uint32_t>(sizeof(REC) + sizeof(VARS));
    return rec;
}

// Frees a record allocated by PP_AllocateFixRecord (its dynamic buffers already released) and
// nulls the caller's pointer.
template <typename REC>
void PP_ReleaseFixRecord(void** ppRecord) {
    if (!ppRecord || !*ppRecord)
        return;
    auto* rec = static_cast<REC*>(*ppRecord);
    std::free(rec->pstGlbVars);
    std::free(rec);
    *ppRecord = nullptr;
}

// Releases a record's dynamic buffers with releaseDyn, then the record itself.
template <typename REC>
void PP_ReleaseRecord(void** ppRecord, void (*releaseDyn)(REC*)) {
    if (ppRecord && *ppRecord)
        releaseDyn(static_cast<REC*>(*ppRecord));
    PP_ReleaseFixRecord<REC>(ppRecord);
}

// Threads the per-thread scratch is sized for: the default team of this machine, or the
// explicit team of the calling thread's settings when that is larger. Filters cap their team
// at this count, so results never depend on it.
int PP_MaxTeamThreads();

}  // namespace NAMESPACE_PP
