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

// Where the frames of a recording lie: the header and what the file's length allows.
//
// The frame count is written when the recording is closed; a recording cut short (Ctrl-C
// before close, a full disk, a crash) holds 0 there, or a count larger than the file holds.
// Either way the frames are the whole frames the file holds; a partial last frame is ignored.
struct RecordingLayout {
    RecordingHeader header;
    uint64_t header_size = kRecordingHeaderSize;  // bytes before the first frame
    uint64_t frame_bytes = 0;                     // one frame: 8-byte timestamp and samples
    uint64_t frames = 0;                          // frames to replay, at least 1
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

// Checks the header in the first `size` bytes of a recording of `file_size` bytes and works out
// its frames; false with a reason in `error`.
bool parseRecordingHeader(const uint8_t* data, size_t size, uint64_t file_size,
                          RecordingLayout& out, std::string& error);

// Parses a whole recording; false with a reason in `error` for anything malformed or truncated.
bool parseRecording(const uint8_t* data, size_t size, Recording& out, std::string& error);

// A recording read from its file frame by frame (pread): memory stays at one frame whatever
// the file's length. Open checks the header and that timestamps never go backwards.
class RecordingFile {
public:
    RecordingFile() = default;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;
    ~RecordingFile();

    // Takes ownership of `fd` (a regular file open for reading) whatever the outcome.
    bool open(int fd, std::string& error);

    const RecordingLayout& layout() const { return layout_; }
    const RecordingHeader& header() const { return layout_.header; }
    uint64_t frames() const { return layout_.frames; }
    uint64_t firstTimestamp() const { return first_ms_; }
    uint64_t lastTimestamp() const { return last_ms_; }

    // Reads frame `index` (< frames()): its timestamp (ms) and, unless `samples` is null, its
    // width x height little-endian int16 samples. False with a reason when the file no longer
    // holds it.
    bool readFrame(uint64_t index, uint64_t& timestamp, uint8_t* samples, std::string& error) const;

private:
    bool readAt(uint64_t offset, void* out, size_t bytes, std::string& error) const;

    int fd_ = -1;
    RecordingLayout layout_;
    uint64_t first_ms_ = 0, last_ms_ = 0;
};

// Serialises a recording (frame_count is set to the number of frames).
std::vector<uint8_t> writeRecording(const Recording& recording);

}  // namespace Korvane::vcam
