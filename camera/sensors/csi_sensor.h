#pragma once
// Sensor back end of a time-of-flight camera on a MIPI CSI-2 port, driven through V4L2.
//
// The video capture device streams through eight memory-mapped driver buffers; one whole raw
// frame is framesPerRead() consecutive buffers, each converted from its pixel packing into
// 16-bit samples of the capture buffer. On boards with a media controller (Raspberry Pi,
// Raspberry Pi 5, Radxa ROCK) the sensor's V4L2 sub-device carries the format and the driver
// controls; elsewhere the video device does. The module's controller is reached over I2C for
// the frame-rate register. What differs between boards is read from the board's row
// (boards.h).
//
// Threading: open, close, start and stop run in the caller's thread, never while getFrame runs
// (the camera joins its capture thread first). getFrame runs in the capture thread; control
// calls may arrive meanwhile and only touch their own descriptors. getFrame waits for each
// driver buffer at most kBufferWaitMs, so a driver that stops delivering never blocks the
// camera's stop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "boards.h"
#include "korvane/sensor.h"
#include "platform/system_api.h"
#include "sensors/csi_unpack.h"

namespace Korvane {

class KorvaneTOFCSISensor final : public KorvaneTOFSensor {
public:
    static constexpr int kBufferCount = 8;
    static constexpr int kMaxSubdevs = 4;
    // Longest wait for one driver buffer. The slowest stream (1 frame per second) delivers
    // within it; a longer silence makes the frame fail so that the capture loop can stop.
    static constexpr int kBufferWaitMs = 1500;
    // Pause after a device error (device gone, stream off, a dequeue refused) so that a capture
    // loop retrying getFrame does not spin.
    static constexpr int kErrorBackoffMs = 50;
    // Consecutive buffers further apart than this (microseconds) belong to different frames.
    static constexpr int64_t kFrameGapUs = 5000;
    // Buffers one getFrame takes, per buffer of the frame, before it gives up: a driver whose
    // buffers never come close enough together would otherwise keep the read (and the camera's
    // stop, which joins the capture thread) going for as long as it streams.
    static constexpr int kBuffersPerFrameBuffer = kBufferCount;

    KorvaneTOFCSISensor(std::string devicePath, Platform platform);
    ~KorvaneTOFCSISensor() override;
    KorvaneTOFCSISensor(const KorvaneTOFCSISensor&) = delete;
    KorvaneTOFCSISensor& operator=(const KorvaneTOFCSISensor&) = delete;

    // 0, or -2 on any failure (everything opened so far is released again).
    int32_t open(CameraInfo& info) override;
    int32_t close() override;
    // 0; -1 when the format cannot be set or a buffer cannot be requested, mapped or queued
    // (including a driver granting other than 8 buffers); -2 when streaming cannot start.
    int32_t start() override;
    // 0; -2 when the device is not open or a request or unmapping fails. Buffers are unmapped
    // even when the device has vanished.
    int32_t stop() override;
    CameraInfo getCameraInfo() override { return info; }
    // 0 on a whole frame; -2 on a driver failure or time-out, or when kBuffersPerFrameBuffer x
    // framesPerRead() buffers made no frame; 2 for a buffer index out of range.
    int32_t getFrame(uint8_t* buffer, size_t capacity, uint64_t* timestamp_ms) override;
    int32_t setControl(CameraCtrl ctrl, int32_t value) override;
    int32_t getControl(CameraCtrl ctrl, int32_t* value) override;

    // Driver control selecting the modulation range: 1 for 2 m, 0 for 4 m.
    static constexpr uint32_t kRangeControl = 0x00981901;
    // Module register holding the frame rate (frames per second).
    static constexpr uint16_t kFrameRateRegister = 0x0633;

private:
    struct Mapping {
        uint8_t* data = nullptr;
        size_t length = 0;  // bytes mapped
    };

    int32_t openSteps(CameraInfo& cameraInfo);
    void setUpMediaController();
    int32_t findEntityId(int mediaFd, const char* name);
    bool openSubdevNode(uint32_t major, uint32_t minor, UniqueFd& out);
    int32_t readVideoDeviceBusName();
    int32_t openI2c();
    int32_t readCaptureSize(CameraInfo& cameraInfo);
    int32_t setCaptureFormat();
    int32_t verifyCaptureFormat();
    int32_t mapBuffers();
    void releaseBuffers();
    int controlFd() const;
    int32_t writeControl(uint32_t id, int32_t value);
    int32_t readControl(uint32_t id, int32_t* value);
    int32_t writeFrameRate(int32_t value);
    int32_t waitForBuffer();

    std::array<UniqueFd, kMaxSubdevs> subdev_fds;
    uint8_t sensor_subdev = 0;
    uint8_t subdev_count = 0;
    char i2c_bus_name[9] = {};
    UniqueFd i2c_fd;
    uint16_t i2c_address = 0x0C;
    int32_t frame_rate = 0;
    int32_t input_index = 0;
    Platform platform;
    const BoardRow& board;
    std::string path;
    UniqueFd video_fd;
    uint32_t buffer_type = 1;
    std::array<Mapping, kBufferCount> buffers{};
    CameraInfo info{};
    CsiUnpack unpack = CsiUnpack::PlainCopy;
    uint32_t unpack_width = 0;  // capture width at start, pixels (packed routine only)
    bool streaming = false;
};

}  // namespace Korvane
