// Work-mode runners through qytcorrRunCorrection, the output reconciliation table and the output
// conversions, against naive references of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "common/glb_types.h"
#include "corr_rawframe.h"
#include "corr_rig.h"
#include "corr_test_util.h"
#include "depth_reference.h"
#include "main/corr_outputs.h"
#include "modules/mff/mod_mff.h"
#include "modules/cc/confidence.h"
#include "modules/cpc/point_cloud.h"
#include "phase_synth.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;

namespace {

class CorrRunners : public TempDirTest {};

constexpr int kW = 640, kH = 480;

// Fixed parameters as the stage driver builds them for a 640 x 480 single-frequency frame with
// gray (add-information line after every sub-image, fixed frame parameters, caller buffers).
struct StageParas {
    CORR_FRMPARA_FIX frm{};
    CORR_FIXPARA p{};
    StageParas(CORR_USECASE_ID usecase, int w, int h, float freqMHz) {
        std::strcpy(p.cSensorID, "QYF7391001001001");
        p.eUsecaseID = usecase;
        p.ucDepthPhaseNum = 4;
        p.usInImgWidth = p.usOutImgWidth = static_cast<uint16_t>(w);
        p.usInImgHeight = p.usOutImgHeight = static_cast<uint16_t>(h);
        p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
        p.uiEbdBytes = static_cast<uint32_t>(w * 2 * ((116 + w - 1) / w));
        p.ucEnableFixFrmPara = 1;
        frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
        frm.fModFreqMHZ[0] = frm.fModFreqMHZ[1] = freqMHz;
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

// Caller-owned descriptors with buffers.
struct Outputs {
    std::vector<uint16_t> depth, amp, gray;
    std::vector<uint8_t> flag, conf;
    CORR_OIMG dDepth{}, dAmp{}, dGray{}, dFlag{}, dConf{};
    CORR_OUTDATAS out{};
    explicit Outputs(size_t n) : depth(n, 0xABCD), amp(n), gray(n), flag(n, 0xFF), conf(n) {
        userImage(dDepth, depth.data());
        userImage(dAmp, amp.data());
        userImage(dGray, gray.data());
        userImage(dFlag, flag.data());
        userImage(dConf, conf.data());
        out.pstOutDepth = &dDepth;
        out.pstOutAmp = &dAmp;
        out.pstOutGray = &dGray;
        out.pstOutFlag = &dFlag;
        out.pstOutConfidence = &dConf;
    }
};

// Phases of a tilted plane (distance in mm), 12-bit samples.
std::vector<std::vector<uint16_t>> planePhases(int w, int h, double freq, double sigma,
                                               std::vector<float>* truth) {
    std::vector<float> dist(size_t(w) * h), amp(dist.size(), 600.0f), off(dist.size(), 1500.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dist[size_t(y) * w + x] = 300.0f + 0.5f * x + 0.3f * y;
    std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(dist.size()));
    uint16_t* p[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
    Korvane::PhaseSynthParams sp;
    sp.dFreqMHz = freq;
    sp.dNoiseSigma = sigma;
    EXPECT_TRUE(Korvane::synthesizePhases(dist.data(), amp.data(), off.data(), w, h, sp, p));
    if (truth)
        *truth = dist;
    return ph;
}

Korvane::RawFrame buildFrame(int w, int h, int subImages, uint32_t ebdBytes,
                             const std::vector<std::vector<uint16_t>>& ph, int firstPhase,
                             int grayId, uint16_t grayValue, const Korvane::EmbeddedFields& rec) {
    Korvane::RawFrameBuilder b(static_cast<uint16_t>(w), static_cast<uint16_t>(h), subImages,
                               Korvane::EbdPlacement::AddInfoAfterImage, ebdBytes);
    for (int k = 0; k < subImages; ++k) {
        b.setRecord(k, rec);
        const int f = (k - firstPhase) / 4, j = (k - firstPhase) % 4;
        if (k >= firstPhase && f < int(ph.size() / 4))
            b.setImage(k, ph[size_t(4 * f + j)]);
        else if (k == grayId)
            b.fillImage(k, grayValue);
    }
    return b.build();
}

}  // namespace

// Guards the whole single-frequency path of a 640 x 480 frame with gray: depth, amplitude,
// flags, gray and the depth descriptor's information match the naive rules, the same with
// records that match, are all zero, or claim another frequency selector under the same base
// frequency (fixed frame parameters keep the configured frequency and window).
TEST_F(CorrRunners, SingleFrequencyFrameMatchesReference) {
    StageParas sp(CORR_USECASE_ID_SF_GRAY, kW, kH, 120.0f);
    Handle h(sp.p);
    ASSERT_NE(h.h, nullptr);
    const GLB_FIXVAR& v = *vars(h.h);
    const int first = v.cIn1stPhaseId[0], grayId = v.cInGrayId;
    std::vector<float> truth;
    const auto ph = planePhases(kW, kH, 120.0, 0.0, &truth);
    const auto lut = depth_ref::lutTable();
    Korvane::EmbeddedFields matching, zero, other;
    other.freqSel = 2;
    const size_t N = size_t(kW) * kH;
    struct Case {
        const char* name;
        const Korvane::EmbeddedFields* rec;
    } cases[] = {{"records", &matching}, {"all_zero", &zero}, {"other_selector", &other}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Korvane::RawFrame fr = buildFrame(kW, kH, 5, sp.p.uiEbdBytes, ph, first, grayId, 2300,
                                          c.rec == &zero ? zero : *c.rec);
        if (c.rec == &zero) {
            // An all-zero record byte encodes as zero samples only when the whole record is 0.
            for (auto& sub : fr.subframes)
                std::memset(sub.data() + N * 2, 0, sub.size() - N * 2);
            fr.whole.clear();
            for (auto& sub : fr.subframes)
                fr.whole.insert(fr.whole.end(), sub.begin(), sub.end());
        }
        CORR_INDATAS in = inDatas(fr, true);
        Outputs o(N);
        uint32_t s = 1, a = 0;
        qytcorrRunCorrection(h.h, &in, &o.out, &s, &a, 0);
        ASSERT_EQ(s, 0u);
        const float unit = v.fThisUnitOfDepthMM[0];
        EXPECT_NEAR(unit, 1249.1352f / 30000.0f, 1e-4f);
        const double range = 30000.0 * unit;
        double worst = 0;
        for (size_t i = 0; i < N; ++i) {
            const int x = int(ph[0][i]) - ph[2][i], y = int(ph[3][i]) - ph[1][i];
            ASSERT_EQ(o.depth[i], depth_ref::naiveDist(x, y, lut)) << i;
            ASSERT_EQ(o.amp[i], depth_ref::naiveAmp(x, y)) << i;
            ASSERT_EQ(o.flag[i], 0) << i;
            ASSERT_EQ(o.gray[i], 2300 - 2048) << i;
            double e = std::fmod(std::fabs(o.depth[i] * unit - truth[i]), range);
            worst = std::max(worst, std::min(e, range - e));
        }
        EXPECT_LT(worst, 1.0);
        const CORR_DEPTH_INFO& info = o.dDepth.stInfo.stDepthInfo;
        EXPECT_EQ(info.eOutDepthValueType, DEPTH_VALUE_XYR);
        EXPECT_FLOAT_EQ(info.fUnitOfDepth, unit);
        EXPECT_FLOAT_EQ(info.fModFreqMHZ[0], 120.0f);
        EXPECT_FLOAT_EQ(info.fModFreqMHZ[1], 0.0f);
        const float lens[5] = {528.0f, 528.0f, 320.0f, 240.0f, 1.0f};
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(info.fLensParas[k], lens[k]);
        EXPECT_EQ(o.dDepth.eDataType, OIMG_DTYPE_UINT16);
        EXPECT_FLOAT_EQ(o.dConf.stInfo.fConfidenceInt2Float, 1.0f / 255.0f);
    }
}

// Guards the noise: the mean depth error over a patch stays within 1 mm.
TEST_F(CorrRunners, NoisyFrameMeanErrorWithinOneMillimetre) {
    StageParas sp(CORR_USECASE_ID_SF_GRAY, kW, kH, 120.0f);
    Handle h(sp.p);
    const GLB_FIXVAR& v = *vars(h.h);
    std::vector<float> truth;
    const auto ph = planePhases(kW, kH, 120.0, 3.0, &truth);
    Korvane::RawFrame fr = buildFrame(kW, kH, 5, sp.p.uiEbdBytes, ph, v.cIn1stPhaseId[0],
                                      v.cInGrayId, 2048, Korvane::EmbeddedFields{});
    CORR_INDATAS in = inDatas(fr, true);
    Outputs o(size_t(kW) * kH);
    uint32_t s, a;
    qytcorrRunCorrection(h.h, &in, &o.out, &s, &a, 0);
    ASSERT_EQ(s, 0u);
    double sum = 0;
    int n = 0;
    for (int y = 200; y < 260; ++y)
        for (int x = 300; x < 360; ++x, ++n)
            sum +=
                o.depth[size_t(y) * kW + x] * v.fThisUnitOfDepthMM[0] - truth[size_t(y) * kW + x];
    EXPECT_LE(std::fabs(sum / n), 1.0);
}

// Guards DEPTH16 output through the run (13-bit millimetres and the confidence code), XYZ
// (Z from the point cloud of the default lens), and a NULL-typed depth descriptor, which
// reports CORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER and still fills amplitude and flags.
TEST_F(CorrRunners, DepthDescriptorVariants) {
    const int w = 32, h = 8;
    const size_t N = size_t(w) * h;
    const auto ph = planePhases(w, h, 120.0, 0.0, nullptr);
    const auto lut = depth_ref::lutTable();
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        StageParas sp(CORR_USECASE_ID_SF_GRAY, w, h, 120.0f);
        if (variant == 0)
            sp.p.eOutDepthType = DEPTH_TYPE_DEPTH16;
        if (variant == 1)
            sp.p.eOutDepthValueType = DEPTH_VALUE_XYZ;
        Handle hd(sp.p);
        const GLB_FIXVAR& v = *vars(hd.h);
        Korvane::RawFrame fr = buildFrame(w, h, 5, sp.p.uiEbdBytes, ph, v.cIn1stPhaseId[0],
                                          v.cInGrayId, 2048, Korvane::EmbeddedFields{});
        CORR_INDATAS in = inDatas(fr, true);
        Outputs o(N);
        if (variant == 2)
            o.dDepth.eBufferType = OIMG_BUFFER_NULL;
        uint32_t s, a;
        qytcorrRunCorrection(hd.h, &in, &o.out, &s, &a, 0);
        const float unit = v.fThisUnitOfDepthMM[0];
        for (size_t i = 0; i < N; ++i) {
            const int x = int(ph[0][i]) - ph[2][i], y = int(ph[3][i]) - ph[1][i];
            const int32_t d = depth_ref::naiveDist(x, y, lut);
            ASSERT_EQ(o.amp[i], depth_ref::naiveAmp(x, y));
            ASSERT_EQ(o.flag[i], 0);
            if (variant == 0) {
                const int code = o.conf[i] >= 224 ? 0 : (o.conf[i] >> 5) + 1;
                ASSERT_EQ(o.depth[i], (static_cast<int>(float(d) * unit) & 0x1FFF) | code << 13);
            }
            if (variant == 1) {
                // Z along the default lens's ray (fx = fy = 528, centre at the image middle).
                const double dx = (double(i % w) - w * 0.5) / 528.0;
                const double dy = (double(i / w) - h * 0.5) / 528.0;
                const double z = d / std::sqrt(dx * dx + 1.0 + dy * dy);
                ASSERT_NEAR(o.depth[i], z, 1.0) << i;
            }
        }
        if (variant == 0) {
            EXPECT_EQ(s, 0u);
            EXPECT_EQ(o.dDepth.eDataType, OIMG_DTYPE_DEPTH16);
            EXPECT_FLOAT_EQ(o.dDepth.stInfo.stDepthInfo.fUnitOfDepth, 1.0f);
        } else if (variant == 1) {
            EXPECT_EQ(s, 0u);
            EXPECT_EQ(a & CORR_ARITH_ABNORMAL_CALC_POINTCLOUD, CORR_ARITH_ABNORMAL_CALC_POINTCLOUD);
            EXPECT_EQ(o.dDepth.stInfo.stDepthInfo.eOutDepthValueType, DEPTH_VALUE_XYZ);
        } else {
            EXPECT_EQ(s, uint32_t(CORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER));
            for (size_t i = 0; i < N; ++i)
                ASSERT_EQ(o.depth[i], 0);  // a given buffer is cleared, and never written
        }
    }
}

// Guards a double-frequency frame: each slot's depth is that slot's naive distance, and the
// fused depth is the plane.
TEST_F(CorrRunners, DoubleFrequencySlotsMatchReference) {
    const int w = 16, h = 8;
    StageParas sp(CORR_USECASE_ID_DF, w, h, 120.0f);
    sp.frm.fModFreqMHZ[1] = 96.0f;
    Handle hd(sp.p);
    ASSERT_NE(hd.h, nullptr);
    const GLB_FIXVAR& v = *vars(hd.h);
    auto ph = planePhases(w, h, 120.0, 0.0, nullptr);
    const auto ph2 = planePhases(w, h, 96.0, 0.0, nullptr);
    ph.insert(ph.end(), ph2.begin(), ph2.end());
    Korvane::RawFrame fr = buildFrame(w, h, 8, sp.p.uiEbdBytes, ph, v.cIn1stPhaseId[0], -1, 0,
                                      Korvane::EmbeddedFields{});
    CORR_INDATAS in = inDatas(fr, true);
    Outputs o(size_t(w) * h);
    uint32_t s, a;
    qytcorrRunCorrection(hd.h, &in, &o.out, &s, &a, 0);
    EXPECT_EQ(s, 0u);
    const auto lut = depth_ref::lutTable();
    const int low = v.iSortedModFreqsIDArray[0];
    for (int f = 0; f < 2; ++f) {
        if (f == low)
            continue;  // the lowest frequency's depth is median-filtered before fusion
        const int32_t* d = glb(hd.h)->pstGlbDynBuffers->piDepths[f];
        for (int i = 0; i < w * h; ++i) {
            const int x = int(ph[4 * f][i]) - ph[4 * f + 2][i];
            const int y = int(ph[4 * f + 3][i]) - ph[4 * f + 1][i];
            ASSERT_EQ(d[i], depth_ref::naiveDist(x, y, lut)) << f << " " << i;
        }
    }
    // The fused depth: the plane within a few millimetres (the median mixes neighbours).
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            ASSERT_NEAR(o.depth[size_t(y) * w + x] * v.fUnitOfOutDepth, 300.0 + 0.5 * x + 0.3 * y,
                        3.0)
                << x << " " << y;
}

// Guards the reconciliation table row by row: bits, final type, buffer and bytes cleared.
TEST(CorrReconcile, TableRows) {
    uint16_t inner[4] = {1, 1, 1, 1}, user[4] = {1, 1, 1, 1};
    GLB_OUTDATAS o{};
    const auto U = OIMG_BUFFER_USER, I = OIMG_BUFFER_INNER, Z = OIMG_BUFFER_NULL;
    struct Row {
        const char* name;
        OUT_IMAGE_BUFFER_TYPE F;
        int32_t D;
        bool userBuf, innerExists, hard;
        uint32_t succ, abn;
        int32_t finalType;
        const uint16_t* finalBuf;
        BBOOL usable;
    } rows[] = {
        {"user_user", U, U, true, true, false, 0, 0, U, user, 1},
        {"user_nobuf_hard", U, U, false, true, true, CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER, 0, U,
         nullptr, 0},
        {"user_nobuf_soft", U, U, false, true, false, 0, 8, U, nullptr, 0},
        {"inner_inner", I, I, false, true, false, 0, 0, I, inner, 1},
        {"inner_missing_hard", I, I, false, false, true, CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER, 0,
         Z, nullptr, 0},
        {"inner_missing_soft", I, I, false, false, false, 0, 16, Z, nullptr, 0},
        {"null_null_buffer_given", Z, Z, true, true, false, 0, 0, Z, user, 0},
        {"F_user_D_user_buf", I, U, true, true, false, 0, 4, U, user, 1},
        {"F_inner_D_user_nobuf", I, U, false, true, false, 0, 4 | 8, I, inner, 1},
        {"F_inner_D_user_nobuf_missing", I, U, false, false, false, 0, 4 | 8 | 256, Z, nullptr, 0},
        {"F_null_D_user_nobuf_hard", Z, U, false, true, true,
         CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER, 4 | 8, U, nullptr, 0},
        {"F_user_D_inner_hard", U, I, false, true, true, CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER, 4,
         Z, nullptr, 0},
        {"F_user_D_inner_soft", U, I, false, true, false, 0, 4 | 32, I, nullptr, 0},
        {"F_user_D_null", U, Z, false, true, false, 0, 4 | 64, Z, nullptr, 0},
        {"D_unknown", U, 7, false, true, false, 0, 4 | 128, Z, nullptr, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (uint16_t& x : inner)
            x = 1;
        for (uint16_t& x : user)
            x = 1;
        o.pusOutAmp = r.innerExists ? inner : nullptr;
        CORR_OIMG d{};
        std::memcpy(&d.eBufferType, &r.D, sizeof r.D);
        d.pcBuffer = r.userBuf ? reinterpret_cast<char*>(user) : nullptr;
        uint32_t s = 0, a = 0;
        const BBOOL ok = MAINC_SetOutImageBuffer(&d, r.F, OIMG_NAME_AMP, OIMG_DTYPE_UINT16, &o, 2,
                                                 2, r.hard, &s, &a, 0);
        EXPECT_EQ(ok, r.usable);
        EXPECT_EQ(s, r.succ);
        EXPECT_EQ(a, r.abn);
        EXPECT_EQ(int32_t(d.eBufferType), r.finalType);
        EXPECT_EQ(d.pcBuffer, reinterpret_cast<const char*>(r.finalBuf));
        EXPECT_EQ(d.eName, OIMG_NAME_AMP);
        EXPECT_EQ(d.usWidth, 2);
        if (r.finalBuf) {
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(r.finalBuf[k], 0);  // 2 x 2 x 2 bytes cleared
        }
    }
}

// Guards the DEPTH16 coding (9000 mm saturates; confidence codes) and Z from a point cloud
// (non-finite and negative Z give 0, large Z saturates).
TEST(CorrOutputs, Depth16AndXyz) {
    uint16_t img[4] = {9000, 9000, 9000, 9000};
    const uint8_t conf[4] = {230, 100, 10, 0};
    MAINC_Depth_US16_To_DEPTH16(img, conf, 1.0f, 4, 1);
    const uint16_t want[4] = {8191, 8191 | (4 << 13), 8191 | (1 << 13), 8191 | (1 << 13)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(img[i], want[i]) << i;
    uint16_t none[1] = {100};
    MAINC_Depth_US16_To_DEPTH16(none, conf, 2.5f, 1, 0);
    EXPECT_EQ(none[0], 250);

    const float z[5] = {1000.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(), 1e9f};
    std::vector<float> pc(5 * 3, 0.0f);
    for (int i = 0; i < 5; ++i)
        pc[size_t(3 * i + 2)] = z[i];
    uint16_t out[5] = {7, 7, 7, 7, 7};
    ASSERT_TRUE(MAINC_Depth_XYR_To_XYZ(out, reinterpret_cast<const char*>(pc.data()), PC_TYPE_PC32F,
                                       5, 0.5f));
    const uint16_t wantZ[5] = {2000, 0, 0, 0, 65535};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], wantZ[i]) << i;
    EXPECT_FALSE(MAINC_Depth_XYR_To_XYZ(out, reinterpret_cast<const char*>(pc.data()),
                                        PC_TYPE_PC32F, 5, 0.0f));
}

// ---- Fusion ---------------------------------------------------------------------------------

namespace {

// A frame of distances on the middle row of three equal rows per block (so that the 3 x 3
// median of the lowest frequency sees each distance with its two neighbours only), columns
// 1 .. 638 of each block.
struct DistanceFrame {
    static constexpr int kCols = kW - 2;
    int rows = 0;
    std::vector<float> dist;
    std::vector<size_t> tested;  // pixel of each distance
    explicit DistanceFrame(int n) {
        const int blocks = (n + kCols - 1) / kCols;
        rows = 3 * blocks;
        dist.assign(size_t(kW) * rows, 0.0f);
        for (int k = 0; k < n; ++k) {
            const int b = k / kCols, x = 1 + k % kCols;
            for (int r = 0; r < 3; ++r)
                dist[size_t(3 * b + r) * kW + x] = float(k);
            tested.push_back(size_t(3 * b + 1) * kW + x);
        }
        for (int b = 0; b < blocks; ++b)  // border columns repeat their neighbours
            for (int r = 0; r < 3; ++r) {
                float* row = &dist[size_t(3 * b + r) * kW];
                row[0] = row[1];
                row[kW - 1] = row[kW - 2];
            }
    }
};

struct FusionRun {
    std::vector<uint16_t> depth;
    std::vector<uint8_t> flag;
    float unit = 0.0f;
    uint32_t succ = 0;
};

// Runs a 640-wide frame of the given frequencies through qytcorrRunCorrection.
FusionRun runFusion(const std::vector<float>& freqs, const DistanceFrame& df, float amp,
                    double sigma, uint16_t preset, uint32_t seed) {
    const CORR_USECASE_ID u = freqs.size() == 2   ? CORR_USECASE_ID_DF
                              : freqs.size() == 3 ? CORR_USECASE_ID_TF
                                                  : CORR_USECASE_ID_FF;
    StageParas sp(u, kW, df.rows, freqs[0]);
    for (size_t i = 0; i < freqs.size(); ++i)
        sp.frm.fModFreqMHZ[i] = freqs[i];
    Handle h(sp.p);
    EXPECT_NE(h.h, nullptr);
    FusionRun r;
    if (!h.h)
        return r;
    MFF_SetPresetMaxDist(glb(h.h)->pGlbBuffer_MFF, preset);
    const GLB_FIXVAR& v = *vars(h.h);
    const size_t N = df.dist.size();
    std::vector<float> A(N, amp), off(N, 1500.0f);
    std::vector<std::vector<uint16_t>> ph;
    for (size_t f = 0; f < freqs.size(); ++f) {
        std::vector<std::vector<uint16_t>> p4(4, std::vector<uint16_t>(N));
        uint16_t* p[4] = {p4[0].data(), p4[1].data(), p4[2].data(), p4[3].data()};
        Korvane::PhaseSynthParams ps;
        ps.dFreqMHz = freqs[f];
        ps.dNoiseSigma = sigma;
        ps.uiSeed = seed + uint32_t(f);
        EXPECT_TRUE(
            Korvane::synthesizePhases(df.dist.data(), A.data(), off.data(), kW, df.rows, ps, p));
        ph.insert(ph.end(), p4.begin(), p4.end());
    }
    Korvane::RawFrame fr = buildFrame(kW, df.rows, int(4 * freqs.size()), sp.p.uiEbdBytes, ph,
                                      v.cIn1stPhaseId[0], -1, 0, Korvane::EmbeddedFields{});
    CORR_INDATAS in = inDatas(fr, true);
    Outputs o(N);
    uint32_t a = 0;
    qytcorrRunCorrection(h.h, &in, &o.out, &r.succ, &a, 0);
    r.depth = o.depth;
    r.flag = o.flag;
    r.unit = v.fUnitOfOutDepth;
    return r;
}

}  // namespace

// Guards the fusion of every supported frequency set over its whole covered range (the
// common range of the two lowest frequencies, with the preset equal to it): noise-free, every
// pixel within half the highest frequency's period and unflagged (at 120/20 MHz with a preset
// of 7500 this needs equal wrap residuals to keep the first candidate); noisy, at least 99.5 %
// of the pixels within it. At the default preset of 4000 mm, 120/20 MHz pixels near the end
// of the range are either right or carry the fusion-fail flag.
TEST_F(CorrRunners, FusionOverDistanceTable) {
    struct Set {
        std::vector<float> f;
        int rangeMM;
    } sets[] = {{{120, 20}, 7500},         {{120, 96}, 6250}, {{160, 120}, 3750},
                {{96, 80}, 9375},          {{80, 60}, 7500},  {{120, 96, 80}, 9375},
                {{160, 120, 96, 80}, 9375}};
    for (const Set& s : sets) {
        const float fmax = *std::max_element(s.f.begin(), s.f.end());
        const double half = 0.5 * Korvane::phaseSynthRangeMM(fmax);
        DistanceFrame df(s.rangeMM);
        SCOPED_TRACE(::testing::Message() << s.f[0] << "/" << s.f[1] << " x" << s.f.size());
        {
            const FusionRun r = runFusion(s.f, df, 600.0f, 0.0, uint16_t(s.rangeMM), 1);
            ASSERT_EQ(r.succ, 0u);
            for (size_t k = 0; k < df.tested.size(); ++k) {
                const size_t i = df.tested[k];
                ASSERT_LE(std::fabs(r.depth[i] * r.unit - double(k)), half) << k;
                ASSERT_EQ(r.flag[i] & 0x20, 0) << k;
            }
        }
        for (float amp : {100.0f, 200.0f, 400.0f}) {
            const FusionRun r = runFusion(s.f, df, amp, 8.0, uint16_t(s.rangeMM), 7);
            int good = 0;
            for (size_t k = 0; k < df.tested.size(); ++k)
                good += std::fabs(r.depth[df.tested[k]] * r.unit - double(k)) <= half;
            const double share = double(good) / double(df.tested.size());
            std::printf("[ fusion ] %g/%g x%zu amplitude %g: %.3f %% correct\n", s.f[0], s.f[1],
                        s.f.size(), amp, 100.0 * share);
            if (amp >= 200.0f) {
                EXPECT_GE(share, 0.995) << amp;
            }
        }
    }
    // Default preset at 120/20 MHz: one period of 20 MHz (c = 1), 7500/65535 mm per unit.
    DistanceFrame df(7490);
    const FusionRun r = runFusion({120, 20}, df, 600.0f, 0.0, 4000, 1);
    ASSERT_EQ(r.succ, 0u);
    EXPECT_FLOAT_EQ(r.unit, float(float(150000.0071246177 / 20.0) / 65535.0f));
    int flagged = 0;
    for (size_t k = 0; k < df.tested.size(); ++k) {
        const size_t i = df.tested[k];
        const bool right = std::fabs(r.depth[i] * r.unit - double(k)) <= 625.0;
        flagged += (r.flag[i] & 0x20) != 0;
        ASSERT_TRUE(right || (r.flag[i] & 0x20)) << k;
    }
    std::printf("[ fusion ] 120/20 at preset 4000: %d of %zu flagged\n", flagged, df.tested.size());
}

// ---- Confidence and point cloud -------------------------------------------------------------

// Guards the confidence rule against a hand computation: amplitude mean 50 and maximum 300 give
// sigma 200; the depth factor is 307 without de-aliasing and 512 with it (one frequency and
// several); flags double (low phase difference), quadruple (none), crush (fusion failure) or
// zero (mask, flying pixel); amplitude 0 is 0; without the table an amplitude line is used.
TEST_F(CorrRunners, ConfidenceAgainstHandComputation) {
    const int w = 8, h = 4, N = w * h;
    Handle hd(defaultFixParas(CORR_USECASE_ID_DF, w, h));
    ASSERT_NE(hd.h, nullptr);
    GLB_BUFFERS* g = glb(hd.h);
    // Maximum 300, mean exactly 50: eight chosen amplitudes, the other 24 sum to 982.
    std::vector<uint16_t> depth(N, 1000), amp(N, 41);
    const uint16_t chosen[] = {300, 0, 3, 4, 9, 2, 250, 50};
    std::copy(std::begin(chosen), std::end(chosen), amp.begin());
    amp[8] = 39;
    std::vector<FLAG_PIXEL> flag(N);
    const uint8_t flags[] = {0, 0, 0, 0x01, 0x20, 0x04, 0x40, 0x80};
    for (int i = 0; i < 8; ++i)
        flag[i].ucFlagValue = flags[i];
    std::vector<uint8_t> conf(N);
    auto expected = [&](int i, int D, bool table) {
        int c;
        if (table) {
            const float e =
                std::exp(-float(std::min<int>(amp[i], 499) * std::min<int>(amp[i], 499)) / 200.0f);
            const int t = std::clamp(int((1.0f - e) * 1.5f * 4096.0f), 0, 8192);
            c = std::clamp((D * t) >> 12, 0, 255);
        } else {
            // Line through (x1 = 0.9 * 50 + 0.1 * 300 = 75 -> 60, 0.6) and (x2 = 10 + 240 = 250
            // -> 150, 1.5).
            const float k = 0.9f / 90.0f, b = 0.6f - k * 60.0f;
            const int A =
                amp[i] > 0 ? std::min(int(k * 4096.0f) * amp[i] + int(b * 4096.0f), 8192) : 0;
            c = std::clamp((D * A) >> 12, 0, 255);
        }
        const uint8_t f = flag[i].ucFlagValue;
        if (f & 0x44)
            return 0;
        const int base = (f & 0x80) ? c : c << 2;
        return std::clamp(base >> ((f & 1) + 8 * ((f >> 5) & 1) + ((f >> 7) << 3)), 0, 255);
    };
    struct Case {
        uint8_t freqs, deAliasing;
        int D;
        bool table;
    } cases[] = {{1, 0, 307, true},
                 {2, 0, 307, true},
                 {1, 1, 512, true},
                 {2, 1, 512, true},
                 {2, 0, 307, false}};
    auto* cc = MOD_Block<CC_GLB_BUFFERS>(g->pGlbBuffer_CC);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.freqs) << int(c.deAliasing) << c.table);
        int32_t* keep = cc->piAmpCoefLUT;
        if (!c.table)
            cc->piAmpCoefLUT = nullptr;
        CC_INPARAS in{g->pGlbBuffer_CC, depth.data(), amp.data(), flag.data(), w, h,
                      c.freqs,          c.deAliasing, 0,          1.0f,        0};
        CC_OUTPARAS out{};
        out.pucConfidence = conf.data();
        EXPECT_EQ(CC_CalculateConfidence(&in, &out, nullptr), uint32_t(CC_SUCCESS));
        cc->piAmpCoefLUT = keep;
        for (int i = 0; i < N; ++i)
            ASSERT_EQ(conf[i], expected(i, c.D, c.table)) << i;
        EXPECT_EQ(conf[1], 0);  // amplitude 0
    }
    // Worked numbers of the confidence rule: table value 600 without de-aliasing gives 44,
    // then 176 unflagged / 88 with a low phase difference.
    EXPECT_EQ((307 * 600) >> 12, 44);
    // A failed set-up leaves no confidence (0), not full confidence.
    std::fill(conf.begin(), conf.end(), 200);
    uint32_t s = 0;
    EXPECT_EQ(MAIC_RunCalculateConfidence(g, conf.data(), nullptr, amp.data(), flag.data(), 0, 0,
                                          &s, nullptr, 0),
              0);
    EXPECT_EQ(s, uint32_t(CORR_ARITH_FAIL_CALC_CONFIDENCE));
    for (uint8_t v : conf)
        ASSERT_EQ(v, 0);
}

// Guards the point cloud of the default lens: planes rendered as radial depth (one facing the
// camera at 1000 mm, one tilted 30 degrees at 1500 mm) come back as planes (RMS residual of a
// least-squares fit <= 0.1 mm, distance within 0.5 mm); the centre pixel is (0, 0, d); depth 0
// is the origin; the confidence layout appends confidence / 255; the map is rebuilt on a zoom
// or geometry change but not on a focal change.
TEST_F(CorrRunners, PointCloudPlanesWithDefaultLens) {
    const int w = 64, h = 48, N = w * h;
    CORR_FIXPARA p = defaultFixParas(CORR_USECASE_ID_SF, w, h);
    p.eOutBufferType_PointCloud = OIMG_BUFFER_INNER;
    Handle hd(p);
    ASSERT_NE(hd.h, nullptr);
    GLB_BUFFERS* g = glb(hd.h);
    auto* b = MOD_Block<CPC_GLB_BUFFERS>(g->pGlbBuffer_CPC);
    ASSERT_NE(b, nullptr);
    const float unit = 0.25f;
    struct Plane {
        double nx, ny, nz, dist;
    } planes[] = {{0, 0, 1, 1000}, {std::sin(M_PI / 6), 0, std::cos(M_PI / 6), 1500}};
    std::vector<float> pc(size_t(N) * 4);
    std::vector<uint8_t> conf(N, 51);
    for (const Plane& pl : planes) {
        std::vector<uint16_t> depth(N);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double rx = (x - w * 0.5) / 528.0, ry = (y - h * 0.5) / 528.0;
                const double r = pl.dist / (pl.nx * rx + pl.ny * ry + pl.nz) *
                                 std::sqrt(rx * rx + ry * ry + 1.0);
                depth[size_t(y) * w + x] = static_cast<uint16_t>(std::lround(r / unit));
            }
        for (POINTCLOUD_DATA_TYPE t : {PC_TYPE_PC32F, PC_TYPE_DEPTH_POINT_CLOUD}) {
            CPC_INPARAS in{};
            CPC_OUTPARAS out{};
            uint32_t s = 0, a = 0;
            g->pstGlbFixVars->eOutPointCloudType = t;
            ASSERT_TRUE(MAINC_SetInOutParasCPC(&in, &out, g, depth.data(), conf.data(),
                                               reinterpret_cast<char*>(pc.data()), 0, &s, unit, &a,
                                               0));
            EXPECT_EQ(a, uint32_t(CORR_ARITH_ABNORMAL_CALC_POINTCLOUD));
            ASSERT_EQ(CPC_CalculatePointCloud(&in, &out, nullptr), uint32_t(CPC_SUCCESS));
            EXPECT_EQ(out.bIsOutPointCloudValid, 1);
            const int stride = t == PC_TYPE_PC32F ? 3 : 4;
            // Fit z = a x + b y + c by least squares (normal equations).
            double S[3][4] = {};
            for (int i = 0; i < N; ++i) {
                const double X = pc[size_t(i) * stride], Y = pc[size_t(i) * stride + 1],
                             Z = pc[size_t(i) * stride + 2], v[3] = {X, Y, 1.0};
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c)
                        S[r][c] += v[r] * v[c];
                    S[r][3] += v[r] * Z;
                }
                if (stride == 4) {
                    ASSERT_FLOAT_EQ(pc[size_t(i) * 4 + 3], 51 * 0.003921569f);
                }
            }
            for (int r = 0; r < 3; ++r)
                for (int k = r + 1; k < 3; ++k) {
                    const double m = S[k][r] / S[r][r];
                    for (int c = r; c < 4; ++c)
                        S[k][c] -= m * S[r][c];
                }
            double coef[3];
            for (int r = 2; r >= 0; --r) {
                double v = S[r][3];
                for (int c = r + 1; c < 3; ++c)
                    v -= S[r][c] * coef[c];
                coef[r] = v / S[r][r];
            }
            const double norm = std::sqrt(coef[0] * coef[0] + coef[1] * coef[1] + 1.0);
            double ss = 0;
            for (int i = 0; i < N; ++i) {
                const double e = (pc[size_t(i) * stride + 2] - coef[0] * pc[size_t(i) * stride] -
                                  coef[1] * pc[size_t(i) * stride + 1] - coef[2]) /
                                 norm;
                ss += e * e;
            }
            EXPECT_LE(std::sqrt(ss / N), 0.1);
            EXPECT_NEAR(coef[2] / norm, pl.dist, 0.5);
            const size_t c = size_t(h / 2) * w + w / 2;
            EXPECT_FLOAT_EQ(pc[c * stride], 0.0f);
            EXPECT_FLOAT_EQ(pc[c * stride + 1], 0.0f);
            EXPECT_FLOAT_EQ(pc[c * stride + 2], depth[c] * unit);
        }
    }
    // Depth 0 is the origin.
    std::vector<uint16_t> zero(N, 0);
    CPC_INPARAS in{};
    CPC_OUTPARAS out{};
    uint32_t s = 0, a = 0;
    g->pstGlbFixVars->eOutPointCloudType = PC_TYPE_PC32F;
    ASSERT_TRUE(MAINC_SetInOutParasCPC(&in, &out, g, zero.data(), nullptr,
                                       reinterpret_cast<char*>(pc.data()), 0, &s, unit, &a, 0));
    ASSERT_EQ(CPC_CalculatePointCloud(&in, &out, nullptr), uint32_t(CPC_SUCCESS));
    for (int i = 0; i < 3 * N; ++i)
        ASSERT_EQ(pc[size_t(i)], 0.0f);
    // Rebuilds: a focal change alone keeps the map; zoom and geometry changes rebuild it.
    const COOR3D32F before = b->pcoor3fPointCloudMap[0];
    in.fFocusX = 264.0f;
    CPC_CalculatePointCloud(&in, &out, nullptr);
    EXPECT_EQ(b->pcoor3fPointCloudMap[0].fX, before.fX);
    in.bThisWorkStatusChanged = 1;
    CPC_CalculatePointCloud(&in, &out, nullptr);
    EXPECT_NE(b->pcoor3fPointCloudMap[0].fX, before.fX);
    in.bThisWorkStatusChanged = 0;
    in.fFocusX = 528.0f;
    in.fZoomCoef = 1.5f;
    CPC_CalculatePointCloud(&in, &out, nullptr);
    EXPECT_FLOAT_EQ(b->pcoor3fPointCloudMap[0].fX / b->pcoor3fPointCloudMap[0].fZ,
                    before.fX / before.fZ * 1.5f);
}
