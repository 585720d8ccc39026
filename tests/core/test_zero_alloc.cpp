// The steady state of a VGA double-frequency stream through the C interface allocates nothing:
// the raw copy, both workers with the linked correction and post-processing libraries, the
// hand-over between the pools and the float conversion all reuse what start allocated. A
// per-frame allocation is a cost on a small board and a point where a frame can fail.
#include <gtest/gtest.h>

#include <qy4c.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <korvane/rawframe_builder.h>
#include <phase_synth.h>

#include "test_zero_alloc_counter.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kN = size_t(kW) * kH;

// One double-frequency frame (120 and 20 MHz, gray and background) of a fronto-parallel wall at
// 2 m, as the sensor sends it.
std::vector<char> DoubleFreqWall() {
    std::vector<float> dist(kN), amp(kN, 1000.0f), offset(kN, 2048.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double dx = (x - kW / 2.0) / 528.0;
            const double dy = (y - kH / 2.0) / 528.0;
            dist[size_t(y) * kW + x] = static_cast<float>(2000.0 * std::sqrt(1 + dx * dx + dy * dy));
        }
    Korvane::RawFrameBuilder b(kW, kH, 10, Korvane::EbdPlacement::AddInfoAfterImage,
                               uint32_t(kW) * 2);
    const double freqs[2] = {120.0, 20.0};
    for (int fr = 0; fr < 2; ++fr) {
        std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(kN));
        uint16_t* pp[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
        Korvane::PhaseSynthParams p;
        p.dFreqMHz = freqs[fr];
        if (!Korvane::synthesizePhases(dist.data(), amp.data(), offset.data(), kW, kH, p, pp))
            return {};
        for (int k = 0; k < 4; ++k)
            b.setImage(5 * fr + k, ph[size_t(k)]);
    }
    b.fillImage(4, 2048 + 300);
    b.fillImage(9, 2048 + 100);
    Korvane::EmbeddedFields rec;
    rec.intDuty = 1000;
    for (int k = 0; k < 10; ++k)
        b.setRecord(k, rec);
    return b.build().whole;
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
    ASSERT_EQ(QySDKSetConfig(h, KORVANE_ZERO_ALLOC_CONFIG_DIR), 1);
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
