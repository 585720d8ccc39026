/*
 * Allocates and hands out the pipeline's frame buffers. AllocImageGroupBuffer derives the raw
 * frame geometry from the profile's ROI, binning mode and sub work mode, and sizes eight slots per
 * buffer. It then cuts one aligned block into kGroupNum groups of four regions, one region per
 * pool; every ImageBuffer only points into that block. All getters share SelectBuffer: writers
 * take the first EMPTY buffer, readers the FULL one with the oldest wrap-aware seqId. SetPpInBufs
 * copies a corrected frame from the output pool into a post-processing input buffer and flips both
 * state words.
 */
#include "image_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "log_wrapper.h"

namespace QySdk {

namespace {

// Returns null instead of an error code; AllocImageGroupBuffer treats null as an allocation
// failure. kAlign (128) is a power of two and a multiple of the pointer size, as posix_memalign
// requires.
void* AlignedAlloc(size_t bytes) {
    void* p = nullptr;
    if (posix_memalign(&p, ImageBufferManager::kAlign, bytes) != 0)
        return nullptr;
    return p;
}

// Memory from posix_memalign is released with free.
void AlignedFree(void* p) {
    std::free(p);
}

// Rounds v up to a multiple of a (a must be non-zero): 300 with a = 128 gives (300 + 127) / 128 *
// 128 = 384.
uint64_t AlignUp(uint64_t v, uint64_t a) {
    return (v + a - 1) / a * a;
}

uintptr_t Addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Compares every layout field AllocImageGroupBuffer fills; equality lets the existing pools be
// kept.
bool SameLayout(const FrameMapDetails& a, const FrameMapDetails& b) {
    return a.framesNum == b.framesNum && a.detail.res.width == b.detail.res.width &&
           a.detail.res.height == b.detail.res.height && a.detail.type == b.detail.type &&
           a.detail.fmt == b.detail.fmt && a.detail.addInfoLines == b.detail.addInfoLines &&
           a.detail.phasesNum == b.detail.phasesNum &&
           a.detail.numInputFrames == b.detail.numInputFrames;
}

// Sub-images per MIPI frame of a sub work mode; 0 for the modes the pipeline does not cut.
uint16_t PhasesOfSubMode(uint32_t frameMode) {
    // An unlisted mode returns 0, so the height computed from it is 0; the division by p in
    // AllocImageGroupBuffer is guarded for that case.
    switch (frameMode) {
        case 0:  // two phase images against the calibrated reference phase
            return 2;
        case 1:
            return 4;
        case 2:
        case 3:
            return 5;
        case 7:
        case 8:
        case 9:
            return 7;
        case 10:
            return 4;
        case 11:
            return 5;
        default:
            QY_LOGE("upsupported subWorkmode");
            return 0;
    }
}

// Computes in 64 bits from 64-bit operands so the pixel count cannot wrap. RAW10 and RAW12 take 2
// bytes a pixel (16-bit words) and PC32F takes 12 (three floats). NV12 takes 1.5, so 640x480 gives
// 307200 * 3 / 2 = 460800. Any other format clears *supported and returns 0.
uint64_t FrameBytes(uint64_t width, uint64_t height, PixelFormat format, bool* supported) {
    const uint64_t n = width * height;
    *supported = true;
    switch (format) {
        case PIXEL_FORMAT_NV12:
            return n * 3 / 2;
        case PIXEL_FORMAT_RAW10:
        case PIXEL_FORMAT_RAW12:
        case PIXEL_FORMAT_Y16:
            return 2 * n;
        case PIXEL_FORMAT_Y8:
            return n;
        case PIXEL_FORMAT_PC32F:
            return 12 * n;
        default:
            *supported = false;
            return 0;
    }
}

// The lowest index wins, so buffers at the front of the pool are reused first.
int FirstEmpty(const std::vector<ImageBufferPtr>& pool) {
    for (size_t i = 0; i < pool.size(); ++i) {
        if (pool[i]->bufDataSts.load(std::memory_order_acquire) == BUFFER_DATA_STATE_EMPTY) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// a comes before b in a wrapping 32-bit sequence (less than half the range apart).
bool SeqBefore(uint32_t a, uint32_t b) {
    // Example: a = 0xFFFFFFFF, b = 1 gives a - b = 0xFFFFFFFE, which is -2 as int32. So a frame
    // numbered just before the counter wraps still counts as older than one after it.
    return static_cast<int32_t>(a - b) < 0;
}

// The comparison is strict, so among equal seqIds the lowest index is kept.
int OldestFull(const std::vector<ImageBufferPtr>& pool) {
    int best = -1;
    for (size_t i = 0; i < pool.size(); ++i) {
        if (pool[i]->bufDataSts.load(std::memory_order_acquire) != BUFFER_DATA_STATE_FULL)
            continue;
        if (best < 0 || SeqBefore(pool[i]->seqId, pool[static_cast<size_t>(best)]->seqId)) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The one pool selection every getter uses: BUFFER_WRITE takes the first EMPTY buffer in pool
// order, BUFFER_READ the FULL buffer with the smallest seqId. `caller` names the getter in the
// logs. STATUS_UNAVAILABLE (out unchanged) when there is none or bufType is neither.
Status SelectBuffer(const char* caller, const std::vector<ImageBufferPtr>& pool,
                    BufferUseType bufType, ImageBufferPtr& out) {
    int i = -1;
    if (bufType == BUFFER_WRITE) {
        i = FirstEmpty(pool);
    } else if (bufType == BUFFER_READ) {
        i = OldestFull(pool);
    } else {
        QY_LOGE("unsupported bufType {}", static_cast<uint32_t>(bufType));
        return STATUS_UNAVAILABLE;
    }
    if (i < 0)
        return STATUS_UNAVAILABLE;
    const ImageBufferPtr& chosen = pool[static_cast<size_t>(i)];
    QY_LOGD("{} {} vector {} seqId {} addr:0x{:08x}", caller,
            bufType == BUFFER_WRITE ? "write" : "read", i, chosen->seqId,
            Addr(chosen->buf[IMAGE_SLOT_RAW].data));
    out = chosen;
    return STATUS_OK;
}

}  // namespace

// Delegates to the posix_memalign-based allocator and free.
ImageBufferManager::ImageBufferManager() : ImageBufferManager(&AlignedAlloc, &AlignedFree) {}

ImageBufferManager::ImageBufferManager(AllocFn alloc, FreeFn release)
    : alloc_(alloc), free_(release) {}

// The pool lists are dropped before the block they point into is freed.
ImageBufferManager::~ImageBufferManager() {
    ClearPools();
    FreeBlock();
    QY_LOGI("~ImageBufferManager success!");
}

// Resetting the size to 0 makes the next allocation's total exceed it, so a fresh block is
// allocated.
void ImageBufferManager::FreeBlock() {
    if (block_ != nullptr)
        free_(block_);
    block_ = nullptr;
    blockSize_ = 0;
}

// Drops only the manager's references; buffers still held elsewhere keep their pointers into the
// block.
void ImageBufferManager::ClearPools() {
    inBufs_.clear();
    outBufs_.clear();
    ppInBufs_.clear();
    ppOutBufs_.clear();
}

// Example: 640x480 in Y16 gives 614400 bytes.
uint32_t ImageBufferManager::CalcFrameSize(const FrameResolution& res, PixelFormat format) {
    bool supported = false;
    const uint64_t bytes = FrameBytes(res.width, res.height, format, &supported);
    if (!supported) {
        QY_LOGE("Format:{} not supported yet!", static_cast<uint32_t>(format));
        return 0;
    }
    if (bytes > std::numeric_limits<uint32_t>::max()) {
        QY_LOGE("frame of {}x{} is larger than 4 GiB", res.width, res.height);
        return 0;
    }
    return static_cast<uint32_t>(bytes);
}

Status ImageBufferManager::AllocImageGroupBuffer(const FrameProfile& profile,
                                                 const WorkModeConfig& modeCfg,
                                                 uint32_t numMIPIFrames) {
    const uint16_t p = PhasesOfSubMode(modeCfg.frameMode);
    const uint32_t x = profile.roi.xSize;
    const uint32_t y = profile.roi.ySize;
    uint32_t width = 0;
    uint32_t height = 0;
    // Each of the p sub-images has its image lines plus one information line. Example: ROI
    // 640x480, 2x2 binning, frameMode 1 (p = 4) gives width 320 and height 4 * (240 + 1) = 964.
    switch (profile.binningMode) {
        case BINNING_MODE_2x2:
            width = x / 2;
            height = p * (y / 2 + 1);
            break;
        case BINNING_MODE_ANALOG:
            width = x;
            height = p * (y / 2 + 1);
            break;
        case BINNING_MODE_DIGITAL:
            width = x / 2;
            height = p * (y + 1);
            break;
        default:
            QY_LOGI("no binning mode");
            width = x;
            height = p * (y + 1);
            break;
    }
    FrameMapDetails map{};
    map.framesNum = numMIPIFrames;
    map.detail.res = {width, height};
    map.detail.type = FRAME_TYPE_DEPTH_RAW;
    map.detail.fmt = PIXEL_FORMAT_RAW12;
    map.detail.addInfoLines = 1;
    map.detail.phasesNum = p;
    map.detail.numInputFrames = numMIPIFrames;
    QY_LOGI("width:{}, height:{}, phasesNum:{}, addInfoLines:{}, numInputFrames:{}", width, height,
            p, map.detail.addInfoLines, numMIPIFrames);

    // Only an allocated, non-empty set of pools with an equal layout is kept. After ReleaseBuffer
    // the pools are empty, so the same layout is re-cut, reusing the block.
    if (bufAllocFlag_ && !inBufs_.empty() && SameLayout(map, layout_)) {
        QY_LOGW("buffer already malloc, no need to malloc again!");
        return STATUS_OK;
    }

    // Slot sizes, in 64 bits so that no profile can wrap them.
    bool supported = false;
    // Each MIPI frame is rounded up to 128 bytes. Continuing the example: 320 * 964 * 2 = 616960,
    // already a multiple of 128; rawSize is numMIPIFrames times that.
    const uint64_t rawFrame =
        AlignUp(FrameBytes(width, height, PIXEL_FORMAT_RAW12, &supported), kAlign);
    const uint64_t rawSize = uint64_t{numMIPIFrames} * rawFrame;
    // Example: m = 964 / 4 = 241 and h = 240. That gives depthSize 320*241*2 = 154240, commSize
    // 153600, confSize 76800 and pointSize 320*240*12 = 921600.
    const uint64_t m = p == 0 ? 0 : height / p;  // lines per sub-image, info line included
    const uint64_t h = m == 0 ? 0 : m - 1;       // image lines
    const uint64_t depthSize = FrameBytes(width, m, PIXEL_FORMAT_Y16, &supported);
    const uint64_t commSize = FrameBytes(width, h, PIXEL_FORMAT_Y16, &supported);
    const uint64_t confSize = commSize / 2;
    const uint64_t pointSize = FrameBytes(width, h, PIXEL_FORMAT_PC32F, &supported);
    // The order follows ImageSlot 0 to 7, because the cutting loop below indexes this array by
    // slot.
    const uint64_t slotSize[IMAGE_SLOT_POINT + 1] = {rawSize,  depthSize, commSize, commSize,
                                                     commSize, confSize,  confSize, pointSize};
    uint64_t slotsTotal = 0;
    for (uint64_t s : slotSize) {
        // OutputImage::size is 32-bit, so an oversized slot is refused. Pools are cleared and the
        // flag reset, leaving no pools after the failure.
        if (s > std::numeric_limits<uint32_t>::max()) {
            QY_LOGE("slot of {} bytes for {}x{} does not fit 32 bits", s, width, height);
            ClearPools();
            bufAllocFlag_ = false;
            return STATUS_INVALID_ARGUMENT;
        }
        slotsTotal += s;
    }
    // Each region is a multiple of 128 bytes, so every region starts aligned in the aligned block,
    // and kTrailerReserve bytes follow the slots.
    const uint64_t region = AlignUp(slotsTotal, kAlign) + kTrailerReserve;
    const uint64_t groupSize = 4 * region;
    const uint64_t total = kGroupNum * groupSize;

    // Buffers handed out earlier point into the block; they are dropped before it is re-cut.
    ClearPools();
    if (bufAllocFlag_)
        QY_LOGI("re-cut the buffers for the new frame layout");
    // The block only grows: a smaller or equal total reuses it. On failure the old block is
    // already freed, blockSize_ is 0 and the pools stay empty.
    if (total > blockSize_) {
        FreeBlock();
        bufAllocFlag_ = false;
        // Refuses a total that size_t cannot hold where size_t is narrower than 64 bits.
        void* block = total <= std::numeric_limits<size_t>::max() ? alloc_(total) : nullptr;
        if (block == nullptr) {
            QY_LOGE("ImageBufferManager malloc {} bytes failed!", total);
            return STATUS_UNAVAILABLE;
        }
        block_ = static_cast<uint8_t*>(block);
        blockSize_ = total;
    }

    // The running total is only logged and does not affect the layout.
    uint64_t running = rawSize;
    QY_LOGD("raw size:{}, total size:{}", rawSize, running);
    running += depthSize;
    QY_LOGD("depth size:{}, total size:{}", depthSize, running);
    running += commSize;
    QY_LOGD("gray size:{}, total size:{}", commSize, running);
    running += commSize;
    QY_LOGD("bg size:{}, total size:{}", commSize, running);
    running += commSize;
    QY_LOGD("amp size:{}, total size:{}", commSize, running);
    running += confSize;
    QY_LOGD("confidence size:{}, total size:{}", confSize, running);
    running += pointSize;
    QY_LOGD("point cloud size:{}, total size:{}", pointSize, running);

    SetCommSize(static_cast<int32_t>(commSize));

    // Region r of every group belongs to pools[r]: 0 input, 1 correction output, 2 post-processing
    // input, 3 post-processing output.
    std::vector<ImageBufferPtr>* pools[4] = {&inBufs_, &outBufs_, &ppInBufs_, &ppOutBufs_};
    for (int g = 0; g < kGroupNum; ++g) {
        uint8_t* group = block_ + static_cast<size_t>(g) * groupSize;
        QY_LOGI("seq{} caliAlgoInputAddr:0x{:08x}", g, Addr(group));
        for (int r = 0; r < 4; ++r) {
            uint8_t* cursor = group + static_cast<size_t>(r) * region;
            auto b = std::make_shared<ImageBuffer>();
            b->mapInfo = map;
            for (int s = IMAGE_SLOT_RAW; s <= IMAGE_SLOT_POINT; ++s) {
                b->buf[s].data = cursor;
                b->buf[s].size = static_cast<uint32_t>(slotSize[s]);
                cursor += slotSize[s];
            }
            b->buf[IMAGE_SLOT_RGB] = OutputImage{};
            // The trailer slot points right after the point slot, inside the kTrailerReserve bytes
            // the region keeps there, which the memset below zeroes.
            b->buf[IMAGE_SLOT_TRAILER].data = cursor;
            b->buf[IMAGE_SLOT_TRAILER].size = 0;
            // Nothing writes the trailer slot; readers find zeros there, never stale bytes.
            std::memset(cursor, 0, kTrailerReserve);
            // Buffers are pushed in g order, so bufId equals the position in the pool.
            b->bufId = g;
            pools[r]->push_back(std::move(b));
        }
    }
    // Recorded for the SameLayout comparison of the next call.
    layout_ = map;
    bufAllocFlag_ = true;
    QY_LOGI("ImageBufferManager malloc success!");
    return STATUS_OK;
}

Status ImageBufferManager::GetInBufsVector(BufferUseType bufType, ImageBufferPtr& out) {
    return SelectBuffer("GetInBufsVector", inBufs_, bufType, out);
}

Status ImageBufferManager::GetOutBufsVector(BufferUseType bufType, ImageBufferPtr& out) {
    return SelectBuffer("GetOutBufsVector", outBufs_, bufType, out);
}

Status ImageBufferManager::PpGetInBufs(ImageBufferPtr& out) {
    return SelectBuffer("PpGetInBufs", ppInBufs_, BUFFER_READ, out);
}

Status ImageBufferManager::PpGetOutBufs(BufferUseType bufType, ImageBufferPtr& out) {
    return SelectBuffer("PpGetOutBufs", ppOutBufs_, bufType, out);
}

// Takes the oldest FULL corrected buffer. When no post-processing input is EMPTY, the source is
// set EMPTY anyway, so the frame is dropped.
Status ImageBufferManager::SetPpInBufs() {
    ImageBufferPtr src;
    const Status st = GetOutBufsVector(BUFFER_READ, src);
    if (st != STATUS_OK) {
        QY_LOGE("GetOutBufsVector error, cannot SetPpInBufs");
        return st;
    }
    ImageBufferPtr target;
    if (SelectBuffer("SetPpInBufs", ppInBufs_, BUFFER_WRITE, target) != STATUS_OK) {
        src->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        QY_LOGD("SetPpInBufs: no buffer can use!");
        return STATUS_UNAVAILABLE;
    }
    ImageBuffer& dst = *target;
    // The confidence and point-cloud slots are not carried over.
    for (int s :
         {IMAGE_SLOT_DEPTH, IMAGE_SLOT_GRAY, IMAGE_SLOT_BG, IMAGE_SLOT_AMP, IMAGE_SLOT_FLAG}) {
        // Copies the smaller of the two sizes, so buffers cut for different layouts never overrun.
        const uint32_t n = src->buf[s].size < dst.buf[s].size ? src->buf[s].size : dst.buf[s].size;
        if (n > 0)
            std::memcpy(dst.buf[s].data, src->buf[s].data, n);
    }
    dst.seqId = src->seqId;
    dst.depthId = src->depthId;
    dst.tag = src->tag;
    // seqId, depthId and tag are written before the release store of FULL, so a reader that loads
    // FULL with acquire order sees them. The source is set EMPTY only after its last read.
    dst.bufDataSts.store(BUFFER_DATA_STATE_FULL, std::memory_order_release);
    src->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
    return STATUS_OK;
}

void ImageBufferManager::SetRawVector(SensorType sensorType,
                                      const std::vector<std::shared_ptr<OutputImage>>& list) {
    // Only the ToF list is kept; any other sensor type is logged and the stored list stays
    // unchanged.
    if (sensorType != SENSOR_TYPE_TOF) {
        QY_LOGE("sensorType {} not support", static_cast<uint32_t>(sensorType));
        return;
    }
    ToFRawVec_ = list;
}

void ImageBufferManager::GetRawVector(SensorType sensorType,
                                      std::vector<std::shared_ptr<OutputImage>>& list) {
    // For a non-ToF sensor type, `list` is left untouched.
    if (sensorType != SENSOR_TYPE_TOF) {
        QY_LOGE("sensorType {} not support", static_cast<uint32_t>(sensorType));
        return;
    }
    list = ToFRawVec_;
}

bool ImageBufferManager::AnyInState(const std::vector<ImageBufferPtr>& pool,
                                    BufferDataState state) {
    for (const auto& b : pool) {
        if (b->bufDataSts.load(std::memory_order_acquire) == state)
            return true;
    }
    return false;
}

// layout_, bufAllocFlag_ and the block survive. The next AllocImageGroupBuffer finds the pools
// empty, re-cuts them and reuses the block when it is large enough.
void ImageBufferManager::ReleaseBuffer() {
    for (auto* pool : {&inBufs_, &outBufs_, &ppInBufs_, &ppOutBufs_}) {
        for (auto& b : *pool) {
            // framesNum, resolution and type: whoever still holds the buffer sees no layout.
            b->mapInfo.framesNum = 0;
            b->mapInfo.detail.res = {0, 0};
            b->mapInfo.detail.type = FRAME_TYPE_DEPTH_RAW;
        }
    }
    ClearPools();
    QY_LOGI("ReleaseBuffer success!");
}

}  // namespace QySdk
