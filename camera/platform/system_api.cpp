/*
 * Implements the system-call seam that every camera system call goes through. `SystemApi` supplies
 * a default `fstat` and the two clocks, and `RealSystem` forwards each call to the C library.
 * `sys()` reads one process-wide atomic pointer, which starts at a static `RealSystem`.
 * `ScopedSystemOverride` swaps that pointer in its constructor and puts the previous one back in
 * its destructor. `UniqueFd` closes through `sys()`, so the close goes to whichever system is
 * installed at that moment.
 */
#include "system_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>

namespace Korvane {

// Fakes that do not override `fstat` fail here, so code probing device numbers sees an ordinary -1
// with errno set.
int SystemApi::fstat(int, struct stat*) {
    errno = ENOSYS;
    return -1;
}

// Wall-clock time, which can step when the system time is set.
int64_t SystemApi::systemClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Monotonic time, so it never steps backwards with the wall clock.
int64_t SystemApi::steadyClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// O_CLOEXEC keeps the descriptor from being inherited across exec.
int RealSystem::open(const char* path, int flags) {
    // Files created through the seam get 0666 less the umask, as with fopen.
    return ::open(path, flags | O_CLOEXEC, 0666);
}
int RealSystem::close(int fd) {
    return ::close(fd);
}
ssize_t RealSystem::read(int fd, void* buf, size_t count) {
    return ::read(fd, buf, count);
}
ssize_t RealSystem::write(int fd, const void* buf, size_t count) {
    return ::write(fd, buf, count);
}
int RealSystem::ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
void* RealSystem::mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    return ::mmap(addr, length, prot, flags, fd, offset);
}
int RealSystem::munmap(void* addr, size_t length) {
    return ::munmap(addr, length);
}
int RealSystem::poll(struct pollfd* fds, nfds_t nfds, int timeout_ms) {
    return ::poll(fds, nfds, timeout_ms);
}
int RealSystem::fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}

// Reads in 4096-byte chunks until end of file and retries reads interrupted by EINTR. An empty
// file yields an empty string rather than nullopt.
std::optional<std::string> RealSystem::readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

// readlink writes no terminating NUL, and a result that fills the whole buffer may be truncated,
// so that case is rejected.
std::optional<std::string> RealSystem::readLink(const std::string& path) {
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof target)
        return std::nullopt;
    return std::string(target, static_cast<size_t>(n));
}

std::optional<std::vector<std::string>> RealSystem::listDirectory(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    // Names come back in the order readdir reports them, unsorted.
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

namespace {
// The default system, installed from static initialization, so `sys()` works before any test runs.
RealSystem g_real;
std::atomic<SystemApi*> g_current{&g_real};
}  // namespace

SystemApi& sys() {
    // The acquire load pairs with the release in the override's exchange and restore, so a newly
    // installed fake is fully visible.
    return *g_current.load(std::memory_order_acquire);
}

ScopedSystemOverride::ScopedSystemOverride(SystemApi& replacement)
    : previous_(g_current.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedSystemOverride::~ScopedSystemOverride() {
    g_current.store(previous_, std::memory_order_release);
}

void UniqueFd::reset(int fd) {
    // Closes through whatever `sys()` returns now, so a descriptor opened from a fake should be
    // reset before that fake's override ends.
    if (fd_ >= 0)
        sys().close(fd_);
    fd_ = fd;
}

}  // namespace Korvane
