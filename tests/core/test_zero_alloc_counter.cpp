/*
 * Replaces the C allocation entry points with versions that count each call while armed and
 * forward to glibc's internal __libc_ functions. Count adds to a global total and records distinct
 * call stacks with their hit counts in a fixed table under a mutex. Arm clears both and switches
 * counting on, Disarm switches it off and returns the total, and Sites formats the recorded
 * stacks. free is forwarded uncounted, so only acquisitions show.
 */
#include "test_zero_alloc_counter.h"

#include <execinfo.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

// glibc's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Stacks after the eighth distinct one still add to g_count but get no table entry; each stack
// keeps at most 24 frames.
constexpr int kSites = 8;
constexpr int kDepth = 24;

// A distinct call stack and how often it allocated.
struct Site {
    void* stack[kDepth];
    int depth = 0;
    size_t hits = 0;
};

std::atomic<bool> g_armed{false};
std::atomic<size_t> g_count{0};
std::mutex g_sitesMutex;  // guards g_sites and g_siteNum (std::mutex does not allocate)
Site g_sites[kSites];
int g_siteNum = 0;
// Set on the thread that is inside backtrace(): its own allocations are not the program's.
thread_local bool t_inHook = false;

void Count() {
    if (!g_armed.load(std::memory_order_relaxed) || t_inHook)
        return;
    g_count.fetch_add(1, std::memory_order_relaxed);
    // Set before backtrace and the lock, so any allocation they make on this thread returns early
    // from Count instead of recursing.
    t_inHook = true;
    void* stack[kDepth];
    const int depth = backtrace(stack, kDepth);
    {
        std::lock_guard<std::mutex> lock(g_sitesMutex);
        int i = 0;
        // A site matches only when it has the same depth and identical return addresses.
        while (i < g_siteNum && (g_sites[i].depth != depth ||
                                 std::memcmp(g_sites[i].stack, stack, sizeof(void*) * size_t(depth)) != 0))
            ++i;
        // With the table full, i stays equal to g_siteNum and the hit goes to no site.
        if (i == g_siteNum && g_siteNum < kSites) {
            std::memcpy(g_sites[i].stack, stack, sizeof(void*) * size_t(depth));
            g_sites[i].depth = depth;
            g_sites[i].hits = 0;
            ++g_siteNum;
        }
        if (i < g_siteNum)
            ++g_sites[i].hits;
    }
    t_inHook = false;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    Count();
    return __libc_realloc(p, size);
}

void free(void* p) {
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    // Rejected before Count, so invalid requests are not counted. For example, 24 fails the
    // power-of-two test because 24 & 23 is 16.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    Count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr && size != 0)
        return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace AllocCounter {

void Arm() {
    // backtrace() loads its unwinder on first use: do it now, outside the count.
    void* warm[2];
    backtrace(warm, 2);
    {
        std::lock_guard<std::mutex> lock(g_sitesMutex);
        g_siteNum = 0;
    }
    // The total is zeroed before arming, so a thread that sees armed adds to a fresh count.
    g_count.store(0);
    g_armed.store(true);
}

size_t Disarm() {
    g_armed.store(false);
    return g_count.load();
}

std::string Sites() {
    std::string out;
    std::lock_guard<std::mutex> lock(g_sitesMutex);
    for (int i = 0; i < g_siteNum; ++i) {
        const Site& site = g_sites[i];
        out += "call site " + std::to_string(i + 1) + ", " + std::to_string(site.hits) +
               " allocations:\n";
        char** names = backtrace_symbols(site.stack, site.depth);
        // k starts at 1 to skip frame 0, the return address inside Count itself.
        for (int k = 1; k < site.depth; ++k) {
            out += "  ";
            out += names != nullptr ? names[k] : "?";
            out += '\n';
        }
        // backtrace_symbols returns a single malloc'd block, which is released here through the
        // replaced free.
        std::free(names);
    }
    return out;
}

}  // namespace AllocCounter
