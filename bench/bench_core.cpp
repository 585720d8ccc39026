// SDK core measurements: bytes the buffer pools take per frame profile (against the fixed
// 413,331,456-byte block the pools were once cut from), the cost of cutting them, and the cost
// of moving one corrected frame into the post-processing pool.
#include <benchmark/benchmark.h>

#include "image_buffer.h"
#include "log_wrapper.h"

using namespace QySdk;

namespace {

constexpr double kFixedBlockBytes = 413331456.0;

struct ProfileCase {
    uint16_t width, height;
    uint32_t workMode, subMode, mipiFrames;
};

const ProfileCase kCases[] = {
    {640, 480, 1, 11, 2},  // VGA, double frequency (default)
    {640, 480, 0, 2, 1},   // VGA, single frequency
    {320, 240, 1, 11, 2},
    {240, 180, 1, 11, 2},
};

// Cuts the pools for one profile in a fresh manager; reports the block size.
void BM_PoolBytes(benchmark::State& state) {
    Logger::GetInstance().SetLogLevel("off", true);
    const ProfileCase& c = kCases[state.range(0)];
    FrameProfile p{};
    p.roi = {c.width, c.height, 0, 0, 1, 1};
    p.binningMode = BINNING_MODE_NONE;
    const WorkModeConfig mode{static_cast<TofWorkMode>(c.workMode),
                              static_cast<TofFrameWorkMode>(c.subMode)};
    size_t bytes = 0;
    for (auto _ : state) {
        ImageBufferManager m;
        if (m.AllocImageGroupBuffer(p, mode, c.mipiFrames) != STATUS_OK) {
            state.SkipWithError("allocation failed");
            break;
        }
        bytes = m.GetBlockSize();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) + " sub " +
                   std::to_string(c.subMode) + ", " + std::to_string(c.mipiFrames) + " MIPI");
    state.counters["pool_bytes"] = static_cast<double>(bytes);
    state.counters["fixed_block_bytes"] = kFixedBlockBytes;
    state.counters["ratio"] = static_cast<double>(bytes) / kFixedBlockBytes;
}
BENCHMARK(BM_PoolBytes)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// One corrected 640 x 480 frame moved into the post-processing input pool (five slot copies).
void BM_SetPpInBufs640x480(benchmark::State& state) {
    Logger::GetInstance().SetLogLevel("off", true);
    ImageBufferManager m;
    FrameProfile p{};
    p.roi = {640, 480, 0, 0, 1, 1};
    m.AllocImageGroupBuffer(p, {WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG},
                            2);
    int32_t seq = 0;
    for (auto _ : state) {
        ImageBuffer& src = *m.OutBufs()[0];
        src.seqId = ++seq;
        src.bufDataSts.store(BUFFER_DATA_STATE_FULL, std::memory_order_release);
        m.SetPpInBufs();
        for (const auto& b : m.PpInBufs()) {
            b->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetPpInBufs640x480)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
