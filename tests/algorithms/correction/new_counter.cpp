/*
 * Counts allocations for tests. It replaces the global plain and nothrow operator new with
 * malloc-backed versions, and each of them bumps one shared atomic counter. The matching deletes
 * go to free, and AllocationCount reads the counter. Relaxed increments still give an exact total.
 */
#include "new_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gNewCount{0};
}  // namespace

long corrtest::AllocationCount() {
    return gNewCount.load(std::memory_order_relaxed);
}

void* operator new(std::size_t n) {
    gNewCount.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so a size-0 new still yields a usable non-null
    // pointer or throws.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    gNewCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
// The replacement pair is malloc/free by design; the compiler cannot tell it from a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    ::operator delete(p);
}
