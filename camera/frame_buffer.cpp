/*
 * Implements the three frame object types. Each constructor allocates zero-filled sample arrays of
 * width × height samples. getData and getFormat answer only for the image types the object holds,
 * and null or -1 for any other type. setTimestamp writes the time into every format the object
 * keeps.
 */
#include "korvane/frame_buffer.h"

namespace Korvane {

namespace {
size_t pixels(uint32_t width, uint32_t height) {
    // Widening before the multiply keeps a large size from wrapping in 32 bits: 70000 × 70000
    // exceeds 4,294,967,295.
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}
}  // namespace

RawData::RawData(uint32_t width, uint32_t height)
    : data(new int16_t[pixels(width, height)]()), format{width, height, RAW, 0} {}

void RawData::setTimestamp(uint64_t timestamp_ms) {
    format.timestamp = timestamp_ms;
}

void* RawData::getData(FrameType type) {
    return type == RAW ? data.get() : nullptr;
}

int32_t RawData::getFormat(FrameType type, FrameDataFormat& out) {
    if (type != RAW)
        return -1;
    out = format;
    return 0;
}

DepthData::DepthData(const FrameDataFormat& depthFormat, const FrameDataFormat& confidenceFormat)
    : confidence(new float[pixels(confidenceFormat.width, confidenceFormat.height)]()),
      amplitude(new float[pixels(confidenceFormat.width, confidenceFormat.height)]()),
      depth(new float[pixels(depthFormat.width, depthFormat.height)]()),
      depth_format(depthFormat),
      confidence_format(confidenceFormat) {}

void DepthData::setTimestamp(uint64_t timestamp_ms) {
    depth_format.timestamp = timestamp_ms;
    confidence_format.timestamp = timestamp_ms;
}

void* DepthData::getData(FrameType type) {
    switch (type) {
        case CONFIDENCE:
            return confidence.get();
        case DEPTH:
            return depth.get();
        case AMPLITUDE:
            return amplitude.get();
        default:
            return nullptr;
    }
}

int32_t DepthData::getFormat(FrameType type, FrameDataFormat& out) {
    switch (type) {
        case DEPTH:
            out = depth_format;
            return 0;
        case CONFIDENCE:
        // Amplitude has no format of its own and reports the confidence format.
        case AMPLITUDE:
            out = confidence_format;
            return 0;
        default:
            return -1;
    }
}

CacheData::CacheData(uint32_t width, uint32_t rows)
    : data(new uint8_t[2 * pixels(width, rows)]()),
      format{width, rows, CACHE, 0},
      size_bytes_(2 * pixels(width, rows)) {}

void CacheData::setTimestamp(uint64_t timestamp_ms) {
    format.timestamp = timestamp_ms;
}

void* CacheData::getData(FrameType type) {
    return type == CACHE ? data.get() : nullptr;
}

int32_t CacheData::getFormat(FrameType type, FrameDataFormat& out) {
    if (type != CACHE)
        return -1;
    out = format;
    return 0;
}

}  // namespace Korvane
