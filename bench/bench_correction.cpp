// Correction library, whole correction calls at 640 x 480:
//  - BM_CorrectionPrepareVgaDf: a double-frequency frame with gray and background (10
//    sub-images, add-information lines, byte swap and shift) of flat images; the input samples
//    are swapped in place every call, so the cost per call stays that of a real frame.
//  - BM_CorrectionFrameVgaSf: the single-frequency frame with gray of sub mode 2 (usecase 6)
//    as the stage driver hands it over, phases of a tilted plane: preparation, the
//    single-frequency runner with phase-difference filtering, outputs of depth, amplitude,
//    flags, gray and confidence into caller buffers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "korvane/rawframe_builder.h"
#include "phase_synth.h"
#include "qyaToolkitExec.h"
#include "qytcorr/qytcorr.h"

namespace {

// A double-frequency frame with gray and background carries kImages = 10 sub-images.
constexpr int kW = 640, kH = 480, kImages = 10;

void BM_CorrectionPrepareVgaDf(benchmark::State& state) {
    CORR_FIXPARA p;
    // The structure is zeroed, so every field not set below is 0.
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.cSensorID, "QYF7391");
    p.eUsecaseID = CORR_USECASE_ID_DF_GRAY_BG;
    p.usInImgWidth = p.usOutImgWidth = kW;
    p.usInImgHeight = p.usOutImgHeight = kH;
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    // The add-information area is one line of 2 bytes per pixel, 1280 bytes. The builder below
    // uses the same size and placement.
    p.uiEbdBytes = kW * 2;
    p.ucDepthPhaseNum = 4;
    p.ucEnableDataSwapHighLowBits = 1;
    p.ucDataRightShiftBits = 4;
    p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Confidence = OIMG_BUFFER_USER;
    uint32_t s = 0, a = 0;
    // A null handle means init failed. s and a receive the two status words that every later call
    // updates.
    void* h = qytcorrInit(&p, &s, &a, 0, 0);
    if (!h) {
        state.SkipWithError("init failed");
        return;
    }
    // The builder's size, image count, add-information placement and byte count match the fixed
    // parameters. setSwap(true, 4) matches the swap flag and the 4-bit shift.
    Korvane::RawFrameBuilder b(kW, kH, kImages, Korvane::EbdPlacement::AddInfoAfterImage, kW * 2);
    b.setSwap(true, 4);
    Korvane::EmbeddedFields f;
    f.intDuty = 24000;
    // Every sub-image gets the same record and a flat value of 1000 + k, so sub-image 3 is all
    // 1003.
    for (int k = 0; k < kImages; ++k) {
        b.setRecord(k, f);
        b.fillImage(k, static_cast<uint16_t>(1000 + k));
    }
    Korvane::RawFrame frame = b.build();
    // The whole frame in one buffer, as the SDK hands it over.
    CORR_INDATAS in;
    // With no output descriptors set, only preparation runs. The input buffer is the frame's whole
    // byte array, reused every call.
    std::memset(&in, 0, sizeof in);
    in.ucIsInDatasUsed = 1;
    in.pcInDepthMapBuffer = frame.whole.data();
    in.ucInImagesNum = kImages;
    CORR_OUTDATAS out;
    std::memset(&out, 0, sizeof out);
    for (auto _ : state) {
        qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
        benchmark::DoNotOptimize(frame.whole.data());
    }
    // Pixels are counted across all ten sub-images: 640 * 480 * 10 = 3,072,000 per call.
    const double pixels = double(kW) * kH * kImages;
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Release takes the handle's address.
    qytcorrRelease(&h, 0);
}
BENCHMARK(BM_CorrectionPrepareVgaDf)->Unit(benchmark::kMicrosecond);

// Argument: thread count of the correction loops (0: the library's default policy).
void BM_CorrectionFrameVgaSf(benchmark::State& state) {
    const IF_ScopedExecOptions threads(IF_ExecOptions{static_cast<int>(state.range(0)), false});
    constexpr int kSubImages = 5;
    const uint32_t ebdBytes = kW * 2;  // one add-information line holds the 116-byte record
    CORR_FRMPARA_FIX frm;
    std::memset(&frm, 0, sizeof frm);
    // The fixed frame parameters use a step of 1 in both axes and a 120 MHz first modulation
    // frequency. The phase synthesis below uses the same frequency.
    frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
    frm.fModFreqMHZ[0] = 120.0f;
    CORR_FIXPARA p;
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.cSensorID, "QYF7391");
    p.eUsecaseID = CORR_USECASE_ID_SF_GRAY;
    p.usInImgWidth = p.usOutImgWidth = kW;
    p.usInImgHeight = p.usOutImgHeight = kH;
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    p.uiEbdBytes = ebdBytes;
    p.ucDepthPhaseNum = 4;
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &frm;
    p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
    // The gray and background zero value is 2048, set with the 2048UP mode.
    p.usPixelGrayBgZeroValue = 2048;
    p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Gray =
        p.eOutBufferType_Flag = p.eOutBufferType_Confidence = OIMG_BUFFER_USER;
    uint32_t s = 0, a = 0;
    void* h = qytcorrInit(&p, &s, &a, 0, 0);
    if (!h) {
        state.SkipWithError("init failed");
        return;
    }
    qytcorrSetDynamicConfig(h, nullptr, &s, &a, 0);

    const size_t n = size_t(kW) * kH;
    // The plane is dist = 300 + 0.5x + 0.3y, rising from 300 at the top-left to 300 + 319.5 +
    // 143.7 = 763.2 at the bottom-right. Amplitude stays at 600 and offset at 1500.
    std::vector<float> dist(n), amp(n, 600.0f), off(n, 1500.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            dist[size_t(y) * kW + x] = 300.0f + 0.5f * x + 0.3f * y;
    std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(n));
    uint16_t* pp[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
    Korvane::PhaseSynthParams sp;
    sp.dFreqMHz = 120.0;
    sp.dNoiseSigma = 4.0;
    // The four phase images come from the plane at 120 MHz with noise sigma 4. Setup stops if
    // synthesis fails.
    if (!Korvane::synthesizePhases(dist.data(), amp.data(), off.data(), kW, kH, sp, pp)) {
        state.SkipWithError("phase synthesis failed");
        return;
    }
    Korvane::RawFrameBuilder b(kW, kH, kSubImages, Korvane::EbdPlacement::AddInfoAfterImage,
                               ebdBytes);
    Korvane::EmbeddedFields f;
    f.intDuty = 24000;
    // Sub-images 0..3 carry the synthesized phases, and sub-image 4 is flat at 2300.
    for (int k = 0; k < kSubImages; ++k) {
        b.setRecord(k, f);
        if (k < 4)
            b.setImage(k, ph[size_t(k)]);
        else
            b.fillImage(k, 2300);
    }
    Korvane::RawFrame frame = b.build();
    CORR_INDATAS in;
    std::memset(&in, 0, sizeof in);
    in.ucIsInDatasUsed = 1;
    in.pcInDepthMapBuffer = frame.whole.data();
    in.ucInImagesNum = kSubImages;

    // Depth, amplitude and gray get 16 bits per pixel. Flags and confidence get one byte per
    // pixel.
    std::vector<uint16_t> depth(n), ampOut(n), gray(n);
    std::vector<uint8_t> flag(n), conf(n);
    CORR_OIMG dDepth{}, dAmp{}, dGray{}, dFlag{}, dConf{};
    // Each descriptor is pointed at a caller buffer, marked as user-owned.
    auto set = [](CORR_OIMG& d, void* buf) {
        d.eBufferType = OIMG_BUFFER_USER;
        d.pcBuffer = static_cast<char*>(buf);
    };
    set(dDepth, depth.data());
    set(dAmp, ampOut.data());
    set(dGray, gray.data());
    set(dFlag, flag.data());
    set(dConf, conf.data());
    CORR_OUTDATAS out;
    std::memset(&out, 0, sizeof out);
    out.pstOutDepth = &dDepth;
    out.pstOutAmp = &dAmp;
    out.pstOutGray = &dGray;
    out.pstOutFlag = &dFlag;
    out.pstOutConfidence = &dConf;
    // One call runs before the loop, and its success word is recorded as a counter, so a setup
    // that fails shows in the results. The timed calls reuse the same input and outputs.
    qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
    state.counters["success_word"] = static_cast<double>(s);
    for (auto _ : state) {
        qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
        benchmark::DoNotOptimize(depth.data());
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * double(n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    qytcorrRelease(&h, 0);
}
// Argument 1 uses one thread and 0 the default policy. Real time is used because the correction
// loops may run on several threads.
BENCHMARK(BM_CorrectionFrameVgaSf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
