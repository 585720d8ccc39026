// Injected faults through the C interface, as the VGA camera drives it: 640 x 480 double
// frequency, the default configuration texts, a calibration block, raw frames of a scene from
// the raw-frame builder. Every allocation, thread creation and file operation of the start-up, and
// every allocation of one frame, is made to fail in turn (fault_injection.h). Each point must
// end in an error code, a dropped frame the pipeline counts, or a frame equal to the one a run
// without faults delivers; never a crash, a hang or a leak (the address-sanitizer build checks
// leaks at exit), and never a different frame handed out as good.
#include <gtest/gtest.h>

#include <qy4c.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "algo_wrapper.h"
#include "cali_writer.h"
#include "core_test_support.h"
#include "fault_injection.h"
#include "fault_watchdog.h"
#include "pipeline_sync.h"
#include "vga_frames.h"

namespace {

using FaultInjection::Channel;

constexpr int kW = KorvaneTest::kVgaWidth;
constexpr int kH = KorvaneTest::kVgaHeight;
constexpr size_t kN = KorvaneTest::kVgaPixels;
constexpr float kWallMM = 2000.0f;

// Frames fed in one run: two warm-up calls, then results. Frame kSweptFrame is the one whose
// road is swept; the call after it hands out its result.
constexpr uint64_t kFrames = 5;
constexpr uint64_t kSweptFrame = 3;

std::vector<char> BuildFrame(uint64_t seq);

// Frame `seq` of every run (0 <= seq < kFrames).
const std::vector<char>& SceneFrame(uint64_t seq) {
    static const std::vector<std::vector<char>> frames = [] {
        std::vector<std::vector<char>> v;
        for (uint64_t i = 0; i < kFrames; ++i)
            v.push_back(BuildFrame(i));
        return v;
    }();
    return frames[seq];
}

// Bound of every wait for the pipeline; far above a frame's processing time on a loaded machine.
constexpr auto kSettleBound = std::chrono::seconds(20);

// Double-frequency frames (four 120 MHz phases and gray, four 20 MHz phases and background), as
// the sensor sends them, of a wall at kWallMM with a box 800 mm closer in its middle and a dark
// stripe, with noise that differs from frame to frame: every filter and the temporal history
// change the result, so a step skipped or run twice shows.
std::vector<char> BuildFrame(uint64_t seq) {
    std::vector<float> dist(kN), amp(kN);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool box = x >= 240 && x < 400 && y >= 160 && y < 320;
            dist[size_t(y) * kW + x] =
                KorvaneTest::VgaRayDistance(x, y, box ? kWallMM - 800.0 : kWallMM);
            // A dark stripe: noisy enough that the filters decide the unwrapping there.
            const bool dark = x >= 40 && x < 160;
            amp[size_t(y) * kW + x] = box ? 1400.0f : dark ? 30.0f : 600.0f;
        }
    return KorvaneTest::VgaDoubleFreqFrame(dist, amp, 25.0, static_cast<uint32_t>(2 * seq + 1),
                                           static_cast<uint16_t>(seq));
}

const std::vector<uint8_t>& CaliBlob() {
    static const std::vector<uint8_t> blob = Korvane::caliFullWriter(true, {120, 20}).build();
    return blob;
}

// The calibration file the start's search finds in the working directory (the same block).
constexpr const char* kCaliFileName = "Cali_QYF7391_sweep.bin";

// True once this process handed a calibration block to the SDK.
bool& BlockHandedIn() {
    static bool handed = false;
    return handed;
}

struct Result {
    uint64_t frame = 0;  // the raw frame it was computed from
    std::vector<float> depth, amp, conf;
};

bool SameImages(const Result& a, const Result& b) {
    return a.depth == b.depth && a.amp == b.amp && a.conf == b.conf;
}

uint64_t Dropped(const QySdk::PipelineCounters& c) {
    return c.inputFull.load() + c.corrDrops.load() + c.corrFailures.load() +
           c.invalidFrames.load() + c.corrExceptions.load() + c.ppInDrops.load() +
           c.trailerDrops.load() + c.ppFailures.load() + c.ppExceptions.load();
}

// What one run did, call by call.
struct RunLog {
    const char* failedStep = nullptr;    // start-up call that returned false
    std::vector<int32_t> returned;       // QySDKGetPhaseImageTagged per frame
    std::vector<Result> results;         // of the calls that returned 1
    std::vector<uint64_t> droppedAfter;  // frames counted as dropped after each frame settled
    std::vector<bool> settled;           // the frame was delivered or counted as dropped in time
};

// The SDK driven as the camera drives it. Nothing in here allocates while a channel is armed
// except the library itself: buffers are sized before.
class Camera {
public:
    // `caliFromFile`: no block is handed in; the start finds the calibration file the sweep put
    // into the working directory (CaliFile), after the calibration memory it has none of.
    explicit Camera(bool caliFromFile = false)
        : caliFromFile_(caliFromFile), depth_(kN), amp_(kN), conf_(kN) {}
    ~Camera() { QySDKDestroy(&h_); }

    // Create, mode, size, calibration, configuration directory, start; the first call that
    // returned false, or null.
    const char* StartUp() {
        if (QySDKCreate(&h_) != 1)
            return "QySDKCreate";
        QySDKSetSingleFreq(h_, 0);
        if (QySDKInit(h_, kW, kH) != 1)
            return "QySDKInit";
        if (!caliFromFile_) {
            // From here on the process's correction stage keeps a caller's block and never
            // searches for one again.
            BlockHandedIn() = true;
            if (QySDKSetCaliData(h_, CaliBlob().data(), static_cast<uint32_t>(CaliBlob().size())) !=
                1)
                return "QySDKSetCaliData";
        }
        if (QySDKSetConfig(h_, configDir_.c_str()) != 1)
            return "QySDKSetConfig";
        if (QySDKStart(h_) != 1)
            return "QySDKStart";
        return nullptr;
    }
    bool Restart() { return QySDKStart(h_) == 1; }
    // Why the last start failed (QySDKGetLastError); "" when none is kept.
    std::string LastError() {
        char text[256] = "";
        return QySDKGetLastError(h_, text, sizeof text) == 1 ? std::string(text) : std::string();
    }

    // Feeds frame `seq` (tagged with it) and waits until the pipeline delivered it to the
    // output pool or counted it as dropped; the call's result.
    int32_t Feed(uint64_t seq, bool* settled) {
        const uint64_t before = Dropped(Counters());
        const QySDKFrameTag in{seq, 0};
        QySDKFrameTag out{};
        const auto* raw = reinterpret_cast<const uint8_t*>(SceneFrame(seq).data());
        const int32_t r =
            QySDKGetPhaseImageTagged(h_, raw, &in, &out, depth_.data(), amp_.data(), conf_.data());
        lastTag_ = out.sequence;
        // A frame that came straight out of this call has left the output pool already.
        *settled = (r == 1 && out.sequence == seq) || WaitSettled(seq, before);
        return r;
    }
    void TakeResult(Result* r) const {
        r->frame = lastTag_;
        r->depth = depth_;
        r->amp = amp_;
        r->conf = conf_;
    }
    uint64_t DroppedSoFar() { return Dropped(Counters()); }
    uint64_t ResultTimeouts() { return Counters().resultTimeouts.load(); }
    // One frame fed after a failed start: refused at once, nothing waited for.
    int32_t FeedRefused() {
        const auto* raw = reinterpret_cast<const uint8_t*>(SceneFrame(0).data());
        return QySDKGetPhaseImage(h_, raw, depth_.data(), amp_.data(), conf_.data());
    }
    void Destroy() { QySDKDestroy(&h_); }
    bool Alive() const { return h_ != nullptr; }

private:
    QySdk::Pipeline& Pipe() { return QySdk::WrapperOfHandle(h_)->GetPipeline(); }
    QySdk::PipelineCounters& Counters() { return Pipe().counters; }

    bool Delivered(uint64_t seq) {
        for (const auto& b : Pipe().pools.PpOutBufs())
            if (b->bufDataSts.load(std::memory_order_acquire) == QySdk::BUFFER_DATA_STATE_FULL &&
                b->tag.sequence == seq)
                return true;
        return false;
    }
    bool WaitSettled(uint64_t seq, uint64_t droppedBefore) {
        const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Delivered(seq) || Dropped(Counters()) > droppedBefore)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    QySDKHandle h_ = nullptr;
    const bool caliFromFile_;
    const std::string configDir_ = KorvaneTest::VgaConfigDir();
    std::vector<float> depth_, amp_, conf_;
    uint64_t lastTag_ = 0;
};

// Feeds frames [from, kFrames) into a started camera and records what came back; frames in
// `armedFrame` run with the channel armed to fail its `failAt`-th call.
void FeedFrames(Camera& cam, uint64_t from, RunLog* run, Channel channel = Channel::Allocation,
                uint64_t armedFrame = UINT64_MAX, uint64_t failAt = 0,
                uint64_t* armedCount = nullptr) {
    for (uint64_t seq = from; seq < kFrames; ++seq) {
        bool settled = false;
        int32_t r;
        if (seq == armedFrame) {
            FaultInjection::Arm(channel, failAt);
            r = cam.Feed(seq, &settled);
            const uint64_t n = FaultInjection::Disarm(channel);
            if (armedCount != nullptr)
                *armedCount = n;
        } else {
            r = cam.Feed(seq, &settled);
        }
        run->returned.push_back(r);
        run->settled.push_back(settled);
        run->droppedAfter.push_back(cam.DroppedSoFar());
        if (r == 1) {
            run->results.emplace_back();
            cam.TakeResult(&run->results.back());
        }
    }
}

// The frames of a run without faults, by raw frame: its calibration handed in or found in the
// working directory's file; with `restart`, those after a second start of the streaming
// instance (the same start once more, after its five frames).
std::map<uint64_t, Result> FaultlessRun(bool caliFromFile, bool restart) {
    std::map<uint64_t, Result> m;
    Camera cam(caliFromFile);
    RunLog run;
    if (cam.StartUp() != nullptr)
        return m;
    if (restart) {
        FeedFrames(cam, 0, &run);
        run = RunLog();
        if (!cam.Restart())
            return m;
    }
    FeedFrames(cam, 0, &run);
    for (auto& r : run.results)
        m[r.frame] = std::move(r);
    return m;
}

// The frames a check compares with. A partial reference may lack a frame a swept run hands out;
// such a frame is reported and not compared. A complete one holds every frame that can come.
struct FrameReference : std::map<uint64_t, Result> {
    bool partial = false;
};

FrameReference Complete(std::map<uint64_t, Result> frames) {
    FrameReference ref;
    ref.merge(frames);
    return ref;
}

const FrameReference& Reference() {
    static const FrameReference ref = Complete(FaultlessRun(false, false));
    return ref;
}

const FrameReference& ReferenceFromFile() {
    static const FrameReference ref = Complete(FaultlessRun(true, false));
    return ref;
}

// After a restart (no warm-up) every frame can come back, but whether the last one comes out
// of its own call or stays in the output pool depends on how fast the workers are (under a
// user-mode emulator, often the latter). The frames' images do not depend on it, so faultless
// runs are merged until every frame is known, at most three.
const FrameReference& ReferenceAfterRestart() {
    static const FrameReference ref = [] {
        FrameReference m;
        for (int attempt = 0; attempt < 3 && m.size() < kFrames; ++attempt)
            m.merge(FaultlessRun(false, true));
        m.partial = m.size() < kFrames;
        return m;
    }();
    return ref;
}

// Checks one run against the rules: every frame settled in time; a call that returned 1 handed
// out a frame equal to the faultless one, unless an earlier frame was dropped (the temporal
// filters then saw another history).
void CheckFrames(const RunLog& run, const std::string& point,
                 const FrameReference& ref = Reference()) {
    uint64_t droppedBefore = 0;
    size_t next = 0;
    for (size_t i = 0; i < run.returned.size(); ++i) {
        EXPECT_TRUE(run.settled[i])
            << point << ": frame " << i << " was neither delivered nor counted as dropped";
        if (run.returned[i] == 1) {
            const Result& got = run.results[next++];
            EXPECT_LE(got.frame, i) << point << ": result of a frame not fed yet";
            const auto it = ref.find(got.frame);
            // A frame no faultless restart handed out (see ReferenceAfterRestart) has nothing
            // to be compared with.
            const bool unknown = it == ref.end() && ref.partial && got.frame < kFrames;
            if (unknown)
                std::printf("%s: frame %llu is not known from a faultless restart, not compared\n",
                            point.c_str(), static_cast<unsigned long long>(got.frame));
            if (droppedBefore == 0 && !unknown) {
                ASSERT_NE(it, ref.end()) << point << ": result of frame " << got.frame
                                         << ", which the faultless run did not hand out";
                EXPECT_TRUE(SameImages(got, it->second))
                    << point << ": frame " << got.frame << " handed out differs from the "
                    << "faultless run's";
            }
        }
        droppedBefore = run.droppedAfter[i];
    }
}

class FaultSweep : public testing::Test {
protected:
    void SetUp() override {
        FaultInjection::Watchdog::Get();
        for (uint64_t i = 0; i < kFrames; ++i)
            ASSERT_FALSE(SceneFrame(i).empty());
        ASSERT_EQ(Reference().size(), kFrames - 2) << "the faultless run delivers every frame";
        const Result& r = Reference().begin()->second;
        ASSERT_NEAR(r.depth[kW * 20 + 20], kWallMM, 150.0f) << "the faultless run sees the wall";
        ASSERT_NEAR(r.depth[kN / 2 + kW / 2], kWallMM - 800.0f, 150.0f) << "and the box";
    }
    QySdkTest::TempDir dir_;
    QySdkTest::ScopedCwd cwd_{dir_.path()};
};

// What a sweep fails: the start-up of a new instance with the calibration block handed in, the
// same with the calibration found by the start's own search (calibration memory, then the
// working directory's "Cali_QYF73*.bin"), or the second start of a streaming instance.
enum class Phase { StartUp, StartUpCaliFile, Restart };

const FrameReference& ReferenceOf(Phase phase) {
    return phase == Phase::StartUpCaliFile ? ReferenceFromFile()
           : phase == Phase::Restart       ? ReferenceAfterRestart()
                                           : Reference();
}

// Brings an instance to the point where the swept phase begins: nothing for a start-up; for a
// restart, a start-up and five frames. False (with a test failure) when that fails.
bool Prepare(Camera& cam, Phase phase) {
    if (phase != Phase::Restart)
        return true;
    RunLog first;
    EXPECT_EQ(cam.StartUp(), nullptr);
    FeedFrames(cam, 0, &first);
    EXPECT_EQ(first.results.size(), kFrames - 2);
    return first.results.size() == kFrames - 2;
}

// The swept phase itself: the first call that returned false, or null.
const char* RunPhase(Camera& cam, Phase phase) {
    if (phase != Phase::Restart)
        return cam.StartUp();
    return cam.Restart() ? nullptr : "QySDKStart";
}

// Calls a channel sees during the phase of a faultless run.
uint64_t CountPhase(Channel channel, Phase phase) {
    Camera cam(phase == Phase::StartUpCaliFile);
    if (!Prepare(cam, phase))
        return 0;
    FaultInjection::Arm(channel);
    const char* failed = RunPhase(cam, phase);
    const uint64_t n = FaultInjection::Disarm(channel);
    EXPECT_EQ(failed, nullptr);
    return n;
}

// One point: the failAt-th call of the channel in the phase fails. The phase must report it (a
// call returns 0) or go on to deliver the faultless frames, and leave nothing behind that
// refuses the next instance. A failed start keeps its reason for QySDKGetLastError, and frames
// fed after it are refused at once, without a wait for a result that cannot come (R3). With
// `recover`, an instance whose start failed must start again and then stream as usual (a full
// start and five frames more per point: the thread and file sweeps do it; the allocation
// sweeps, with thousands of points, keep to the rest).
void SweepPoint(Channel channel, uint64_t failAt, const char* name, Phase phase, bool recover) {
    const std::string point = std::string(name) + " " + std::to_string(failAt);
    FaultInjection::Watchdog::Get().Begin(name, failAt);
    Camera cam(phase == Phase::StartUpCaliFile);
    if (!Prepare(cam, phase)) {
        FaultInjection::Watchdog::Get().End();
        return;
    }
    RunLog run;
    FaultInjection::Arm(channel, failAt);
    run.failedStep = RunPhase(cam, phase);
    FaultInjection::Disarm(channel);
    EXPECT_TRUE(FaultInjection::Fired(channel)) << point;
    if (run.failedStep == nullptr) {
        FeedFrames(cam, 0, &run);
        CheckFrames(run, point, ReferenceOf(phase));
    } else if (cam.Alive() && std::strcmp(run.failedStep, "QySDKStart") == 0) {
        EXPECT_NE(cam.LastError(), "") << point << ": a failed start keeps no reason";
        const uint64_t waited = cam.ResultTimeouts();
        EXPECT_EQ(cam.FeedRefused(), 0) << point;
        EXPECT_EQ(cam.ResultTimeouts(), waited)
            << point << ": a frame fed after the failed start waited for a result";
        if (recover) {
            // Recovers: the same handle starts again and streams the faultless frames.
            EXPECT_TRUE(cam.Restart()) << point << ": no second start after the failed one";
            FeedFrames(cam, 0, &run);
            CheckFrames(run, point + " (started again)",
                        phase == Phase::StartUp ? Reference() : ReferenceOf(phase));
        }
    }
    cam.Destroy();
    // Nothing of the failed phase stays behind to refuse the next instance.
    QySDKHandle next = nullptr;
    EXPECT_EQ(QySDKCreate(&next), 1) << point << ": no instance can be created afterwards";
    QySDKDestroy(&next);
    FaultInjection::Watchdog::Get().End();
}

void Sweep(Channel channel, const char* name, Phase phase, bool recover,
           uint64_t nativeStride = 1) {
    // Made before any instance of the sweep exists: only one may be alive.
    // (A restart has no warm-up: every frame after it gives a result.)
    ASSERT_GE(ReferenceOf(phase).size(), kFrames - 2) << "the faultless run delivers its frames";
    const uint64_t count = CountPhase(channel, phase);
    ASSERT_GT(count, 0u) << name << ": the channel sees no call of the phase";
    std::printf("%s: %llu points\n", name, static_cast<unsigned long long>(count));
    // Under a user-mode emulator every point costs many times more: there a sample (every 16th
    // point of the native sweep, and the last) is swept; the native sweep runs natively and
    // under the sanitizers.
    const char* emulator = std::getenv("KORVANE_TEST_EMULATOR");
    // KORVANE_FAULT_SWEEP_FULL=1 sweeps every point of a sampled sweep.
    const char* full = std::getenv("KORVANE_FAULT_SWEEP_FULL");
    const uint64_t stride = emulator != nullptr && emulator[0] != '\0'       ? 16 * nativeStride
                            : full != nullptr && std::strcmp(full, "1") == 0 ? 1
                                                                             : nativeStride;
    for (uint64_t n = 1; n <= count; n = n + stride > count && n != count ? count : n + stride) {
        SweepPoint(channel, n, name, phase, recover);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

// Every allocation of the start-up fails in turn.
TEST_F(FaultSweep, StartUpAllocations) {
    Sweep(Channel::Allocation, "start-up allocation", Phase::StartUp, false);
}

// Both worker threads (and any other thread the start-up creates) fail to start in turn.
TEST_F(FaultSweep, StartUpThreads) {
    Sweep(Channel::Thread, "start-up thread", Phase::StartUp, true);
}

// Every open, read and write of the start-up (configuration files) fails in turn.
TEST_F(FaultSweep, StartUpFileOperations) {
    Sweep(Channel::FileIo, "start-up file operation", Phase::StartUp, true);
}

// The calibration search of a start without a block handed in: the calibration memory (none
// is configured: its open fails), the working directory's listing and the calibration file
// found there, each file operation failing in turn. A failure must not turn into a start that
// streams uncalibrated depth as if nothing happened. The correction stage keeps a caller's
// block for the life of the process, so this runs in a process that never handed one in (ctest
// runs every test alone).
TEST(FaultSweepCalibrationSearch, FileOperations) {
    if (BlockHandedIn())
        GTEST_SKIP() << "a calibration block was handed in earlier in this process";
    FaultInjection::Watchdog::Get();
    QySdkTest::TempDir dir;
    QySdkTest::ScopedCwd cwd(dir.path());
    // The calibration counts: a start that found none would deliver other depth.
    RunLog uncalibrated;
    {
        Camera cam(true);
        ASSERT_EQ(cam.StartUp(), nullptr);
        FeedFrames(cam, 0, &uncalibrated);
    }
    QySdkTest::WriteFile(dir.file(kCaliFileName), CaliBlob());
    ASSERT_EQ(ReferenceFromFile().size(), kFrames - 2) << "the faultless run delivers every frame";
    ASSERT_FALSE(uncalibrated.results.empty());
    ASSERT_FALSE(SameImages(uncalibrated.results.front(),
                            ReferenceFromFile().at(uncalibrated.results.front().frame)));
    Sweep(Channel::FileIo, "calibration search file operation", Phase::StartUpCaliFile, true);
}

// The second start of a streaming instance (the same configuration once more), each of its
// allocations and file operations failing in turn: R3 lived here (workers left paused with
// feeding enabled, every later frame waiting out its bound). It creates no thread: the running
// workers are paused and resumed. Its allocations are those of the start-up's configuration
// (swept point by point above), each point costing a whole start-up and ten frames more: every
// 16th point and the last are swept (all of them with KORVANE_FAULT_SWEEP_FULL=1).
TEST_F(FaultSweep, RestartAllocations) {
    Sweep(Channel::Allocation, "restart allocation", Phase::Restart, false, 16);
}

TEST_F(FaultSweep, RestartFileOperations) {
    Sweep(Channel::FileIo, "restart file operation", Phase::Restart, true);
}

// Every allocation of one steady-state frame (its copy in, correction, post-processing and the
// hand-out of the previous result) fails in turn.
TEST_F(FaultSweep, FrameAllocations) {
    uint64_t count = 0;
    {
        Camera cam;
        ASSERT_EQ(cam.StartUp(), nullptr);
        RunLog run;
        FeedFrames(cam, 0, &run, Channel::Allocation, kSweptFrame, 0, &count);
        CheckFrames(run, "frame, counting");
    }
    std::printf("frame allocation: %llu points\n", static_cast<unsigned long long>(count));
    for (uint64_t n = 1; n <= count; ++n) {
        const std::string point = "frame allocation " + std::to_string(n);
        FaultInjection::Watchdog::Get().Begin("frame allocation", n);
        Camera cam;
        ASSERT_EQ(cam.StartUp(), nullptr);
        RunLog run;
        FeedFrames(cam, 0, &run, Channel::Allocation, kSweptFrame, n);
        EXPECT_TRUE(FaultInjection::Fired(Channel::Allocation)) << point;
        CheckFrames(run, point);
        cam.Destroy();
        FaultInjection::Watchdog::Get().End();
    }
}

}  // namespace
