#pragma once
// Frame objects: one captured frame on its way from the capture thread to the caller.
//
// The frame pool creates them once per output configuration and reuses them for every frame;
// each owns its sample arrays. A frame handed out by requestFrame is touched by nobody else
// until the caller releases it.

#include <cstdint>
#include <memory>

#include "korvane/types.h"

namespace Korvane {

class KorvaneFrameBuffer {
public:
    virtual ~KorvaneFrameBuffer() = default;
    // Writes `timestamp_ms` into every format the object holds.
    virtual void setTimestamp(uint64_t timestamp_ms) = 0;
    // The sample array of image `type`, or null when the object holds no such image.
    virtual void* getData(FrameType type) = 0;
    // Copies the format of image `type` into `format` and returns 0; -1 (and `format`
    // untouched) when the object holds no such image.
    virtual int32_t getFormat(FrameType type, FrameDataFormat& format) = 0;

    // Number of the raw frame this frame was made from: the capture thread counts every whole
    // raw frame it reads from the sensor since start, from 0, skipped ones included. A gap
    // between two frames a caller receives is frames dropped (skip rule, failed conversion, or
    // overwritten because the caller fell behind).
    uint64_t sequence() const { return sequence_; }
    void setSequence(uint64_t number) { sequence_ = number; }

private:
    uint64_t sequence_ = 0;
};

// Raw sensor samples: width x height signed 16-bit values.
class RawData final : public KorvaneFrameBuffer {
public:
    RawData(uint32_t width, uint32_t height);
    void setTimestamp(uint64_t timestamp_ms) override;
    void* getData(FrameType type) override;
    int32_t getFormat(FrameType type, FrameDataFormat& format) override;

private:
    std::unique_ptr<int16_t[]> data;
    FrameDataFormat format;
};

// Depth (millimetres), amplitude and confidence images, width x height floats each.
// The device models write 0 where a pixel has no valid measurement.
class DepthData final : public KorvaneFrameBuffer {
public:
    DepthData(const FrameDataFormat& depthFormat, const FrameDataFormat& confidenceFormat);
    void setTimestamp(uint64_t timestamp_ms) override;
    void* getData(FrameType type) override;
    int32_t getFormat(FrameType type, FrameDataFormat& format) override;

private:
    std::unique_ptr<float[]> confidence;
    std::unique_ptr<float[]> amplitude;
    std::unique_ptr<float[]> depth;
    FrameDataFormat depth_format;
    FrameDataFormat confidence_format;
};

// Capture buffer: width x rows 16-bit samples (2 x width x rows bytes) of one whole raw sensor
// frame. Filled by the sensor, read by the device model, never handed to callers.
class CacheData final : public KorvaneFrameBuffer {
public:
    CacheData(uint32_t width, uint32_t rows);
    void setTimestamp(uint64_t timestamp_ms) override;
    void* getData(FrameType type) override;
    int32_t getFormat(FrameType type, FrameDataFormat& format) override;
    size_t sizeBytes() const { return size_bytes_; }

private:
    std::unique_ptr<uint8_t[]> data;
    FrameDataFormat format;
    size_t size_bytes_;
};

// Where a pool node is; a node is in exactly one place at any time.
enum class NodePlace : uint8_t { Free, Ready, Capturing, Lent };

// One slot of the frame pool.
struct LinkNode {
    LinkNode* next = nullptr;                   // next node of the list holding this one
    std::unique_ptr<KorvaneFrameBuffer> frame;  // owned frame object
    NodePlace place = NodePlace::Free;          // guarded by the queue mutex
};

}  // namespace Korvane
