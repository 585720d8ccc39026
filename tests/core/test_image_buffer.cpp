// Buffer pools: sizes and layout from the profile, re-cutting, selections, hand-over between
// the correction-output and post-processing-input pools.
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "image_buffer.h"

using namespace QySdk;
using QySdkTest::LogCapture;

namespace {

FrameProfile Profile(uint16_t w, uint16_t h, BinningMode binning = BINNING_MODE_NONE) {
    FrameProfile p{};
    p.fps = 15;
    p.roi = {w, h, 0, 0, 1, 1};
    p.binningMode = binning;
    return p;
}

const WorkModeConfig kDouble{WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG};
const WorkModeConfig kSingle{WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_4PHASE_GRAY};

std::vector<const std::vector<ImageBufferPtr>*> Pools(const ImageBufferManager& m) {
    return {&m.InBufs(), &m.OutBufs(), &m.PpInBufs(), &m.PpOutBufs()};
}

// Guards the worked 240 x 180 example: geometry, every slot size, slots back to back from an
// aligned region start, the trailer after slot 7 reading zeros, and group order in each pool.
TEST(ImageBuffer, Layout240x180DoubleFrequency) {
    ImageBufferManager m;
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(240, 180), kDouble, 2), STATUS_OK);
    EXPECT_EQ(m.GetCommSize(), 86400);
    const uint32_t expected[8] = {868864, 86880, 86400, 86400, 86400, 43200, 43200, 518400};
    std::set<const uint8_t*> starts;
    for (const auto* pool : Pools(m)) {
        ASSERT_EQ(pool->size(), 8u);
        for (size_t g = 0; g < pool->size(); ++g) {
            const ImageBuffer& b = *(*pool)[g];
            EXPECT_EQ(b.bufId, static_cast<int32_t>(g));
            EXPECT_EQ(b.seqId, 0u);
            EXPECT_EQ(b.bufDataSts.load(), BUFFER_DATA_STATE_EMPTY);
            EXPECT_EQ(b.mapInfo.framesNum, 2u);
            EXPECT_EQ(b.mapInfo.detail.res.width, 240u);
            EXPECT_EQ(b.mapInfo.detail.res.height, 905u);
            EXPECT_EQ(b.mapInfo.detail.fmt, PIXEL_FORMAT_RAW12);
            EXPECT_EQ(b.mapInfo.detail.addInfoLines, 1);
            EXPECT_EQ(b.mapInfo.detail.phasesNum, 5);
            EXPECT_EQ(b.mapInfo.detail.numInputFrames, 2u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.buf[0].data) % 128, 0u);
            for (int s = 0; s < 8; ++s) {
                EXPECT_EQ(b.buf[s].size, expected[s]) << "slot " << s;
                if (s > 0) {
                    EXPECT_EQ(b.buf[s].data, b.buf[s - 1].data + b.buf[s - 1].size);
                }
            }
            EXPECT_EQ(b.buf[IMAGE_SLOT_RGB].data, nullptr);
            EXPECT_EQ(b.buf[IMAGE_SLOT_RGB].size, 0u);
            EXPECT_EQ(b.buf[IMAGE_SLOT_TRAILER].data, b.buf[7].data + b.buf[7].size);
            EXPECT_EQ(b.buf[IMAGE_SLOT_TRAILER].size, 0u);
            int64_t time_ms = -1;
            std::memcpy(&time_ms, b.buf[IMAGE_SLOT_TRAILER].data, sizeof(time_ms));
            EXPECT_EQ(time_ms, 0);
            starts.insert(b.buf[0].data);
        }
    }
    EXPECT_EQ(starts.size(), 32u);  // no two buffers share memory
}

// Guards the raw geometry for each binning mode and sub work mode (sub-images per frame), and
// the image size derived from it.
TEST(ImageBuffer, GeometryByBinningAndSubMode) {
    struct Case {
        uint16_t x, y;
        BinningMode binning;
        uint32_t subMode;
        uint32_t width, height, phases, depthSize;
    } cases[] = {
        {240, 180, BINNING_MODE_2x2, 11, 120, 455, 5, 2 * 120 * 91},
        {640, 480, BINNING_MODE_ANALOG, 11, 640, 5 * 241, 5, 2 * 640 * 241},
        {640, 480, BINNING_MODE_DIGITAL, 10, 320, 4 * 481, 4, 2 * 320 * 481},
        {640, 480, BINNING_MODE_4x4, 1, 640, 4 * 481, 4, 2 * 640 * 481},
        {320, 240, BINNING_MODE_NONE, 0, 320, 2 * 241, 2, 2 * 320 * 241},
        {320, 240, BINNING_MODE_NONE, 2, 320, 5 * 241, 5, 2 * 320 * 241},
        {320, 240, BINNING_MODE_NONE, 3, 320, 5 * 241, 5, 2 * 320 * 241},
        {320, 240, BINNING_MODE_NONE, 7, 320, 7 * 241, 7, 2 * 320 * 241},
        {320, 240, BINNING_MODE_NONE, 8, 320, 7 * 241, 7, 2 * 320 * 241},
        {320, 240, BINNING_MODE_NONE, 9, 320, 7 * 241, 7, 2 * 320 * 241},
    };
    for (const auto& c : cases) {
        ImageBufferManager m;
        const WorkModeConfig mode{WORK_MODE_SINGLE_FREQ, static_cast<TofFrameWorkMode>(c.subMode)};
        ASSERT_EQ(m.AllocImageGroupBuffer(Profile(c.x, c.y, c.binning), mode, 1), STATUS_OK);
        const ImageBuffer& b = *m.InBufs()[0];
        EXPECT_EQ(b.mapInfo.detail.res.width, c.width) << c.subMode;
        EXPECT_EQ(b.mapInfo.detail.res.height, c.height) << c.subMode;
        EXPECT_EQ(b.mapInfo.detail.phasesNum, c.phases) << c.subMode;
        EXPECT_EQ(b.buf[IMAGE_SLOT_DEPTH].size, c.depthSize) << c.subMode;
    }
}

// Guards unsupported sub work modes and work modes: error log, empty image slots, no crash.
TEST(ImageBuffer, UnsupportedModesGiveEmptySlots) {
    ImageBufferManager m;
    LogCapture cap("info");
    ASSERT_EQ(
        m.AllocImageGroupBuffer(Profile(640, 480), {WORK_MODE_GRAY_ONLY, SUB_MODE_GRAY_ONLY}, 0),
        STATUS_OK);
    EXPECT_TRUE(cap.contains("upsupported subWorkmode\n"));
    const ImageBuffer& b = *m.InBufs()[0];
    EXPECT_EQ(b.mapInfo.detail.phasesNum, 0);
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(b.buf[s].size, 0u) << s;
}

// Guards the memory sizing: the 640 x 480 double-frequency profile needs what the fixed block
// held, a 240 x 180 profile a small fraction of it.
TEST(ImageBuffer, BlockSizedFromProfile) {
    ImageBufferManager big;
    ASSERT_EQ(big.AllocImageGroupBuffer(Profile(640, 480), kDouble, 2), STATUS_OK);
    EXPECT_EQ(big.GetBlockSize(), 413331456u);
    ImageBufferManager small;
    ASSERT_EQ(small.AllocImageGroupBuffer(Profile(240, 180), kDouble, 2), STATUS_OK);
    EXPECT_EQ(small.GetBlockSize(), 32u * 1819904u);
}

// Guards against a stale layout: the same layout keeps the very same buffers (with a warning);
// a change of frequency mode or size re-cuts the pools so the raw slot matches the new frames,
// growing the block only when it must.
TEST(ImageBuffer, ReallocationKeepsOrRecutsLayout) {
    ImageBufferManager m;
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(320, 240), kSingle, 1), STATUS_OK);
    ImageBufferPtr first = m.InBufs()[3];
    first->bufDataSts.store(BUFFER_DATA_STATE_FULL);
    {
        LogCapture cap("info");
        ASSERT_EQ(m.AllocImageGroupBuffer(Profile(320, 240), kSingle, 1), STATUS_OK);
        EXPECT_TRUE(cap.contains("[warning]"));
        EXPECT_TRUE(cap.contains("buffer already malloc, no need to malloc again!\n"));
    }
    EXPECT_EQ(m.InBufs()[3], first);
    EXPECT_EQ(first->bufDataSts.load(), BUFFER_DATA_STATE_FULL);
    const size_t smallBlock = m.GetBlockSize();

    // Single to double frequency: twice the MIPI frames, a larger block.
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(320, 240), kDouble, 2), STATUS_OK);
    EXPECT_GT(m.GetBlockSize(), smallBlock);
    const ImageBuffer& d = *m.InBufs()[3];
    EXPECT_EQ(d.buf[IMAGE_SLOT_RAW].size, 2u * 2u * 320u * (5u * 241u));
    EXPECT_EQ(d.mapInfo.framesNum, 2u);
    EXPECT_EQ(d.bufDataSts.load(), BUFFER_DATA_STATE_EMPTY);
    const size_t bigBlock = m.GetBlockSize();

    // Back to a smaller size: re-cut inside the block already there.
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(240, 180), kSingle, 1), STATUS_OK);
    EXPECT_EQ(m.GetBlockSize(), bigBlock);
    EXPECT_EQ(m.InBufs()[0]->buf[IMAGE_SLOT_RAW].size, 434432u);  // 434,400 rounded up to 128
    EXPECT_EQ(m.PpOutBufs()[7]->buf[IMAGE_SLOT_DEPTH].size, 2u * 240u * 181u);
}

bool gFailAlloc = false;
void* TestAlloc(size_t n) {
    if (gFailAlloc)
        return nullptr;
    void* p = nullptr;
    return posix_memalign(&p, 128, n) == 0 ? p : nullptr;
}
void TestFree(void* p) {
    std::free(p);
}

// Guards a failed block allocation: reported, pools left empty (every selection unavailable),
// and a later allocation that succeeds builds the pools.
TEST(ImageBuffer, FailedAllocationLeavesPoolsEmpty) {
    ImageBufferManager m(&TestAlloc, &TestFree);
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(240, 180), kSingle, 1), STATUS_OK);
    gFailAlloc = true;
    {
        LogCapture cap("info");
        EXPECT_EQ(m.AllocImageGroupBuffer(Profile(640, 480), kDouble, 2), STATUS_UNAVAILABLE);
        EXPECT_TRUE(cap.contains("[error]"));
        EXPECT_TRUE(cap.contains("malloc 413331456 bytes failed!"));
    }
    gFailAlloc = false;
    for (const auto* pool : Pools(m))
        EXPECT_TRUE(pool->empty());
    ImageBufferPtr out;
    EXPECT_EQ(m.GetInBufsVector(BUFFER_WRITE, out), STATUS_UNAVAILABLE);
    EXPECT_EQ(m.PpGetInBufs(out), STATUS_UNAVAILABLE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(640, 480), kDouble, 2), STATUS_OK);
    EXPECT_EQ(m.InBufs().size(), 8u);
}

// Guards the selections on every pool: free = first EMPTY by position, read = FULL with the
// smallest sequence number wherever it sits (0 included); none leaves `out` alone.
TEST(ImageBuffer, SelectionsByPositionAndSequence) {
    ImageBufferManager m;
    ImageBufferPtr out;
    EXPECT_EQ(m.GetInBufsVector(BUFFER_READ, out), STATUS_UNAVAILABLE);  // before allocation
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(240, 180), kSingle, 1), STATUS_OK);

    using Getter = Status (*)(ImageBufferManager&, BufferUseType, ImageBufferPtr&);
    struct PoolCase {
        const char* name;
        const std::vector<ImageBufferPtr>& pool;
        Getter get;
    } pools[] = {
        {"in", m.InBufs(),
         [](ImageBufferManager& mm, BufferUseType t, ImageBufferPtr& o) {
             return mm.GetInBufsVector(t, o);
         }},
        {"out", m.OutBufs(),
         [](ImageBufferManager& mm, BufferUseType t, ImageBufferPtr& o) {
             return mm.GetOutBufsVector(t, o);
         }},
        {"ppIn", m.PpInBufs(),
         [](ImageBufferManager& mm, BufferUseType t, ImageBufferPtr& o) {
             return t == BUFFER_READ ? mm.PpGetInBufs(o) : STATUS_DATA_IGNORE;
         }},
        {"ppOut", m.PpOutBufs(),
         [](ImageBufferManager& mm, BufferUseType t, ImageBufferPtr& o) {
             return mm.PpGetOutBufs(t, o);
         }},
    };
    for (const auto& p : pools) {
        SCOPED_TRACE(p.name);
        ImageBufferPtr sentinel = std::make_shared<ImageBuffer>();
        out = sentinel;
        EXPECT_EQ(p.get(m, BUFFER_READ, out), STATUS_UNAVAILABLE);
        EXPECT_EQ(out, sentinel);

        p.pool[1]->seqId = 5;
        p.pool[1]->bufDataSts.store(BUFFER_DATA_STATE_FULL);
        p.pool[6]->seqId = 3;
        p.pool[6]->bufDataSts.store(BUFFER_DATA_STATE_FULL);
        ASSERT_EQ(p.get(m, BUFFER_READ, out), STATUS_OK);
        EXPECT_EQ(out, p.pool[6]);
        p.pool[4]->seqId = 0;
        p.pool[4]->bufDataSts.store(BUFFER_DATA_STATE_FULL);
        ASSERT_EQ(p.get(m, BUFFER_READ, out), STATUS_OK);
        EXPECT_EQ(out, p.pool[4]);
        // The counter wrapped: 0xFFFFFFFE was fed before 0, so it is the oldest.
        p.pool[2]->seqId = 0xFFFFFFFEu;
        p.pool[2]->bufDataSts.store(BUFFER_DATA_STATE_FULL);
        ASSERT_EQ(p.get(m, BUFFER_READ, out), STATUS_OK);
        EXPECT_EQ(out, p.pool[2]);
        p.pool[2]->bufDataSts.store(BUFFER_DATA_STATE_EMPTY);

        if (p.get(m, BUFFER_WRITE, out) != STATUS_DATA_IGNORE) {
            p.pool[0]->bufDataSts.store(BUFFER_DATA_STATE_FULL);
            ASSERT_EQ(p.get(m, BUFFER_WRITE, out), STATUS_OK);
            EXPECT_EQ(out, p.pool[2]);
            for (const auto& b : p.pool)
                b->bufDataSts.store(BUFFER_DATA_STATE_FULL);
            out = sentinel;
            EXPECT_EQ(p.get(m, BUFFER_WRITE, out), STATUS_UNAVAILABLE);
            EXPECT_EQ(out, sentinel);
        }
        for (const auto& b : p.pool)
            b->bufDataSts.store(BUFFER_DATA_STATE_EMPTY);
    }

    LogCapture cap("info");
    EXPECT_EQ(m.GetInBufsVector(static_cast<BufferUseType>(7), out), STATUS_UNAVAILABLE);
    EXPECT_EQ(m.GetOutBufsVector(static_cast<BufferUseType>(7), out), STATUS_UNAVAILABLE);
    EXPECT_EQ(m.PpGetOutBufs(static_cast<BufferUseType>(7), out), STATUS_UNAVAILABLE);
    EXPECT_TRUE(cap.contains("unsupported bufType 7\n"));
}

// Guards the hand-over of a corrected frame: the five image slots copied byte for byte,
// confidence and point cloud left alone, ids carried, states flipped; a full post-processing
// pool drops the frame; nothing corrected is an error.
TEST(ImageBuffer, SetPpInBufsMovesOldestCorrectedFrame) {
    ImageBufferManager m;
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(240, 180), kSingle, 1), STATUS_OK);
    {
        LogCapture cap("info");
        EXPECT_EQ(m.SetPpInBufs(), STATUS_UNAVAILABLE);
        EXPECT_TRUE(cap.contains("GetOutBufsVector error, cannot SetPpInBufs\n"));
    }
    ImageBuffer& src = *m.OutBufs()[5];
    for (int s = 1; s < 8; ++s)
        std::memset(src.buf[s].data, 0x10 + s, src.buf[s].size);
    src.seqId = 42;
    src.depthId = 7;
    src.bufDataSts.store(BUFFER_DATA_STATE_FULL);
    m.PpInBufs()[0]->bufDataSts.store(BUFFER_DATA_STATE_FULL);
    m.PpInBufs()[0]->seqId = 100;

    ASSERT_EQ(m.SetPpInBufs(), STATUS_OK);
    const ImageBuffer& dst = *m.PpInBufs()[1];
    EXPECT_EQ(dst.bufDataSts.load(), BUFFER_DATA_STATE_FULL);
    EXPECT_EQ(src.bufDataSts.load(), BUFFER_DATA_STATE_EMPTY);
    EXPECT_EQ(dst.seqId, 42u);
    EXPECT_EQ(dst.depthId, 7);
    for (int s : {1, 2, 3, 4, 6}) {
        EXPECT_EQ(std::memcmp(dst.buf[s].data, src.buf[s].data, src.buf[s].size), 0) << s;
    }
    for (int s : {5, 7}) {
        EXPECT_NE(dst.buf[s].data[0], 0x10 + s) << s;
        EXPECT_NE(dst.buf[s].data[dst.buf[s].size - 1], 0x10 + s) << s;
    }

    for (const auto& b : m.PpInBufs())
        b->bufDataSts.store(BUFFER_DATA_STATE_FULL);
    src.bufDataSts.store(BUFFER_DATA_STATE_FULL);
    LogCapture cap("debug");
    EXPECT_EQ(m.SetPpInBufs(), STATUS_UNAVAILABLE);
    EXPECT_TRUE(cap.contains("SetPpInBufs: no buffer can use!\n"));
    EXPECT_EQ(src.bufDataSts.load(), BUFFER_DATA_STATE_EMPTY);
}

// Guards ReleaseBuffer: pools emptied, a buffer still held loses its layout, and the next
// allocation of the same profile builds the pools again instead of only warning.
TEST(ImageBuffer, ReleaseThenAllocateAgain) {
    ImageBufferManager m;
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(240, 180), kDouble, 2), STATUS_OK);
    ImageBufferPtr held = m.OutBufs()[2];
    {
        LogCapture cap("info");
        m.ReleaseBuffer();
        EXPECT_TRUE(cap.contains("ReleaseBuffer success!\n"));
    }
    for (const auto* pool : Pools(m))
        EXPECT_TRUE(pool->empty());
    EXPECT_EQ(held->mapInfo.framesNum, 0u);
    EXPECT_EQ(held->mapInfo.detail.res.width, 0u);
    EXPECT_EQ(held->mapInfo.detail.res.height, 0u);
    ASSERT_EQ(m.AllocImageGroupBuffer(Profile(240, 180), kDouble, 2), STATUS_OK);
    EXPECT_EQ(m.InBufs().size(), 8u);
}

// Guards CalcFrameSize per pixel format, its error log, and sizes that would wrap 32 bits.
TEST(ImageBuffer, CalcFrameSizeByFormat) {
    ImageBufferManager m;
    struct Case {
        uint32_t w, h;
        PixelFormat fmt;
        uint32_t bytes;
        bool error;
    } cases[] = {
        {640, 480, PIXEL_FORMAT_NV12, 460800, false},
        {3, 3, PIXEL_FORMAT_NV12, 13, false},
        {640, 480, PIXEL_FORMAT_RAW10, 614400, false},
        {640, 480, PIXEL_FORMAT_RAW12, 614400, false},
        {640, 480, PIXEL_FORMAT_Y16, 614400, false},
        {640, 480, PIXEL_FORMAT_Y8, 307200, false},
        {640, 480, PIXEL_FORMAT_PC32F, 3686400, false},
        {640, 480, PIXEL_FORMAT_YUV, 0, true},
        {640, 480, PIXEL_FORMAT_INVALID, 0, true},
        {65535, 65535, PIXEL_FORMAT_PC32F, 0, true},
    };
    for (const auto& c : cases) {
        LogCapture cap("info");
        EXPECT_EQ(m.CalcFrameSize({c.w, c.h}, c.fmt), c.bytes) << c.fmt;
        EXPECT_EQ(cap.contains("[error]"), c.error) << c.fmt;
    }
    LogCapture cap("info");
    m.CalcFrameSize({640, 480}, PIXEL_FORMAT_YUV);
    EXPECT_TRUE(cap.contains("Format:1 not supported yet!\n"));
}

// Guards the raw-image list: kept for the time-of-flight sensor only.
TEST(ImageBuffer, RawVectorForTofOnly) {
    ImageBufferManager m;
    auto img = std::make_shared<OutputImage>();
    m.SetRawVector(SENSOR_TYPE_TOF, {img});
    std::vector<std::shared_ptr<OutputImage>> got;
    m.GetRawVector(SENSOR_TYPE_TOF, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], img);
    LogCapture cap("info");
    m.SetRawVector(SENSOR_TYPE_RGB, {});
    std::vector<std::shared_ptr<OutputImage>> untouched{img, img};
    m.GetRawVector(SENSOR_TYPE_RGB, untouched);
    EXPECT_EQ(untouched.size(), 2u);
    EXPECT_TRUE(cap.contains("sensorType 1 not support\n"));
    m.GetRawVector(SENSOR_TYPE_TOF, got);
    EXPECT_EQ(got.size(), 1u);
}

}  // namespace
