#pragma once
// The one seam between the camera front end and the kernel / file system.
//
// Every system call the camera, its sensor back ends and its device models make goes through
// `Korvane::sys()`. Production code gets `RealSystem`, which forwards to the C library; tests
// install a fake kernel with `ScopedSystemOverride` and drive the production code unchanged.
// Results follow the C library: -1 with `errno` set on failure (the fake sets errno too).

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class SystemApi {
public:
    virtual ~SystemApi() = default;

    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t read(int fd, void* buf, size_t count) = 0;
    virtual ssize_t write(int fd, const void* buf, size_t count) = 0;
    // `arg` is the request's argument pointer (every ioctl the stack uses takes one).
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void* addr, size_t length) = 0;
    virtual int poll(struct pollfd* fds, nfds_t nfds, int timeout_ms) = 0;
    // Status of an open descriptor; device nodes report their major/minor in `st_rdev`.
    // The default fails with ENOSYS, so that a fake which does not emulate it reaches nothing.
    virtual int fstat(int fd, struct stat* st);

    // Whole-file helpers for sysfs, /proc and device-tree files: the content, or nullopt when
    // the file cannot be opened or read.
    virtual std::optional<std::string> readFile(const std::string& path) = 0;
    // Target of a symbolic link, or nullopt when `path` is not a readable link.
    virtual std::optional<std::string> readLink(const std::string& path) = 0;
    // Entry names of a directory without "." and "..", or nullopt when it cannot be listed.
    virtual std::optional<std::vector<std::string>> listDirectory(const std::string& path) = 0;

    // System-clock time in nanoseconds since the epoch.
    virtual int64_t systemClockNs();
    // Steady-clock time in nanoseconds (frame-rate measurement and its adjustment period: a
    // step of the wall clock, as when a board without a clock chip sets its time after boot,
    // must not look like a frame interval). Tests override it to measure frame rates without
    // depending on the machine's speed.
    virtual int64_t steadyClockNs();
};

// Forwards every call to the running system. Test fakes may derive from it and override only
// what they emulate.
class RealSystem : public SystemApi {
public:
    int open(const char* path, int flags) override;
    int close(int fd) override;
    ssize_t read(int fd, void* buf, size_t count) override;
    ssize_t write(int fd, const void* buf, size_t count) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) override;
    int munmap(void* addr, size_t length) override;
    int poll(struct pollfd* fds, nfds_t nfds, int timeout_ms) override;
    int fstat(int fd, struct stat* st) override;
    std::optional<std::string> readFile(const std::string& path) override;
    std::optional<std::string> readLink(const std::string& path) override;
    std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;
};

// The system in force for this process: `RealSystem` unless a test installed another.
SystemApi& sys();

// Installs `replacement` for the lifetime of this object (tests only; not thread-safe against
// calls in flight, so install it before any camera is created).
class ScopedSystemOverride {
public:
    explicit ScopedSystemOverride(SystemApi& replacement);
    ~ScopedSystemOverride();
    ScopedSystemOverride(const ScopedSystemOverride&) = delete;
    ScopedSystemOverride& operator=(const ScopedSystemOverride&) = delete;

private:
    SystemApi* previous_;
};

// Owns a file descriptor obtained through `sys()` and closes it through `sys()`.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace Korvane
