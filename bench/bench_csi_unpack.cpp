// Unpacking throughput of the CSI sensor's routines (source bytes per second), on one
// 640 x 4810 raw frame and on the four 240 x 180 buffers of an HQVGA frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "sensors/csi_unpack.h"

namespace {

using Korvane::CsiOutput;
using Korvane::CsiUnpack;

// Driver buffer length of one image of width x height in the routine's packing.
size_t sourceBytes(CsiUnpack kind, uint32_t width, uint32_t height) {
    switch (kind) {
        case CsiUnpack::Packed12:
            return ((width * 3 / 2 + 15) / 16 * 16) * size_t{height};
        case CsiUnpack::LineCopy:
            return size_t{512} * height * (width / 240);
        default:
            return size_t{2} * width * height;
    }
}

void BM_Unpack(benchmark::State& state) {
    const auto kind = static_cast<CsiUnpack>(state.range(0));
    const auto width = static_cast<uint32_t>(state.range(1));
    const auto height = static_cast<uint32_t>(state.range(2));
    const int buffers = static_cast<int>(state.range(3));
    std::vector<uint8_t> src(sourceBytes(kind, width, height));
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 131u);
    std::vector<uint8_t> capture(size_t{2} * width * height * buffers);
    for (auto _ : state) {
        CsiOutput out{capture.data(), capture.size(), 0};
        for (int b = 0; b < buffers; ++b)
            Korvane::csiUnpack(kind, src.data(), src.size(), width, out);
        benchmark::DoNotOptimize(capture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * buffers *
                            static_cast<int64_t>(src.size()));
}

void Args(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < 4; ++kind) {
        b->Args({kind, 640, 4810, 1});
        b->Args({kind, 240, 180, 4});
    }
    b->ArgNames({"routine", "width", "height", "buffers"});
}

BENCHMARK(BM_Unpack)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
