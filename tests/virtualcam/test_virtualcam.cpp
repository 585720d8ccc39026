// The virtual camera: scene parsing, recordings, the forward model against the HQVGA depth
// decoder, and whole frames through the camera and the USB back end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "devices/hqvga_device.h"
#include "forward_model.h"
#include "korvane/camera.h"
#include "korvane_evk_sdk.h"
#include "recording.h"
#include "scene.h"

namespace Korvane::vcam {
namespace {

// Guards against malformed scene lines being accepted silently (wrong scene, wrong truth).
TEST(SceneTest, RejectsMalformedLinesWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"fps 30\nbogus 1\n", "line 2: unknown key 'bogus'"},
        {"fps 0\n", "line 1: fps must be a whole number from 1 to 100"},
        {"fps 101\n", "line 1: fps must be a whole number from 1 to 100"},
        {"wall 1000\n", "line 1: wall needs 2 numbers"},
        {"wall 1000 1.5\n", "line 1: reflectivity must be within 0 .. 1"},
        {"wall -5 0.5\n", "line 1: wall distance must be positive"},
        {"sphere 0 0 1000 0 0.5\n", "line 1: sphere radius must be positive"},
        {"box 0 0 0 0 1 1 0.5\n", "line 1: box needs min < max on every axis"},
        {"plane 0 0 0 0 0 0 0.5\n", "line 1: plane normal must not be zero"},
        {"noise 2\n", "line 1: bad value for 'noise'"},
        {"wall 1000 0.5 7\n", "line 1: unexpected '7' after 'wall'"},
        {"model vgb\n", "line 1: unknown camera model 'vgb' (hqvga or vga)"},
        {"model vga\nsize 800 600\n", "line 2: size must be 640 480 or 320 240"},
        {"model vga\nsize 320 480\n", "line 2: size must be 640 480 or 320 240"},
        {"model vga\nfrequency triple\n", "line 2: frequency must be double or single"},
        {"wall 1000 0.5\nsize 320 240\nfrequency single\n", "line 2: 'size' needs model vga"},
        {"frequency single\nmodel hqvga\n", "line 1: 'frequency' needs model vga"},
        {"wall nan 0.5\n", "line 1: wall needs 2 numbers"},
        {"model vga\nring 65\n", "line 2: ring must be a whole number from 0 to 64"},
        {"model vga\nring 1.5\n", "line 2: ring must be a whole number from 0 to 64"},
        {"ring 4\n", "line 1: 'ring' needs model vga"},
    };
    for (const Case& c : cases) {
        Scene scene;
        std::string error;
        EXPECT_FALSE(parseScene(c.text, scene, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// Guards against settings or shapes lost while parsing, and comments not being ignored.
TEST(SceneTest, ParsesSettingsAndShapes) {
    Scene scene;
    std::string error;
    ASSERT_TRUE(
        parseScene("# a test scene\nmodel hqvga\nfps 15\nrealtime 0\nnoise 0  # exact\n"
                   "seed 7\nambient 10\ngain 500\nread_noise 0.5\nfov 60\n"
                   "wall 3000 0.5\nplane 0 500 0 0 -1 0 0.25\nbox -1 -1 900 1 1 1000 1\n"
                   "sphere 0 0 2000 100 0.75\n",
                   scene, error))
        << error;
    EXPECT_EQ(scene.fps, 15u);
    EXPECT_FALSE(scene.realtime);
    EXPECT_FALSE(scene.noise);
    EXPECT_EQ(scene.seed, 7u);
    EXPECT_DOUBLE_EQ(scene.gain, 500);
    EXPECT_DOUBLE_EQ(scene.hfov_deg, 60);
    ASSERT_EQ(scene.shapes.size(), 4u);
    EXPECT_EQ(scene.shapes[2].kind, ShapeKind::Box);
    EXPECT_DOUBLE_EQ(scene.shapes[3].v[3], 100);
    EXPECT_DOUBLE_EQ(scene.shapes[3].reflectivity, 0.75);
}

// Decodes rendered captures with the HQVGA device, as the camera does.
struct Decoded {
    std::vector<float> depth, amplitude;
};
Decoded decode(ForwardModel& model, int rangeMm) {
    std::vector<uint16_t> capture(4 * ForwardModel::kPixels);
    const double f = rangeMm == 2000 ? 75e6 : 37.5e6;
    for (int p = 0; p < 4; ++p)
        model.render(f, p, capture.data() + p * ForwardModel::kPixels);
    KorvaneDeviceHQVGA device(PLATFORM_UNKNOWN);
    device.setControl(RANGE, rangeMm);
    Decoded d{std::vector<float>(ForwardModel::kPixels), std::vector<float>(ForwardModel::kPixels)};
    std::vector<float> confidence(ForwardModel::kPixels);
    device.getPhaseImage(reinterpret_cast<const uint8_t*>(capture.data()), d.depth.data(),
                         d.amplitude.data(), confidence.data());
    return d;
}

// Guards against phase order, frequency or scaling mismatches between the simulated sensor and
// the depth decoder: without noise, depth equals the true radial distance at both ranges
// (every pixel inside the unambiguous range).
TEST(ForwardModelTest, DecodedDepthMatchesTheSceneAtBothRanges) {
    struct Case {
        int range;
        const char* scene;
    } cases[] = {
        {4000, "noise 0\nwall 2800 0.9\nbox -2000 -2000 1000 0 2000 1001 0.4\n"},
        {2000, "noise 0\nwall 1400 0.9\nsphere 300 0 700 150 0.3\n"},
    };
    for (const Case& c : cases) {
        Scene scene;
        std::string error;
        ASSERT_TRUE(parseScene(c.scene, scene, error)) << error;
        ForwardModel model(scene);
        const Decoded d = decode(model, c.range);
        size_t checked = 0;
        for (size_t i = 0; i < ForwardModel::kPixels; ++i) {
            const double truth = model.distance()[i];
            ASSERT_GT(truth, 0);
            ASSERT_NEAR(d.depth[i], truth, truth * 0.01) << "range " << c.range << " pixel " << i;
            ++checked;
        }
        EXPECT_EQ(checked, ForwardModel::kPixels);
    }
}

// Guards against amplitude that does not follow reflectivity (or saturates when it should not).
TEST(ForwardModelTest, AmplitudeIsProportionalToReflectivity) {
    Scene scene;
    std::string error;
    // Left half: reflectivity 0.2; right half: 0.6; both 2 m away on the optical axis plane.
    ASSERT_TRUE(parseScene(
        "noise 0\nambient 0\nwall 2000 0.6\nbox -5000 -5000 1999 0 5000 2000 0.2\n", scene, error));
    ForwardModel model(scene);
    const Decoded d = decode(model, 4000);
    const size_t row = 90 * ForwardModel::kWidth;
    const double left = d.amplitude[row + 110], right = d.amplitude[row + 130];
    EXPECT_NEAR(right / left, 3.0, 0.1);
}

// Guards against saturation being ignored: a white surface close by clips at the sample limit.
TEST(ForwardModelTest, CloseBrightSurfacesSaturate) {
    Scene scene;
    std::string error;
    ASSERT_TRUE(parseScene("noise 0\nwall 150 1\n", scene, error));
    ForwardModel model(scene);
    std::vector<uint16_t> capture(ForwardModel::kPixels);
    bool clipped = false;
    for (int p = 0; p < 4 && !clipped; ++p) {
        model.render(37.5e6, p, capture.data());
        for (uint16_t w : capture)
            clipped |= (w == 0x3FF || w == 0xC00);
    }
    EXPECT_TRUE(clipped);
}

// Guards against noise that is missing or grossly wrong: with noise on, depth scatters but
// stays centred on the truth.
TEST(ForwardModelTest, NoiseScattersAroundTheTruth) {
    Scene scene;
    std::string error;
    ASSERT_TRUE(parseScene("wall 2000 0.8\n", scene, error));
    ForwardModel model(scene);
    const Decoded d = decode(model, 4000);
    double sum = 0, sq = 0;
    for (size_t i = 0; i < ForwardModel::kPixels; ++i) {
        const double e = d.depth[i] - model.distance()[i];
        sum += e;
        sq += e * e;
    }
    const double mean = sum / ForwardModel::kPixels;
    const double sd = std::sqrt(sq / ForwardModel::kPixels - mean * mean);
    EXPECT_LT(std::fabs(mean), 5.0);
    EXPECT_GT(sd, 0.5);
    EXPECT_LT(sd, 60.0);
}

// FNV-1a over bytes: a fingerprint of rendered captures.
uint64_t fnv1a(const void* data, size_t size, uint64_t hash = 1469598103934665603ull) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ b[i]) * 1099511628211ull;
    return hash;
}

// Guards against the HQVGA camera's captures changing while the model grows other cameras:
// camera 0's built-in scene, with and without noise, at both modulations, captured through the
// library (samples and capture times since the first) hash to the values taken from the
// original model.
TEST(ForwardModelTest, HqvgaCapturesAreUnchanged) {
    struct Case {
        const char* noise;
        uint64_t expected;
    } cases[] = {{"0", 0xb2d252252859581bull}, {"1", 0x7adf2c83d598d4a5ull}};
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    for (const Case& c : cases) {
        setenv("KORVANE_VIRTUALCAM_NOISE", c.noise, 1);
        KorvaneOpenParam param;
        KorvaneDefaultParam(&param);
        KorvaneHandle h = nullptr;
        ASSERT_EQ(KorvaneOpenCamera(&h, &param), 0);
        ASSERT_EQ(KorvaneInitCamera(h), 0);
        ASSERT_EQ(KorvaneStartCamera(h), 0);
        uint64_t hash = 1469598103934665603ull, first = 0;
        for (int i = 0; i < 16; ++i) {
            if (i == 8)
                KorvaneWriteSensorReg(h, 0x216C, 8);  // 75 MHz
            KorvaneImage img{};
            ASSERT_EQ(KorvaneCaptureImage(h, &img, 2000), 0);
            ASSERT_EQ(img.size, ForwardModel::kPixels * 2);
            if (i == 0)
                first = img.time;
            const uint64_t since = img.time - first;
            hash = fnv1a(&since, sizeof since, fnv1a(img.data, img.size, hash));
            KorvaneFreeImage(h, &img);
        }
        KorvaneStopCamera(h);
        KorvaneCloseCamera(h);
        EXPECT_EQ(hash, c.expected) << "noise " << c.noise << std::hex << " hash 0x" << hash;
    }
    unsetenv("KORVANE_VIRTUALCAM_NOISE");
    unsetenv("KORVANE_VIRTUALCAM_REALTIME");
}

Recording smallRecording(size_t frames) {
    Recording r;
    for (size_t f = 0; f < frames; ++f) {
        r.timestamps.push_back(1000 + 33 * f);
        std::vector<int16_t> frame(240 * 720);
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<int16_t>(((static_cast<int>(i + 7 * f) % 2048) - 1024) * 16);
        }
        r.frames.push_back(std::move(frame));
    }
    return r;
}

std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Guards against losing a recording cut short (Ctrl-C before close, a full disk, a crash): a
// frame count of 0 or one larger than the file holds means the whole frames the file holds; a
// partial last frame is left out; a count the file holds is honoured. Both readers agree.
TEST(RecordingTest, StaleCountReplaysTheWholeFramesTheFileHolds) {
    const Recording r = smallRecording(3);
    const std::vector<uint8_t> bytes = writeRecording(r);
    struct Case {
        uint8_t count;    // frame count in the header
        size_t cut;       // bytes cut from the end
        size_t expected;  // frames read
    } cases[] = {{0, 0, 3}, {0, 1, 2}, {9, 0, 3}, {9, 100, 2}, {3, 1, 2}, {2, 0, 2}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file(bytes.begin(), bytes.end() - static_cast<long>(c.cut));
        file[52] = c.count;
        Recording back;
        std::string error;
        ASSERT_TRUE(parseRecording(file.data(), file.size(), back, error)) << error;
        ASSERT_EQ(back.frames.size(), c.expected) << int(c.count) << " " << c.cut;
        EXPECT_TRUE(std::equal(back.frames.begin(), back.frames.end(), r.frames.begin()));

        const std::string path = writeTemp("stale.bin", file);
        RecordingFile streamed;
        ASSERT_TRUE(streamed.open(::open(path.c_str(), O_RDONLY | O_CLOEXEC), error)) << error;
        ASSERT_EQ(streamed.frames(), c.expected);
        EXPECT_EQ(streamed.lastTimestamp(), r.timestamps[c.expected - 1]);
        std::vector<int16_t> samples(240 * 720);
        for (size_t f = 0; f < c.expected; ++f) {
            uint64_t ts = 0;
            ASSERT_TRUE(
                streamed.readFrame(f, ts, reinterpret_cast<uint8_t*>(samples.data()), error));
            EXPECT_EQ(ts, r.timestamps[f]);
            EXPECT_EQ(samples, r.frames[f]);
        }
        uint64_t ts = 0;
        EXPECT_FALSE(streamed.readFrame(c.expected, ts, nullptr, error));
    }
}

size_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Guards against a replay that reads the whole recording into memory (twice the file at open):
// a sparse recording of about 1 GB replays with resident memory within a few frames of where it
// started, for both device types. Count 0: the length says how many frames it holds.
TEST(VirtualCameraTest, ReplayMemoryStaysFlatWhateverTheLength) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow of every byte touched counts in the resident set";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer's shadow of every byte touched counts in the resident set";
#endif
#endif
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    struct Case {
        uint32_t device, width, rows, sensor_height, captures;
    } cases[] = {{1, 240, 720, 180, 4}, {0, 640, 4810, 4810, 1}};
    for (const Case& c : cases) {
        Recording header;
        header.header.device_type = c.device;
        header.header.width = header.header.sensor_width = c.width;
        header.header.height = c.rows;
        header.header.sensor_height = c.sensor_height;
        header.header.captures = c.captures;
        const std::vector<uint8_t> head = writeRecording(header);  // count 0, no frames
        const uint64_t frameBytes = 8 + 2 * uint64_t(c.width) * c.rows;
        const uint64_t frames = (1ull << 30) / frameBytes;
        const std::string path = writeTemp("sparse.bin", head);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(head.size() + frames * frameBytes)),
                  0);

        const size_t before = residentBytes();
        KorvaneOpenParam param{};
        KorvaneDefaultParam(&param);
        param.config_file = path.c_str();
        KorvaneHandle h = nullptr;
        ASSERT_EQ(KorvaneOpenCamera(&h, &param), 0) << KorvaneLastError();
        ASSERT_EQ(KorvaneInitCamera(h), 0);
        ASSERT_EQ(KorvaneStartCamera(h), 0);
        for (uint32_t i = 0; i < 3 * c.captures; ++i) {
            KorvaneImage img{};
            ASSERT_EQ(KorvaneCaptureImage(h, &img, 1000), 0) << KorvaneLastError();
            EXPECT_EQ(img.size, 2 * c.width * c.sensor_height);
            KorvaneFreeImage(h, &img);
        }
        EXPECT_LT(residentBytes(), before + 4 * frameBytes)
            << "device " << c.device << ": " << frames << " frames";
        KorvaneStopCamera(h);
        KorvaneCloseCamera(h);
        std::remove(path.c_str());
    }
    unsetenv("KORVANE_VIRTUALCAM_REALTIME");
}

// Guards against truncated or foreign recordings being replayed as garbage.
TEST(RecordingTest, RoundTripsAndRejectsDamagedFiles) {
    const Recording r = smallRecording(3);
    const std::vector<uint8_t> bytes = writeRecording(r);
    Recording back;
    std::string error;
    ASSERT_TRUE(parseRecording(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.timestamps, r.timestamps);
    EXPECT_EQ(back.frames, r.frames);
    EXPECT_EQ(back.header.frame_count, 3u);

    struct Case {
        size_t keep;    // bytes kept
        size_t offset;  // byte patched (0: none)
        uint8_t value;
        const char* error;
    } cases[] = {
        {40, 0, 0, "recording header truncated"},
        {64 + 100, 0, 0, "recording holds no frames"},
        {bytes.size(), 1, 'X', "not a raw recording (bad magic)"},
        {bytes.size(), 8, 9, "unsupported recording version 9"},
        {bytes.size(), 20, 100,
         "recording is neither of the HQVGA camera (240 x 720 raw frames of 4 captures) nor of "
         "the VGA camera (640 x 4810, 640 x 2405, 320 x 2410 or 320 x 1205 raw frames of 1 "
         "capture)"},
        {bytes.size(), 40, 0, "recording frame rate must be 1 .. 100"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + static_cast<long>(c.keep));
        if (c.offset)
            damaged[c.offset] = c.value;
        EXPECT_FALSE(parseRecording(damaged.data(), damaged.size(), back, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// Guards against a replay that changes the samples or their order: RAW frames through the
// camera equal the recorded frames, with their recorded timestamps.
TEST(VirtualCameraTest, ReplayGivesTheRecordedRawFrames) {
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    const Recording r = smallRecording(4);
    const std::string path = writeTemp("replay.bin", writeRecording(r));
    KorvaneTOFCamera camera;
    ASSERT_EQ(camera.openWithFile(path.c_str(), 0), 0) << KorvaneLastError();
    ASSERT_EQ(camera.start(RAW), 0);
    int matched = 0;
    for (int i = 0; i < 6; ++i) {
        KorvaneFrameBuffer* frame = camera.requestFrame(5000);
        ASSERT_NE(frame, nullptr);
        FrameDataFormat format;
        ASSERT_EQ(frame->getFormat(RAW, format), 0);
        const auto* data = static_cast<const int16_t*>(frame->getData(RAW));
        for (size_t f = 0; f < r.frames.size(); ++f) {
            if (std::equal(r.frames[f].begin(), r.frames[f].end(), data)) {
                ++matched;
                // Timestamps continue past the end of the recording as it loops.
                EXPECT_EQ((format.timestamp - r.timestamps[0]) % (4 * 33),
                          r.timestamps[f] - r.timestamps[0]);
            }
        }
        camera.releaseFrame(frame);
    }
    EXPECT_EQ(matched, 6);
    camera.close();
    unsetenv("KORVANE_VIRTUALCAM_REALTIME");
}

// Guards against the USB back end, the virtual camera and the HQVGA device disagreeing end
// to end, and against the range control not reaching the simulated modulation.
TEST(VirtualCameraTest, DepthThroughTheCameraAtBothRanges) {
    const std::string path = writeTemp("flat.scene", [] {
        const std::string s = "noise 0\nrealtime 0\nwall 1500 0.8\n";
        return std::vector<uint8_t>(s.begin(), s.end());
    }());
    for (int range : {4000, 2000}) {
        KorvaneTOFCamera camera;
        ASSERT_EQ(camera.openWithFile(path.c_str(), 0), 0) << KorvaneLastError();
        EXPECT_EQ(camera.getCameraInfo().device_type, HQVGA);
        ASSERT_EQ(camera.setControl(RANGE, range), 0);
        ASSERT_EQ(camera.start(DEPTH), 0);
        KorvaneFrameBuffer* frame = camera.requestFrame(5000);
        ASSERT_NE(frame, nullptr);
        const float centre = static_cast<float*>(frame->getData(DEPTH))[90 * 240 + 120];
        EXPECT_NEAR(centre, 1500.0f, 15.0f) << "range " << range;
        camera.releaseFrame(frame);
        EXPECT_EQ(camera.close(), 0);
    }
}

// Guards against opening cameras that do not exist or unreadable files reported as success.
TEST(VirtualCameraTest, OpenFailuresAreReported) {
    KorvaneTOFCamera camera;
    EXPECT_EQ(camera.open(USB, 5), -1);
    EXPECT_EQ(camera.openWithFile("/nonexistent/scene.txt", 0), -1);
    const std::string bad = writeTemp("bad.scene", {'f', 'p', 's', ' ', '0', '\n'});
    EXPECT_EQ(camera.openWithFile(bad.c_str(), 0), -1);
    EXPECT_NE(std::string(KorvaneLastError()).find("line 1: fps"), std::string::npos);
    // Not a scene file: a directory (read as empty it would open a blank scene) and a FIFO
    // without a writer (an ordinary open would wait for one for ever).
    EXPECT_EQ(camera.openWithFile(::testing::TempDir().c_str(), 0), -1);
    const std::string fifo = ::testing::TempDir() + "scene.fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(camera.openWithFile(fifo.c_str(), 0), -1);
    EXPECT_NE(std::string(KorvaneLastError()).find("not a regular file"), std::string::npos);
    std::remove(fifo.c_str());
}

// Guards against a capture that ignores stop: a real-time capture waiting for its frame time
// returns as soon as the camera stops.
TEST(VirtualCameraTest, StopWakesAWaitingCapture) {
    const std::string path = writeTemp("slow.scene", [] {
        const std::string s = "fps 1\nwall 1000 0.5\n";
        return std::vector<uint8_t>(s.begin(), s.end());
    }());
    KorvaneOpenParam param;
    KorvaneDefaultParam(&param);
    param.config_file = path.c_str();
    KorvaneHandle h = nullptr;
    ASSERT_EQ(KorvaneOpenCamera(&h, &param), 0);
    ASSERT_EQ(KorvaneInitCamera(h), 0);
    ASSERT_EQ(KorvaneStartCamera(h), 0);
    KorvaneImage img{};
    for (int i = 0; i < 4; ++i) {  // the four captures of frame 0 are due at once
        ASSERT_EQ(KorvaneCaptureImage(h, &img, 2000), 0);
        KorvaneFreeImage(h, &img);
    }
    EXPECT_EQ(KorvaneCaptureImage(h, &img, 1), KORVANE_EVK_TIMEOUT);  // frame 1 is 1 s away
    std::thread stopper([h] { KorvaneStopCamera(h); });
    EXPECT_EQ(KorvaneCaptureImage(h, &img, 60000), KORVANE_EVK_NOT_STREAMING);
    stopper.join();
    KorvaneCloseCamera(h);
}

}  // namespace
}  // namespace Korvane::vcam
