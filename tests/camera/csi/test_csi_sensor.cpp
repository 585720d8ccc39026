// The CSI sensor's production code against the fake kernel, board by board.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/v4l2-subdev.h>

#include <cerrno>
#include <functional>

#include "board_scene.h"
#include "fake_kernel.h"
#include "sensors/csi_sensor.h"

namespace Korvane {
namespace {

using test::BoardScene;
using test::FakeKernel;
using test::FakeNode;

constexpr size_t kFrameBytes = 240 * 180 * 2;

std::vector<std::string> repeat(std::vector<std::string> v, const std::vector<std::string>& what,
                                int times) {
    for (int i = 0; i < times; ++i)
        v.insert(v.end(), what.begin(), what.end());
    return v;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SensorFixture {
    FakeKernel kernel;
    BoardScene scene;
    std::unique_ptr<ScopedSystemOverride> use;
    std::unique_ptr<KorvaneTOFCSISensor> sensor;

    explicit SensorFixture(Platform p, const std::function<void(FakeKernel&)>& tweak = nullptr) {
        scene = test::buildBoard(kernel, p);
        if (tweak)
            tweak(kernel);
        use = std::make_unique<ScopedSystemOverride>(kernel);
        sensor = std::make_unique<KorvaneTOFCSISensor>(scene.video, p);
    }
    ~SensorFixture() {
        sensor.reset();
        use.reset();
    }
    // Delivers buffers with the given timestamps; returns their contents.
    std::vector<std::vector<uint8_t>> deliver(const std::vector<int64_t>& timestamps_us,
                                              uint32_t seed = 1) {
        std::vector<std::vector<uint8_t>> sent;
        for (int64_t t : timestamps_us) {
            sent.push_back(test::patternBytes(scene.buffer_length, seed++));
            kernel.deliver(scene.video, sent.back(), t);
        }
        return sent;
    }
    std::vector<uint8_t> expectedFrame(const std::vector<std::vector<uint8_t>>& buffers) {
        std::vector<uint8_t> out;
        for (const auto& b : buffers) {
            auto part = test::referenceUnpack(scene.unpack, b, 240);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
};

// Guards the whole open/start/getFrame/stop/close cycle on every board: the requests in order,
// the formats and pixel formats set, the unpacked samples, and no descriptor or mapping left.
TEST(CsiSensorCycle, EveryBoard) {
    const std::vector<std::string> buffers = repeat({}, {"video0 QUERYBUF", "video0 QBUF"}, 8);
    const std::vector<std::string> startTail = std::vector<std::string>{"video0 REQBUFS"} +
                                               buffers +
                                               std::vector<std::string>{"video0 STREAMON"};
    const std::vector<std::string> enumerate1 = {"media2 ENUM_ENTITIES"};
    const struct {
        Platform platform;
        std::vector<std::string> open;
        std::vector<std::string> start;
        uint32_t type;
        uint32_t pixelformat;
    } cases[] = {
        {PLATFORM_RASPBERRY_PI,
         std::vector<std::string>{"video0 QUERYCAP"} + repeat({}, enumerate1, 3) +
             std::vector<std::string>{"video0 S_INPUT", "i2c-10 I2C_FUNCS",
                                      "v4l-subdev0 SUBDEV_G_FMT"},
         std::vector<std::string>{"video0 TRY_FMT", "video0 S_FMT", "v4l-subdev0 SUBDEV_S_FMT",
                                  "v4l-subdev0 SUBDEV_G_FMT"} +
             startTail,
         V4L2_BUF_TYPE_VIDEO_CAPTURE, test::kPixY12},
        {PLATFORM_RASPBERRY_PI_5,
         // "csi2" is the third entity, "rp1-cfe-csi2_ch0" the first; then the link, then the
         // walk that opens the receiver and stops at the sensor.
         std::vector<std::string>{"video0 QUERYCAP"} + repeat({}, enumerate1, 4) +
             std::vector<std::string>{"media2 SETUP_LINK"} + repeat({}, enumerate1, 4) +
             std::vector<std::string>{"video0 S_INPUT", "i2c-11 I2C_FUNCS",
                                      "v4l-subdev0 SUBDEV_G_FMT"},
         std::vector<std::string>{"video0 TRY_FMT", "video0 S_FMT", "v4l-subdev1 SUBDEV_S_FMT",
                                  "v4l-subdev0 SUBDEV_S_FMT", "v4l-subdev0 SUBDEV_G_FMT"} +
             startTail,
         V4L2_BUF_TYPE_VIDEO_CAPTURE, test::kPixY12P},
        {PLATFORM_RADXA_ROCK,
         std::vector<std::string>{"video0 QUERYCAP"} + repeat({}, enumerate1, 3) +
             std::vector<std::string>{"i2c-4 I2C_FUNCS", "v4l-subdev0 SUBDEV_G_FMT"},
         std::vector<std::string>{"video0 TRY_FMT", "video0 S_FMT", "v4l-subdev1 SUBDEV_S_FMT",
                                  "v4l-subdev0 SUBDEV_S_FMT", "v4l-subdev0 SUBDEV_G_FMT"} +
             startTail,
         V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE, test::kPixY12},
        {PLATFORM_JETSON,
         {"video0 QUERYCAP", "video0 S_INPUT", "i2c-30 I2C_FUNCS", "video0 G_FMT"},
         std::vector<std::string>{"video0 TRY_FMT", "video0 S_FMT", "video0 G_FMT"} + startTail,
         V4L2_BUF_TYPE_VIDEO_CAPTURE,
         test::kPixY12},
        {PLATFORM_JETSON_NANO,
         {"video0 QUERYCAP", "video0 S_INPUT", "i2c-30 I2C_FUNCS", "video0 G_FMT"},
         std::vector<std::string>{"video0 TRY_FMT", "video0 S_FMT", "video0 G_FMT"} + startTail,
         V4L2_BUF_TYPE_VIDEO_CAPTURE,
         test::kPixY12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::modelOf(c.platform));
        SensorFixture f(c.platform);
        CameraInfo info;
        info.index = 3;
        ASSERT_EQ(f.sensor->open(info), 0);
        EXPECT_EQ(info.width, 240u);
        EXPECT_EQ(info.height, 180u);
        EXPECT_EQ(info.bit_width, 12u);
        EXPECT_EQ(info.bpp, 2u);
        EXPECT_EQ(info.index, 3u);  // the rest of the record is the camera's
        EXPECT_EQ(f.sensor->getCameraInfo().width, 240u);
        EXPECT_EQ(f.kernel.ioctlLog(), c.open);

        for (int cycle = 0; cycle < 2; ++cycle) {
            f.kernel.clearLog();
            const int32_t started = f.sensor->start();
            EXPECT_EQ(f.kernel.ioctlLog(), c.start);
            ASSERT_EQ(started, 0);
            const FakeNode& video = f.kernel.node(f.scene.video);
            EXPECT_EQ(video.last_set.type, c.type);
            if (c.type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
                EXPECT_EQ(video.last_set.fmt.pix_mp.pixelformat, c.pixelformat);
                EXPECT_EQ(video.last_set.fmt.pix_mp.num_planes, 1);
                EXPECT_EQ(video.last_set.fmt.pix_mp.plane_fmt[0].bytesperline, 480u);
                EXPECT_EQ(video.last_set.fmt.pix_mp.plane_fmt[0].sizeimage, kFrameBytes);
            } else {
                EXPECT_EQ(video.last_set.fmt.pix.pixelformat, c.pixelformat);
                EXPECT_EQ(video.last_set.fmt.pix.field, V4L2_FIELD_NONE);
            }
            for (const std::string& request : c.start) {
                const size_t space = request.find(' ');
                if (request.substr(space + 1) != "SUBDEV_S_FMT")
                    continue;
                const FakeNode& sd = f.kernel.node("/dev/" + request.substr(0, space));
                EXPECT_EQ(sd.code, 0x2013u) << request;
                EXPECT_EQ(sd.width, 240u);
                EXPECT_EQ(sd.field, static_cast<uint32_t>(V4L2_FIELD_NONE));
            }
            EXPECT_EQ(f.kernel.liveMappings(), 8u);

            f.sensor->setFramesPerRead(4);
            const int64_t base = 1'700'000'000'000'000 + cycle * 1'000'000;
            const auto sent = f.deliver({base, base + 1000, base + 2000, base + 3000}, cycle * 4);
            std::vector<uint8_t> capture(4 * kFrameBytes + 64, 0xA5);
            uint64_t ts = 0;
            f.kernel.clearLog();
            ASSERT_EQ(f.sensor->getFrame(capture.data(), 4 * kFrameBytes, &ts), 0);
            EXPECT_EQ(f.kernel.ioctlLog(), repeat({}, {"video0 DQBUF", "video0 QBUF"}, 4));
            EXPECT_EQ(ts, static_cast<uint64_t>(base / 1000 + 3));
            const auto expected = f.expectedFrame(sent);
            ASSERT_EQ(expected.size(), 4 * kFrameBytes);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), capture.begin()));
            EXPECT_EQ(capture[4 * kFrameBytes], 0xA5);

            f.kernel.clearLog();
            EXPECT_EQ(f.sensor->stop(), 0);
            EXPECT_EQ(f.kernel.ioctlLog(), repeat({"video0 STREAMOFF"}, {"video0 QUERYBUF"}, 8) +
                                               std::vector<std::string>{"video0 REQBUFS"});
            EXPECT_EQ(f.kernel.liveMappings(), 0u);
        }
        if (c.platform == PLATFORM_RASPBERRY_PI_5) {
            const auto& links = f.kernel.node("/dev/media2").links;
            ASSERT_EQ(links.size(), 1u);
            EXPECT_EQ(links[0].source.entity, 5u);
            EXPECT_EQ(links[0].source.index, 4);
            EXPECT_EQ(links[0].sink.entity, 1u);
            EXPECT_EQ(links[0].sink.index, 0);
            EXPECT_EQ(links[0].flags & MEDIA_LNK_FL_ENABLED, MEDIA_LNK_FL_ENABLED);
        }
        EXPECT_EQ(f.sensor->close(), 0);
        EXPECT_EQ(f.kernel.openFds(), 0u);
    }
}

// Guards the behaviour on a board the stack does not know: the module's bus cannot be found,
// so the open fails cleanly with the lookup's message and keeps nothing open.
TEST(CsiSensorCycle, UnknownBoardHasNoModuleBus) {
    SensorFixture f(PLATFORM_UNKNOWN);
    CameraInfo info;
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.sensor->open(info), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: I2C bus name doesn't match any bus present!\n");
    EXPECT_EQ(f.kernel.openFds(), 0u);
}

// Guards the bus lookup by name when the sensor's entity names its bus by adapter name.
TEST(CsiSensorOpen, BusNamedByAdapterIsLookedUp) {
    SensorFixture f(PLATFORM_RASPBERRY_PI, [](FakeKernel& k) {
        k.node("/dev/media2").entities[2].name = "korvane-mirovanta cam-000c";
        k.files["/proc/bus/i2c"] =
            "i2c-1\ti2c\tother\tI2C adapter\ni2c-10\ti2c\tcam\tI2C adapter\n";
    });
    CameraInfo info;
    ASSERT_EQ(f.sensor->open(info), 0);
    const auto log = f.kernel.ioctlLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "i2c-10 I2C_FUNCS"), log.end());
}

// Guards every failing step of open: result -2, the exact message where there is one, the
// process still alive (a device not answering the capability query), nothing left open.
TEST(CsiSensorOpen, FailuresReleaseEverything) {
    const struct {
        const char* label;
        Platform platform;
        std::function<void(FakeKernel&)> tweak;
        const char* message;  // null: not checked
    } cases[] = {
        {"capability query fails", PLATFORM_RASPBERRY_PI,
         [](FakeKernel& k) { k.failIoctl(VIDIOC_QUERYCAP, EIO); }, "VIDIOC_QUERYCAP: error - 5\n"},
        {"no streaming", PLATFORM_RASPBERRY_PI,
         [](FakeKernel& k) { k.node("/dev/video0").caps = V4L2_CAP_VIDEO_CAPTURE; }, ""},
        {"no capture", PLATFORM_JETSON,
         [](FakeKernel& k) { k.node("/dev/video0").caps = V4L2_CAP_STREAMING; }, ""},
        {"video device missing", PLATFORM_RASPBERRY_PI,
         [](FakeKernel& k) { k.open_errors["/dev/video0"] = ENOENT; }, ""},
        {"adapter missing", PLATFORM_RASPBERRY_PI,
         [](FakeKernel& k) { k.open_errors["/dev/i2c-10"] = ENOENT; },
         "Error: Could not open file `/dev/i2c-10': No such file or directory\n"},
        {"adapter without I2C transfers", PLATFORM_RADXA_ROCK,
         [](FakeKernel& k) { k.node("/dev/i2c-4").funcs = I2C_FUNC_SMBUS_BYTE; },
         "Error: Adapter does not have I2C transfers capability\n"},
        {"functionality query fails", PLATFORM_JETSON,
         [](FakeKernel& k) { k.failIoctl(I2C_FUNCS, EIO); },
         "Error: Could not get adapter functionality: Input/output error\n"},
        {"bus number too large", PLATFORM_JETSON,
         [](FakeKernel& k) { k.files["/sys/dev/char/81:0/name"] = "vi, korvane 12345678-000c"; },
         "Error: I2C bus out of range!\n"},
        {"no korvane in the name", PLATFORM_JETSON_NANO,
         [](FakeKernel& k) { k.files["/sys/dev/char/81:0/name"] = "vi-output, imx219 30-0010\n"; },
         ""},
        {"name file missing", PLATFORM_JETSON,
         [](FakeKernel& k) { k.files.erase("/sys/dev/char/81:0/name"); }, ""},
        {"input selection fails", PLATFORM_JETSON,
         [](FakeKernel& k) { k.failIoctl(VIDIOC_S_INPUT, EINVAL); }, ""},
        {"sensor sub-device link missing", PLATFORM_RASPBERRY_PI,
         [](FakeKernel& k) { k.links.erase("/sys/dev/char/81:1"); }, nullptr},
        {"link set-up fails", PLATFORM_RASPBERRY_PI_5,
         [](FakeKernel& k) { k.failIoctl(MEDIA_IOC_SETUP_LINK, EINVAL); }, nullptr},
        {"receiver entity missing", PLATFORM_RASPBERRY_PI_5,
         [](FakeKernel& k) { k.node("/dev/media2").entities[2].name = "csi-2"; },
         "Query entity failed: Invalid argument\n"
         "Error: I2C bus name doesn't match any bus present!\n"},
        {"size query fails", PLATFORM_RASPBERRY_PI,
         [](FakeKernel& k) { k.failIoctl(VIDIOC_SUBDEV_G_FMT, EIO); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SensorFixture f(c.platform, c.tweak);
        CameraInfo info;
        testing::internal::CaptureStderr();
        EXPECT_EQ(f.sensor->open(info), -2);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.message) {
            EXPECT_EQ(err, c.message);
        }
        EXPECT_EQ(f.kernel.openFds(), 0u);
        EXPECT_EQ(f.sensor->close(), 0);
    }
}

// Guards the retry rule: EINTR, EAGAIN and ETIMEDOUT are retried up to five attempts in all;
// other errors are not retried.
TEST(CsiSensorOpen, RetriesTransientErrorsFiveTimesInAll) {
    const struct {
        int err;
        int failures;
        int32_t expected;
    } cases[] = {
        {EINTR, 4, 0},   {EAGAIN, 4, 0}, {ETIMEDOUT, 4, 0},  {EINTR, 5, -2},
        {EAGAIN, 5, -2}, {EIO, 1, -2},   {ETIMEDOUT, 5, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.err) + " x" + std::to_string(c.failures));
        SensorFixture f(PLATFORM_JETSON,
                        [&](FakeKernel& k) { k.failIoctl(VIDIOC_QUERYCAP, c.err, c.failures); });
        CameraInfo info;
        testing::internal::CaptureStderr();
        EXPECT_EQ(f.sensor->open(info), c.expected);
        testing::internal::GetCapturedStderr();
        const auto log = f.kernel.ioctlLog();
        const auto attempts = std::count(log.begin(), log.end(), "video0 QUERYCAP");
        EXPECT_EQ(attempts, c.err == EIO ? 1 : std::min(c.failures + 1, 5));
    }
}

struct StreamingFixture : SensorFixture {
    explicit StreamingFixture(Platform p, int framesPerRead = 4,
                              const std::function<void(FakeKernel&)>& tweak = nullptr)
        : SensorFixture(p, tweak) {
        CameraInfo info;
        EXPECT_EQ(sensor->open(info), 0);
        EXPECT_EQ(sensor->start(), 0);
        sensor->setFramesPerRead(framesPerRead);
        capture.assign(4 * kFrameBytes + 64, 0xA5);
    }
    int32_t getFrame(uint64_t* ts) { return sensor->getFrame(capture.data(), 4 * kFrameBytes, ts); }
    std::vector<uint8_t> capture;
};

// Guards the frame assembly: a buffer more than 5 ms after the previous one begins the frame
// again, so only four buffers close together make a frame; exactly 5 ms still belongs.
TEST(CsiSensorFrames, RestartRule) {
    const struct {
        std::vector<int64_t> timestamps_us;
        size_t first;  // index of the frame's first buffer
    } cases[] = {
        {{0, 10'000, 20'000, 30'000, 31'000, 32'000, 33'000}, 3},
        {{0, 5'000, 10'000, 15'000}, 0},
        {{0, 1'000, 6'001, 7'000, 8'000, 9'000}, 2},
        {{0, 1'000, 2'000, 7'001, 8'000, 9'000, 10'000}, 3},
    };
    for (const auto& c : cases) {
        StreamingFixture f(PLATFORM_RASPBERRY_PI);
        const auto sent = f.deliver(c.timestamps_us);
        uint64_t ts = 0;
        ASSERT_EQ(f.getFrame(&ts), 0);
        EXPECT_EQ(ts, static_cast<uint64_t>(c.timestamps_us.back() / 1000));
        EXPECT_EQ(f.kernel.pendingFrames(f.scene.video), 0u);
        const std::vector<std::vector<uint8_t>> used(sent.begin() + c.first, sent.end());
        ASSERT_EQ(used.size(), 4u);
        const auto expected = f.expectedFrame(used);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.capture.begin()))
            << "first buffer " << c.first;
    }
}

// Guards against a read that never ends: a driver delivering buffers too far apart to make a
// frame would hold the capture thread (and the camera's stop) for as long as it streams. The
// read gives up after eight buffers per buffer of the frame; the next read starts afresh.
TEST(CsiSensorFrames, BuffersThatNeverMakeAFrameEndTheRead) {
    StreamingFixture f(PLATFORM_RASPBERRY_PI);
    std::vector<int64_t> apart;
    for (int i = 0; i < 40; ++i)
        apart.push_back(i * 10'000);
    f.deliver(apart);
    uint64_t ts = 0;
    EXPECT_EQ(f.getFrame(&ts), -2);
    EXPECT_EQ(f.kernel.pendingFrames(f.scene.video), 40u - 32u);
    EXPECT_EQ(f.kernel.pollTimeouts(), 0);

    const auto close = f.deliver({500'000, 501'000, 502'000, 503'000}, 100);
    ASSERT_EQ(f.getFrame(&ts), 0);
    EXPECT_EQ(ts, 503u);
    const auto expected = f.expectedFrame(close);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.capture.begin()));
}

// Guards frame reads that do nothing: a count of buffers per read below 1 answers at once with time
// 0.
TEST(CsiSensorFrames, NoBuffersPerFrameReadsNothing) {
    StreamingFixture f(PLATFORM_RASPBERRY_PI, 0);
    uint64_t ts = 99;
    EXPECT_EQ(f.getFrame(&ts), 0);
    EXPECT_EQ(ts, 0u);
    EXPECT_TRUE(f.kernel.ioctlLog().back() == "video0 STREAMON");
}

// Guards the bounded wait: a driver that delivers nothing makes the frame fail after one
// poll time-out instead of blocking the capture thread for ever; a transient dequeue error
// is retried.
TEST(CsiSensorFrames, SilentDriverTimesOutAndTransientDequeueErrorsAreRetried) {
    StreamingFixture f(PLATFORM_RASPBERRY_PI, 1);
    uint64_t ts = 0;
    EXPECT_EQ(f.getFrame(&ts), -2);
    EXPECT_EQ(f.kernel.pollTimeouts(), 1);

    f.deliver({42'000});
    f.kernel.failIoctl(VIDIOC_DQBUF, EINTR, 4);
    EXPECT_EQ(f.getFrame(&ts), 0);
    EXPECT_EQ(ts, 42u);
}

// Guards against a capture loop spinning on a driver that announces a buffer and then refuses
// to hand it out: every failed dequeue pauses before the read fails, whatever the error.
TEST(CsiSensorFrames, RefusedDequeuePausesBeforeFailing) {
    for (int err : {ENODEV, EPIPE, EIO}) {
        SCOPED_TRACE(err);
        StreamingFixture f(PLATFORM_RASPBERRY_PI, 1);
        f.deliver({1000});
        f.kernel.failIoctl(VIDIOC_DQBUF, err);
        uint64_t ts = 0;
        EXPECT_EQ(f.getFrame(&ts), -2);
        EXPECT_EQ(f.kernel.sleeps(), 1);
        EXPECT_EQ(f.getFrame(&ts), 0);  // the buffer is still there for the next read
        EXPECT_EQ(f.kernel.sleeps(), 1);
    }
}

// Guards against reading past a mapping or writing past the capture buffer when the driver
// reports a buffer longer than it is, or the capture buffer is short.
TEST(CsiSensorFrames, ReportedLengthAndCapacityBoundTheCopy) {
    for (Platform p : test::kBoards) {
        SCOPED_TRACE(test::modelOf(p));
        StreamingFixture f(p, 2,
                           [](FakeKernel& k) { k.node("/dev/video0").extra_reported = 1 << 20; });
        const auto sent = f.deliver({0, 1000});
        uint64_t ts = 0;
        ASSERT_EQ(f.getFrame(&ts), 0);
        const auto expected = f.expectedFrame(sent);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f.capture.begin()));

        f.deliver({2000, 3000});
        std::vector<uint8_t> small(1000 + 32, 0x3C);
        ASSERT_EQ(f.sensor->getFrame(small.data(), 1000, &ts), 0);
        EXPECT_TRUE(
            std::all_of(small.begin() + 1000, small.end(), [](uint8_t b) { return b == 0x3C; }));
    }
}

// Guards against undefined behaviour with a driver granting other than eight buffers: start
// fails with a message, nothing stays mapped and the driver's buffers are released again.
TEST(CsiSensorStart, WrongBufferCountIsAClearError) {
    for (uint32_t grant : {4u, 16u}) {
        SensorFixture f(PLATFORM_JETSON,
                        [&](FakeKernel& k) { k.node("/dev/video0").grant = grant; });
        CameraInfo info;
        ASSERT_EQ(f.sensor->open(info), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(f.sensor->start(), -1);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "VIDIOC_REQBUFS: driver granted " + std::to_string(grant) + " buffers, 8 needed\n");
        EXPECT_EQ(f.kernel.liveMappings(), 0u);
        EXPECT_TRUE(f.kernel.node("/dev/video0").bufs.empty());
        EXPECT_EQ(f.sensor->close(), 0);
        EXPECT_EQ(f.kernel.openFds(), 0u);
    }
}

// Guards the results of start's failing steps and that a failed start leaves nothing mapped
// (the camera does not stop a sensor whose start failed).
TEST(CsiSensorStart, FailuresLeaveNothingMapped) {
    const struct {
        const char* label;
        Platform platform;
        unsigned long request;
        int32_t expected;
    } cases[] = {
        {"format rejected", PLATFORM_JETSON, VIDIOC_S_FMT, -1},
        {"sub-device format rejected", PLATFORM_RASPBERRY_PI_5, VIDIOC_SUBDEV_S_FMT, -1},
        {"verification fails", PLATFORM_RASPBERRY_PI, VIDIOC_SUBDEV_G_FMT, -1},
        {"request fails", PLATFORM_RADXA_ROCK, VIDIOC_REQBUFS, -1},
        {"query fails", PLATFORM_JETSON, VIDIOC_QUERYBUF, -1},
        {"queue fails", PLATFORM_RASPBERRY_PI, VIDIOC_QBUF, -1},
        {"stream on fails", PLATFORM_JETSON_NANO, VIDIOC_STREAMON, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SensorFixture f(c.platform);
        CameraInfo info;
        ASSERT_EQ(f.sensor->open(info), 0);
        f.kernel.failIoctl(c.request, EIO);
        EXPECT_EQ(f.sensor->start(), c.expected);
        EXPECT_EQ(f.kernel.liveMappings(), 0u);
        EXPECT_EQ(f.sensor->start(), 0);  // the next start works
        EXPECT_EQ(f.sensor->stop(), 0);
        EXPECT_EQ(f.sensor->close(), 0);
        EXPECT_EQ(f.kernel.openFds(), 0u);
    }
}

// Guards the size set by FMT_HEIGHT taking effect at the next start, and a driver that
// adjusts the size being refused (the frame layout would not match).
TEST(CsiSensorStart, SizeTakesEffectAtStartAndMustBeKept) {
    for (uint32_t driverLimit : {0u, 180u}) {
        SensorFixture f(PLATFORM_JETSON,
                        [&](FakeKernel& k) { k.node("/dev/video0").max_height = driverLimit; });
        CameraInfo info;
        ASSERT_EQ(f.sensor->open(info), 0);
        EXPECT_EQ(f.sensor->setControl(FMT_HEIGHT, 4 * 180), 0);
        EXPECT_EQ(f.sensor->start(), driverLimit ? -1 : 0);
        EXPECT_EQ(f.kernel.node("/dev/video0").height, driverLimit ? 180u : 720u);
        EXPECT_EQ(f.kernel.liveMappings(), driverLimit ? 0u : 8u);
        f.sensor->close();
        EXPECT_EQ(f.kernel.liveMappings(), 0u);
        EXPECT_EQ(f.kernel.openFds(), 0u);
    }
}

// Guards a device that vanishes while streaming: frames fail, stop reports the failure but
// still unmaps every buffer, close releases every descriptor.
TEST(CsiSensorFrames, VanishedDeviceFailsCleanly) {
    StreamingFixture f(PLATFORM_RADXA_ROCK);
    f.deliver({0, 1000, 2000, 3000});
    uint64_t ts = 0;
    ASSERT_EQ(f.getFrame(&ts), 0);
    f.kernel.vanish(f.scene.video);
    EXPECT_EQ(f.getFrame(&ts), -2);
    EXPECT_EQ(f.sensor->stop(), -2);
    EXPECT_EQ(f.kernel.liveMappings(), 0u);
    EXPECT_EQ(f.sensor->close(), 0);
    EXPECT_EQ(f.kernel.openFds(), 0u);
}

// Guards the controls table: accepted values, the driver control written or read, the
// descriptor that carries it (sensor sub-device, or the video device without one), and the
// exact bytes of the frame-rate register write.
TEST(CsiSensorControls, Table) {
    for (Platform p : {PLATFORM_RASPBERRY_PI, PLATFORM_JETSON}) {
        SCOPED_TRACE(test::modelOf(p));
        SensorFixture f(p);
        CameraInfo info;
        ASSERT_EQ(f.sensor->open(info), 0);
        FakeNode& controls = f.kernel.node(f.scene.controls);
        const std::string node = f.scene.controls.substr(5);
        f.kernel.clearLog();

        EXPECT_EQ(f.sensor->setControl(RANGE, 3), 1);
        EXPECT_TRUE(f.kernel.ioctlLog().empty());
        EXPECT_EQ(f.sensor->setControl(RANGE, 2), 0);
        EXPECT_EQ(controls.controls[test::kRangeControlId], 1);
        int32_t value = 0;
        EXPECT_EQ(f.sensor->getControl(RANGE, &value), 0);
        EXPECT_EQ(value, 2);
        EXPECT_EQ(f.sensor->setControl(RANGE, 4), 0);
        EXPECT_EQ(controls.controls[test::kRangeControlId], 0);
        EXPECT_EQ(f.sensor->getControl(RANGE, &value), 0);
        EXPECT_EQ(value, 4);
        controls.controls[test::kRangeControlId] = 7;  // any non-zero value means 2 m
        EXPECT_EQ(f.sensor->getControl(RANGE, &value), 0);
        EXPECT_EQ(value, 2);

        EXPECT_EQ(f.sensor->setControl(EXPOSURE, 321), 0);
        EXPECT_EQ(controls.controls[test::kExposureControlId], 321);
        EXPECT_EQ(f.sensor->getControl(EXPOSURE, &value), 0);
        EXPECT_EQ(value, 321);
        EXPECT_EQ(f.kernel.ioctlLog(),
                  std::vector<std::string>({node + " S_CTRL", node + " G_CTRL", node + " S_CTRL",
                                            node + " G_CTRL", node + " G_CTRL", node + " S_CTRL",
                                            node + " G_CTRL"}));

        EXPECT_EQ(f.sensor->setControl(FMT_WIDTH, 640), 0);
        EXPECT_EQ(f.sensor->setControl(FMT_HEIGHT, 4810), 0);
        EXPECT_EQ(f.sensor->getCameraInfo().width, 640u);
        EXPECT_EQ(f.sensor->getCameraInfo().height, 4810u);
        EXPECT_EQ(f.sensor->getControl(FMT_WIDTH, &value), 0);
        EXPECT_EQ(value, 640);

        for (CameraCtrl other : {MODE, FRAME_MODE, SKIP_FRAME, AUTO_FRAME_RATE, CONFIG_DIR_EXT}) {
            EXPECT_EQ(f.sensor->setControl(other, 1), 1);
            EXPECT_EQ(f.sensor->getControl(other, &value), 1);
        }

        FakeNode& adapter = f.kernel.node(f.scene.i2c);
        EXPECT_EQ(f.sensor->setControl(FRAME_RATE, 0x01020304), 0);
        EXPECT_EQ(f.sensor->setControl(FRAME_RATE, 30), 0);
        ASSERT_EQ(adapter.messages.size(), 2u);
        EXPECT_EQ(adapter.messages[0].addr, 0x0C);
        EXPECT_EQ(adapter.messages[0].flags, 0);
        EXPECT_EQ(adapter.messages[0].bytes,
                  std::vector<uint8_t>({0x06, 0x33, 0x01, 0x02, 0x03, 0x04}));
        EXPECT_EQ(adapter.messages[1].bytes,
                  std::vector<uint8_t>({0x06, 0x33, 0x00, 0x00, 0x00, 0x1E}));
        EXPECT_EQ(f.sensor->getControl(FRAME_RATE, &value), 0);
        EXPECT_EQ(value, 30);

        adapter.rdwr_result = 0;  // no message done
        EXPECT_EQ(f.sensor->setControl(FRAME_RATE, 15), -2);
        adapter.rdwr_result = -1;  // request failed
        EXPECT_EQ(f.sensor->setControl(FRAME_RATE, 10), -2);
        EXPECT_EQ(f.sensor->getControl(FRAME_RATE, &value), 0);
        EXPECT_EQ(value, 10);  // stored even when the write fails
    }
}

// Guards the control failures: a failing request and a control asked before open both answer
// -1 with the request's name and the system error text.
TEST(CsiSensorControls, FailuresPrintTheRequest) {
    SensorFixture f(PLATFORM_RASPBERRY_PI);
    int32_t value = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.sensor->setControl(EXPOSURE, 5), -1);
    EXPECT_EQ(f.sensor->getControl(RANGE, &value), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VIDIOC_S_CTRL: Bad file descriptor\nVIDIOC_G_CTRL: Bad file descriptor\n");

    CameraInfo info;
    ASSERT_EQ(f.sensor->open(info), 0);
    f.kernel.failIoctl(VIDIOC_S_CTRL, EIO);
    f.kernel.failIoctl(VIDIOC_G_CTRL, EINVAL);
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.sensor->setControl(RANGE, 2), -1);
    EXPECT_EQ(f.sensor->getControl(EXPOSURE, &value), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VIDIOC_S_CTRL: Input/output error\nVIDIOC_G_CTRL: Invalid argument\n");
}

}  // namespace
}  // namespace Korvane
