// The steady state of a VGA double-frequency stream through the C interface allocates nothing:
// the raw copy, both workers with the linked correction and post-processing libraries, the
// hand-over between the pools and the float conversion all reuse what start allocated. A
// per-frame allocation is a cost on a small board and a point where a frame can fail.
#include <gtest/gtest.h>

#include <qy4c.h>

#include <cstdint>
#include <vector>

#include "test_zero_alloc_counter.h"
#include "vga_frames.h"

namespace {

constexpr int kW = KorvaneTest::kVgaWidth;
constexpr int kH = KorvaneTest::kVgaHeight;
constexpr size_t kN = KorvaneTest::kVgaPixels;

// One double-frequency frame of a fronto-parallel wall at 2 m, as the sensor sends it.
std::vector<char> DoubleFreqWall() {
    std::vector<float> dist(kN), amp(kN, 1000.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            dist[size_t(y) * kW + x] = KorvaneTest::VgaRayDistance(x, y, 2000.0);
    return KorvaneTest::VgaDoubleFreqFrame(dist, amp);
}

TEST(ZeroAllocation, CInterfaceVgaDoubleFrequencyAllocatesNothingPerFrame) {
    const std::vector<char> raw = DoubleFreqWall();
    ASSERT_FALSE(raw.empty());
    const auto* in = reinterpret_cast<const uint8_t*>(raw.data());
    std::vector<float> depth(kN), amp(kN), conf(kN);

    QySDKHandle h = nullptr;
    ASSERT_EQ(QySDKCreate(&h), 1);
    QySDKSetSingleFreq(h, 0);
    ASSERT_EQ(QySDKInit(h, kW, kH), 1);
    ASSERT_EQ(QySDKSetConfig(h, KorvaneTest::VgaConfigDir()), 1);
    ASSERT_EQ(QySDKStart(h), 1);

    // Warm-up: the calls without a result, then enough frames that every pool buffer and every
    // lazily sized scratch area has been through a frame. A call that waited past the result
    // bound on a loaded machine just yields no result, here and below.
    int warm = 0;
    for (int i = 0; i < 200 && warm < 60; ++i)
        warm += QySDKGetPhaseImage(h, in, depth.data(), amp.data(), conf.data());
    ASSERT_EQ(warm, 60);

    QySDKFrameTag tagIn{0, 0};
    QySDKFrameTag tagOut{0, 0};
    int results = 0;
    AllocCounter::Arm();
    for (int i = 0; i < 200 && results < 50; ++i) {
        // Both entry points: the plain one and the one that carries the caller's frame tag.
        if (i % 2 == 0) {
            results += QySDKGetPhaseImage(h, in, depth.data(), amp.data(), conf.data());
        } else {
            tagIn.sequence = uint64_t(i);
            results += QySDKGetPhaseImageTagged(h, in, &tagIn, &tagOut, depth.data(), amp.data(),
                                                conf.data());
        }
    }
    const size_t allocations = AllocCounter::Disarm();
    EXPECT_EQ(allocations, 0u) << AllocCounter::Sites();
    // Counting nothing because nothing ran proves nothing.
    EXPECT_EQ(results, 50);
    EXPECT_NEAR(depth[kN / 2 + kW / 2], 2000.0f, 40.0f);
    QySDKDestroy(&h);
}

}  // namespace
