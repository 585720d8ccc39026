#pragma once
// Helpers shared by the CSI sensor's translation units (internal).

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/system_api.h"

namespace Korvane::csi_detail {

// Attempts of a request failing with EINTR, EAGAIN or ETIMEDOUT, the first one included.
constexpr int kAttempts = 5;

// V4L2 and media-controller requests, retried while the driver asks for it.
inline int xioctl(int fd, unsigned long request, void* arg) {
    int result = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        result = sys().ioctl(fd, request, arg);
        if (result != -1)
            return result;
        if (errno != EINTR && errno != EAGAIN && errno != ETIMEDOUT)
            return result;
    }
    return result;
}

inline std::string charDevicePath(uint32_t major, uint32_t minor) {
    char text[64];
    std::snprintf(text, sizeof text, "/sys/dev/char/%u:%u", major, minor);
    return text;
}

inline bool deviceNumbers(int fd, uint32_t& maj, uint32_t& min) {
    struct stat st {};
    if (sys().fstat(fd, &st) != 0)
        return false;
    maj = major(st.st_rdev);
    min = minor(st.st_rdev);
    return true;
}

}  // namespace Korvane::csi_detail
