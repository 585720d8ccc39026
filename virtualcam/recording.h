#pragma once
// Raw recording: a 64-byte header, then timestamped raw frames as the camera delivers them in
// RAW mode (documented in docs/virtualcam.md). Little-endian throughout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::vcam {

constexpr char kRecordingMagic[8] = {'K', 'V', 'R', 'A', 'W', 'R', 'E', 'C'};
constexpr uint32_t kRecordingVersion = 1;
constexpr uint32_t kRecordingHeaderSize = 64;

// HQVGA: 240 x 720 raw frames of 4 captures of 240 x 180 (row 4r + p is line r of phase p, each
// sample the decoded 11-bit value times 16). VGA: W x R raw frames of 1 capture of W x R, the
// capture's 12-bit samples unchanged (vga_model.h).
struct RecordingHeader {
    uint32_t device_type = 1;     // 1 HQVGA, 0 VGA
    uint32_t width = 240;         // raw frame width, samples
    uint32_t height = 720;        // raw frame rows
    uint32_t sensor_width = 240;  // capture size of the sensor, samples x lines
    uint32_t sensor_height = 180;
    uint32_t captures = 4;     // sensor captures per raw frame
    uint32_t fps = 30;         // frame rate when recorded, frames per second
    int32_t range_mm = 4000;   // RANGE control when recorded
    uint32_t bit_width = 12;   // sensor bits per sample
    uint32_t frame_count = 0;  // frames that follow; 0: as many whole frames as the file holds
};

struct Recording {
    RecordingHeader header;
    std::vector<uint64_t> timestamps;          // milliseconds, one per frame
    std::vector<std::vector<int16_t>> frames;  // width x height samples each
};

// True for the raw frame geometry of one of the VGA camera's modes: width 640 or 320 and
// 10 (double frequency) or 5 (single) sub-images of 480 or 240 lines, each with one more line.
bool isVgaRawLayout(uint32_t width, uint32_t rows);

// True when `data` begins with the recording magic.
bool looksLikeRecording(const uint8_t* data, size_t size);

// Parses a whole recording; false with a reason in `error` for anything malformed or truncated.
bool parseRecording(const uint8_t* data, size_t size, Recording& out, std::string& error);

// Serialises a recording (frame_count is set to the number of frames).
std::vector<uint8_t> writeRecording(const Recording& recording);

}  // namespace Korvane::vcam
