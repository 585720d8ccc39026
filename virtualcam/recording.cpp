/*
 * Reads, checks and writes the raw recording format. The format is a 64-byte little-endian header
 * followed by frames, each an 8-byte millisecond timestamp and width x height 16-bit samples.
 * parseRecordingHeader is the gate both readers pass: it checks the magic, the version and the
 * camera geometry, and works out how many whole frames the file holds. parseRecording decodes a
 * whole file held in memory into vectors. RecordingFile keeps only a descriptor and that layout,
 * and fetches frames on demand with pread. writeRecording emits the same layout, so its output
 * parses back with frame_count equal to the frames written.
 */
#include "recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Korvane::vcam {

namespace {

// Decodes little-endian whatever the host byte order, with byte 0 least significant; e.g. bytes 01
// 02 00 00 give 0x0201 = 513.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Low word first, matching put64.
uint64_t get64(const uint8_t* p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}
// Appends the least significant byte first, the inverse of get32.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace

// Each sub-image is h lines plus one. Width 640 gives h 480, so only 4810 (10 x 481) or 2405 (5 x
// 481) rows pass. Width 320 gives 2410 or 1205. Any other width gives h 0 and fails.
bool isVgaRawLayout(uint32_t width, uint32_t rows) {
    const uint32_t h = width == 640 ? 480 : width == 320 ? 240 : 0;
    return h != 0 && (rows == 10 * (h + 1) || rows == 5 * (h + 1));
}

// Compares only the 8 magic bytes; a buffer shorter than the magic is rejected before memcmp reads
// it.
bool looksLikeRecording(const uint8_t* data, size_t size) {
    return size >= sizeof kRecordingMagic && std::memcmp(data, kRecordingMagic, 8) == 0;
}

// `size` may be less than `file_size` when only the head of a file was read. Only the first 64
// bytes of `data` are decoded, while `file_size` bounds the header size and the frame count.
bool parseRecordingHeader(const uint8_t* data, size_t size, uint64_t file_size,
                          RecordingLayout& out, std::string& error) {
    if (!looksLikeRecording(data, size)) {
        error = "not a raw recording (bad magic)";
        return false;
    }
    // `size` must cover the fixed 64-byte header so that every field read below stays inside the
    // buffer.
    if (size < kRecordingHeaderSize || file_size < kRecordingHeaderSize) {
        error = "recording header truncated";
        return false;
    }
    const uint32_t version = get32(data + 8);
    const uint32_t headerSize = get32(data + 12);
    if (version != kRecordingVersion) {
        error = "unsupported recording version " + std::to_string(version);
        return false;
    }
    // The stored header size may exceed 64, since frames start after it, but never the file
    // length, so file_size - headerSize below cannot wrap.
    if (headerSize < kRecordingHeaderSize || headerSize > file_size) {
        error = "bad recording header size";
        return false;
    }
    // Ten fields from offset 16, in the order writeRecording emits them; range_mm is reinterpreted
    // as signed.
    RecordingHeader h;
    h.device_type = get32(data + 16);
    h.width = get32(data + 20);
    h.height = get32(data + 24);
    h.sensor_width = get32(data + 28);
    h.sensor_height = get32(data + 32);
    h.captures = get32(data + 36);
    h.fps = get32(data + 40);
    h.range_mm = static_cast<int32_t>(get32(data + 44));
    h.bit_width = get32(data + 48);
    h.frame_count = get32(data + 52);
    // The HQVGA layout (four 240 x 180 captures stacked row by row) or one of the VGA camera's
    // four (one capture: the whole raw frame of 10 or 5 sub-images with their information lines).
    const bool hqvga = h.device_type == 1 && h.width == 240 && h.height == 720 &&
                       h.sensor_width == 240 && h.sensor_height == 180 && h.captures == 4;
    // A VGA raw frame is its single capture, so the sensor size must equal the frame size.
    const bool vga = h.device_type == 0 && h.captures == 1 && h.sensor_width == h.width &&
                     h.sensor_height == h.height && isVgaRawLayout(h.width, h.height);
    if (!hqvga && !vga) {
        error =
            "recording is neither of the HQVGA camera (240 x 720 raw frames of 4 captures) nor of "
            "the VGA camera (640 x 4810, 640 x 2405, 320 x 2410 or 320 x 1205 raw frames of 1 "
            "capture)";
        return false;
    }
    if (h.fps < 1 || h.fps > 100) {
        error = "recording frame rate must be 1 .. 100";
        return false;
    }
    // Each frame is an 8-byte timestamp plus 2 bytes per sample; an HQVGA frame is 8 + 2 x 240 x
    // 720 = 345608 bytes.
    const uint64_t frameBytes = 8 + 2 * uint64_t(h.width) * h.height;
    // Integer division drops a partial trailing frame: a file holding 2.5 frames' bytes after the
    // header gives 2.
    const uint64_t available = (file_size - headerSize) / frameBytes;
    // A count the file cannot hold is stale (the writer stopped before close): trust the length.
    const uint64_t count =
        h.frame_count != 0 && h.frame_count <= available ? h.frame_count : available;
    // Reached when the file holds less than one whole frame after the header.
    if (count == 0) {
        error = "recording holds no frames";
        return false;
    }
    out.header = h;
    out.header_size = headerSize;
    out.frame_bytes = frameBytes;
    out.frames = count;
    return true;
}

// Passes the buffer length as the file size, so every frame the layout counts lies inside `data`
// and the loop needs no further bounds checks.
bool parseRecording(const uint8_t* data, size_t size, Recording& out, std::string& error) {
    RecordingLayout layout;
    if (!parseRecordingHeader(data, size, size, layout, error))
        return false;
    const size_t samples = size_t(layout.header.width) * layout.header.height;
    Recording r;
    r.header = layout.header;
    r.timestamps.reserve(layout.frames);
    r.frames.reserve(layout.frames);
    const uint8_t* p = data + layout.header_size;
    for (size_t f = 0; f < layout.frames; ++f, p += layout.frame_bytes) {
        const uint64_t ts = get64(p);
        // Equal timestamps pass; only a decrease fails. `out` keeps its old value because frames
        // are built in the local `r`.
        if (!r.timestamps.empty() && ts < r.timestamps.back()) {
            error = "recording timestamps go backwards at frame " + std::to_string(f);
            return false;
        }
        r.timestamps.push_back(ts);
        std::vector<int16_t> frame(samples);
        for (size_t i = 0; i < samples; ++i) {
            // Low byte first, then the 16-bit pattern is cast to int16, so bytes F0 FF read as
            // -16.
            frame[i] = static_cast<int16_t>(p[8 + 2 * i] | (p[9 + 2 * i] << 8));
        }
        r.frames.push_back(std::move(frame));
    }
    out = std::move(r);
    return true;
}

RecordingFile::~RecordingFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// pread may return fewer bytes than asked, so the loop continues from where it stopped. A call
// interrupted by a signal (EINTR) is retried, and end of file before all bytes arrive is an error.
bool RecordingFile::readAt(uint64_t offset, void* out, size_t bytes, std::string& error) const {
    auto* p = static_cast<uint8_t*>(out);
    while (bytes > 0) {
        const ssize_t n = ::pread(fd_, p, bytes, static_cast<off_t>(offset));
        if (n > 0) {
            p += n;
            offset += static_cast<uint64_t>(n);
            bytes -= static_cast<size_t>(n);
        } else if (n == 0) {
            error = "recording ends early (the file shrank)";
            return false;
        } else if (errno != EINTR) {
            error = std::string("cannot read the recording: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// On every path fd_ ends up holding the new descriptor, so the destructor closes it even when open
// fails; a descriptor held before is closed first.
bool RecordingFile::open(int fd, std::string& error) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error = std::string("cannot read the recording: ") + std::strerror(errno);
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // Zero-filled, and at most 64 bytes are read into it. A file shorter than the header passes
    // only `got` bytes, so parseRecordingHeader reports bad magic or truncation.
    uint8_t head[kRecordingHeaderSize] = {};
    const size_t got = static_cast<size_t>(std::min<uint64_t>(fileSize, sizeof head));
    std::string why;
    if (!readAt(0, head, got, why)) {
        error = why;
        return false;
    }
    if (!parseRecordingHeader(head, got, fileSize, layout_, error))
        return false;
    // One 8-byte read per frame: timestamps must not go backwards (replay paces by them).
    for (uint64_t f = 0; f < layout_.frames; ++f) {
        uint8_t raw[8];
        // Frame f's timestamp sits at header_size + f x frame_bytes; e.g. HQVGA frame 2 with a
        // 64-byte header is at 64 + 2 x 345608 = 691280.
        if (!readAt(layout_.header_size + f * layout_.frame_bytes, raw, sizeof raw, error))
            return false;
        const uint64_t ts = get64(raw);
        // first_ms_ and last_ms_ end as the first and last timestamps of the counted frames, which
        // replay paces by.
        if (f > 0 && ts < last_ms_) {
            error = "recording timestamps go backwards at frame " + std::to_string(f);
            return false;
        }
        if (f == 0)
            first_ms_ = ts;
        last_ms_ = ts;
    }
    return true;
}

bool RecordingFile::readFrame(uint64_t index, uint64_t& timestamp, uint8_t* samples,
                              std::string& error) const {
    const uint64_t at = layout_.header_size + index * layout_.frame_bytes;
    uint8_t raw[8];
    // Out-of-range indices fail here, before any read uses `at`.
    if (index >= layout_.frames) {
        error = "recording frame " + std::to_string(index) + " out of range";
        return false;
    }
    // A null `samples` reads just the timestamp. Samples are copied as raw little-endian bytes,
    // frame_bytes - 8 of them. A file that shrank since open fails here with readAt's reason.
    if (!readAt(at, raw, sizeof raw, error) ||
        (samples && !readAt(at + 8, samples, static_cast<size_t>(layout_.frame_bytes - 8), error)))
        return false;
    // `timestamp` is written only on success.
    timestamp = get64(raw);
    return true;
}

std::vector<uint8_t> writeRecording(const Recording& r) {
    // The 8 magic bytes come first, then twelve uint32 fields; range_mm goes out as its
    // two's-complement bit pattern.
    std::vector<uint8_t> out(kRecordingMagic, kRecordingMagic + 8);
    const RecordingHeader& h = r.header;
    for (uint32_t v :
         {kRecordingVersion, kRecordingHeaderSize, h.device_type, h.width, h.height, h.sensor_width,
          h.sensor_height, h.captures, h.fps, static_cast<uint32_t>(h.range_mm), h.bit_width,
          static_cast<uint32_t>(r.frames.size())}) {
        put32(out, v);
    }
    // That makes 8 + 12 x 4 = 56 bytes so far; zero padding brings the header to the 64 bytes the
    // reader requires.
    out.resize(kRecordingHeaderSize, 0);
    // Each frame is its timestamp then its samples, low byte first: the layout parseRecording
    // reads back. timestamps[f] is read for every frame index.
    for (size_t f = 0; f < r.frames.size(); ++f) {
        put64(out, r.timestamps[f]);
        for (int16_t s : r.frames[f]) {
            out.push_back(static_cast<uint8_t>(s));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
    return out;
}

}  // namespace Korvane::vcam
