#pragma once
// A fake kernel behind the platform seam: what the CSI sensor meets on a board.
//
// It emulates a V4L2 capture device (single- or multi-planar, memory-mapped buffers that
// dequeue with timestamps, controls), V4L2 sub-devices with formats and controls, a media
// device with entities and links, I2C adapters that record the messages they receive, and the
// sysfs, /proc and device-tree files and links the sensor reads. Faults are injected per
// request (an errno returned a number of times), per device (it vanishes: ENODEV) or per file.
// It counts open descriptors and live mappings so that tests can prove nothing leaks.
//
// Thread-safe: the camera's capture thread polls and dequeues while the test thread delivers
// frames. poll waits on a condition variable, never spins.

#include <linux/i2c.h>
#include <linux/media.h>
#include <linux/videodev2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/system_api.h"

namespace Korvane::test {

struct FakeEntity {
    uint32_t id = 0;
    std::string name;
    uint32_t major = 0;  // device numbers of its node (0:0 when it has none)
    uint32_t minor = 0;
};

struct I2cMessageRecord {
    uint16_t addr = 0;
    uint16_t flags = 0;
    std::vector<uint8_t> bytes;
};

// One device node under /dev.
struct FakeNode {
    enum Kind { Video, Subdev, Media, I2c };
    std::string path;
    Kind kind = Video;
    uint32_t major = 0;
    uint32_t minor = 0;
    bool vanished = false;  // every request fails with ENODEV, poll reports an error

    // Video device.
    uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    bool mplane = false;             // accepts only the multi-planar buffer type
    uint32_t width = 0, height = 0;  // current capture format
    uint32_t pixelformat = 0;
    uint32_t max_height = 0;  // a driver that clamps the height it is given (0: no limit)
    uint32_t field = 0;
    v4l2_format last_set{};     // the last VIDIOC_S_FMT argument
    size_t buffer_length = 0;   // bytes per driver buffer
    size_t extra_reported = 0;  // DQBUF reports this many bytes more than the buffer has
    uint32_t grant = 8;         // buffers the driver grants for any request
    int input = -1;
    std::vector<std::vector<uint8_t>> bufs;
    std::deque<uint32_t> queued;  // indices in queue order
    bool streaming = false;

    // Controls (video device or sub-device).
    std::map<uint32_t, int32_t> controls;

    // Sub-device pad-0 format.
    uint32_t code = 0;

    // Media device.
    std::vector<FakeEntity> entities;
    std::vector<media_link_desc> links;

    // I2C adapter.
    unsigned long funcs = I2C_FUNC_I2C;
    std::vector<I2cMessageRecord> messages;
    int rdwr_result = -2;  // -2: the number of messages; else the result to return
    std::map<unsigned long, long> settings;  // I2C_SLAVE, I2C_RETRIES, ... -> value
};

class FakeKernel : public SystemApi {
public:
    FakeKernel() = default;
    ~FakeKernel() override = default;

    // ---- building the scene (before the code under test runs) ----
    FakeNode& addNode(const std::string& path, FakeNode::Kind kind, uint32_t major, uint32_t minor);
    FakeNode& node(const std::string& path);
    std::map<std::string, std::string> files;              // readFile and open/read
    std::set<std::string> unreadable;                      // open succeeds, read fails (EIO)
    std::map<std::string, std::string> links;              // readLink
    std::map<std::string, std::vector<std::string>> dirs;  // listDirectory
    std::map<std::string, int> open_errors;                // open fails with this errno

    // Fails the next `times` requests `request` (on any descriptor) with `err`.
    void failIoctl(unsigned long request, int err, int times = 1);
    // The device at `path` disappears: requests fail with ENODEV, poll wakes with POLLERR.
    void vanish(const std::string& path);
    // Queues one frame for the video device: the next dequeue fills a buffer with `bytes`.
    void deliver(const std::string& path, std::vector<uint8_t> bytes, int64_t timestamp_us);

    // ---- observation ----
    // "<node basename> <request name>" for every ioctl, in order.
    std::vector<std::string> ioctlLog() const;
    void clearLog();
    size_t openFds() const;
    size_t liveMappings() const;
    size_t pendingFrames(const std::string& path) const;
    int pollTimeouts() const;
    // Pauses taken through poll without descriptors.
    int sleeps() const;

    // ---- the seam ----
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

    // Offset of buffer i in the video device's mapping space.
    static off_t bufferOffset(uint32_t i) { return static_cast<off_t>(i) * 0x100000; }

private:
    struct Delivery {
        std::vector<uint8_t> bytes;
        int64_t timestamp_us = 0;
    };
    struct OpenFile {
        std::string path;
        FakeNode* node = nullptr;  // null for a regular file
        size_t offset = 0;
    };

    int fail(int err) const;
    int videoIoctl(FakeNode& n, unsigned long request, void* arg);
    int subdevIoctl(FakeNode& n, unsigned long request, void* arg);
    int mediaIoctl(FakeNode& n, unsigned long request, void* arg);
    int i2cIoctl(FakeNode& n, unsigned long request, void* arg);

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::map<std::string, std::unique_ptr<FakeNode>> nodes_;
    std::map<std::string, std::deque<Delivery>> pending_;
    std::map<int, OpenFile> fds_;
    std::map<const void*, size_t> mappings_;
    std::map<unsigned long, std::deque<int>> faults_;
    std::vector<std::string> log_;
    int next_fd_ = 100;
    int poll_timeouts_ = 0;
    int sleeps_ = 0;
};

// Name of a request the fake knows ("VIDIOC_DQBUF"), or its number in hex.
std::string requestName(unsigned long request);

}  // namespace Korvane::test
