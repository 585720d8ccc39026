// The camera's steady state on the virtual VGA camera allocates nothing per frame: the capture
// thread, the frame pool, the VGA device and the SDK behind it, and the caller's request and
// release, all reuse what start allocated. (The virtual camera stands in for the camera maker's
// library; it synthesises its frames into memory it keeps.)
#include <gtest/gtest.h>

#include <cstdlib>

#include "korvane/camera.h"
#include "test_zero_alloc_counter.h"

namespace {

TEST(ZeroAllocation, VgaCameraStreamAllocatesNothingPerFrame) {
    // Frames as fast as the pipeline takes them, without the sensor's frame period.
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    Korvane::KorvaneTOFCamera cam;
    ASSERT_EQ(cam.open(Korvane::USB, 1), 0);
    ASSERT_EQ(cam.start(Korvane::DEPTH), 0);

    // Requests until `frames` frames came; a request that timed out on a loaded machine only
    // costs another attempt.
    auto take = [&cam](int frames) {
        int got = 0;
        for (int i = 0; i < 4 * frames && got < frames; ++i) {
            Korvane::KorvaneFrameBuffer* f = cam.requestFrame(5000);
            if (f == nullptr)
                continue;
            ++got;
            cam.releaseFrame(f);
        }
        return got;
    };
    ASSERT_EQ(take(60), 60);
    AllocCounter::Arm();
    const int got = take(50);
    const size_t allocations = AllocCounter::Disarm();
    EXPECT_EQ(allocations, 0u) << AllocCounter::Sites();
    EXPECT_EQ(got, 50);
    EXPECT_EQ(cam.stop(), 0);
    EXPECT_EQ(cam.close(), 0);
}

}  // namespace
