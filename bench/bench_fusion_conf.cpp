// Fusion of two frequencies, confidence, point cloud and de-aliasing at 640 x 480 on one
// thread (per-pixel cost: time / 307200), and the whole double-frequency frame with gray and
// background through qytcorrRunCorrection.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "modules/cc/confidence.h"
#include "modules/cpc/point_cloud.h"
#include "modules/mff/mff_fusion.h"
#include "modules/sda/sda_dealiasing.h"
#include "korvane/rawframe_builder.h"
#include "modules/mff/mod_mff.h"
#include "phase_synth.h"
#include "qyaToolkitExec.h"
#include "qytcorr/qytcorr.h"

using namespace NAMESPACE_CORR;

namespace {

// kN is 640 x 480 = 307200 pixels, the figure that every ns/pixel counter below divides the
// iteration time by.
constexpr int kW = 640, kH = 480, kN = kW * kH;

// A double-frequency handle (120/20 MHz) with every output library-owned.
struct Bench {
    // h is the handle returned by qytcorrInit. It is null when init fails, and the destructor
    // releases it only when it is non-null.
    void* h = nullptr;
    // The constructor zeroes the fixed parameters first, so every field not set here is 0. It then
    // asks for 640 x 480 in and out, a 116-byte embedded record after the image, four phases per
    // depth and library-owned outputs. The status words written to s and a are not checked, so a
    // failed init shows up only as h == nullptr.
    Bench(CORR_USECASE_ID u, bool pointCloud) {
        CORR_FIXPARA p;
        std::memset(&p, 0, sizeof p);
        std::strcpy(p.cSensorID, "QYF7391_MODULE");
        p.eUsecaseID = u;
        p.usInImgWidth = p.usOutImgWidth = kW;
        p.usInImgHeight = p.usOutImgHeight = kH;
        p.eIsHasEbd = CORR_EBD_AFTER_IMG;
        p.uiEbdBytes = 116;
        p.ucDepthPhaseNum = 4;
        p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Confidence =
            p.eOutBufferType_Flag = p.eOutBufferType_Gray = p.eOutBufferType_Bg = OIMG_BUFFER_INNER;
        // The point-cloud output is allocated only when pointCloud is true. BM_PointCloud passes
        // true and every other benchmark passes false.
        p.eOutBufferType_PointCloud = pointCloud ? OIMG_BUFFER_INNER : OIMG_BUFFER_NULL;
        uint32_t s, a;
        h = qytcorrInit(&p, &s, &a, 0, 0);
    }
    ~Bench() {
        if (h)
            qytcorrRelease(&h, 0);
    }
    // g exposes the handle as the library's global buffer table, through which the benchmarks
    // reach module buffers directly. Callers dereference the result without a null check, so a
    // successful init is a precondition.
    GLB_BUFFERS* g() const { return static_cast<GLB_BUFFERS*>(h); }
};

void BM_FusionTwoFreqs(benchmark::State& state) {
    // This scope limits the toolkit to one thread until the function returns, so the counter is a
    // single-thread figure.
    IF_ScopedExecOptions one(IF_ExecOptions{1, false});
    Bench b(CORR_USECASE_ID_DF, false);
    // These fields overwrite the handle's fixed variables. The original order is 120 then 20 MHz,
    // and the sorted order is 20 then 120 MHz. iSortedModFreqsIDArray maps each sorted position
    // back to its original index: sorted 0 maps to id 1.
    GLB_FIXVAR* v = b.g()->pstGlbFixVars;
    v->fModFreqsRealMHZ[0] = 120.0f;
    v->fModFreqsRealMHZ[1] = 20.0f;
    v->fSortedModFreqsRealMHz[0] = 20.0f;
    v->fSortedModFreqsRealMHz[1] = 120.0f;
    v->iSortedModFreqsIDArray[0] = 1;
    v->iSortedModFreqsIDArray[1] = 0;
    // The unit is the unambiguous range c / 2f, 1250 mm at 120 MHz and 7500 mm at 20 MHz, spread
    // over 30000 codes. That makes one code about 0.0417 mm and 0.25 mm.
    v->fThisUnitOfDepthMM[0] = 1250.0f / 30000.0f;
    v->fThisUnitOfDepthMM[1] = 7500.0f / 30000.0f;
    v->iMaxFreqFromEBD = 960;
    std::vector<int32_t> d0(kN), d1(kN), out(kN);
    std::vector<uint16_t> a0(kN, 300), a1(kN, 300), aout(kN);
    std::vector<FLAG_PIXEL> f0(kN), f1(kN), fout(kN);
    // The input is a ramp from 200 mm to just under 7200 mm across the frame. The 120 MHz depth
    // folds modulo 1250 mm, while the 20 MHz depth never folds because 7200 < 7500. For example,
    // at i = kN / 2 the distance is 3700 mm, so d0 = 1200 / 1250 * 30000 = 28800 and d1 = 3700 /
    // 7500 * 30000 = 14800.
    for (int i = 0; i < kN; ++i) {
        const double mm = 200.0 + 7000.0 * i / kN;
        d0[i] = int32_t(std::fmod(mm, 1250.0) / 1250.0 * 30000.0);
        d1[i] = int32_t(mm / 7500.0 * 30000.0);
    }
    // Each array has four slots, but only the first two are filled and the rest stay null. This
    // matches the frequency count of 2 passed to the fusion call.
    int32_t* d[4] = {d0.data(), d1.data()};
    uint16_t* a[4] = {a0.data(), a1.data()};
    FLAG_PIXEL* f[4] = {f0.data(), f1.data()};
    // 7500 mm is the 20 MHz unambiguous range, which also covers the whole ramp.
    MFF_SetPresetMaxDist(b.g()->pGlbBuffer_MFF, 7500);
    for (auto _ : state) {
        // The output parameters and status are zeroed again on each iteration, so no result from
        // the previous pass carries over.
        MFF_OUTPARAS o{};
        uint32_t s = 0;
        MAINC_RunMutliFreqsFusion(b.g(), d, a, f, out.data(), aout.data(), fout.data(), &o, 2, &s,
                                  nullptr, 0);
        benchmark::DoNotOptimize(out.data());
    }
    // kIsIterationInvariantRate with kInvert turns kN pixels per iteration into seconds per pixel.
    // The console prints the value with an SI prefix such as n.
    state.counters["ns/pixel"] = benchmark::Counter(
        double(kN), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Confidence(benchmark::State& state) {
    IF_ScopedExecOptions one(IF_ExecOptions{1, false});
    Bench b(CORR_USECASE_ID_DF, false);
    // The seed is fixed, so every run scores the same random frame.
    std::mt19937 rng(1);
    std::vector<uint16_t> depth(kN), amp(kN);
    std::vector<FLAG_PIXEL> flag(kN);
    std::vector<uint8_t> conf(kN);
    // Depths span the full 16-bit range, amplitudes run from 0 to 799, and about one pixel in 16
    // gets flag value 1.
    for (int i = 0; i < kN; ++i) {
        depth[i] = uint16_t(rng() % 65536);
        amp[i] = uint16_t(rng() % 800);
        flag[i].ucFlagValue = uint8_t((rng() % 16) == 0 ? 1 : 0);
    }
    // CC_INPARAS is aggregate-initialised by position, so the values must follow its field order.
    CC_INPARAS in{
        b.g()->pGlbBuffer_CC, depth.data(), amp.data(), flag.data(), kW, kH, 2, 1, 0, 0.1f, 0};
    for (auto _ : state) {
        CC_OUTPARAS o{};
        // o is rebuilt on each iteration, so its confidence pointer is set to the caller's buffer
        // again every time.
        o.pucConfidence = conf.data();
        CC_CalculateConfidence(&in, &o, nullptr);
        benchmark::DoNotOptimize(conf.data());
    }
    state.counters["ns/pixel"] = benchmark::Counter(
        double(kN), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PointCloud(benchmark::State& state) {
    IF_ScopedExecOptions one(IF_ExecOptions{1, false});
    Bench b(CORR_USECASE_ID_DF, true);
    // The depth is a constant 3000 codes and the confidence a constant 100. pc holds three floats
    // per pixel.
    std::vector<uint16_t> depth(kN, 3000);
    std::vector<uint8_t> conf(kN, 100);
    std::vector<float> pc(size_t(kN) * 3);
    CPC_INPARAS in{};
    CPC_OUTPARAS out{};
    uint32_t s = 0, a = 0;
    // The input and output parameters are filled from the handle once, before timing, so the loop
    // measures only CPC_CalculatePointCloud.
    MAINC_SetInOutParasCPC(&in, &out, b.g(), depth.data(), conf.data(),
                           reinterpret_cast<char*>(pc.data()), 0, &s, 0.1f, &a, 0);
    for (auto _ : state) {
        CPC_CalculatePointCloud(&in, &out, nullptr);
        benchmark::DoNotOptimize(pc.data());
    }
    state.counters["ns/pixel"] = benchmark::Counter(
        double(kN), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A third of the pixels folded (near depths of a far plane) on a scene spanning a period.
void BM_DeAliasing(benchmark::State& state) {
    Bench b(CORR_USECASE_ID_SF, false);
    std::vector<uint16_t> scene(kN), depth(kN), amp(kN);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int i = y * kW + x;
            // The top third of the rows holds 500 + 4x codes (500 to 3056) with amplitude 40. The
            // remaining rows climb with y, for example y = 160 gives 8000 + 3520000 / 480 = 15333
            // codes, and y = 479 gives 29954.
            scene[i] = y < kH / 3 ? uint16_t(500 + x * 4) : uint16_t(8000 + (y * 22000) / kH);
            amp[i] = y < kH / 3 ? 40 : 300;
        }
    SDA_INPARAS in{b.g()->pGlbBuffer_SDA, depth.data(), amp.data(), kW, kH, 0.05f, 30000, 0};
    for (auto _ : state) {
        // depth is the de-aliasing input, so it is restored from scene outside the timed region.
        // That way every pass starts from the same frame, and the copy cost stays out of the
        // figure.
        state.PauseTiming();
        depth = scene;
        state.ResumeTiming();
        SDA_OUTPARAS o{};
        SDA_SFDepthDeAliasing(&in, &o, nullptr);
        benchmark::DoNotOptimize(depth.data());
    }
    state.counters["ns/pixel"] = benchmark::Counter(
        double(kN), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The camera's default double-frequency frame (usecase 18: 120/20 MHz, gray and background
// between the two frequencies' phases, a record line after every sub-image, fixed frame
// parameters, caller buffers) of planes at 2, 4.5 and 7 m with noise, one thread: the whole
// run from raw bytes to depth, amplitude, flags, confidence, gray and background.
void BM_FrameDfGrayBg(benchmark::State& state) {
    IF_ScopedExecOptions one(IF_ExecOptions{1, false});
    constexpr uint8_t kUsecase = CORR_USECASE_ID_DF_GRAY_BG;
    // One add-information line is 640 pixels of 2 bytes, which is 1280 bytes.
    const uint32_t ebdBytes = kW * 2;  // one add-information line holds the 116-byte record
    CORR_FRMPARA_FIX frm;
    std::memset(&frm, 0, sizeof frm);
    // A step of 1 in both directions means full resolution.
    frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
    frm.fModFreqMHZ[0] = 120.0f;
    frm.fModFreqMHZ[1] = 20.0f;
    CORR_FIXPARA p;
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.cSensorID, "QYF7391001001001");
    p.eUsecaseID = CORR_USECASE_ID_DF_GRAY_BG;
    p.usInImgWidth = p.usOutImgWidth = kW;
    p.usInImgHeight = p.usOutImgHeight = kH;
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    p.uiEbdBytes = ebdBytes;
    p.ucDepthPhaseNum = 4;
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &frm;
    p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
    p.usPixelGrayBgZeroValue = 2048;
    p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Gray = p.eOutBufferType_Bg =
        p.eOutBufferType_Flag = p.eOutBufferType_Confidence = OIMG_BUFFER_USER;
    uint32_t s = 0, a = 0;
    void* h = qytcorrInit(&p, &s, &a, 0, 0);
    // Without a handle nothing can run, so the benchmark is skipped rather than timed.
    if (!h) {
        state.SkipWithError("init failed");
        return;
    }
    // This is the number of raw sub-images the usecase needs with four phases per frequency. It
    // sizes the frame builder and ucInImagesNum.
    const int images = qytcorrGetUsecaseImagesCnt(kUsecase, 4);
    std::vector<float> dist(kN), amp(kN), off(kN, 1500.0f);
    const float bandDist[3] = {2000.0f, 4500.0f, 7000.0f}, bandAmp[3] = {600.0f, 350.0f, 220.0f};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The scene has three vertical bands: columns 0–212 at 2000 mm, 213–425 at 4500 mm and
            // 426–639 at 7000 mm. The 7000 mm band lies inside 20 MHz's 7500 mm but folds at 120
            // MHz, since 7000 mod 1250 = 750.
            const int band = x < 213 ? 0 : x < 426 ? 1 : 2;
            dist[size_t(y) * kW + x] = bandDist[band];
            amp[size_t(y) * kW + x] = bandAmp[band];
        }
    Korvane::RawFrameBuilder fb(kW, kH, images, Korvane::EbdPlacement::AddInfoAfterImage, ebdBytes);
    // Every sub-image gets a default-constructed embedded record.
    for (int k = 0; k < images; ++k)
        fb.setRecord(k, Korvane::EmbeddedFields{});
    // Each frequency gets four phase images with noise sigma 4 and its own seed, 1 + f, so the two
    // frequencies carry different noise. The images go to consecutive slots starting at that
    // frequency's first-phase index.
    for (int f = 0; f < 2; ++f) {
        std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(kN));
        uint16_t* pp[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
        Korvane::PhaseSynthParams sp;
        sp.dFreqMHz = frm.fModFreqMHZ[f];
        sp.dNoiseSigma = 4.0;
        sp.uiSeed = 1 + uint32_t(f);
        if (!Korvane::synthesizePhases(dist.data(), amp.data(), off.data(), kW, kH, sp, pp)) {
            state.SkipWithError("phase synthesis failed");
            // The handle is released here because this return skips the release at the end of the
            // function.
            qytcorrRelease(&h, 0);
            return;
        }
        const int first = qytcorrGetUsecaseThisFreq1stPhIdx(kUsecase, 4, f);
        for (int j = 0; j < 4; ++j)
            fb.setImage(first + j, ph[size_t(j)]);
    }
    // The gray and background sub-images hold constant raw values, 2300 and 2100.
    fb.fillImage(qytcorrGetUsecaseGrayIdx(kUsecase, 4), 2300);
    fb.fillImage(qytcorrGetUsecaseBackgroundIdx(kUsecase, 4, 0), 2100);
    Korvane::RawFrame frame = fb.build();
    CORR_INDATAS in;
    std::memset(&in, 0, sizeof in);
    in.ucIsInDatasUsed = 1;
    // The whole built frame is passed as one buffer holding all images sub-images.
    in.pcInDepthMapBuffer = frame.whole.data();
    in.ucInImagesNum = static_cast<uint8_t>(images);

    std::vector<uint16_t> depth(kN), ampOut(kN), gray(kN), bg(kN);
    std::vector<uint8_t> flag(kN), conf(kN);
    CORR_OIMG dDepth{}, dAmp{}, dGray{}, dBg{}, dFlag{}, dConf{};
    // set marks an output as caller-owned and points it at a vector. The vectors are uint16 for
    // depth, amplitude, gray and background, and uint8 for flag and confidence.
    auto set = [](CORR_OIMG& d, void* buf) {
        d.eBufferType = OIMG_BUFFER_USER;
        d.pcBuffer = static_cast<char*>(buf);
    };
    set(dDepth, depth.data());
    set(dAmp, ampOut.data());
    set(dGray, gray.data());
    set(dBg, bg.data());
    set(dFlag, flag.data());
    set(dConf, conf.data());
    CORR_OUTDATAS out;
    std::memset(&out, 0, sizeof out);
    out.pstOutDepth = &dDepth;
    out.pstOutAmp = &dAmp;
    out.pstOutGray = &dGray;
    out.pstOutBg[0] = &dBg;
    out.pstOutFlag = &dFlag;
    out.pstOutConfidence = &dConf;
    // One untimed run comes first, and its status word is published as success_word. The report
    // therefore shows how a run outside the timing ended.
    qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
    state.counters["success_word"] = static_cast<double>(s);
    for (auto _ : state) {
        qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
        benchmark::DoNotOptimize(depth.data());
    }
    // fps is iterations per second of wall-clock time, because the registration uses UseRealTime.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    qytcorrRelease(&h, 0);
}

}  // namespace

BENCHMARK(BM_FusionTwoFreqs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Confidence)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointCloud)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeAliasing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameDfGrayBg)->Unit(benchmark::kMillisecond)->UseRealTime();
