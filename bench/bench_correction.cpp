// Correction library: the per-frame preparation of a 640 x 480 double-frequency frame with gray
// and background (10 sub-images, add-information lines, byte swap and shift), the part of a
// correction call that exists so far. Input samples are swapped in place every call, so the
// cost per call stays that of a real frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "korvane/rawframe_builder.h"
#include "qytcorr/qytcorr.h"

namespace {

constexpr int kW = 640, kH = 480, kImages = 10;

void BM_CorrectionPrepareVgaDf(benchmark::State& state) {
    CORR_FIXPARA p;
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.cSensorID, "QYF7391");
    p.eUsecaseID = CORR_USECASE_ID_DF_GRAY_BG;
    p.usInImgWidth = p.usOutImgWidth = kW;
    p.usInImgHeight = p.usOutImgHeight = kH;
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    p.uiEbdBytes = kW * 2;
    p.ucDepthPhaseNum = 4;
    p.ucEnableDataSwapHighLowBits = 1;
    p.ucDataRightShiftBits = 4;
    p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Confidence = OIMG_BUFFER_USER;
    uint32_t s = 0, a = 0;
    void* h = qytcorrInit(&p, &s, &a, 0, 0);
    if (!h) {
        state.SkipWithError("init failed");
        return;
    }
    Korvane::RawFrameBuilder b(kW, kH, kImages, Korvane::EbdPlacement::AddInfoAfterImage, kW * 2);
    b.setSwap(true, 4);
    Korvane::EmbeddedFields f;
    f.intDuty = 24000;
    for (int k = 0; k < kImages; ++k) {
        b.setRecord(k, f);
        b.fillImage(k, static_cast<uint16_t>(1000 + k));
    }
    Korvane::RawFrame frame = b.build();
    // The whole frame in one buffer, as the SDK hands it over.
    CORR_INDATAS in;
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
    const double pixels = double(kW) * kH * kImages;
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    qytcorrRelease(&h, 0);
}
BENCHMARK(BM_CorrectionPrepareVgaDf)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
