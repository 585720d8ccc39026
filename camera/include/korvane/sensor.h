#pragma once
// Abstract sensor back end: how whole raw frames are read from the camera (CSI through V4L2,
// USB through the camera maker's library, or a test double).
//
// Threading: open/close/start/stop and the control calls run in the caller's thread; getFrame
// runs in the camera's capture thread while it is started. The camera serialises control calls
// among themselves, but a control call may arrive while getFrame runs.

#include <cstddef>
#include <cstdint>

#include "korvane/types.h"

namespace Korvane {

// A pinhole lens in pixels of the depth image it applies to.
struct SensorLens {
    double fx = 0, fy = 0, cx = 0, cy = 0;  // pixels
    uint32_t width = 0, height = 0;         // depth image, pixels
    bool radial = false;      // the device's depth is the distance along the ray (else Z)
    bool from_scene = false;  // a virtual camera's scene chose it (else the model's default)
};

class KorvaneTOFSensor {
public:
    virtual ~KorvaneTOFSensor() = default;

    // Opens the device and fills width, height, bit_width and bpp of `info` (the rest is set
    // by the camera). Returns 0 or an error code.
    virtual int32_t open(CameraInfo& info) = 0;
    // Releases everything open acquired. Returns 0.
    virtual int32_t close() = 0;
    // Begins streaming. Returns 0 or an error code.
    virtual int32_t start() = 0;
    // Ends streaming. Returns 0 or an error code.
    virtual int32_t stop() = 0;
    // The sensor's copy of the camera information; width, height, bit_width and bpp reflect
    // the capture format in force.
    virtual CameraInfo getCameraInfo() = 0;
    // Reads framesPerRead() driver buffers one after another into `buffer` (never more than
    // `capacity` bytes) and stores the frame time in milliseconds. Returns 0 on success.
    virtual int32_t getFrame(uint8_t* buffer, size_t capacity, uint64_t* timestamp_ms) = 0;
    virtual int32_t setControl(CameraCtrl ctrl, int32_t value) = 0;
    virtual int32_t getControl(CameraCtrl ctrl, int32_t* value) = 0;
    // The lens when the back end knows it (a virtual camera knows its scene's); -1 otherwise,
    // `lens` untouched. Real sensors do not tell: their lens comes from calibration or the
    // device model's default.
    virtual int32_t getLens(SensorLens& lens) {
        (void)lens;
        return -1;
    }

    // How many driver buffers make up one whole raw frame. The camera sets it at open from the
    // device model (KorvaneDevice::framesPerRead); it stays 1 until then. A count below 1 makes
    // getFrame answer at once without a frame. Set it only while the sensor is not streaming.
    int32_t framesPerRead() const { return frames_per_read_; }
    void setFramesPerRead(int32_t count) { frames_per_read_ = count; }

private:
    int32_t frames_per_read_ = 1;
};

}  // namespace Korvane
