// The depth-parameter store across the two workers: one thread writes, one reads, and no read
// ever sees a record mixed from two writes. Run under ThreadSanitizer as well.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "algo_share.h"

using namespace QySdk;

namespace {

// Every field of record k is derived from k, so a torn read shows as a field disagreeing.
DepthParam Record(int64_t k) {
    DepthParam p{};
    for (int i = 0; i < 4; ++i)
        p.modFreqMHZ[i] = static_cast<float>(k + i);
    p.outDepthValueType = static_cast<int32_t>(k & 1);
    p.unitOfDepth = static_cast<float>(k);
    for (int i = 0; i < 5; ++i)
        p.lensParam[i] = static_cast<float>(k * 2 + i);
    p.time_ms = k;
    return p;
}

// Guards the hand-over between the correction and post-processing workers: whole records only.
TEST(AlgoShareThreads, ReaderNeverSeesTornRecord) {
    AlgoShare share;
    constexpr int64_t kWrites = 20000;
    std::atomic<bool> done{false};
    std::atomic<int64_t> torn{0};
    std::atomic<int64_t> reads{0};
    std::thread reader([&] {
        DepthParam seen{};
        while (!done.load(std::memory_order_acquire) || reads.load() == 0) {
            share.GetDepthParam(seen);
            const DepthParam expected = Record(seen.time_ms);
            if (seen.time_ms != 0 && std::memcmp(&seen, &expected, sizeof(seen)) != 0)
                ++torn;
            ++reads;
        }
    });
    for (int64_t k = 1; k <= kWrites; ++k)
        ASSERT_EQ(share.SetDepthParam(Record(k)), STATUS_OK);
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    DepthParam last{};
    share.GetDepthParam(last);
    EXPECT_EQ(last.time_ms, kWrites);
}

}  // namespace
