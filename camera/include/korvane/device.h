#pragma once
// Abstract device model: turns the capture buffer of one whole raw frame into a raw frame or
// into depth, amplitude and confidence images.
//
// Threading: getRawImages/getPhaseImage run in the capture thread; everything else in the
// caller's thread (the camera serialises control calls).

#include <cstdint>
#include <string>

#include "korvane/sensor.h"
#include "korvane/types.h"

namespace Korvane {

// Which raw frame a depth result was computed from: the camera's number of that frame
// (KorvaneFrameBuffer::sequence) and the sensor's capture time of it in milliseconds.
struct FrameOrigin {
    uint64_t sequence = 0;
    uint64_t timestamp_ms = 0;
};

class KorvaneDevice {
public:
    virtual ~KorvaneDevice() = default;

    virtual DeviceType getDeviceType() = 0;
    // How many driver buffers make one whole raw frame of this model: the HQVGA model reads its
    // four phase images as four buffers; the VGA model's stacked sub-images (five or ten,
    // whatever the mode) arrive as one buffer. The camera hands it to the sensor at open.
    virtual int32_t framesPerRead() const = 0;
    // Raw layout of one whole sensor frame and output layout of the processed images.
    virtual void getLayouts(ImageLayout& raw, ImageLayout& output) = 0;
    // Binds the sensor (not owned). Returns 0 on success.
    virtual int32_t init(KorvaneTOFSensor* sensor) = 0;
    virtual int32_t release() = 0;
    // Runs before the sensor starts (may set sensor controls).
    virtual int32_t prepare() = 0;
    // Runs after the sensor started.
    virtual int32_t start() = 0;
    virtual int32_t stop() = 0;
    virtual int32_t setControl(CameraCtrl ctrl, int32_t value) = 0;
    virtual int32_t setControlExt(CameraCtrl ctrl, const char* value) = 0;
    virtual int32_t getControl(CameraCtrl ctrl, int32_t* value) = 0;
    virtual int32_t getControlExt(CameraCtrl ctrl, const char** value) = 0;
    // Fills the RawData array from the capture buffer; true on success.
    virtual bool getRawImages(const uint8_t* capture, int16_t* out) = 0;
    // Fills depth (mm), amplitude and confidence from the capture buffer; true on success.
    virtual bool getPhaseImage(const uint8_t* capture, float* depth, float* amplitude,
                               float* confidence) = 0;
    // getPhaseImage for the raw frame `fed`; on true, `result` names the raw frame the images
    // were computed from. A model that computes a frame's images from that frame alone (HQVGA)
    // answers `fed`; the VGA model's library hands out the result of an earlier frame.
    virtual bool getPhaseImageOf(const uint8_t* capture, const FrameOrigin& fed,
                                 FrameOrigin& result, float* depth, float* amplitude,
                                 float* confidence) {
        if (!getPhaseImage(capture, depth, amplitude, confidence))
            return false;
        result = fed;
        return true;
    }
    // Why the model can deliver no more frames until it is started again (its processing
    // stopped after repeated failures); "" while it can. Asked by the capture thread after a
    // frame failed.
    virtual std::string streamError() { return std::string(); }
};

}  // namespace Korvane
