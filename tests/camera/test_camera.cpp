// The camera object driven with a scripted sensor: frame flow, time-outs, the three-frame pool,
// the skip rule, frame-rate measurement, control routing and lifecycles.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "korvane/camera.h"
#include "scripted_backends.h"

namespace Korvane {
namespace {

using test::FakeSystem;
using test::ScriptedDevice;
using test::ScriptedFactory;
using test::ScriptedSensor;
using namespace std::chrono_literals;

uint64_t timestampOf(KorvaneFrameBuffer* f, FrameType t) {
    FrameDataFormat fmt;
    EXPECT_EQ(f->getFormat(t, fmt), 0);
    return fmt.timestamp;
}

// A camera over a scripted 16 x 4 sensor and the scripted device, running in `mode`, with the
// automatic frame-rate reduction off unless a test turns it on.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { use_.emplace(fake_); }

    KorvaneTOFCamera& openCamera(uint32_t w = 16, uint32_t h = 4, bool scriptedDevice = true) {
        factory_ = std::make_shared<ScriptedFactory>(w, h);
        factory_->scriptedDeviceAlways = scriptedDevice;
        factory_->configure = [this](ScriptedSensor& s) { s.clock = &fake_; };
        camera_ = std::make_unique<KorvaneTOFCamera>(factory_);
        EXPECT_EQ(camera_->open(USB, 0), 0);
        camera_->setControl(AUTO_FRAME_RATE, 0);
        return *camera_;
    }
    ScriptedSensor& sensor() { return *factory_->sensor; }

    FakeSystem fake_;
    std::optional<ScopedSystemOverride> use_;
    std::shared_ptr<ScriptedFactory> factory_;
    std::unique_ptr<KorvaneTOFCamera> camera_;
};

// Guards the frame hand-over in RAW mode: each frame arrives once, in order, with its samples
// and its sensor timestamp.
TEST_F(CameraTest, RawFramesFlowInOrder) {
    auto& cam = openCamera();
    ASSERT_EQ(cam.start(RAW), 0);
    for (int n = 1; n <= 5; ++n) {
        sensor().grant(1);
        KorvaneFrameBuffer* f = cam.requestFrame(-1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(timestampOf(f, RAW), uint64_t(n));
        auto* data = static_cast<int16_t*>(f->getData(RAW));
        EXPECT_EQ(data[0], n);
        EXPECT_EQ(data[16 * 4 - 1], n);
        EXPECT_EQ(cam.releaseFrame(f), 0);
    }
    EXPECT_EQ(cam.stop(), 0);
    EXPECT_EQ(cam.close(), 0);
    EXPECT_EQ(sensor().closes.load(), 1);
}

// Guards DEPTH mode end to end through the production HQVGA model: four phase buffers per
// frame, depth at pi/4 of a 4000 mm range is 500 mm.
TEST_F(CameraTest, DepthFramesThroughTheHqvgaModel) {
    auto& cam = openCamera(240, 180, /*scriptedDevice=*/false);
    EXPECT_EQ(cam.getCameraInfo().device_type, HQVGA);
    EXPECT_EQ(sensor().framesPerRead(), 4);
    // Phase p of every pixel: p0 = p1 = 0, p2 = p3 = 50 (decoded x16) -> phase pi/4.
    sensor().sampleFor = [](int, size_t i) {
        const size_t phase = i / (240 * 180);
        return uint16_t(phase >= 2 ? 50 : 0);
    };
    ASSERT_EQ(cam.start(DEPTH), 0);
    // start wrote the range back, and the device told the (USB) sensor in millimetres.
    auto calls = sensor().setCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), std::make_pair(RANGE, 4000));

    sensor().grant(1);
    KorvaneFrameBuffer* f = cam.requestFrame(-1);
    ASSERT_NE(f, nullptr);
    FrameDataFormat fmt;
    ASSERT_EQ(f->getFormat(DEPTH, fmt), 0);
    EXPECT_EQ(fmt.width, 240u);
    EXPECT_EQ(fmt.height, 180u);
    EXPECT_EQ(fmt.timestamp, 1u);
    auto* depth = static_cast<float*>(f->getData(DEPTH));
    auto* amp = static_cast<float*>(f->getData(AMPLITUDE));
    EXPECT_NEAR(depth[0], 500.0f, 0.05f);
    EXPECT_NEAR(depth[240 * 180 - 1], 500.0f, 0.05f);
    EXPECT_NEAR(amp[123], 0.5f * std::sqrt(2.0f) * 800.0f, 1e-3f);
    EXPECT_EQ(cam.releaseFrame(f), 0);
    EXPECT_EQ(cam.getCameraInfo().height, 180u);
    EXPECT_EQ(cam.stop(), 0);
}

// Guards a range change while depth frames flow: each frame is converted with one range's
// phase arrangement and the same range's frequency (500 mm at 4000, 1750 mm at 2000), never a
// mix (3500 or 250 mm); under the thread sanitizer it also guards the settings against races.
TEST_F(CameraTest, RangeChangesWhileDepthFramesFlow) {
    auto& cam = openCamera(240, 180, /*scriptedDevice=*/false);
    sensor().sampleFor = [](int, size_t i) { return uint16_t(i / (240 * 180) >= 2 ? 50 : 0); };
    ASSERT_EQ(cam.start(DEPTH), 0);
    sensor().grant(400);
    std::thread consumer([&] {
        for (int i = 0; i < 200; ++i) {
            KorvaneFrameBuffer* f = cam.requestFrame(100);
            if (!f)
                continue;
            const float d = static_cast<float*>(f->getData(DEPTH))[0];
            EXPECT_TRUE(std::fabs(d - 500.0f) < 0.1f || std::fabs(d - 1750.0f) < 0.1f) << d;
            cam.releaseFrame(f);
        }
    });
    for (int i = 0; i < 400; ++i)
        cam.setControl(RANGE, i % 2 ? 2000 : 4000);
    consumer.join();
    cam.stop();
}

// Guards the three kinds of time-out: 0 answers at once, a positive one expires, a negative one
// waits for the next frame however long it takes.
TEST_F(CameraTest, RequestTimeouts) {
    auto& cam = openCamera();
    ASSERT_EQ(cam.start(RAW), 0);
    EXPECT_EQ(cam.requestFrame(0), nullptr);
    EXPECT_EQ(cam.requestFrame(30), nullptr);

    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        sensor().grant(1);
    });
    KorvaneFrameBuffer* f = cam.requestFrame(-1);
    late.join();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(timestampOf(f, RAW), 1u);
    cam.releaseFrame(f);

    sensor().grant(1);
    sensor().waitHandled(2);
    f = cam.requestFrame(0);  // a frame is ready: no wait needed
    ASSERT_NE(f, nullptr);
    cam.releaseFrame(f);

    // A caller waiting without limit is woken by stop instead of hanging forever, and a
    // stopped camera with nothing ready answers at once.
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        cam.stop();
    });
    EXPECT_EQ(cam.requestFrame(-1), nullptr);
    stopper.join();
    EXPECT_EQ(cam.requestFrame(-1), nullptr);
    EXPECT_EQ(cam.requestFrame(1000), nullptr);
}

// Guards the slow-consumer rule: the oldest ready frame is overwritten, and the caller then
// gets the three most recent frames, oldest first, numbered as the raw frames they came from.
TEST_F(CameraTest, SlowConsumerGetsTheThreeNewestFrames) {
    auto& cam = openCamera();
    ASSERT_EQ(cam.start(RAW), 0);
    sensor().grant(7);
    ASSERT_TRUE(sensor().waitHandled(7));
    cam.stop();  // ready frames stay requestable after stop
    for (uint64_t expected : {5u, 6u, 7u}) {
        KorvaneFrameBuffer* f = cam.requestFrame(0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(timestampOf(f, RAW), expected);
        EXPECT_EQ(f->sequence(), expected - 1);
        EXPECT_EQ(cam.releaseFrame(f), 0);
    }
    EXPECT_EQ(cam.requestFrame(0), nullptr);
}

// Guards the held-frames rule: with every frame lent out the capture thread takes nothing from
// the sensor (a held frame is never overwritten) until one comes back.
TEST_F(CameraTest, CallerHoldingAllFramesPausesCapture) {
    auto& cam = openCamera();
    ASSERT_EQ(cam.start(RAW), 0);
    std::vector<KorvaneFrameBuffer*> held;
    for (int i = 0; i < 3; ++i) {
        sensor().grant(1);
        held.push_back(cam.requestFrame(-1));
        ASSERT_NE(held.back(), nullptr);
    }
    sensor().grant(5);
    std::this_thread::sleep_for(100ms);  // the loop would have read by now if it could
    // At most the read already in flight when the last ready frame was claimed completes (and
    // is dropped: there is no node to put it in); nothing after it.
    EXPECT_LE(sensor().deliveredCount(), 4);
    EXPECT_EQ(cam.requestFrame(0), nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(timestampOf(held[i], RAW), uint64_t(i + 1));  // untouched while held
    }

    // One node comes back: the five granted frames now cycle through it alone.
    EXPECT_EQ(cam.releaseFrame(held[0]), 0);
    ASSERT_TRUE(sensor().waitHandled(8));
    KorvaneFrameBuffer* f = cam.requestFrame(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(timestampOf(f, RAW), 8u);
    EXPECT_EQ(timestampOf(held[1], RAW), 2u);
    cam.releaseFrame(f);
    cam.releaseFrame(held[1]);
    cam.releaseFrame(held[2]);
    cam.stop();
}

// Guards the double-release fault: a second release answers -1 and the pool keeps working with
// exactly three distinct frames.
TEST_F(CameraTest, ReleasingAFrameNotHeldIsRefused) {
    auto& cam = openCamera();
    ASSERT_EQ(cam.start(RAW), 0);
    sensor().grant(1);
    KorvaneFrameBuffer* f = cam.requestFrame(-1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cam.releaseFrame(f), 0);
    EXPECT_EQ(cam.releaseFrame(f), -1);
    EXPECT_EQ(cam.releaseFrame(nullptr), -1);
    RawData stranger(16, 4);
    EXPECT_EQ(cam.releaseFrame(&stranger), -1);

    // A ready (not lent) frame cannot be released either.
    sensor().grant(1);
    ASSERT_TRUE(sensor().waitHandled(2));
    // Three distinct frames still cycle.
    std::vector<KorvaneFrameBuffer*> frames;
    frames.push_back(cam.requestFrame(-1));
    for (int i = 0; i < 2; ++i) {
        sensor().grant(1);
        frames.push_back(cam.requestFrame(-1));
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0] && frames[1] && frames[2]);
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
    EXPECT_NE(frames[0], frames[2]);
    for (auto* fr : frames)
        EXPECT_EQ(cam.releaseFrame(fr), 0);
    cam.stop();
}

// Guards the skip rule: which frames of a loop are kept, for the edge settings too.
TEST(SkipRule, KeptFramesPerSetting) {
    const struct {
        int32_t skip, loop;
        const char* kept;  // 'x' kept, '.' skipped, frames 1..12
    } cases[] = {
        {0, 1, "xxxxxxxxxxxx"}, {1, 2, "x.x.x.x.x.x."},  {2, 3, ".x..x..x..x."},
        {1, 3, "xx.xx.xx.xx."}, {0, 0, "............"},  {0, 256, "............"},
        {3, 3, "............"}, {0, -1, "xxxxxxxxxxxx"}, {0, 4, "xxxxxxxxxxxx"},
        {2, 4, "x.x.x.x.x.x."}, {5, 2, "xxxxxxxxxxxx"},  // 2 - 5 wraps to 253 kept of 2
    };
    for (const auto& c : cases) {
        int32_t counter = 0;
        std::string got;
        for (int i = 0; i < 12; ++i)
            got += skipRule(counter, c.skip, c.loop) ? '.' : 'x';
        EXPECT_EQ(got, c.kept) << "skip " << c.skip << " loop " << c.loop;
    }
}

// Guards the skip rule inside the camera: SKIP_FRAME 2 of SKIP_FRAME_LOOP 3 delivers one frame
// in three (2, 5, 8), numbered with the skipped ones counted; a loop of 0 delivers nothing and
// the sensor keeps being read.
TEST_F(CameraTest, SkippedFramesNeverReachTheCaller) {
    auto& cam = openCamera();
    EXPECT_EQ(cam.setControl(SKIP_FRAME, 2), 0);
    EXPECT_EQ(cam.setControl(SKIP_FRAME_LOOP, 3), 0);
    ASSERT_EQ(cam.start(RAW), 0);
    sensor().grant(9);
    ASSERT_TRUE(sensor().waitHandled(9));
    for (uint64_t expected : {2u, 5u, 8u}) {
        KorvaneFrameBuffer* f = cam.requestFrame(0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(timestampOf(f, RAW), expected);
        EXPECT_EQ(f->sequence(), expected - 1);
        cam.releaseFrame(f);
    }
    EXPECT_EQ(cam.requestFrame(0), nullptr);

    cam.setControl(SKIP_FRAME_LOOP, 0);
    sensor().grant(4);
    ASSERT_TRUE(sensor().waitHandled(13));
    EXPECT_EQ(cam.requestFrame(0), nullptr);
    cam.stop();
}

// Guards failure handling: a failed sensor read or a failed depth conversion drops that frame
// only, and the loop goes on. A failed read is no raw frame; a failed conversion leaves a gap in
// the numbers.
TEST_F(CameraTest, FailedFramesAreDropped) {
    auto& cam = openCamera();
    factory_->sensor->fail_frames[2] = true;
    factory_->device->fail_phase_value = 4;  // conversion of frame 4 fails
    ASSERT_EQ(cam.start(DEPTH), 0);
    sensor().grant(5);
    ASSERT_TRUE(sensor().waitHandled(5));
    const uint64_t sequences[] = {0, 1, 3};
    int n = 0;
    for (float expected : {1.0f, 3.0f, 5.0f}) {
        KorvaneFrameBuffer* f = cam.requestFrame(0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->sequence(), sequences[n++]);
        EXPECT_EQ(static_cast<float*>(f->getData(DEPTH))[0], expected);
        EXPECT_EQ(static_cast<float*>(f->getData(AMPLITUDE))[0], expected + 0.5f);
        EXPECT_EQ(static_cast<float*>(f->getData(CONFIDENCE))[0], expected + 0.25f);
        cam.releaseFrame(f);
    }
    EXPECT_EQ(cam.requestFrame(0), nullptr);
    cam.stop();
}

// Guards R1 on the capture thread: a conversion that throws costs its frame (counted), and a run
// of them ends the stream with a reason (callers waiting are woken) instead of ending the
// process; the next start clears the reason and frames flow again.
TEST_F(CameraTest, ThrowingConversionStopsStreamWithReasonThenStartsAgain) {
    auto& cam = openCamera();
    factory_->device->throw_from_value = 3;  // frames 1 and 2 convert, every later one throws
    ASSERT_EQ(cam.start(DEPTH), 0);
    sensor().grant(2 + KorvaneTOFCamera::kMaxCaptureExceptions + 5);
    for (int n = 0; n < 2; ++n) {
        KorvaneFrameBuffer* f = cam.requestFrame(-1);
        ASSERT_NE(f, nullptr);
        cam.releaseFrame(f);
    }
    EXPECT_EQ(cam.requestFrame(-1), nullptr);  // returns once the stream stopped
    EXPECT_TRUE(cam.isStopped());
    EXPECT_EQ(cam.lastError(), "the capture failed on 10 frames in a row (out of memory)");
    EXPECT_EQ(cam.captureExceptions(), uint64_t(KorvaneTOFCamera::kMaxCaptureExceptions));

    factory_->device->throw_from_value = 0;
    ASSERT_EQ(cam.start(DEPTH), 0);  // winds the stopped stream down first
    EXPECT_EQ(cam.lastError(), "");
    sensor().grant(1);
    KorvaneFrameBuffer* f = cam.requestFrame(-1);
    ASSERT_NE(f, nullptr);
    cam.releaseFrame(f);
    cam.stop();
}

// Guards the frame-rate measurement (10 fps from 100 ms frame times on the system clock) and
// the automatic reduction every 3 s: the device's rate drops from 30 to the measured 10.
TEST_F(CameraTest, FrameRateMeasuredAndReduced) {
    auto& cam = openCamera();
    cam.setControl(AUTO_FRAME_RATE, 1);
    ASSERT_EQ(cam.start(RAW), 0);
    for (int n = 1; n <= 35; ++n) {
        sensor().grant(1);
        KorvaneFrameBuffer* f = cam.requestFrame(-1);
        ASSERT_NE(f, nullptr);
        cam.releaseFrame(f);
    }
    EXPECT_FLOAT_EQ(cam.getMeasuredFps(), 10.0f);
    sensor().grant(1);
    ASSERT_TRUE(sensor().waitHandled(36));
    cam.stop();
    EXPECT_EQ(factory_->device->frameRate(), 10);
    // Only the reduction wrote the rate; nothing asked for a rate above the maximum.
    for (const auto& call : factory_->device->setCalls()) {
        if (call.first == FRAME_RATE) {
            EXPECT_EQ(call.second, 10);
        }
    }
}

// Guards the measurement against steps of the wall clock (a board without a clock chip sets
// its time after boot): a step of a day, forward or back, is no frame interval, so the rate
// stays 10 fps instead of collapsing to 1 fps, which the reduction would then make permanent.
TEST_F(CameraTest, WallClockStepsDoNotChangeTheFrameRate) {
    auto& cam = openCamera();
    cam.setControl(AUTO_FRAME_RATE, 1);
    ASSERT_EQ(cam.start(RAW), 0);
    for (int n = 1; n <= 35; ++n) {
        if (n == 10)
            fake_.wall_step_ns = 86'400'000'000'000;
        if (n == 20)
            fake_.wall_step_ns = -86'400'000'000'000;
        sensor().grant(1);
        KorvaneFrameBuffer* f = cam.requestFrame(-1);
        ASSERT_NE(f, nullptr);
        cam.releaseFrame(f);
        EXPECT_FLOAT_EQ(cam.getMeasuredFps(), 10.0f) << n;
    }
    sensor().grant(1);
    ASSERT_TRUE(sensor().waitHandled(36));
    cam.stop();
    EXPECT_EQ(factory_->device->frameRate(), 10);
}

// Guards the control routing table of the camera.
TEST_F(CameraTest, ControlRouting) {
    auto& cam = openCamera();
    ScriptedDevice& dev = *factory_->device;
    int32_t v = -1;

    EXPECT_EQ(cam.setControl(AUTO_FRAME_RATE, 5), 0);
    EXPECT_EQ(cam.getControl(AUTO_FRAME_RATE, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(cam.setControl(AUTO_FRAME_RATE, 0), 0);
    EXPECT_EQ(cam.getControl(AUTO_FRAME_RATE, &v), 0);
    EXPECT_EQ(v, 0);

    // Skip settings are the camera's; reading them asks the device.
    EXPECT_EQ(cam.setControl(SKIP_FRAME, 1), 0);
    EXPECT_EQ(cam.setControl(SKIP_FRAME_LOOP, 2), 0);
    EXPECT_EQ(cam.getControl(SKIP_FRAME, &v), 0);
    EXPECT_EQ(v, 1000 + SKIP_FRAME);

    // FRAME_RATE: 1 .. device maximum (30) goes through, anything else answers 1.
    EXPECT_EQ(cam.setControl(FRAME_RATE, 0), 1);
    EXPECT_EQ(cam.setControl(FRAME_RATE, 31), 1);
    EXPECT_EQ(cam.setControl(FRAME_RATE, -5), 1);
    EXPECT_EQ(cam.setControl(FRAME_RATE, 15), 0);
    EXPECT_EQ(dev.frameRate(), 15);
    EXPECT_EQ(cam.setControl(FRAME_RATE, 20), 1);  // the rate in force is the new maximum

    EXPECT_EQ(cam.setControl(EXPOSURE, 77), 0);
    EXPECT_EQ(cam.getControl(MODE, &v), 0);
    EXPECT_EQ(v, 1000 + MODE);
    EXPECT_EQ(cam.setControlExt(CONFIG_DIR_EXT, "/tmp/cfg"), 7);
    EXPECT_EQ(dev.ext, "/tmp/cfg");
    const char* text = "untouched";
    EXPECT_EQ(cam.getControlExt(CONFIG_DIR_EXT, &text), 1);  // the device's answer
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(cam.getControlExt(CONFIG_DIR_EXT, nullptr), 1);

    const std::vector<std::pair<CameraCtrl, int32_t>> expected{{FRAME_RATE, 15}, {EXPOSURE, 77}};
    EXPECT_EQ(dev.setCalls(), expected);  // refused rates and skip settings never arrived
}

// Guards open's choices: unknown connections, paths, the device model by sensor size.
TEST_F(CameraTest, OpenChoosesConnectionAndModel) {
    auto factory = std::make_shared<ScriptedFactory>(240, 180);
    KorvaneTOFCamera cam(factory);
    EXPECT_EQ(cam.open(static_cast<Connection>(2), 0), -1);
    EXPECT_EQ(factory->sensor, nullptr);
    EXPECT_EQ(cam.openWithFile(nullptr, 0), -1);
    EXPECT_EQ(factory->sensor, nullptr);

    EXPECT_EQ(cam.open(CSI, 3), 0);
    EXPECT_EQ(factory->csi_path, "/dev/video3");
    EXPECT_EQ(cam.getCameraInfo().device_type, HQVGA);
    EXPECT_EQ(cam.getCameraInfo().connect, CSI);
    EXPECT_EQ(cam.getCameraInfo().index, 3u);
    EXPECT_EQ(factory->sensor->framesPerRead(), 4);

    EXPECT_EQ(cam.openWithFile("/tmp/scene.txt", 1), 0);
    EXPECT_EQ(factory->usb_config, "/tmp/scene.txt");
    EXPECT_EQ(cam.getCameraInfo().connect, USB);

    auto vga = std::make_shared<ScriptedFactory>(640, 480);
    KorvaneTOFCamera cam2(vga);
    EXPECT_EQ(cam2.open(USB, 0), 0);
    EXPECT_EQ(cam2.getCameraInfo().device_type, VGA);
    EXPECT_EQ(vga->sensor->framesPerRead(), 1);
    EXPECT_NE(vga->device, nullptr);

    // The model, not the sensor size, decides how many driver buffers make a frame.
    for (int32_t perRead : {1, 3}) {
        auto scripted = std::make_shared<ScriptedFactory>(240, 180);
        scripted->scriptedDeviceAlways = true;
        scripted->device_frames_per_read = perRead;
        KorvaneTOFCamera cam4(scripted);
        EXPECT_EQ(cam4.open(USB, 0), 0);
        EXPECT_EQ(scripted->sensor->framesPerRead(), perRead);
    }

    // A sensor that fails to open: its result comes back and no device is made.
    auto failing = std::make_shared<ScriptedFactory>(640, 480);
    failing->configure = [](ScriptedSensor& s) { s.open_result = -2; };
    KorvaneTOFCamera cam3(failing);
    EXPECT_EQ(cam3.open(USB, 0), -2);
    EXPECT_EQ(failing->device, nullptr);
    EXPECT_EQ(cam3.start(RAW), -1);  // nothing to start
}

// Guards start's order and failure handling, and setOutputType's refusals.
TEST_F(CameraTest, StartFailuresLeaveNothingRunning) {
    auto& cam = openCamera();
    EXPECT_EQ(cam.start(CONFIDENCE), -1);
    EXPECT_FALSE(cam.isRunning());
    EXPECT_EQ(cam.start(CACHE), -1);
    EXPECT_FALSE(cam.isRunning());
    EXPECT_EQ(sensor().stops.load(), 2);  // the started sensor was stopped again

    factory_->device->prepare_result = 3;
    EXPECT_EQ(cam.start(RAW), 3);
    EXPECT_FALSE(cam.isRunning());
    factory_->device->prepare_result = 0;

    sensor().start_result = -2;
    EXPECT_EQ(cam.start(RAW), -2);
    EXPECT_FALSE(cam.isRunning());
    sensor().start_result = 0;

    ASSERT_EQ(cam.start(RAW), 0);
    EXPECT_EQ(cam.setOutputType(DEPTH), -1);  // not while running
    EXPECT_EQ(cam.start(RAW), -1);            // already running
    cam.stop();
    EXPECT_EQ(cam.setOutputType(DEPTH), 0);
}

// Guards restartability and stop/close with frames held: each start rebuilds the pool, a held
// frame stays valid until the next start, and closing releases device and sensor once.
TEST_F(CameraTest, StartStopCyclesAndStopWhileHeld) {
    auto& cam = openCamera();
    for (int cycle = 0; cycle < 5; ++cycle) {
        ASSERT_EQ(cam.start(cycle % 2 ? DEPTH : RAW), 0);
        sensor().grant(1);
        KorvaneFrameBuffer* f = cam.requestFrame(-1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(cam.stop(), 0);  // stop while the frame is held
        EXPECT_EQ(cam.releaseFrame(f), 0);
    }
    EXPECT_EQ(sensor().starts.load(), 5);
    EXPECT_EQ(sensor().stops.load(), 5);
    EXPECT_EQ(cam.stop(), 0);  // stopping a stopped camera is harmless
    EXPECT_EQ(cam.close(), 0);
    EXPECT_EQ(factory_->device->releases.load(), 1);
    EXPECT_EQ(sensor().closes.load(), 1);
}

// Guards destruction while running (a Python object collected mid-stream): the destructor
// stops the capture thread before the pool and back ends go.
TEST_F(CameraTest, DestroyWhileRunning) {
    for (int i = 0; i < 3; ++i) {
        auto& cam = openCamera();
        ASSERT_EQ(cam.start(i % 2 ? DEPTH : RAW), 0);
        sensor().grant(100);
        sensor().waitHandled(2);
        if (i == 2) {
            KorvaneFrameBuffer* f = cam.requestFrame(-1);
            ASSERT_NE(f, nullptr);  // destroyed while a frame is lent, too
        }
        camera_.reset();
    }
}

// Guards concurrent callers: one thread requesting and releasing while another sets controls
// and the capture thread adjusts the frame rate; meant for the ThreadSanitizer run.
TEST_F(CameraTest, ConcurrentControlsAndFrames) {
    auto& cam = openCamera();
    cam.setControl(AUTO_FRAME_RATE, 1);
    ASSERT_EQ(cam.start(RAW), 0);
    sensor().grant(200);
    std::thread consumer([&] {
        for (int i = 0; i < 50; ++i) {
            if (KorvaneFrameBuffer* f = cam.requestFrame(100))
                cam.releaseFrame(f);
        }
    });
    for (int i = 0; i < 200; ++i) {
        cam.setControl(SKIP_FRAME, i % 2);
        cam.setControl(SKIP_FRAME_LOOP, 2);
        cam.setControl(EXPOSURE, i);
        int32_t v;
        cam.getControl(FRAME_RATE, &v);
    }
    consumer.join();
    cam.stop();
}

}  // namespace
}  // namespace Korvane
