// Bad input refused where it enters the SDK: sizes at init, calibration blobs at set and at
// start, raw frames whose embedded records cannot be this camera's in this configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <korvane/rawframe_builder.h>
#include <qy4c.h>

#include "algo_wrapper.h"
#include "cali_algo.h"
#include "log_wrapper.h"
#include "cali_writer.h"
#include "core_test_support.h"
#include "frame_check.h"
#include "pipeline_doubles.h"

namespace {

using QySdkTest::LogCapture;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(n);
    for (auto& v : b)
        v = static_cast<uint8_t>(gen());
    return b;
}

// One handle, destroyed with the object.
struct Handle {
    QySDKHandle h = nullptr;
    Handle() { EXPECT_EQ(QySDKCreate(&h), 1); }
    ~Handle() { QySDKDestroy(&h); }
    QySdk::PipelineCounters& Counters() {
        return QySdk::WrapperOfHandle(h)->GetPipeline().counters;
    }
};

// Guards R6: a size no sensor read-out can have, or one the pools cannot cut, is refused by
// init itself (before, it showed only at start, or was truncated to 16 bits and every frame
// came back empty); a refused init keeps the size set before.
TEST(InitSizes, RefusedAtInitAcceptedOnesRun) {
    QySdkTest::ScopedDoubles doubles;
    struct Case {
        int32_t w, h;
        bool ok;
    } const cases[] = {
        {640, 480, true},   {320, 240, true},    {128, 96, true},     {160, 120, true},
        {0, 0, false},      {-640, 480, false},  {640, -480, false},  {1, 1, false},
        {641, 481, false},  {642, 480, false},   {640, 481, false},   {INT_MAX, INT_MAX, false},
        {66176, 66016, false},  // 640 x 480 once truncated to 16 bits
        {100, 75, false},       // five information lines per sub-image
        {322, 240, false},      // not a multiple of 4 wide
        {112, 80, false},       // too narrow for the record in one line
        {116, 96, false},       // the line ends off the 32-byte grid
    };
    // init applies the C interface's log level: let errors through while the capture runs.
    struct ScopedLogLevel {
        ScopedLogLevel() { setenv("QY4C_LOG_LEVEL", "error", 1); }
        ~ScopedLogLevel() { unsetenv("QY4C_LOG_LEVEL"); }
    } level;
    Handle s;
    QySDKSetSingleFreq(s.h, 1);
    for (const Case& c : cases) {
        LogCapture cap("error");
        EXPECT_EQ(QySDKInit(s.h, c.w, c.h), c.ok ? 1 : 0) << c.w << "x" << c.h;
        EXPECT_EQ(cap.contains("refused"), !c.ok) << c.w << "x" << c.h << ": " << cap.text();
    }
    // A refused init keeps the size before it: 128 x 96 starts and delivers.
    ASSERT_EQ(QySDKSetConfig(s.h, QySdkTest::DataDir().c_str()), 1);
    ASSERT_EQ(QySDKInit(s.h, 128, 96), 1);
    EXPECT_EQ(QySDKInit(s.h, 66176, 66016), 0);
    ASSERT_EQ(QySDKStart(s.h), 1);
    std::vector<uint8_t> raw(2 * 128 * 5 * 97);
    std::vector<float> d(128 * 96, -1.0f), a(d), c(d);
    int got = 0;
    for (int i = 0; i < 4; ++i)
        got += QySDKGetPhaseImage(s.h, raw.data(), d.data(), a.data(), c.data());
    EXPECT_EQ(got, 2);
    EXPECT_EQ(d.back(), 1000.0f);
}

// Guards R7: the blob korvane-cali refuses is refused by QySDKSetCaliData with a log line that
// says why, and one already set stays; a good blob is taken.
// The calibration the caller sets stays for the life of the process: each test here starts
// and ends without one.
struct NoCallerCalibration {
    NoCallerCalibration() { Forget(); }
    ~NoCallerCalibration() { Forget(); }
    static void Forget() {
        QySdk::CaliAlgo& c = QySdk::CaliAlgo::GetInstance();
        c.isLoadCaliData_ = false;
        c.caliBuffer_ = QySdk::CaliBuffer{};
    }
};

TEST(CaliData, SetRefusesWhatTheInspectorRefuses) {
    QySdkTest::ScopedDoubles doubles;
    NoCallerCalibration none;
    const std::vector<uint8_t> good = Korvane::caliFullWriter(true, {100, 80}, 64, 48).build();
    std::vector<uint8_t> badVersion = good;
    badVersion[4] = 'X';
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    const std::vector<uint8_t> one{0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    } const cases[] = {
        {"one byte", one, "no length field"},
        {"all zero 4 KB", std::vector<uint8_t>(4096, 0), "shorter than its own field"},
        {"random 4 KB", RandomBytes(4096, 1), "refused"},
        {"random 64 KB", RandomBytes(65536, 2), "refused"},
        {"random 1 MB", RandomBytes(1 << 20, 3), "refused"},
        {"unknown version", badVersion, "unknown version"},
        {"truncated", truncated, "passes the"},
    };
    Handle s;
    ASSERT_EQ(QySDKSetCaliData(s.h, good.data(), static_cast<uint32_t>(good.size())), 1);
    for (const Case& c : cases) {
        LogCapture cap("error");
        EXPECT_EQ(QySDKSetCaliData(s.h, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0)
            << c.name;
        EXPECT_TRUE(cap.contains("calibration data of " + std::to_string(c.bytes.size()) +
                                 " bytes refused"))
            << c.name << ": " << cap.text();
        EXPECT_TRUE(cap.contains(c.why)) << c.name << ": " << cap.text();
    }
    const uint8_t some = 0;
    EXPECT_EQ(QySDKSetCaliData(s.h, &some, 0), 0);  // empty
    EXPECT_EQ(QySDKSetCaliData(s.h, nullptr, 100), 0);
    // The good blob set first is what the stage still holds.
    const QySdk::CaliBuffer& held = QySdk::CaliAlgo::GetInstance().caliBuffer_;
    EXPECT_EQ(held.dataLen, good.size());
    EXPECT_TRUE(std::equal(good.begin(), good.end(), held.bytes.begin()));
}

// Guards R7 at start: a calibration file of the working directory that the inspector refuses
// makes the start fail with a log line naming the file; a good one starts.
TEST(CaliData, StartRefusesABadCalibrationFile) {
    QySdkTest::ScopedDoubles doubles;
    NoCallerCalibration none;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool starts;
    } const cases[] = {
        {"random", RandomBytes(8192, 4), false},
        {"all zero", std::vector<uint8_t>(8192, 0), false},
        {"good", Korvane::caliFullWriter(true, {100, 80}, 128, 96).build(), true},
    };
    for (const Case& c : cases) {
        QySdkTest::TempDir dir;
        QySdkTest::ScopedCwd cwd(dir.path());
        QySdkTest::WriteFile(dir.file("Cali_QYF7391.bin"), c.bytes);
        Handle s;
        QySDKSetSingleFreq(s.h, 1);
        ASSERT_EQ(QySDKInit(s.h, 128, 96), 1);
        ASSERT_EQ(QySDKSetConfig(s.h, QySdkTest::DataDir().c_str()), 1);
        LogCapture cap("error");
        EXPECT_EQ(QySDKStart(s.h), c.starts ? 1 : 0) << c.name;
        EXPECT_EQ(cap.contains("from the file Cali_QYF7391.bin of 8192 bytes refused"), !c.starts)
            << c.name << ": " << cap.text();
    }
}

constexpr uint16_t kW = 320;
constexpr uint16_t kH = 240;

// A single-frequency frame (four phases and gray, sub work mode 2) as the sensor sends it, with
// the same record in every sub-image unless `edit` changes sub-image `k`'s.
std::vector<char> SfFrame(int k = -1, void (*edit)(Korvane::EmbeddedFields&) = nullptr) {
    Korvane::RawFrameBuilder b(kW, kH, 5, Korvane::EbdPlacement::AddInfoAfterImage, kW * 2);
    // Phases of a 45 degree shift with an amplitude of about 280 counts.
    const uint16_t phase[4] = {2248, 2248, 1848, 1848};
    for (int i = 0; i < 4; ++i)
        b.fillImage(i, phase[i]);
    b.fillImage(4, 2048 + 300);
    Korvane::EmbeddedFields rec;
    rec.intDuty = 1000;
    rec.depthMapCnt = 7;
    for (int i = 0; i < 5; ++i) {
        Korvane::EmbeddedFields r = rec;
        if (i == k && edit != nullptr)
            edit(r);
        b.setRecord(i, r);
    }
    return b.build().whole;
}

CORR_INDATAS InDatas(std::vector<char>& whole, int images) {
    CORR_INDATAS in{};
    const size_t S = size_t(kW) * kH * 2;
    const size_t E = size_t(kW) * 2;
    for (int k = 0; k < images; ++k) {
        in.pcInSubframes[k] = whole.data() + k * (S + E);
        in.pcInEbds[k] = whole.data() + k * (S + E) + S;
    }
    return in;
}

// Guards R5 at the check itself: each way a frame's records can contradict the configuration
// or each other is caught and named; the sensor's own frame passes.
TEST(FrameRecords, EachContradictionIsNamed) {
    const QySdk::FrameExpectation e{CORR_USECASE_ID_SF_GRAY, 4, kW * 2, 0, 0, 1, 1};
    struct Case {
        const char* name;
        int k;
        void (*edit)(Korvane::EmbeddedFields&);
        const char* why;  // nullptr: passes
    } const cases[] = {
        {"the sensor's frame", -1, nullptr, nullptr},
        {"window moved", 2, [](Korvane::EmbeddedFields& f) { f.xStart = 8; }, "read-out window"},
        {"row step", 4, [](Korvane::EmbeddedFields& f) { f.yStep = 2; }, "read-out window"},
        {"step 0 (32)", 0, [](Korvane::EmbeddedFields& f) { f.xStep = 0; }, "step 32x1"},
        {"frame number", 3, [](Korvane::EmbeddedFields& f) { f.depthMapCnt = 8; }, "frame number"},
        {"base frequency", 1, [](Korvane::EmbeddedFields& f) { f.pllFbdiv = 40; },
         "base frequency"},
        {"phase not modulated", 2, [](Korvane::EmbeddedFields& f) { f.seqWorkMode = 1; },
         "not modulated"},
        {"phase at another frequency", 3, [](Korvane::EmbeddedFields& f) { f.freqSel = 1; },
         "another modulation frequency"},
        {"gray at another setting", 4, [](Korvane::EmbeddedFields& f) { f.seqWorkMode = 1; },
         nullptr},
    };
    for (const Case& c : cases) {
        std::vector<char> frame = SfFrame(c.k, c.edit);
        const std::vector<char> before = frame;
        const CORR_INDATAS in = InDatas(frame, 5);
        std::string why;
        EXPECT_EQ(QySdk::CheckFrameRecords(in, e, &why), c.why == nullptr) << c.name << ": " << why;
        if (c.why != nullptr) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
        EXPECT_EQ(frame, before) << c.name;  // the check only reads
    }
    std::vector<char> frame = SfFrame();
    CORR_INDATAS in = InDatas(frame, 5);
    in.pcInEbds[4] = nullptr;
    std::string why;
    EXPECT_FALSE(QySdk::CheckFrameRecords(in, e, &why));
    EXPECT_NE(why.find("sub-image 4 has no information line"), std::string::npos) << why;
    in = InDatas(frame, 5);
    QySdk::FrameExpectation other = e;
    other.usecase = CORR_USECASE_ID_UNKNOWN;
    EXPECT_FALSE(QySdk::CheckFrameRecords(in, other, &why));
}

// A started single-frequency handle on the linked libraries, and the good frame it delivers.
struct RealSdk {
    Handle s;
    std::vector<char> good = SfFrame();
    const uint8_t* g = reinterpret_cast<const uint8_t*>(good.data());
    std::vector<float> d, a, c, ref;

    RealSdk() : d(size_t(kW) * kH), a(d), c(d) {
        QySdk::Logger::GetInstance().SetLogLevel("off", true);
        QySDKSetSingleFreq(s.h, 1);
        EXPECT_EQ(QySDKInit(s.h, kW, kH), 1);
        EXPECT_EQ(QySDKSetConfig(s.h, QySdkTest::DataDir().c_str()), 1);
        EXPECT_EQ(QySDKStart(s.h), 1);
        int got = 0;
        for (int i = 0; i < 3; ++i)
            got += Feed(g);
        EXPECT_EQ(got, 1) << "the good frame gives a result";
        ref = d;
    }
    int Feed(const uint8_t* raw) {
        std::fill(d.begin(), d.end(), -1.0f);
        return QySDKGetPhaseImage(s.h, raw, d.data(), a.data(), c.data());
    }
    uint64_t Invalid() { return s.Counters().invalidFrames.load(); }
};

// Guards R5 end to end: random bytes fed as raw frames through the C interface (seeded, each
// after a good frame) are never delivered: every result is the good frame's depth, and every
// random frame is counted as dropped (once it was 307,196 pixels of depth, confidence 0). A call
// whose frame is dropped returns at once: fed back to back, with nothing else on its way, none
// waits out the result bound for a result that cannot come (each once cost 500 ms).
TEST(RandomFrames, ThroughTheCInterfaceNoneDeliveredEachCounted) {
    RealSdk r;
    size_t withDepth = 0;
    for (float v : r.ref)
        withDepth += v > 0.0f ? 1 : 0;
    EXPECT_GT(withDepth, r.ref.size() / 2) << "the good frame makes depth";
    constexpr int kRandom = 16;
    std::mt19937 gen(29);
    std::vector<uint8_t> junk(r.good.size());
    for (int i = 0; i < kRandom; ++i) {
        for (auto& v : junk)
            v = static_cast<uint8_t>(gen());
        for (const uint8_t* frame : {static_cast<const uint8_t*>(junk.data()), r.g}) {
            if (r.Feed(frame) == 1) {
                ASSERT_EQ(r.d, r.ref) << "a result that is not the good frame's, call " << 2 * i;
            }
        }
    }
    constexpr int kBackToBack = 8;
    for (int i = 0; i < kBackToBack; ++i) {
        for (auto& v : junk)
            v = static_cast<uint8_t>(gen());
        if (r.Feed(junk.data()) == 1) {
            ASSERT_EQ(r.d, r.ref) << "a result that is not the good frame's, back to back " << i;
        }
    }
    EXPECT_EQ(r.s.Counters().resultTimeouts.load(), 0u);
    // The good frames after them drain the pipeline: every random frame went before.
    for (int i = 0; i < 50 && r.Invalid() < uint64_t(kRandom + kBackToBack); ++i)
        r.Feed(r.g);
    EXPECT_EQ(r.Invalid(), uint64_t(kRandom + kBackToBack));
    EXPECT_EQ(r.s.Counters().corrFailures.load(), 0u);
    EXPECT_EQ(r.Feed(r.g), 1);
    EXPECT_EQ(r.d, r.ref);
}

// Guards R5 in bulk: a few hundred seeded random frames, fed the way QySDKGetPhaseImage feeds
// them but without its result wait, are each dropped and counted before correction; none
// reaches a result slot.
TEST(RandomFrames, HundredsFedEachDroppedBeforeCorrection) {
    RealSdk r;
    QySdk::algoWrapper* w = QySdk::WrapperOfHandle(r.s.h);
    const uint64_t before = r.Invalid();
    constexpr int kRandom = 300;
    std::mt19937 gen(30);
    std::vector<uint8_t> junk(r.good.size());
    for (int i = 0; i < kRandom; ++i) {
        for (auto& v : junk)
            v = static_cast<uint8_t>(gen());
        ASSERT_EQ(w->processFrame(junk.data()), QySdk::STATUS_OK) << i;
        // The correction worker copies nothing out of the input buffer before its check; wait
        // (generously bounded) until it has judged this frame.
        for (int k = 0; k < 10000 && r.Invalid() < before + uint64_t(i) + 1; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(r.Invalid(), before + uint64_t(i) + 1) << "frame " << i;
    }
    // What waits in the result slots is the good frame's left from before, nothing else.
    int pending = 0;
    while (w->WaitForResult(0)) {
        QySdk::OutputImage* depth = nullptr;
        ASSERT_EQ(w->GetAlgoData(QySdk::FRAME_DATA_TYPE_DEPTH, depth), QySdk::STATUS_OK);
        const auto* mm = reinterpret_cast<const uint16_t*>(depth->data);
        for (size_t i = 0; i < r.ref.size(); ++i)
            ASSERT_EQ(float(mm[i]), r.ref[i]) << "pixel " << i;
        w->ReadyNextAlgo();
        ++pending;
    }
    EXPECT_LE(pending, 1);
    EXPECT_EQ(r.s.Counters().corrFailures.load(), 0u);
    // And the stream goes on.
    r.Feed(r.g);
    EXPECT_EQ(r.Feed(r.g), 1);
    EXPECT_EQ(r.d, r.ref);
}

}  // namespace
