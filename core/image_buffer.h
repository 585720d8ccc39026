// Frame memory of the processing pipeline: one 128-byte aligned block cut into eight groups,
// each holding one buffer of each of the four pools a frame travels through (input, correction
// output, post-processing input, post-processing output).
//
// The block is sized from the frame profile at the first allocation and kept. A later
// allocation with the same layout keeps the pools as they are; one with a different layout
// re-cuts the pools for it (growing the block when it must), so the raw slot always matches the
// frames of the current profile.
//
// Threading: no lock. AllocImageGroupBuffer and ReleaseBuffer rebuild the pool lists and must
// not run while a worker uses the pools (the lists are only read afterwards). The hand-over of a
// buffer between its pool's writer and reader goes through its data-state word: the writer
// completes the payload, then stores FULL with release order; the reader loads the state with
// acquire order before touching the payload, and stores EMPTY with release order after its last
// read. seqId, depthId and tag belong to the payload.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qy_types.h"

namespace QySdk {

enum PixelFormat : uint32_t {
    PIXEL_FORMAT_INVALID = 0,
    PIXEL_FORMAT_YUV = 1,
    PIXEL_FORMAT_NV12 = 2,
    PIXEL_FORMAT_RAW10 = 4,
    PIXEL_FORMAT_RAW12 = 8,  // 12-bit samples in 16-bit words
    PIXEL_FORMAT_Y16 = 16,
    PIXEL_FORMAT_Y8 = 32,
    PIXEL_FORMAT_PC32F = 64,  // three 32-bit floats per pixel
};

enum FrameType : uint32_t {
    FRAME_TYPE_DEPTH_RAW = 0,
};

enum SensorType : uint32_t {
    SENSOR_TYPE_TOF = 0,
    SENSOR_TYPE_RGB = 1,
};

enum BufferDataState : uint32_t {
    BUFFER_DATA_STATE_EMPTY = 0,
    BUFFER_DATA_STATE_FULL = 1,
    BUFFER_DATA_STATE_ERROR = 2,  // never set
};

enum BufferUseState : uint32_t {
    BUFFER_USE_STATE_FREE = 0,
    BUFFER_USE_STATE_BUSY = 1,  // never set
};

enum BufferUseType : uint32_t {
    BUFFER_WRITE = 0,
    BUFFER_READ = 1,
};

struct OutputImage {
    uint8_t* data = nullptr;
    uint32_t size = 0;  // bytes
};

struct FrameResolution {
    uint32_t width;
    uint32_t height;
};

struct FrameDetail {
    FrameResolution res;
    FrameType type;
    PixelFormat fmt;
    uint16_t addInfoLines;  // added-information lines behind each sub-image
    uint16_t phasesNum;     // sub-images per MIPI frame
    uint32_t numInputFrames;
};

struct FrameMapDetails {
    uint32_t framesNum;
    FrameDetail detail;
};

// Slots of ImageBuffer::buf. W x H is one processed image (H excludes the info line).
enum ImageSlot : int {
    IMAGE_SLOT_RAW = 0,         // the whole raw frame: all MIPI frames, 128-byte aligned each
    IMAGE_SLOT_DEPTH = 1,       // 16-bit, W x (H + 1): the extra line carries the 56-byte trailer
    IMAGE_SLOT_GRAY = 2,        // 16-bit, W x H
    IMAGE_SLOT_BG = 3,          // 16-bit, W x H
    IMAGE_SLOT_AMP = 4,         // 16-bit, W x H
    IMAGE_SLOT_CONFIDENCE = 5,  // 8-bit, W x H
    IMAGE_SLOT_FLAG = 6,        // 8-bit, W x H
    IMAGE_SLOT_POINT = 7,       // three 32-bit floats per pixel
    IMAGE_SLOT_RGB = 8,         // always {null, 0}
    IMAGE_SLOT_TRAILER = 9,     // address after slot 7, size 0; 128 zeroed bytes reserved there
    IMAGE_SLOT_NUM = 10,
};

// The caller's identity of a raw frame, carried unchanged from the input buffer it was fed into
// to the result computed from it, so a result names the frame it came from. Units are the
// caller's (the camera: its frame number and the sensor's time in milliseconds).
struct FrameTag {
    uint64_t sequence = 0;
    uint64_t timestamp = 0;
};

struct ImageBuffer {
    FrameMapDetails mapInfo{};  // layout of the raw frame this buffer was sized for
    OutputImage buf[IMAGE_SLOT_NUM];
    int32_t bufId = 0;  // group index 0 ... 7, equal to the position in its pool
    // Sequence number of the frame in the buffer. Unsigned and compared wrap-aware (the
    // signed difference), so the count may run past 2^32 without the oldest frame going missing.
    uint32_t seqId = 0;
    int32_t depthId = 0;  // carried from pool to pool with the frame
    FrameTag tag{};       // carried from pool to pool with the frame
    std::atomic<BufferDataState> bufDataSts{BUFFER_DATA_STATE_EMPTY};
    std::atomic<BufferUseState> bufUseSts{BUFFER_USE_STATE_FREE};
};

using ImageBufferPtr = std::shared_ptr<ImageBuffer>;

class ImageBufferManager {
public:
    static constexpr int kGroupNum = 8;
    static constexpr size_t kAlign = 128;
    // Bytes kept zeroed behind slot 7 of every buffer, where the trailer slot points.
    static constexpr size_t kTrailerReserve = 128;

    // Block allocation, replaceable for tests: returns kAlign-aligned memory or null.
    using AllocFn = void* (*)(size_t bytes);
    using FreeFn = void (*)(void* block);

    // Each SDK handle owns one (Pipeline, pipeline_sync.h).
    ImageBufferManager();
    ImageBufferManager(AllocFn alloc, FreeFn release);
    ~ImageBufferManager();
    ImageBufferManager(const ImageBufferManager&) = delete;
    ImageBufferManager& operator=(const ImageBufferManager&) = delete;

    // Builds the four pools for the profile. STATUS_OK when the pools are ready (also when the
    // layout was already in place); STATUS_UNAVAILABLE when the block cannot be allocated and
    // STATUS_INVALID_ARGUMENT when the sizes do not fit 32 bits; the pools are then empty.
    Status AllocImageGroupBuffer(const FrameProfile& profile, const WorkModeConfig& modeCfg,
                                 uint32_t numMIPIFrames);

    // Bytes of a width x height image; 0 with an error log for an unsupported format or a size
    // beyond 32 bits.
    static uint32_t CalcFrameSize(const FrameResolution& res, PixelFormat format);

    // One selection for every pool (the correction and post-processing workers call these):
    // BUFFER_WRITE: the first EMPTY buffer in pool order; BUFFER_READ: the FULL buffer with the
    // smallest seqId. STATUS_UNAVAILABLE when there is none or bufType is neither (logged);
    // `out` is then unchanged. PpGetInBufs reads.
    Status GetInBufsVector(BufferUseType bufType, ImageBufferPtr& out);
    Status GetOutBufsVector(BufferUseType bufType, ImageBufferPtr& out);
    Status PpGetInBufs(ImageBufferPtr& out);
    Status PpGetOutBufs(BufferUseType bufType, ImageBufferPtr& out);

    // Moves the oldest corrected frame into a free post-processing input buffer (depth, gray,
    // background, amplitude and flag slots); with none free the corrected frame is dropped and
    // STATUS_UNAVAILABLE returned.
    Status SetPpInBufs();

    void SetRawVector(SensorType sensorType, const std::vector<std::shared_ptr<OutputImage>>& list);
    void GetRawVector(SensorType sensorType, std::vector<std::shared_ptr<OutputImage>>& list);

    int32_t GetCommSize() const { return commSize_; }
    void SetCommSize(int32_t size) { commSize_ = size; }

    // Empties the four pools; the block stays allocated for the next allocation.
    void ReleaseBuffer();

    // Bytes of the block currently allocated (0 before the first allocation).
    size_t GetBlockSize() const { return blockSize_; }

    // True when some buffer of `pool` is in `state` (acquire load); the workers' idle test.
    static bool AnyInState(const std::vector<ImageBufferPtr>& pool, BufferDataState state);

    // The four pools, for inspection.
    const std::vector<ImageBufferPtr>& InBufs() const { return inBufs_; }
    const std::vector<ImageBufferPtr>& OutBufs() const { return outBufs_; }
    const std::vector<ImageBufferPtr>& PpInBufs() const { return ppInBufs_; }
    const std::vector<ImageBufferPtr>& PpOutBufs() const { return ppOutBufs_; }

private:
    void ClearPools();
    void FreeBlock();

    std::vector<std::shared_ptr<OutputImage>> ToFRawVec_;
    std::vector<std::shared_ptr<OutputImage>> RgbRawVec_;  // reserved; never filled
    std::vector<ImageBufferPtr> inBufs_;
    std::vector<ImageBufferPtr> outBufs_;
    std::vector<ImageBufferPtr> ppInBufs_;
    std::vector<ImageBufferPtr> ppOutBufs_;
    int32_t commSize_ = 0;
    bool bufAllocFlag_ = false;

    AllocFn alloc_;
    FreeFn free_;
    uint8_t* block_ = nullptr;
    size_t blockSize_ = 0;
    FrameMapDetails layout_{};  // raw-frame layout the pools are cut for
};

}  // namespace QySdk
