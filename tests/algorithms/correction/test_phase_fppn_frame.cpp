// Two-phase frames against the calibrated reference phase: a per-pixel offset of the sensor's
// zero level (the phase pattern noise two-phase frames suffer) injected into synthesised
// phases, run through qytcorrRunCorrection with and without a calibration that holds it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cali_writer.h"
#include "corr_rawframe.h"
#include "corr_rig.h"
#include "corr_test_util.h"
#include "phase_synth.h"

using namespace corrtest;
using namespace Korvane;

namespace {

constexpr int kW = 48, kH = 12, kN = kW * kH;
constexpr float kFreqMHz = 100.0f;

// A two-phase single-frequency handle on kW x kH, fixed frame parameters, caller-owned depth;
// with `reference` non-empty, a calibration whose phase-FPPN block holds it.
struct Rig : CorrRig {
    explicit Rig(const std::vector<uint16_t>& reference)
        : CorrRig(CORR_USECASE_ID_SF, kW, kH, kFreqMHz) {
        p.ucDepthPhaseNum = 2;
        p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Flag = OIMG_BUFFER_USER;
        if (!reference.empty()) {
            CaliHeaderFields hf;
            hf.width = hf.rawWidth = kW;
            hf.height = hf.rawHeight = kH;
            hf.freqsMHz = {uint16_t(kFreqMHz)};
            hf.maxFreqMHz = kFreqMHz;
            hf.twoPhaseMode = 1;
            CaliWriter w(hf);
            w.setBlock(CaliBlock::PHASE_FPPN, 0, caliPhaseFPPNBlock(reference));
            useCali(w.build());
        }
        CORR_DYNPARA d = quietDynParas();
        open(&d);
    }

    // Output depth (library units) of one frame with the two phase images given.
    std::vector<uint16_t> run(const std::vector<uint16_t>& p0, const std::vector<uint16_t>& p1) {
        RawFrameBuilder b(kW, kH, 2, toPlacement(CORR_ADDINFO_AFTER_IMG), p.uiEbdBytes);
        b.setImage(0, p0);
        b.setImage(1, p1);
        RawFrame f = b.build();
        CORR_INDATAS in = inDatas(f, false);
        std::vector<uint16_t> depth(kN), amp(kN);
        std::vector<uint8_t> flag(kN);
        CORR_OIMG dD{}, dA{}, dF{};
        dD.eBufferType = dA.eBufferType = dF.eBufferType = OIMG_BUFFER_USER;
        dD.pcBuffer = reinterpret_cast<char*>(depth.data());
        dA.pcBuffer = reinterpret_cast<char*>(amp.data());
        dF.pcBuffer = reinterpret_cast<char*>(flag.data());
        CORR_OUTDATAS out{};
        out.pstOutDepth = &dD;
        out.pstOutAmp = &dA;
        out.pstOutFlag = &dF;
        qytcorrRunCorrection(h, &in, &out, &s, &a, 0);
        EXPECT_EQ(s, 0u);
        return depth;
    }
};

double rmsDiff(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return std::sqrt(sum / double(a.size()));
}

class PhaseFppnFrame : public TempDirTest {};

}  // namespace

// Guards the two-phase reference: with the calibrated per-pixel reference the injected pattern
// is corrected by at least 90 % of its depth error (RMS against the pattern-free frame), while
// the uncalibrated frame, which subtracts 2048 everywhere, keeps it.
TEST_F(PhaseFppnFrame, CalibratedReferenceRemovesInjectedPattern) {
    // A ramp of distances inside one unambiguous range (1500 mm at 100 MHz), amplitude 600.
    std::vector<float> dist(kN), amp(kN, 600.0f), off(kN, 0.0f);
    for (int i = 0; i < kN; ++i)
        dist[i] = 200.0f + 1100.0f * float(i % kW) / kW + 5.0f * float(i / kW);
    std::vector<uint16_t> p0(kN), p1(kN);
    uint16_t* phases[2] = {p0.data(), p1.data()};
    PhaseSynthParams ps;
    ps.dFreqMHz = kFreqMHz;
    ps.iPhaseNum = 2;
    ASSERT_TRUE(synthesizePhases(dist.data(), amp.data(), off.data(), kW, kH, ps, phases));

    // The pattern: a column ripple plus a per-pixel part, -60 .. +60 codes of zero level.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> px(-30, 30);
    std::vector<uint16_t> reference(kN), q0(kN), q1(kN);
    for (int i = 0; i < kN; ++i) {
        const int r = int(30.0 * std::sin(0.7 * (i % kW))) + px(rng);
        reference[i] = uint16_t(2048 + r);
        q0[i] = uint16_t(p0[i] + r);
        q1[i] = uint16_t(p1[i] + r);
    }

    Rig plain({});
    ASSERT_NE(plain.h, nullptr);
    const std::vector<uint16_t> truth = plain.run(p0, p1);
    const double injected = rmsDiff(plain.run(q0, q1), truth);
    ASSERT_GT(injected, 5.0);  // the pattern moves depth visibly

    Rig calibrated(reference);
    ASSERT_NE(calibrated.h, nullptr);
    ASSERT_EQ(calibrated.s, 0u);
    const double residual = rmsDiff(calibrated.run(q0, q1), truth);
    EXPECT_LE(residual, 0.1 * injected) << "injected " << injected << " residual " << residual;

    // A calibration whose reference is 2048 everywhere changes nothing against none.
    Rig neutral(std::vector<uint16_t>(kN, 2048));
    EXPECT_EQ(neutral.run(p0, p1), truth);
}
