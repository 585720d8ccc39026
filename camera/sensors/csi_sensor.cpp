/*
 * Drives a time-of-flight sensor through V4L2. open probes the video device, picks the buffer
 * queue from the board row, sets up sub-devices and I2C, and reads the capture size. start sets
 * and checks the format on the video device and sub-devices, maps eight driver buffers, queues
 * them and starts streaming. getFrame then dequeues, unpacks and requeues buffers until
 * framesPerRead() buffers close together in time form one frame. stop and close undo this in
 * reverse. Controls go to the descriptor chosen by controlFd, except the frame rate, which goes to
 * a module register over I2C.
 */
#include "sensors/csi_sensor.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/media-bus-format.h>
#include <linux/media.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "korvane/backend_factory.h"
#include "sensors/csi_v4l2.h"
#include "sensors/i2c_bus.h"

namespace Korvane {

using csi_detail::kAttempts;
using csi_detail::xioctl;

namespace {

// 12-bit greyscale, two samples in three bytes, lines padded; older UAPI headers lack it.
constexpr uint32_t kPixFmtY12P = 0x50323159;
// The unpacked format, requested on the multi-planar queue and on the single-planar one when the
// board has no packed capture.
constexpr uint32_t kPixFmtY12 = 0x20323159;
// Media-bus code that start sets on pad 0 of every sub-device.
constexpr uint32_t kMbusY12 = 0x2013;

// Sets errno first so perror reports `err`, for failures that came from no system call.
void printRequestError(const char* request, int err) {
    errno = err;
    std::perror(request);
}

// One memory-mapped driver buffer as VIDIOC_QUERYBUF, VIDIOC_QBUF and VIDIOC_DQBUF exchange
// it; the multi-planar type carries its one plane beside the record. Not copyable: the record
// points at the plane inside this object.
class BufferRequest {
public:
    // For the multi-planar type, `length` counts planes (one here), and the driver fills plane 0
    // in `planes`.
    BufferRequest(uint32_t type, uint32_t index) {
        buf.type = type;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = index;
        if (multiPlanar()) {
            buf.m.planes = planes;
            buf.length = 1;
        }
    }
    // A copy would keep pointing at the source's `planes`.
    BufferRequest(const BufferRequest&) = delete;
    BufferRequest& operator=(const BufferRequest&) = delete;

    bool multiPlanar() const { return buf.type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE; }
    // Bytes of the buffer (of its plane) and its offset in the device's mapping space.
    size_t length() const { return multiPlanar() ? planes[0].length : buf.length; }
    off_t offset() const { return multiPlanar() ? planes[0].m.mem_offset : buf.m.offset; }

    // Passed straight to the ioctls; QUERYBUF and DQBUF fill its length, offset, index and
    // timestamp.
    v4l2_buffer buf{};

private:
    v4l2_plane planes[VIDEO_MAX_PLANES]{};
};

// Asks the driver for the length and offset of buffer `request.buf.index`.
bool queryBuffer(int fd, BufferRequest& request) {
    // Fills in the length and mapping offset that mmap needs.
    return xioctl(fd, VIDIOC_QUERYBUF, &request.buf) >= 0;
}

}  // namespace

std::unique_ptr<KorvaneTOFSensor> makeCsiSensor(const std::string& devicePath, Platform platform) {
    // Factory entry used by the back-end selection; the sensor opens nothing until open.
    return std::make_unique<KorvaneTOFCSISensor>(devicePath, platform);
}

// `board` is a reference to the row for `p`, kept for the sensor's lifetime.
KorvaneTOFCSISensor::KorvaneTOFCSISensor(std::string devicePath, Platform p)
    : platform(p), board(boardRow(p)), path(std::move(devicePath)) {}

KorvaneTOFCSISensor::~KorvaneTOFCSISensor() {
    // Releases mappings and every descriptor even when the owner never called close.
    close();
}

// ---------------------------------------------------------------------------------------------
// open / close

int32_t KorvaneTOFCSISensor::open(CameraInfo& cameraInfo) {
    // Reopening first releases everything from a previous open, so descriptors do not leak.
    close();
    const int32_t result = openSteps(cameraInfo);
    // A failed open keeps no descriptor: the caller may never call close.
    if (result != 0)
        close();
    return result;
}

int32_t KorvaneTOFCSISensor::openSteps(CameraInfo& cameraInfo) {
    video_fd.reset(sys().open(path.c_str(), O_RDWR));
    if (!video_fd.valid())
        return -2;

    v4l2_capability cap{};
    if (xioctl(video_fd.get(), VIDIOC_QUERYCAP, &cap) < 0) {
        // Not a V4L2 device, or one that no longer answers: fail this open, keep the process.
        std::fprintf(stderr, "VIDIOC_QUERYCAP: error - %d\n", errno);
        return -2;
    }
    // The capabilities only decide whether the device can capture at all; the board row overrides
    // the queue type just below.
    if (cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) {
        buffer_type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    } else if (cap.capabilities & V4L2_CAP_VIDEO_CAPTURE_MPLANE) {
        buffer_type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    } else {
        return -2;
    }
    if (!(cap.capabilities & V4L2_CAP_STREAMING))
        return -2;

    // The board decides the queue, whatever else the device announces.
    buffer_type =
        board.multiPlanar ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Opens the sub-devices and picks `sensor_subdev`; readCaptureSize and controlFd depend on
    // this.
    if (board.mediaController)
        setUpMediaController();
    if (board.moduleBus == ModuleBus::VideoDeviceName && readVideoDeviceBusName() != 0)
        return -2;

    // VIDIOC_S_INPUT is issued only for the single-planar queue.
    if (buffer_type != V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
        int input = input_index;
        if (xioctl(video_fd.get(), VIDIOC_S_INPUT, &input) < 0)
            return -2;
    }

    if (openI2c() != 0)
        return -2;

    // The size comes from the device, while bit width and bpp are fixed (12-bit samples, 2 bytes
    // each). `info` caches the result for start, which sets the format from it.
    const int32_t result = readCaptureSize(cameraInfo);
    cameraInfo.bit_width = 12;
    cameraInfo.bpp = 2;
    info = cameraInfo;
    return result;
}

int32_t KorvaneTOFCSISensor::close() {
    // Stops only when something is live, so closing an idle sensor issues no STREAMOFF. stop needs
    // `video_fd`, so it runs before the descriptors are reset.
    if (streaming || std::any_of(buffers.begin(), buffers.end(),
                                 [](const Mapping& m) { return m.data != nullptr; })) {
        stop();
    }
    for (UniqueFd& fd : subdev_fds)
        fd.reset();
    subdev_count = 0;
    sensor_subdev = 0;
    // Clears the bus name that openI2c reads on the next open.
    i2c_bus_name[0] = '\0';
    video_fd.reset();
    i2c_fd.reset();
    return 0;
}

int32_t KorvaneTOFCSISensor::readCaptureSize(CameraInfo& cameraInfo) {
    if (board.mediaController) {
        // With a media controller, the active format of pad 0 on the control sub-device is taken
        // as the capture size.
        const int fd = controlFd();
        v4l2_subdev_format fmt{};
        fmt.which = V4L2_SUBDEV_FORMAT_ACTIVE;
        fmt.pad = 0;
        // The count check keeps the query off the video-device fallback of controlFd.
        if (subdev_count == 0 || xioctl(fd, VIDIOC_SUBDEV_G_FMT, &fmt) < 0)
            return -2;
        cameraInfo.width = fmt.format.width;
        cameraInfo.height = fmt.format.height;
        return 0;
    }
    v4l2_format fmt{};
    // Without a media controller the single-planar format is read, whatever `buffer_type` says.
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(video_fd.get(), VIDIOC_G_FMT, &fmt) < 0)
        return -2;
    cameraInfo.width = fmt.fmt.pix.width;
    cameraInfo.height = fmt.fmt.pix.height;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// start / stop

int32_t KorvaneTOFCSISensor::start() {
    // A second start while streaming fails, so buffers are never requested twice.
    if (!video_fd.valid() || streaming)
        return -1;
    if (setCaptureFormat() != 0)
        return -1;
    // Each sub-device gets the same size and bus code, so that every link agrees with the video
    // node.
    if (board.mediaController) {
        for (int i = 0; i < subdev_count; ++i) {
            v4l2_subdev_format fmt{};
            fmt.which = V4L2_SUBDEV_FORMAT_ACTIVE;
            fmt.pad = 0;
            fmt.format.code = kMbusY12;
            fmt.format.width = info.width;
            fmt.format.height = info.height;
            fmt.format.field = V4L2_FIELD_NONE;
            if (xioctl(subdev_fds[i].get(), VIDIOC_SUBDEV_S_FMT, &fmt) < 0)
                return -1;
        }
    }
    // Catches a driver that silently adjusted the size during setCaptureFormat.
    if (verifyCaptureFormat() != 0)
        return -1;
    // Unmaps the buffers mapped before the failure and frees them in the driver.
    if (mapBuffers() != 0) {
        releaseBuffers();
        return -1;
    }
    v4l2_buf_type type = static_cast<v4l2_buf_type>(buffer_type);
    if (xioctl(video_fd.get(), VIDIOC_STREAMON, &type) < 0) {
        // The camera does not stop a sensor whose start failed: leave nothing mapped.
        releaseBuffers();
        return -2;
    }
    // getFrame unpacks with this width, so a FMT_WIDTH set during streaming does not change the
    // unpacking of buffers already sized.
    unpack_width = info.width;
    streaming = true;
    return 0;
}

// The driver may adjust `fmt` in VIDIOC_TRY_FMT, and VIDIOC_S_FMT then receives those adjusted
// values.
int32_t KorvaneTOFCSISensor::setCaptureFormat() {
    v4l2_format fmt{};
    fmt.type = buffer_type;
    if (buffer_type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
        fmt.fmt.pix.width = info.width;
        fmt.fmt.pix.height = info.height;
        fmt.fmt.pix.pixelformat = board.packedCapture ? kPixFmtY12P : kPixFmtY12;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
    } else {
        fmt.fmt.pix_mp.width = info.width;
        fmt.fmt.pix_mp.height = info.height;
        fmt.fmt.pix_mp.pixelformat = kPixFmtY12;
        fmt.fmt.pix_mp.field = V4L2_FIELD_NONE;
        fmt.fmt.pix_mp.num_planes = 1;
        // Two bytes per sample; for 240 x 180 that is 480 bytes per line and 86400 per image.
        fmt.fmt.pix_mp.plane_fmt[0].bytesperline = 2 * info.width;
        fmt.fmt.pix_mp.plane_fmt[0].sizeimage = 2 * info.width * info.height;
    }
    if (xioctl(video_fd.get(), VIDIOC_TRY_FMT, &fmt) < 0)
        return -1;
    if (xioctl(video_fd.get(), VIDIOC_S_FMT, &fmt) < 0)
        return -1;
    return 0;
}

// Returns -2 when the format cannot be read and -1 on a size mismatch; start treats both as
// failure.
int32_t KorvaneTOFCSISensor::verifyCaptureFormat() {
    uint32_t width = 0, height = 0;
    if (board.mediaController) {
        v4l2_subdev_format fmt{};
        fmt.which = V4L2_SUBDEV_FORMAT_ACTIVE;
        fmt.pad = 0;
        if (subdev_count == 0 || xioctl(controlFd(), VIDIOC_SUBDEV_G_FMT, &fmt) < 0)
            return -2;
        width = fmt.format.width;
        height = fmt.format.height;
    } else {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(video_fd.get(), VIDIOC_G_FMT, &fmt) < 0)
            return -2;
        width = fmt.fmt.pix.width;
        height = fmt.fmt.pix.height;
    }
    if (width != info.width || height != info.height)
        return -1;
    return 0;
}

int32_t KorvaneTOFCSISensor::mapBuffers() {
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = buffer_type;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(video_fd.get(), VIDIOC_REQBUFS, &req) < 0)
        return -1;
    if (req.count != kBufferCount) {
        // The frame assembly relies on exactly eight buffers in flight.
        std::fprintf(stderr, "VIDIOC_REQBUFS: driver granted %u buffers, %d needed\n", req.count,
                     kBufferCount);
        return -1;
    }
    // Each buffer is queried, mapped at its driver offset, recorded, then queued, so a failure
    // leaves `buffers` listing exactly what must be unmapped.
    for (uint32_t i = 0; i < req.count; ++i) {
        BufferRequest request(buffer_type, i);
        if (!queryBuffer(video_fd.get(), request))
            return -1;
        const size_t length = request.length();
        // Chosen from the buffer length and platform; every buffer overwrites it, so the last
        // buffer's choice is used.
        unpack = chooseCsiUnpack(length, platform);
        void* data = sys().mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, video_fd.get(),
                                request.offset());
        if (data == MAP_FAILED)
            return -1;
        buffers[i] = Mapping{static_cast<uint8_t*>(data), length};
        // Queued before STREAMON so the driver has buffers to fill from the first frame.
        if (xioctl(video_fd.get(), VIDIOC_QBUF, &request.buf) < 0)
            return -1;
    }
    return 0;
}

// Unmaps every mapped buffer with the length it was mapped with and lets the driver free them.
void KorvaneTOFCSISensor::releaseBuffers() {
    for (Mapping& m : buffers) {
        if (m.data)
            sys().munmap(m.data, m.length);
        // Emptying the record keeps close from calling stop again for these buffers.
        m = Mapping{};
    }
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = buffer_type;
    req.memory = V4L2_MEMORY_MMAP;
    // Its result is ignored; this runs only on a failure path that has already failed.
    xioctl(video_fd.get(), VIDIOC_REQBUFS, &req);
}

int32_t KorvaneTOFCSISensor::stop() {
    if (!video_fd.valid())
        return -2;
    int32_t result = 0;
    v4l2_buf_type type = static_cast<v4l2_buf_type>(buffer_type);
    // A failed STREAMOFF is reported but does not stop the cleanup below.
    if (xioctl(video_fd.get(), VIDIOC_STREAMOFF, &type) < 0)
        result = -2;
    // Cleared before unmapping, so the sensor never claims to stream with buffers gone.
    streaming = false;
    for (uint32_t i = 0; i < kBufferCount; ++i) {
        Mapping& m = buffers[i];
        if (!m.data)
            continue;
        BufferRequest request(buffer_type, i);
        if (!queryBuffer(video_fd.get(), request))
            result = -2;
        // Unmap what was mapped, whatever the driver reports now (it may be gone).
        if (sys().munmap(m.data, m.length) != 0)
            result = -2;
        m = Mapping{};
    }
    // Drivers refuse a new format while buffers are allocated: free them so that the next
    // start can set its format again.
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = buffer_type;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(video_fd.get(), VIDIOC_REQBUFS, &req) < 0)
        result = -2;
    return result;
}

// ---------------------------------------------------------------------------------------------
// getFrame

int32_t KorvaneTOFCSISensor::waitForBuffer() {
    pollfd pfd{};
    pfd.fd = video_fd.get();
    pfd.events = POLLIN;
    // Interrupted polls retry, and each retry counts against `kAttempts`.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        pfd.revents = 0;
        const int ready = sys().poll(&pfd, 1, kBufferWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A time-out returns without the back-off, because the wait itself already took
        // kBufferWaitMs.
        if (ready == 0)
            return -2;  // the driver delivered nothing within the wait
        // Errors and hang-ups break out to the pause below, as does running out of attempts.
        if (ready < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
        return 0;
    }
    // Polling no descriptors acts as a sleep of kErrorBackoffMs through the seam, which a fake can
    // skip.
    sys().poll(nullptr, 0, kErrorBackoffMs);
    return -2;
}

int32_t KorvaneTOFCSISensor::getFrame(uint8_t* buffer, size_t capacity, uint64_t* timestamp_ms) {
    const int32_t perRead = framesPerRead();
    // With no buffers per frame there is nothing to read: success with timestamp 0 and nothing
    // written.
    if (perRead < 1) {
        if (timestamp_ms)
            *timestamp_ms = 0;
        return 0;
    }
    if (!streaming || buffer == nullptr)
        return -2;
    // `position` is how far the frame has been written into `buffer`; csiUnpack advances it.
    CsiOutput out{buffer, capacity, 0};
    int32_t taken = 0;
    timeval last{};
    // With 4 buffers per frame the read gives up after 32 dequeues.
    const int64_t budget = int64_t{kBuffersPerFrameBuffer} * perRead;
    for (int64_t dequeued = 0; taken < perRead; ++dequeued) {
        if (dequeued == budget)
            return -2;  // frames keep restarting: give the capture loop a turn
        if (waitForBuffer() != 0)
            return -2;
        // Index 0 is only a placeholder; VIDIOC_DQBUF overwrites it with the buffer the driver
        // hands back.
        BufferRequest request(buffer_type, 0);
        v4l2_buffer& buf = request.buf;
        if (xioctl(video_fd.get(), VIDIOC_DQBUF, &buf) < 0) {
            // The driver announced a buffer and then refused it (device gone, stream broken):
            // pause, or a capture loop retrying at once would spin on the same refusal.
            sys().poll(nullptr, 0, kErrorBackoffMs);
            return -2;
        }
        // The index selects a mapping, so an index of 8 or more is rejected before any access.
        if (buf.index >= kBufferCount)
            return 2;
        const int64_t us =
            static_cast<int64_t>(buf.timestamp.tv_sec) * 1'000'000 + buf.timestamp.tv_usec;
        const int64_t lastUs = static_cast<int64_t>(last.tv_sec) * 1'000'000 + last.tv_usec;
        // Buffers at 1.000000 s and 1.006000 s are 6000 µs apart, above 5000, so the second
        // restarts the frame at position 0.
        if (taken > 0 && us - lastUs > kFrameGapUs) {
            // Too late to belong to the frame begun so far: this buffer begins a new one.
            out.position = 0;
            taken = 0;
        }
        const Mapping& m = buffers[buf.index];
        // Never read past the mapping, whatever length the driver reports.
        csiUnpack(unpack, m.data, std::min(request.length(), m.length), unpack_width, out);
        // The frame's timestamp is that of its last buffer.
        last = buf.timestamp;
        ++taken;
        // Requeuing returns the buffer to the driver; without it the eight buffers would run out.
        if (xioctl(video_fd.get(), VIDIOC_QBUF, &buf) < 0)
            return -2;
    }
    if (timestamp_ms) {
        *timestamp_ms =
            static_cast<uint64_t>(last.tv_sec) * 1000 + static_cast<uint64_t>(last.tv_usec) / 1000;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Controls

// Range and exposure live on the sensor's sub-device; boards without one expose them on the
// video device.
int KorvaneTOFCSISensor::controlFd() const {
    // Falls back to the video device when no sub-device was opened, even if the board names the
    // sub-device.
    if (board.controls == ControlNode::SensorSubdev && subdev_count > 0)
        return subdev_fds[sensor_subdev].get();
    return video_fd.get();
}

int32_t KorvaneTOFCSISensor::writeControl(uint32_t id, int32_t value) {
    const int fd = controlFd();
    // A closed sensor reports EBADF without issuing the ioctl.
    if (fd < 0) {
        printRequestError("VIDIOC_S_CTRL", EBADF);
        return -1;
    }
    v4l2_control control{};
    control.id = id;
    control.value = value;
    if (xioctl(fd, VIDIOC_S_CTRL, &control) < 0) {
        std::perror("VIDIOC_S_CTRL");
        return -1;
    }
    return 0;
}

int32_t KorvaneTOFCSISensor::readControl(uint32_t id, int32_t* value) {
    const int fd = controlFd();
    if (fd < 0) {
        printRequestError("VIDIOC_G_CTRL", EBADF);
        return -1;
    }
    v4l2_control control{};
    control.id = id;
    if (xioctl(fd, VIDIOC_G_CTRL, &control) < 0) {
        std::perror("VIDIOC_G_CTRL");
        return -1;
    }
    *value = control.value;
    return 0;
}

// One write message: register address (2 bytes) then the value, most significant byte first.
int32_t KorvaneTOFCSISensor::writeFrameRate(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    // Frame rate 30 is sent as 06 33 00 00 00 1E.
    uint8_t bytes[6] = {static_cast<uint8_t>(kFrameRateRegister >> 8),
                        static_cast<uint8_t>(kFrameRateRegister & 0xFF),
                        static_cast<uint8_t>(v >> 24),
                        static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
    i2c_msg msg{};
    msg.addr = i2c_address;
    msg.flags = 0;
    msg.len = sizeof bytes;
    msg.buf = bytes;
    i2c_rdwr_ioctl_data transfer{};
    transfer.msgs = &msg;
    transfer.nmsgs = 1;
    if (!i2c_fd.valid())
        return -2;
    // I2C_RDWR returns the number of messages transferred, so anything below 1 is failure.
    return sys().ioctl(i2c_fd.get(), I2C_RDWR, &transfer) < 1 ? -2 : 0;
}

int32_t KorvaneTOFCSISensor::setControl(CameraCtrl ctrl, int32_t value) {
    switch (ctrl) {
        case RANGE:
            // Only 2 and 4 are ranges; any other value is unsupported (1) and sends nothing.
            if (value != 2 && value != 4)
                return 1;
            return writeControl(kRangeControl, value == 2 ? 1 : 0);
        case FMT_WIDTH:
            // Size changes only update `info`; they take effect at the next start.
            info.width = static_cast<uint32_t>(value);
            return 0;
        case FMT_HEIGHT:
            info.height = static_cast<uint32_t>(value);
            return 0;
        case EXPOSURE:
            return writeControl(V4L2_CID_EXPOSURE, value);
        case FRAME_RATE:
            // Stored before the write, so getControl reports the requested rate even if the I2C
            // write fails.
            frame_rate = value;
            return writeFrameRate(value);
        default:
            return 1;
    }
}

int32_t KorvaneTOFCSISensor::getControl(CameraCtrl ctrl, int32_t* value) {
    if (value == nullptr)
        return 1;
    switch (ctrl) {
        case RANGE: {
            int32_t raw = 0;
            // Reading the driver control back maps any non-zero value to 2 and zero to 4.
            if (readControl(kRangeControl, &raw) != 0)
                return -1;
            *value = raw != 0 ? 2 : 4;
            return 0;
        }
        case FMT_WIDTH:
            *value = static_cast<int32_t>(info.width);
            return 0;
        case FMT_HEIGHT:
            *value = static_cast<int32_t>(info.height);
            return 0;
        case EXPOSURE:
            return readControl(V4L2_CID_EXPOSURE, value);
        case FRAME_RATE:
            *value = frame_rate;
            return 0;
        default:
            return 1;
    }
}

}  // namespace Korvane
