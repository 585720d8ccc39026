// The virtual VGA camera: its scene directives and lens, its raw frames read back by the
// correction library's embedded-data decoder and by a naive per-pixel phase decode, camera 1's
// built-in scene, and VGA recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "forward_model.h"
#include "korvane_evk_sdk.h"
#include "phase_synth.h"
#include "preprocess/embedded_data.h"
#include "recording.h"
#include "scene.h"
#include "vga_model.h"

namespace Korvane::vcam {
namespace {

using NAMESPACE_CORR::EMBEDDED_DATA_t;

constexpr double kPi = 3.14159265358979323846;

Scene parse(const std::string& text) {
    Scene scene;
    std::string error;
    EXPECT_TRUE(parseScene(text, scene, error)) << error;
    return scene;
}

std::string writeTemp(const std::string& name, const void* bytes, size_t size) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return path;
}

// An open, started virtual camera on a scene file or a recording; closed at the end.
struct Camera {
    KorvaneHandle h = nullptr;
    KorvaneCameraConfig config{};
    explicit Camera(const std::string& path, int32_t index = 0) {
        KorvaneOpenParam param;
        KorvaneDefaultParam(&param);
        param.config_file = path.empty() ? nullptr : path.c_str();
        param.index = index;
        EXPECT_EQ(KorvaneOpenCamera(&h, &param), 0) << KorvaneLastError();
        if (!h)
            return;
        EXPECT_EQ(KorvaneInitCamera(h), 0);
        EXPECT_EQ(KorvaneGetCameraConfig(h, &config), 0);
        EXPECT_EQ(KorvaneStartCamera(h), 0);
    }
    ~Camera() {
        if (h) {
            KorvaneStopCamera(h);
            KorvaneCloseCamera(h);
        }
    }
};

struct Mode {
    uint32_t width, height;
    bool doubleFrequency;
    uint32_t fps;  // the mode's maximum
    const char* directives;
};
constexpr Mode kModes[] = {
    {640, 480, true, 23, "model vga\n"},
    {640, 480, false, 41, "model vga\nfrequency single\n"},
    {320, 240, true, 36, "model vga\nsize 320 240\n"},
    {320, 240, false, 61, "model vga\nsize 320 240\nfrequency single\n"},
};

// Guards against the VGA directives being lost or defaulted wrongly (size, mode, rate, lens).
TEST(VgaSceneTest, DirectivesAndDefaults) {
    for (const Mode& m : kModes) {
        const Scene s = parse(std::string(m.directives) + "wall 1000 1\n");
        EXPECT_EQ(s.model, CameraModel::VGA);
        EXPECT_EQ(s.width, m.width);
        EXPECT_EQ(s.height, m.height);
        EXPECT_EQ(s.double_frequency, m.doubleFrequency);
        EXPECT_EQ(s.fps, m.fps) << m.directives;
        EXPECT_EQ(s.hfov_deg, 0.0);
    }
    // Directives in any order; fps and fov override the mode's rate and the SDK's lens.
    const Scene s = parse("fps 10\nfov 60\nsize 320 240\nmodel vga\nwall 1000 1\n");
    EXPECT_EQ(s.fps, 10u);
    EXPECT_EQ(s.width, 320u);
    EXPECT_NEAR(ForwardModel(s).fx(), 160.0 / std::tan(30.0 * kPi / 180.0), 1e-9);
}

// Guards against a lens other than the SDK's default (fx = fy = 528 px, centre exactly at half
// the size): the SDK's Z would not be the scene's Z. Radial distance and Z of a wall at 1.5 m
// at the centre and in the corners of both sizes.
TEST(VgaSceneTest, LensIsTheSdkDefault) {
    for (const char* size : {"size 640 480\n", "size 320 240\n"}) {
        const ForwardModel f(parse(std::string("model vga\n") + size + "wall 1500 1\n"));
        const uint32_t w = f.width(), h = f.height();
        EXPECT_EQ(f.cx(), w / 2.0);
        EXPECT_EQ(f.cy(), h / 2.0);
        for (uint32_t v : {0u, h / 2, h - 1}) {
            for (uint32_t u : {0u, w / 2, w - 1}) {
                const size_t i = size_t(v) * w + u;
                const double dx = (u - w / 2.0) / 528.0, dy = (v - h / 2.0) / 528.0;
                EXPECT_NEAR(f.depthZ()[i], 1500.0, 1e-9);
                EXPECT_NEAR(f.distance()[i], 1500.0 * std::sqrt(1 + dx * dx + dy * dy), 1e-9);
            }
        }
    }
}

// Guards against records that disagree with the frame, in every mode: the correction library's
// decoder reads, from every sub-image's information line, the 960 MHz base, the frequency of
// the sub-image's MIPI frame, 1000 us, the window at the origin with steps 1, mirror and phase
// mode off, plausible temperatures and a frame number counting with the captures, which arrive
// one per frame, 1000 / fps ms apart, of the size the camera configuration reports.
TEST(VgaModelTest, RecordsDecodeInEveryMode) {
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    for (const Mode& m : kModes) {
        const std::string text = std::string(m.directives) + "noise 0\nwall 2000 0.5\n";
        Camera cam(writeTemp("records.scene", text.data(), text.size()));
        ASSERT_NE(cam.h, nullptr);
        const uint32_t subImages = m.doubleFrequency ? 10 : 5;
        const uint32_t rows = subImages * (m.height + 1);
        EXPECT_EQ(cam.config.width, m.width);
        EXPECT_EQ(cam.config.height, rows);
        EXPECT_EQ(cam.config.fps, m.fps);
        EXPECT_EQ(cam.config.bit_width, 12);
        uint64_t first = 0;
        for (uint16_t frame = 0; frame < 3; ++frame) {
            KorvaneImage img{};
            ASSERT_EQ(KorvaneCaptureImage(cam.h, &img, 2000), 0);
            ASSERT_EQ(img.size, size_t(m.width) * rows * 2);
            if (frame == 0)
                first = img.time;
            EXPECT_EQ(img.time - first, frame * 1000u / m.fps);
            for (uint32_t k = 0; k < subImages; ++k) {
                char* line = reinterpret_cast<char*>(img.data) +
                             (size_t(k) * (m.height + 1) + m.height) * m.width * 2;
                EMBEDDED_DATA_t rec{};
                NAMESPACE_CORR::PRE_GetThisEbdStruct_7391(line, m.width * 2, CORR_ADDINFO_AFTER_IMG,
                                                          0, 0, &rec);
                const int32_t base = NAMESPACE_CORR::PRE_GetMaxFreqFromEbd(rec);
                SCOPED_TRACE(::testing::Message()
                             << m.directives << "frame " << frame << " sub-image " << k);
                EXPECT_EQ(base, 960);
                EXPECT_EQ(NAMESPACE_CORR::PRE_GetModFreqFromEbd(rec, base), k < 5 ? 120.0f : 20.0f);
                EXPECT_EQ(NAMESPACE_CORR::PRE_GetIntTimeFromEbd(rec, base), 1000);
                EXPECT_EQ(rec.x_start, 0);
                EXPECT_EQ(rec.y_start, 0);
                EXPECT_EQ(rec.x_step, 1);
                EXPECT_EQ(rec.y_step, 1);
                EXPECT_EQ(rec.MirrorConfig.v_mirror + rec.MirrorConfig.h_mirror, 0);
                EXPECT_EQ(rec.MIXDRV_OUTMODE.out_mode, 0);  // phase mode off
                EXPECT_EQ(rec.depth_map_cnt, frame);
                EXPECT_EQ(rec.TsensorData.tsensor_data, 40);
                EXPECT_NEAR(NAMESPACE_CORR::PRE_GetDriverTemperature(
                                rec, NAMESPACE_CORR::T_DRIVER_GUANGZI3021),
                            40.0, 0.1);
            }
            KorvaneFreeImage(cam.h, &img);
        }
    }
    unsetenv("KORVANE_VIRTUALCAM_REALTIME");
}

// Phase of one slot's four phase images at pixel i by the correction library's convention:
// atan2(d42, d31) with d31 = p0 - p2, d42 = p3 - p1, as a distance within the range.
double naiveDistance(const uint16_t* const p[4], size_t i, double range) {
    const double d31 = double(p[0][i]) - p[2][i], d42 = double(p[3][i]) - p[1][i];
    double phi = std::atan2(d42, d31);
    if (phi < 0)
        phi += 2 * kPi;
    return phi / (2 * kPi) * range;
}

// Distance between a and b on a circle of circumference range.
double circular(double a, double b, double range) {
    const double d = std::fmod(std::fabs(a - b), range);
    return std::min(d, range - d);
}

// Guards against phase order, frequency, lens or coding faults in the samples, in every mode:
// without noise, each slot's phases decode to the scene's radial distance modulo the slot's
// range within the 12-bit rounding bound (each difference off by at most 1: an angle of at most
// asin(sqrt 2 / (2 A))); gray and background carry ambient plus signal and ambient alone.
TEST(VgaModelTest, NaiveDecodeGivesTheSceneDistance) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.directives);
        const Scene scene = parse(std::string(m.directives) +
                                  "noise 0\nambient 30\ngain 900\nwall 3100 0.9\n"
                                  "box -400 -300 700 200 250 900 0.3\n"
                                  "sphere 350 100 1500 250 0.8\nplane 0 600 0 0 -1 0.2 0.6\n");
        VgaModel model(scene);
        std::vector<char> frame(model.frameBytes());
        model.render(0, frame.data());
        const auto* samples = reinterpret_cast<const uint16_t*>(frame.data());
        const ForwardModel& truth = model.truth();
        const size_t n = truth.pixels(), stride = n + truth.width();
        const int slots = m.doubleFrequency ? 2 : 1;
        size_t checked = 0;
        for (int s = 0; s < slots; ++s) {
            const double range = phaseSynthRangeMM(s == 0 ? 120.0 : 20.0);
            const uint16_t* p[4];
            for (int k = 0; k < 4; ++k)
                p[k] = samples + (5 * s + k) * stride;
            for (size_t i = 0; i < n; ++i) {
                const double a = truth.signal(i);
                ASSERT_GT(a, 20.0) << "pixel " << i;  // every pixel sees a surface
                ASSERT_LT(a, 2047.0) << "pixel " << i;
                const double bound = range / (2 * kPi) * std::asin(std::sqrt(2.0) / (2 * a));
                ASSERT_LE(circular(naiveDistance(p, i, range), truth.distance()[i], range),
                          bound + 1e-3)
                    << "slot " << s << " pixel " << i;
                ++checked;
            }
        }
        EXPECT_EQ(checked, n * slots);
        const uint16_t* gray = samples + 4 * stride;
        for (size_t i = 0; i < n; i += 97)
            ASSERT_NEAR(gray[i], 2048 + 30 + truth.signal(i), 0.5) << "pixel " << i;
        if (m.doubleFrequency) {
            const uint16_t* background = samples + 9 * stride;
            for (size_t i = 0; i < n; i += 97)
                ASSERT_EQ(background[i], 2048 + 30) << "pixel " << i;
        }
    }
}

// Guards surfaces out of reach (found by fuzzing): one beyond float range (its distance became
// infinite and each phase sample an undefined conversion of NaN) returns no light, every phase
// sample the zero level; one at the camera (d^2 underflows: an infinite signal, NaN noise)
// saturates with a finite signal.
TEST(VgaModelTest, SurfacesOutOfReachGiveDefinedSamples) {
    VgaModel far(parse("model vga\nsize 320 240\nnoise 0\nwall 1e60 1\n"));
    std::vector<char> frame(far.frameBytes());
    far.render(0, frame.data());
    const auto* samples = reinterpret_cast<const uint16_t*>(frame.data());
    const size_t n = far.truth().pixels(), stride = n + far.truth().width();
    for (int slot = 0; slot < 2; ++slot)
        for (int k = 0; k < 4; ++k)
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(samples[(5 * slot + k) * stride + i], 2048)
                    << slot << " " << k << " " << i;

    VgaModel near(parse("model vga\nsize 320 240\nnoise 0\nplane 1e-200 0 0 1 0 0 1\n"));
    near.render(0, frame.data());
    const ForwardModel& truth = near.truth();
    size_t lit = 0;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_LE(truth.signal(i), ForwardModel::kMaxSignal) << i;
        if (truth.distance()[i] > 0) {
            ASSERT_EQ(samples[4 * stride + i], 4095) << i;  // gray
            ++lit;
        }
    }
    EXPECT_GT(lit, n / 4);
}

// Guards against noise that is missing or biased: the decoded distance scatters around the
// truth, centred on it, and successive frames differ.
TEST(VgaModelTest, NoiseScattersAroundTheTruth) {
    VgaModel model(parse("model vga\nsize 320 240\nfrequency single\nwall 1000 0.8\n"));
    std::vector<char> frame(model.frameBytes()), next(model.frameBytes());
    model.render(0, frame.data());
    model.render(1, next.data());
    EXPECT_NE(std::memcmp(frame.data(), next.data(), model.truth().pixels() * 2), 0);
    const auto* samples = reinterpret_cast<const uint16_t*>(frame.data());
    const size_t n = model.truth().pixels(), stride = n + model.truth().width();
    const uint16_t* p[4] = {samples, samples + stride, samples + 2 * stride, samples + 3 * stride};
    const double range = phaseSynthRangeMM(120.0);
    double sum = 0, sq = 0;
    for (size_t i = 0; i < n; ++i) {
        double e = naiveDistance(p, i, range) - std::fmod(model.truth().distance()[i], range);
        e -= range * std::round(e / range);
        sum += e;
        sq += e * e;
    }
    const double mean = sum / n, sd = std::sqrt(sq / n - mean * mean);
    EXPECT_LT(std::fabs(mean), 0.5);
    EXPECT_GT(sd, 0.3);
    EXPECT_LT(sd, 10.0);
}

// Guards the integration time through the library: the register takes 1 .. 2730 us (others
// refused, nothing changed), the configuration and the records report the time in use, the
// signal follows it (half the time, half the phase swing; clipped at the converter's full
// scale when long), noise-free scenes stay noise-free and shot noise grows with the signal.
TEST(VgaModelTest, IntegrationTimeScalesSignalRecordsAndNoise) {
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    const std::string flat =
        "model vga\nsize 320 240\nfrequency single\nnoise 0\ngain 3000\nwall 1000 0.5\n";
    Camera cam(writeTemp("exposure.scene", flat.data(), flat.size()));
    ASSERT_NE(cam.h, nullptr);
    EXPECT_EQ(cam.config.integration_us, 1000u);
    const size_t n = 320 * 240, stride = n + 320;
    // Swing p0 - p2 at the centre pixel, the time its record carries, and the largest sample.
    struct Shot {
        int swing, us, maximum;
    };
    auto shoot = [&] {
        KorvaneImage img{};
        EXPECT_EQ(KorvaneCaptureImage(cam.h, &img, 2000), 0);
        const auto* p = reinterpret_cast<const uint16_t*>(img.data);
        const size_t c = 120 * 320 + 160;
        EMBEDDED_DATA_t rec{};
        NAMESPACE_CORR::PRE_GetThisEbdStruct_7391(reinterpret_cast<char*>(img.data) + n * 2, 640,
                                                  CORR_ADDINFO_AFTER_IMG, 0, 0, &rec);
        Shot s{
            int(p[c]) - int(p[2 * stride + c]),
            NAMESPACE_CORR::PRE_GetIntTimeFromEbd(rec, NAMESPACE_CORR::PRE_GetMaxFreqFromEbd(rec)),
            *std::max_element(p, p + n)};
        KorvaneFreeImage(cam.h, &img);
        return s;
    };
    const Shot base = shoot();
    EXPECT_EQ(base.us, 1000);
    for (uint32_t bad : {0u, 2731u}) {
        EXPECT_EQ(KorvaneWriteSensorReg(cam.h, KORVANE_EVK_REG_INTEGRATION_US, bad),
                  KORVANE_EVK_ERROR);
    }
    ASSERT_EQ(KorvaneWriteSensorReg(cam.h, KORVANE_EVK_REG_INTEGRATION_US, 500), 0);
    KorvaneCameraConfig config{};
    ASSERT_EQ(KorvaneGetCameraConfig(cam.h, &config), 0);
    EXPECT_EQ(config.integration_us, 500u);
    const Shot half = shoot(), again = shoot();
    EXPECT_EQ(half.us, 500);
    EXPECT_NEAR(half.swing, base.swing / 2.0, 1.0);
    EXPECT_EQ(half.swing, again.swing);  // no noise appears
    ASSERT_EQ(KorvaneWriteSensorReg(cam.h, KORVANE_EVK_REG_INTEGRATION_US, 2730), 0);
    const Shot longest = shoot();
    EXPECT_EQ(longest.us, 2730);
    EXPECT_EQ(longest.maximum, 4095);  // 0.5 x 3000 x 2.73 LSB swing saturates
    EXPECT_LT(base.maximum, 4095);
    unsetenv("KORVANE_VIRTUALCAM_REALTIME");

    // Shot noise: the scatter of a phase sample between frames grows with the time.
    VgaModel model(parse("model vga\nsize 320 240\nfrequency single\nwall 1000 0.3\n"));
    auto scatter = [&](uint32_t us) {
        std::vector<char> a(model.frameBytes()), b(model.frameBytes());
        model.render(0, a.data(), us);
        model.render(1, b.data(), us);
        const auto* pa = reinterpret_cast<const uint16_t*>(a.data());
        const auto* pb = reinterpret_cast<const uint16_t*>(b.data());
        double sq = 0;
        for (size_t i = 0; i < n; ++i)
            sq += (double(pa[i]) - pb[i]) * (double(pa[i]) - pb[i]);
        return std::sqrt(sq / n / 2);
    };
    EXPECT_GT(scatter(2000), 1.5 * scatter(250));
}

// Guards the frame ring against replayed frames that differ from rendered ones, records that
// keep the replayed frame's number, and frames of an old exposure after the integration time
// changed. With a ring of 3 every capture is either a new render, bit for bit what render()
// gives on a model of the same seed that rendered the same frames, or the samples of the
// capture three back, at the same exposure, with the records of its own frame.
TEST(VgaModelTest, FrameRingReplaysRenderedFramesWithTheirOwnRecords) {
    const Scene scene = parse("model vga\nsize 320 240\nring 3\nwall 1000 0.5\n");
    Scene quiet = scene;
    quiet.noise = false;
    VgaModel ring(scene), reference(scene), records(quiet);  // records do not depend on noise
    EXPECT_EQ(ring.ringFrames(), 3u);
    EXPECT_EQ(records.ringFrames(), 0u);  // frames without noise are equal: nothing to keep
    const size_t bytes = ring.frameBytes(), pixelBytes = 320 * 240 * 2, lineBytes = 320 * 2;
    struct Step {
        uint32_t us;
        int replays;  // the step whose samples come back; -1: a new render
    };
    const Step steps[] = {{1000, -1}, {1000, -1}, {1000, -1}, {1000, 0}, {1000, 1}, {500, -1},
                          {500, -1},  {500, -1},  {500, 5},   {1000, -1}, {1000, -1}};
    std::vector<std::vector<char>> rendered(std::size(steps));
    std::vector<char> got(bytes), expected, lines(bytes);
    for (uint32_t f = 0; f < std::size(steps); ++f) {
        ring.capture(f, got.data(), steps[f].us);
        if (steps[f].replays < 0) {
            rendered[f].resize(bytes);
            reference.render(f, rendered[f].data(), steps[f].us);
            expected = rendered[f];
        } else {
            expected = rendered[size_t(steps[f].replays)];
            records.render(f, lines.data(), steps[f].us);
            for (int k = 0; k < ring.subImages(); ++k) {
                const size_t line = k * (pixelBytes + lineBytes) + pixelBytes;
                std::memcpy(expected.data() + line, lines.data() + line, lineBytes);
            }
        }
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), bytes), 0) << "frame " << f;
    }
}

// Guards the camera's ring and its override: KORVANE_VIRTUALCAM_RING=2 gives the first frame's
// samples again as the third, with frame number 2; 0 renders every frame; a value that is not
// a whole number 0 .. 64 fails the open naming the variable.
TEST(VgaModelTest, RingEnvironmentOverride) {
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    const std::string text = "model vga\nsize 320 240\nfrequency single\nwall 1000 0.5\n";
    const std::string path = writeTemp("ring.scene", text.data(), text.size());
    const size_t pixelBytes = 320 * 240 * 2;
    for (const char* frames : {"2", "0"}) {
        SCOPED_TRACE(frames);
        setenv("KORVANE_VIRTUALCAM_RING", frames, 1);
        Camera cam(path);
        ASSERT_NE(cam.h, nullptr);
        std::vector<std::vector<uint8_t>> captured;
        for (int f = 0; f < 3; ++f) {
            KorvaneImage img{};
            ASSERT_EQ(KorvaneCaptureImage(cam.h, &img, 2000), 0);
            captured.emplace_back(img.data, img.data + img.size);
            KorvaneFreeImage(cam.h, &img);
        }
        EXPECT_NE(std::memcmp(captured[0].data(), captured[1].data(), pixelBytes), 0);
        EXPECT_EQ(std::memcmp(captured[0].data(), captured[2].data(), pixelBytes) == 0,
                  frames[0] == '2');
        EMBEDDED_DATA_t rec{};
        NAMESPACE_CORR::PRE_GetThisEbdStruct_7391(
            reinterpret_cast<char*>(captured[2].data()) + pixelBytes, 640, CORR_ADDINFO_AFTER_IMG,
            0, 0, &rec);
        EXPECT_EQ(rec.depth_map_cnt, 2);
    }
    for (const char* bad : {"65", "x", "-1", "", "2x"}) {
        setenv("KORVANE_VIRTUALCAM_RING", bad, 1);
        KorvaneOpenParam param;
        KorvaneDefaultParam(&param);
        param.config_file = path.c_str();
        KorvaneHandle h = nullptr;
        EXPECT_EQ(KorvaneOpenCamera(&h, &param), KORVANE_EVK_ERROR) << "'" << bad << "'";
        EXPECT_NE(std::string(KorvaneLastError()).find("KORVANE_VIRTUALCAM_RING"),
                  std::string::npos);
    }
    unsetenv("KORVANE_VIRTUALCAM_RING");
    unsetenv("KORVANE_VIRTUALCAM_REALTIME");
}

// Guards against camera 1 disagreeing with its documented scene: open(USB, 1) gives 640 x 4810
// captures at 23 fps; every pixel of each band has the band's Z; every amplitude lies within
// 100 .. 2047 LSB (neither lost in the noise nor saturated).
TEST(VgaModelTest, CameraOneIsTheDocumentedBands) {
    {
        Camera cam("", 1);
        ASSERT_NE(cam.h, nullptr);
        EXPECT_EQ(cam.config.width, 640u);
        EXPECT_EQ(cam.config.height, 4810u);
        EXPECT_EQ(cam.config.fps, 23u);
    }
    Scene scene;
    ASSERT_TRUE(defaultScene(1, scene));
    const ForwardModel truth(scene);
    ASSERT_EQ(truth.width(), 640u);
    ASSERT_EQ(truth.height(), 480u);
    uint32_t column = 0;
    for (const VgaBand& b : kVgaBands) {
        ASSERT_EQ(b.first_column, column);
        for (uint32_t u = b.first_column; u <= b.last_column; ++u) {
            for (uint32_t v = 0; v < 480; ++v) {
                const size_t i = size_t(v) * 640 + u;
                ASSERT_NEAR(truth.depthZ()[i], b.z_mm, 1e-6) << "column " << u << " row " << v;
                ASSERT_GE(truth.signal(i), 100.0) << "column " << u << " row " << v;
                ASSERT_LE(truth.signal(i), 2047.0) << "column " << u << " row " << v;
            }
        }
        column = b.last_column + 1;
    }
    EXPECT_EQ(column, 640u);
}

// Guards against VGA recordings replayed differently from how they were recorded: each capture
// is one recorded raw frame, samples unchanged, with its recorded time, looping; a VGA header
// with a geometry no VGA mode has is refused.
TEST(VgaModelTest, RecordingsReplayOneCapturePerFrame) {
    VgaModel model(parse("model vga\nsize 320 240\nfrequency single\nwall 900 0.5\n"));
    Recording r;
    r.header.device_type = 0;
    r.header.width = r.header.sensor_width = 320;
    r.header.height = r.header.sensor_height = 1205;
    r.header.captures = 1;
    r.header.fps = 25;
    for (uint32_t f = 0; f < 3; ++f) {
        std::vector<int16_t> frame(320 * 1205);
        model.render(f, reinterpret_cast<char*>(frame.data()));
        r.frames.push_back(std::move(frame));
        r.timestamps.push_back(5000 + 40 * f);
    }
    const std::vector<uint8_t> bytes = writeRecording(r);
    setenv("KORVANE_VIRTUALCAM_REALTIME", "0", 1);
    {
        Camera cam(writeTemp("vga.rec", bytes.data(), bytes.size()));
        ASSERT_NE(cam.h, nullptr);
        EXPECT_EQ(cam.config.width, 320u);
        EXPECT_EQ(cam.config.height, 1205u);
        for (size_t i = 0; i < 5; ++i) {
            KorvaneImage img{};
            ASSERT_EQ(KorvaneCaptureImage(cam.h, &img, 2000), 0);
            ASSERT_EQ(img.size, 320u * 1205 * 2);
            EXPECT_EQ(std::memcmp(img.data, r.frames[i % 3].data(), img.size), 0) << i;
            EXPECT_EQ(img.time, r.timestamps[i % 3] + (i / 3) * 120) << i;
            KorvaneFreeImage(cam.h, &img);
        }
    }
    unsetenv("KORVANE_VIRTUALCAM_REALTIME");
    std::vector<uint8_t> damaged = bytes;
    damaged[24] = 0xB6;  // 1206 rows
    Recording back;
    std::string error;
    EXPECT_FALSE(parseRecording(damaged.data(), damaged.size(), back, error));
    EXPECT_NE(error.find("nor of the VGA camera"), std::string::npos) << error;
}

}  // namespace
}  // namespace Korvane::vcam
