#pragma once
// Conversions from the pixel packing of one V4L2 driver buffer into the camera's capture
// buffer of little-endian 16-bit samples (12 significant bits).
//
// Each routine appends at the output's running position and never writes past its capacity:
// whatever a driver buffer holds beyond the room left is dropped. A whole frame of several
// driver buffers is assembled by resetting the position to 0 and appending buffer after buffer.

#include <cstddef>
#include <cstdint>

#include "korvane/types.h"

namespace Korvane {

enum class CsiUnpack : int32_t {
    LineCopy,          // 512-byte lines, the first 480 bytes (240 samples) of each are pixels
    BlockPermutation,  // 960-byte blocks re-ordered as the Jetson capture path delivers them
    Packed12,          // three bytes carry two 12-bit samples; lines padded to 16 bytes
    PlainCopy,         // already 16-bit samples
};

// Buffer length of the 240 x 180 sensor delivering 512-byte lines.
constexpr size_t kCsiLineCopyBufferBytes = 92160;

// The routine for a driver buffer of `bufferLength` bytes on `platform`.
CsiUnpack chooseCsiUnpack(size_t bufferLength, Platform platform);

// Capture buffer being filled: `position` counts bytes written since the frame began.
struct CsiOutput {
    uint8_t* data = nullptr;
    size_t capacity = 0;  // bytes
    size_t position = 0;  // bytes
};

// Appends the conversion of `length` bytes at `src` to `out`. `width` (pixels per line) is
// used by the packed routine only.
void csiUnpack(CsiUnpack kind, const uint8_t* src, size_t length, uint32_t width, CsiOutput& out);

}  // namespace Korvane
