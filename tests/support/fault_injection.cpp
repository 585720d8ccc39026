// The channels of the fault injection, the replaced global operator new and the malloc family
// the linker routes here (--wrap, see CMakeLists.txt). The interposed C functions (threads,
// files) are in fault_interpose.c and ask korvane_fault_hit whether to fail.
#include "fault_injection.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

struct ChannelState {
    std::atomic<bool> armed{false};
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> failAt{0};
    std::atomic<bool> fired{false};
};

// Constant-initialised: usable by allocations made before main.
ChannelState gChannels[3];
std::atomic<uint64_t> gOpenMpThreads{0};
thread_local bool tUnhooked = false;

// KORVANE_FAULT_BACKTRACE set: the stack of each failed call goes to standard error, so a
// failing sweep point names its call site. backtrace() loads its unwinder on first use, which
// allocates: done once at start-up.
const bool gBacktrace = [] {
    if (std::getenv("KORVANE_FAULT_BACKTRACE") == nullptr)
        return false;
    void* frames[4];
    backtrace(frames, 4);
    return true;
}();

void PrintBacktrace(int channel) {
    static const char* const names[] = {"allocation", "thread creation", "file operation"};
    const bool previous = tUnhooked;
    tUnhooked = true;
    void* frames[32];
    const int n = backtrace(frames, 32);
    std::fprintf(stderr, "fault injection: failed %s here:\n", names[channel]);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    tUnhooked = previous;
}

ChannelState& StateOf(FaultInjection::Channel c) {
    return gChannels[static_cast<int>(c)];
}

// True when this call is the armed failure point of the channel.
bool Hit(int channel) {
    ChannelState& s = gChannels[channel];
    if (!s.armed.load(std::memory_order_acquire) || tUnhooked)
        return false;
    const uint64_t n = s.count.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (n != s.failAt.load(std::memory_order_acquire))
        return false;
    s.fired.store(true, std::memory_order_release);
    if (gBacktrace)
        PrintBacktrace(channel);
    return true;
}

constexpr int kAlloc = static_cast<int>(FaultInjection::Channel::Allocation);

}  // namespace

namespace FaultInjection {

void Arm(Channel channel, uint64_t failAt) {
    ChannelState& s = StateOf(channel);
    s.armed.store(false, std::memory_order_release);
    s.count.store(0, std::memory_order_release);
    s.failAt.store(failAt, std::memory_order_release);
    s.fired.store(false, std::memory_order_release);
    if (channel == Channel::Thread)
        gOpenMpThreads.store(0, std::memory_order_release);
    s.armed.store(true, std::memory_order_release);
}

uint64_t Disarm(Channel channel) {
    ChannelState& s = StateOf(channel);
    s.armed.store(false, std::memory_order_release);
    return s.count.load(std::memory_order_acquire);
}

uint64_t Count(Channel channel) {
    return StateOf(channel).count.load(std::memory_order_acquire);
}

bool Fired(Channel channel) {
    return StateOf(channel).fired.load(std::memory_order_acquire);
}

uint64_t OpenMpThreadCount() {
    return gOpenMpThreads.load(std::memory_order_acquire);
}

Unhooked::Unhooked() : previous_(tUnhooked) {
    tUnhooked = true;
}

Unhooked::~Unhooked() {
    tUnhooked = previous_;
}

}  // namespace FaultInjection

extern "C" {

// For fault_interpose.c.
int korvane_fault_hit(int channel) {
    return Hit(channel) ? 1 : 0;
}

void korvane_fault_note_openmp_thread(void) {
    const ChannelState& s = StateOf(FaultInjection::Channel::Thread);
    if (s.armed.load(std::memory_order_acquire) && !tUnhooked)
        gOpenMpThreads.fetch_add(1, std::memory_order_acq_rel);
}

// The malloc family of the statically linked code (--wrap=NAME turns its calls of NAME into
// __wrap_NAME; __real_NAME is the C library's).
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
int __real_posix_memalign(void** p, size_t alignment, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);

void* __wrap_malloc(size_t size) {
    if (Hit(kAlloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
    if (Hit(kAlloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* p, size_t size) {
    if (Hit(kAlloc)) {
        errno = ENOMEM;
        return nullptr;  // p stays valid, as with a real failure
    }
    return __real_realloc(p, size);
}

int __wrap_posix_memalign(void** p, size_t alignment, size_t size) {
    if (Hit(kAlloc))
        return ENOMEM;
    return __real_posix_memalign(p, alignment, size);
}

void* __wrap_aligned_alloc(size_t alignment, size_t size) {
    if (Hit(kAlloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_aligned_alloc(alignment, size);
}

}  // extern "C"

// The global operator new in all its forms, over the C library's allocator (so the address
// sanitizer still sees every block), and the matching operator delete.
namespace {

void* Allocate(std::size_t size) {
    if (Hit(kAlloc))
        return nullptr;
    return __real_malloc(size != 0 ? size : 1);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (Hit(kAlloc))
        return nullptr;
    std::size_t a = static_cast<std::size_t>(alignment);
    if (a < sizeof(void*))
        a = sizeof(void*);
    void* p = nullptr;
    return __real_posix_memalign(&p, a, size != 0 ? size : 1) == 0 ? p : nullptr;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}

// The replacement pairs are malloc/free by design; the compiler cannot tell that from a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
