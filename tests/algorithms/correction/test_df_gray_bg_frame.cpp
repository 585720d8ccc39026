// The camera's double-frequency frame with gray and background (usecase 18, 120/20 MHz,
// 640 x 480, a record after every sub-image, fixed frame parameters) through
// qytcorrRunCorrection: fused depth of planes, unit, frequencies, confidence, DEPTH16 codes,
// gray, background, and the point cloud of a plane end to end from phase images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/glb_types.h"
#include "corr_rawframe.h"
#include "corr_rig.h"
#include "corr_test_util.h"
#include "phase_synth.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;

namespace {

constexpr int kW = 640, kH = 480;
constexpr size_t kN = size_t(kW) * kH;
constexpr uint8_t kUsecase = CORR_USECASE_ID_DF_GRAY_BG;
constexpr float kF[2] = {120.0f, 20.0f};

// Fixed parameters as the stage driver builds them (add-information line after every
// sub-image, fixed frame parameters, caller buffers), for 120/20 MHz.
struct StageParas {
    CORR_FRMPARA_FIX frm{};
    CORR_FIXPARA p{};
    StageParas() {
        std::strcpy(p.cSensorID, "QYF7391001001001");
        p.eUsecaseID = CORR_USECASE_ID_DF_GRAY_BG;
        p.ucDepthPhaseNum = 4;
        p.usInImgWidth = p.usOutImgWidth = kW;
        p.usInImgHeight = p.usOutImgHeight = kH;
        p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
        p.uiEbdBytes = static_cast<uint32_t>(kW * 2 * ((116 + kW - 1) / kW));
        p.ucEnableFixFrmPara = 1;
        frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
        frm.fModFreqMHZ[0] = kF[0];
        frm.fModFreqMHZ[1] = kF[1];
        p.pstFixFrmPara = &frm;
        p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
        p.usPixelGrayBgZeroValue = 2048;
        for (OUT_IMAGE_BUFFER_TYPE* t :
             {&p.eOutBufferType_PointCloud, &p.eOutBufferType_Depth, &p.eOutBufferType_Amp,
              &p.eOutBufferType_Gray, &p.eOutBufferType_Bg, &p.eOutBufferType_Confidence,
              &p.eOutBufferType_Flag, &p.eOutBufferType_RegRgb})
            *t = OIMG_BUFFER_USER;
    }
};

// Caller-owned descriptors with buffers (the point cloud as PC32F).
struct Outputs {
    std::vector<uint16_t> depth, amp, gray, bg;
    std::vector<uint8_t> flag, conf;
    std::vector<float> pc;
    CORR_OIMG dDepth{}, dAmp{}, dGray{}, dBg{}, dFlag{}, dConf{}, dPc{};
    CORR_OUTDATAS out{};
    explicit Outputs(bool pointCloud)
        : depth(kN, 0xABCD),
          amp(kN, 0xABCD),
          gray(kN, 0xABCD),
          bg(kN, 0xABCD),
          flag(kN, 0xFF),
          conf(kN, 0xEE),
          pc(pointCloud ? 3 * kN : 0, -1.0f) {
        userImage(dDepth, depth.data());
        userImage(dAmp, amp.data());
        userImage(dGray, gray.data());
        userImage(dBg, bg.data());
        userImage(dFlag, flag.data());
        userImage(dConf, conf.data());
        out.pstOutDepth = &dDepth;
        out.pstOutAmp = &dAmp;
        out.pstOutGray = &dGray;
        out.pstOutBg[0] = &dBg;
        out.pstOutFlag = &dFlag;
        out.pstOutConfidence = &dConf;
        if (pointCloud) {
            userImage(dPc, pc.data());
            out.pstOutPointCloud = &dPc;
        }
    }
};

// Raw gray and background samples (before the 2048 zero value): both vary over the image, so a
// misplaced or mirrored sub-image shows.
uint16_t rawGray(int x, int y) {
    return static_cast<uint16_t>(2300 + x % 50 + (y % 7));
}
uint16_t rawBg(int x, int y) {
    return static_cast<uint16_t>(2100 + y % 30 + (x % 3));
}

// A frame of the scene (radial distance and amplitude per pixel): the phases of each frequency
// at that frequency's first phase image, gray and background at theirs, and every other
// sub-image left at 0.
Korvane::RawFrame buildFrame(const StageParas& sp, const std::vector<float>& dist,
                             const std::vector<float>& amp) {
    const int n = qytcorrGetUsecaseImagesCnt(kUsecase, 4);
    EXPECT_EQ(n, 10);
    Korvane::RawFrameBuilder b(kW, kH, n, Korvane::EbdPlacement::AddInfoAfterImage,
                               sp.p.uiEbdBytes);
    for (int k = 0; k < n; ++k)
        b.setRecord(k, Korvane::EmbeddedFields{});
    const std::vector<float> off(kN, 1500.0f);
    for (int f = 0; f < 2; ++f) {
        const int first = qytcorrGetUsecaseThisFreq1stPhIdx(kUsecase, 4, f);
        EXPECT_GE(first, 0);
        std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(kN));
        uint16_t* p[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
        Korvane::PhaseSynthParams ps;
        ps.dFreqMHz = kF[f];
        EXPECT_TRUE(Korvane::synthesizePhases(dist.data(), amp.data(), off.data(), kW, kH, ps, p));
        for (int j = 0; j < 4; ++j)
            b.setImage(first + j, ph[size_t(j)]);
    }
    const int grayId = qytcorrGetUsecaseGrayIdx(kUsecase, 4);
    const int bgId = qytcorrGetUsecaseBackgroundIdx(kUsecase, 4, 0);
    EXPECT_GE(grayId, 0);
    EXPECT_GE(bgId, 0);
    std::vector<uint16_t> gray(kN), bg(kN);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            gray[size_t(y) * kW + x] = rawGray(x, y);
            bg[size_t(y) * kW + x] = rawBg(x, y);
        }
    b.setImage(grayId, gray);
    b.setImage(bgId, bg);
    return b.build();
}

// Three fronto-parallel bands of radial distance 2000, 4500 and 7000 mm (columns), fainter with
// distance; the last 16 rows are a dim strip of amplitudes 2 ... 33 whose depth is not judged
// but whose confidence is.
constexpr int kEdge[2] = {213, 426};
constexpr float kDistMM[3] = {2000.0f, 4500.0f, 7000.0f};
constexpr float kAmp[3] = {600.0f, 350.0f, 220.0f};
constexpr int kDimRows = 16;

int band(int x) {
    return x < kEdge[0] ? 0 : x < kEdge[1] ? 1 : 2;
}

void planeScene(std::vector<float>* dist, std::vector<float>* amp) {
    dist->assign(kN, 0.0f);
    amp->assign(kN, 0.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + x;
            (*dist)[i] = kDistMM[band(x)];
            (*amp)[i] = y >= kH - kDimRows ? float(2 + x % 32) : kAmp[band(x)];
        }
}

// Judged for depth: two pixels from the image border, four from a plane edge, outside the dim
// strip.
bool judged(int x, int y) {
    if (x < 2 || x >= kW - 2 || y < 2 || y >= kH - kDimRows - 2)
        return false;
    return std::abs(x - kEdge[0]) > 4 && std::abs(x - kEdge[1]) > 4;
}

// Confidence of a double-frequency frame whose fusion succeeded (depth factor 512) from the
// delivered amplitude and flags: the amplitude table with sigma from the image's mean and
// maximum, the flag adjustment, and 0 for masked and flying pixels.
std::vector<uint8_t> referenceConfidence(const std::vector<uint16_t>& amp,
                                         const std::vector<uint8_t>& flag) {
    double sum = 0;
    int mx = 0;
    for (uint16_t a : amp) {
        sum += a;
        mx = std::max<int>(mx, a);
    }
    const double mean = sum / double(amp.size());
    EXPECT_GT(mean, 200.0);  // the mean term is then the constant 120 and sigma is exact
    const float s = 0.4f * float(std::min(mx, 200)) + 120.00000763f;
    const float sigma = std::clamp(10.0f * s, 100.0f, 200.0f);
    std::vector<uint8_t> out(amp.size());
    for (size_t i = 0; i < amp.size(); ++i) {
        const int a = std::min<int>(amp[i], 499);
        const float e = std::exp(-float(a * a) / sigma);
        const int t = std::clamp(int((1.0f - e) * 1.5f * 4096.0f), 0, 8192);
        const int c = std::clamp((512 * t) >> 12, 0, 255);
        const uint8_t f = flag[i];
        if (f & 0x44) {
            out[i] = 0;
            continue;
        }
        const int base = (f & 0x80) ? c : c << 2;
        out[i] =
            uint8_t(std::clamp(base >> ((f & 1) + 8 * ((f >> 5) & 1) + ((f >> 7) << 3)), 0, 255));
    }
    return out;
}

class CorrDfGrayBgFrame : public TempDirTest {};

// Guards the whole double-frequency frame with gray and background: the sub-images are taken
// from their places (gray and background between the two frequencies' phases), the fused depth
// of the three planes is within 2 mm away from plane edges over 7500/65535 mm units, the depth
// descriptor reports both frequencies, confidence follows its rule from the delivered amplitude
// and flags, gray has the background subtracted, the background is converted from the zero
// value, and DEPTH16 packs the millimetres with the confidence code; the success word is 0.
TEST_F(CorrDfGrayBgFrame, PlanesThroughRunCorrection) {
    std::vector<float> dist, amp;
    planeScene(&dist, &amp);
    const float unit = float(float(150000.0071246177 / 20.0) / 65535.0f);
    EXPECT_NEAR(unit, 7500.0 / 65535.0, 1e-6);

    // First the UINT16 depth, then DEPTH16 from the same frame against the first run's output.
    std::vector<uint16_t> depth16In;
    std::vector<uint8_t> confIn;
    for (DEPTH_DATA_TYPE type : {DEPTH_TYPE_UINT16, DEPTH_TYPE_DEPTH16}) {
        SCOPED_TRACE(type == DEPTH_TYPE_UINT16 ? "uint16" : "depth16");
        StageParas sp;
        sp.p.eOutDepthType = type;
        Handle h(sp.p);
        ASSERT_NE(h.h, nullptr);
        ASSERT_EQ(h.succ, 0u);
        Korvane::RawFrame fr = buildFrame(sp, dist, amp);
        CORR_INDATAS in = inDatas(fr, true);
        Outputs o(false);
        uint32_t s = 1, a = 0;
        qytcorrRunCorrection(h.h, &in, &o.out, &s, &a, 0);
        ASSERT_EQ(s, 0u);
        const GLB_FIXVAR& v = *vars(h.h);
        EXPECT_FLOAT_EQ(v.fUnitOfOutDepth, unit);
        const CORR_DEPTH_INFO& info = o.dDepth.stInfo.stDepthInfo;
        EXPECT_FLOAT_EQ(info.fModFreqMHZ[0], 120.0f);
        EXPECT_FLOAT_EQ(info.fModFreqMHZ[1], 20.0f);
        EXPECT_FLOAT_EQ(info.fModFreqMHZ[2], 0.0f);
        EXPECT_FLOAT_EQ(info.fModFreqMHZ[3], 0.0f);
        EXPECT_EQ(info.eOutDepthValueType, DEPTH_VALUE_XYR);

        // Gray and background in every pixel.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t i = size_t(y) * kW + x;
                ASSERT_EQ(o.gray[i], rawGray(x, y) - rawBg(x, y)) << x << " " << y;
                ASSERT_EQ(o.bg[i], rawBg(x, y) - 2048) << x << " " << y;
            }

        // Confidence in every pixel, dim strip and plane edges included.
        const std::vector<uint8_t> want = referenceConfidence(o.amp, o.flag);
        for (size_t i = 0; i < kN; ++i)
            ASSERT_EQ(o.conf[i], want[i]) << i % kW << " " << i / kW;
        EXPECT_FLOAT_EQ(o.dConf.stInfo.fConfidenceInt2Float, 1.0f / 255.0f);

        if (type == DEPTH_TYPE_UINT16) {
            EXPECT_EQ(o.dDepth.eDataType, OIMG_DTYPE_UINT16);
            EXPECT_FLOAT_EQ(info.fUnitOfDepth, unit);
            double worst[3] = {};
            int lowConf = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    if (!judged(x, y))
                        continue;
                    const size_t i = size_t(y) * kW + x;
                    const double e = std::fabs(o.depth[i] * unit - dist[i]);
                    worst[band(x)] = std::max(worst[band(x)], e);
                    ASSERT_LE(e, 2.0) << x << " " << y;
                    ASSERT_EQ(o.flag[i], 0) << x << " " << y;
                    ASSERT_NEAR(o.amp[i], amp[i], 0.02 * amp[i]) << x << " " << y;
                    lowConf += o.conf[i] != 255;
                }
            std::printf("[ frame ] worst depth error 2000 / 4500 / 7000 mm: %.3f / %.3f / %.3f\n",
                        worst[0], worst[1], worst[2]);
            EXPECT_EQ(lowConf, 0);  // bright unflagged pixels have full confidence
            // The dim strip reaches low confidence (the table's rising part is exercised).
            int dim = 0;
            for (size_t i = kN - size_t(kDimRows) * kW; i < kN; ++i)
                dim += o.conf[i] < 128;
            EXPECT_GT(dim, 0);
            depth16In = o.depth;
            confIn = o.conf;
        } else {
            ASSERT_EQ(depth16In.size(), kN);
            EXPECT_EQ(o.dDepth.eDataType, OIMG_DTYPE_DEPTH16);
            EXPECT_FLOAT_EQ(info.fUnitOfDepth, 1.0f);
            EXPECT_EQ(o.conf, confIn);
            for (size_t i = 0; i < kN; ++i) {
                const int code = confIn[i] >= 224 ? 0 : (confIn[i] >> 5) + 1;
                const float mm = float(depth16In[i]) * unit;
                const int m = mm > 8191.0f ? 8191 : int(mm) & 0x1FFF;
                ASSERT_EQ(o.depth[i], uint16_t(m | code << 13)) << i % kW << " " << i / kW;
            }
            // Judged pixels: whole millimetres of the plane, full confidence (code 0).
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (judged(x, y)) {
                        const uint16_t d = o.depth[size_t(y) * kW + x];
                        ASSERT_EQ(d >> 13, 0) << x << " " << y;
                        ASSERT_LE(std::abs(int(d) - int(kDistMM[band(x)])), 2) << x << " " << y;
                    }
        }
    }
}

// Guards the point cloud end to end: a plane facing the camera at 3000 mm, rendered as radial
// distance along the default lens's rays (fx = fy = 528, centre at the image middle), goes
// through phases, fusion and the point cloud and comes back as that plane (RMS residual of a
// least-squares fit <= 1 mm, distance within 1 mm), with the default-lens abnormal bit only.
TEST_F(CorrDfGrayBgFrame, PointCloudOfPlaneEndToEnd) {
    constexpr double kZ = 3000.0;
    std::vector<float> dist(kN), amp(kN, 500.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double rx = (x - kW * 0.5) / 528.0, ry = (y - kH * 0.5) / 528.0;
            dist[size_t(y) * kW + x] = float(kZ * std::sqrt(rx * rx + ry * ry + 1.0));
        }
    StageParas sp;
    Handle h(sp.p);
    ASSERT_NE(h.h, nullptr);
    Korvane::RawFrame fr = buildFrame(sp, dist, amp);
    CORR_INDATAS in = inDatas(fr, true);
    Outputs o(true);
    uint32_t s = 1, a = 0;
    qytcorrRunCorrection(h.h, &in, &o.out, &s, &a, 0);
    ASSERT_EQ(s, 0u);
    EXPECT_EQ(a & CORR_ARITH_ABNORMAL_CALC_POINTCLOUD, CORR_ARITH_ABNORMAL_CALC_POINTCLOUD);
    // Fit z = a x + b y + c by least squares (normal equations).
    double S[3][4] = {};
    for (size_t i = 0; i < kN; ++i) {
        const double X = o.pc[3 * i], Y = o.pc[3 * i + 1], Z = o.pc[3 * i + 2];
        const double r[3] = {X, Y, 1.0};
        for (int p = 0; p < 3; ++p) {
            for (int q = 0; q < 3; ++q)
                S[p][q] += r[p] * r[q];
            S[p][3] += r[p] * Z;
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int k = p + 1; k < 3; ++k) {
            const double m = S[k][p] / S[p][p];
            for (int q = p; q < 4; ++q)
                S[k][q] -= m * S[p][q];
        }
    double coef[3];
    for (int p = 2; p >= 0; --p) {
        double t = S[p][3];
        for (int q = p + 1; q < 3; ++q)
            t -= S[p][q] * coef[q];
        coef[p] = t / S[p][p];
    }
    const double norm = std::sqrt(coef[0] * coef[0] + coef[1] * coef[1] + 1.0);
    double ss = 0, worst = 0;
    for (size_t i = 0; i < kN; ++i) {
        const double e =
            (o.pc[3 * i + 2] - coef[0] * o.pc[3 * i] - coef[1] * o.pc[3 * i + 1] - coef[2]) / norm;
        ss += e * e;
        worst = std::max(worst, std::fabs(e));
    }
    const double rms = std::sqrt(ss / double(kN));
    std::printf("[ frame ] point cloud plane: RMS residual %.3f mm, worst %.3f mm, distance %.3f\n",
                rms, worst, coef[2] / norm);
    EXPECT_LE(rms, 1.0);
    EXPECT_NEAR(coef[2] / norm, kZ, 1.0);
    // Every point lies on the plane within a few millimetres, not only on average.
    for (size_t i = 0; i < kN; ++i)
        ASSERT_NEAR(o.pc[3 * i + 2], kZ, 3.0) << i % kW << " " << i / kW;
}

}  // namespace
