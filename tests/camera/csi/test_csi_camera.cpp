// The camera with its production CSI sensor on the fake kernel, capture thread included.
#include <gtest/gtest.h>

#include <cmath>

#include "board_scene.h"
#include "fake_kernel.h"
#include "korvane/camera.h"

namespace Korvane {
namespace {

using test::FakeKernel;

constexpr int kPixels = 240 * 180;

// One phase image: every sample holds `value` (a raw 12-bit word, little-endian).
std::vector<uint8_t> phaseImage(uint16_t value) {
    std::vector<uint8_t> b(2 * kPixels);
    for (int i = 0; i < kPixels; ++i) {
        b[2 * i] = static_cast<uint8_t>(value & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return b;
}

// Phases 0, 0, 100, 0: a quarter turn, which at 4 m range is 1000 mm.
void deliverQuarterTurn(FakeKernel& k, int64_t t0) {
    const uint16_t phases[4] = {0, 0, 100, 0};
    for (int p = 0; p < 4; ++p)
        k.deliver("/dev/video0", phaseImage(phases[p]), t0 + p * 1000);
}

// Guards the whole road of an HQVGA frame: open(CSI) builds the CSI sensor, four driver
// buffers make one frame, the device computes depth, and stop, close leave nothing behind,
// also when the driver then stops delivering.
TEST(CsiCamera, DeliversHqvgaDepthEndToEnd) {
    FakeKernel kernel;
    test::buildBoard(kernel, PLATFORM_RASPBERRY_PI);
    kernel.node("/dev/v4l-subdev0").controls[test::kRangeControlId] = 1;
    ScopedSystemOverride use(kernel);
    {
        KorvaneTOFCamera camera;
        ASSERT_EQ(camera.getPlatform(), PLATFORM_RASPBERRY_PI);
        ASSERT_EQ(camera.open(CSI, 0), 0);
        EXPECT_EQ(camera.getCameraInfo().device_type, HQVGA);
        ASSERT_EQ(camera.start(DEPTH), 0);
        // start writes the device's range (4000 mm) back, which the sensor takes in metres.
        EXPECT_EQ(kernel.node("/dev/v4l-subdev0").controls[test::kRangeControlId], 0);

        deliverQuarterTurn(kernel, 5'000'000);
        KorvaneFrameBuffer* frame = camera.requestFrame(10000);
        ASSERT_NE(frame, nullptr);
        FrameDataFormat format;
        ASSERT_EQ(frame->getFormat(DEPTH, format), 0);
        EXPECT_EQ(format.width, 240u);
        EXPECT_EQ(format.height, 180u);
        EXPECT_EQ(format.timestamp, 5003u);
        const auto* depth = static_cast<const float*>(frame->getData(DEPTH));
        int wrong = 0;
        for (int i = 0; i < kPixels; ++i)
            wrong += std::fabs(depth[i] - 1000.0f) > 0.5f;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(camera.releaseFrame(frame), 0);

        EXPECT_EQ(camera.stop(), 0);
        EXPECT_EQ(kernel.liveMappings(), 0u);
        EXPECT_EQ(camera.close(), 0);
        EXPECT_EQ(kernel.openFds(), 0u);
    }
    EXPECT_EQ(kernel.openFds(), 0u);
}

// Guards a device that vanishes while the capture thread waits for it: stop returns, reports
// the failure, and close and destruction release every mapping and descriptor.
TEST(CsiCamera, VanishedDeviceStopsAndClosesCleanly) {
    FakeKernel kernel;
    test::buildBoard(kernel, PLATFORM_JETSON_NANO);
    ScopedSystemOverride use(kernel);
    KorvaneTOFCamera camera;
    ASSERT_EQ(camera.open(CSI, 0), 0);
    ASSERT_EQ(camera.start(RAW), 0);
    kernel.vanish("/dev/video0");
    EXPECT_EQ(camera.requestFrame(100), nullptr);
    EXPECT_EQ(camera.stop(), KorvaneSystemError);
    EXPECT_EQ(kernel.liveMappings(), 0u);
    EXPECT_EQ(camera.close(), 0);
    EXPECT_EQ(kernel.openFds(), 0u);
}

// Guards open(CSI, n) on a missing video device: it fails with -2 instead of crashing later.
TEST(CsiCamera, MissingVideoDeviceFailsOpen) {
    FakeKernel kernel;
    test::buildBoard(kernel, PLATFORM_RADXA_ROCK);
    ScopedSystemOverride use(kernel);
    KorvaneTOFCamera camera;
    EXPECT_EQ(camera.open(CSI, 5), KorvaneSystemError);
    EXPECT_EQ(kernel.openFds(), 0u);
}

}  // namespace
}  // namespace Korvane
