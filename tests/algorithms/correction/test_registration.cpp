// Registration: the colour conversion, the occlusion walk, the parameter preparation, the
// checks and the sampled fallback on a hand-built block; a box before a wall through
// qytcorrRunCorrection against a naive reference; switching and per-frame allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cali_writer.h"
#include "corr_rawframe.h"
#include "corr_rig.h"
#include "corr_test_util.h"
#include "new_counter.h"
#include "korvane/rawframe_builder.h"
#include "modules/dmb/mod_dmb.h"
#include "modules/module_table.h"
#include "phase_synth.h"
#include "modules/reg/reg_process.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;

namespace {

// The first conversion of the default table, as written.
const float kYuv[9] = {1.164f, 0.0f, 1.596f, 1.164f, -0.392f, -0.813f, 1.164f, 2.017f, 0.0f};
const float kTof[9] = {516.514587f, -0.1515f, 325.621185f, 0, 516.493774f, 245.766907f, 0, 0, 1};
const float kRgbK[9] = {411.741913f, -0.0817f, 333.424713f, 0, 549.549194f, 242.3797f, 0, 0, 1};
const float kRot[9] = {0.9996f, -0.0271f, 0.004f,   0.0269f, 0.9992f,
                       0.0309f, -0.0078f, -0.0307f, 0.9995f};
const float kTrans[3] = {21.3197f, -0.8357f, 10.7741f};

// A block of its own: variables with the default tables, the map, the RGB image, the map of
// output to calibration coordinates (identity).
struct Block {
    REG_GLBVAR v{};
    REG_GLB_BUFFERS b{};
    std::vector<REG_DEPTH_TO_RGB_MAP> map = std::vector<REG_DEPTH_TO_RGB_MAP>(kRegRgbPixels);
    std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(kRegRgbPixels) * 3);
    COOR_MAP coor{};
    REG_INPARAS in{};
    std::vector<uint8_t> out;
    REG_OUTPARAS o{};
    Block(int w, int h, int wc = kRegRgbWidth, int hc = kRegRgbHeight) {
        v.bEnableInitOnce = 1;
        v.bEnableRegistration = 1;
        REG_SetDefaultParas(&v);
        v.bCaliParaLoadSucc = 1;
        v.eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        for (int x = 0; x < kMaxWidth; ++x)
            coor.iRoiXMapLUT[x] = x;
        for (int y = 0; y < kMaxHeight; ++y)
            coor.iRoiYMapLUT[y] = y;
        v.pstCoorMap = &coor;
        b.pstGlbVars = &v;
        b.pstDepthToRgbMap = map.data();
        b.pucRgbImg = rgb.data();
        in.pThisGlbBuffer = &b;
        in.usWidth = uint16_t(w);
        in.usHeight = uint16_t(h);
        in.usRgbWidth = uint16_t(wc);
        in.usRgbHeight = uint16_t(hc);
        in.stSensorStatus.ucPixelLowResoStepX = in.stSensorStatus.ucPixelLowResoStepY = 1;
        out.assign(size_t(w) * h * 3, 0xAB);
        o.pucRgbImg = out.data();
    }
};

// An NV12 image whose colour changes from pixel to pixel.
std::vector<uint8_t> nv12(int w, int h) {
    std::vector<uint8_t> img(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[size_t(y) * w + x] = uint8_t(x * 7 + y * 3);
    for (size_t i = size_t(w) * h; i < img.size(); ++i)
        img[i] = uint8_t(i * 37 + (i >> 7));
    return img;
}

// RGB of one NV12 pixel by the rule: trunc of the row sums, clamped.
void naiveRgb(const uint8_t* yuv, int w, int h, int x, int y, uint8_t* o) {
    const float Y = yuv[y * w + x];
    const float U = float(yuv[w * h + w * (y >> 1) + (x & ~1)] - 128);
    const float V = float(yuv[w * h + w * (y >> 1) + (x & ~1) + 1] - 128);
    for (int r = 0; r < 3; ++r) {
        const int i = int(kYuv[3 * r] * Y + kYuv[3 * r + 1] * U + kYuv[3 * r + 2] * V);
        o[r] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
    }
}

}  // namespace

// Guards the colour conversion: extremes of Y, U and V and a few mid values give the
// rule's truncated, clamped values; chroma is shared by 2 x 2 pixels.
TEST(RegRules, NV12Extremes) {
    const struct {
        uint8_t y, u, v, r, g, b;
    } cases[] = {
        {16, 128, 128, 18, 18, 18},     {235, 128, 128, 255, 255, 255}, {0, 0, 0, 0, 154, 0},
        {255, 255, 255, 255, 143, 255}, {128, 0, 255, 255, 95, 0},      {128, 255, 0, 0, 203, 255},
        {0, 128, 128, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.y) * 65536 + c.u * 256 + c.v);
        uint8_t yuv[2 * 2 + 2] = {c.y, c.y, c.y, c.y, c.u, c.v};
        uint8_t rgb[12];
        REG_TransNV12ToRGB888(yuv, 2, 2, kYuv, rgb);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(rgb[3 * p], c.r);
            EXPECT_EQ(rgb[3 * p + 1], c.g);
            EXPECT_EQ(rgb[3 * p + 2], c.b);
        }
    }
    const std::vector<uint8_t> img = nv12(64, 6);
    std::vector<uint8_t> rgb(64 * 6 * 3);
    REG_TransNV12ToRGB888(img.data(), 64, 6, kYuv, rgb.data());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t e[3];
            naiveRgb(img.data(), 64, 6, x, y, e);
            ASSERT_EQ(std::memcmp(&rgb[size_t(y * 64 + x) * 3], e, 3), 0) << x << "," << y;
        }
}

// Guards the occlusion walk: of two depth pixels on one colour pixel the farther is black
// whichever comes first, points within 200 mm share the colour, at most five are remembered,
// and clearing an entry only resets its count.
TEST(RegRules, OcclusionWalk) {
    const uint8_t colour[3] = {10, 20, 30};
    const uint8_t black[3] = {0, 0, 0};
    for (const bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        std::vector<uint16_t> depth =
            nearFirst ? std::vector<uint16_t>{1000, 1500} : std::vector<uint16_t>{1500, 1000};
        std::vector<uint8_t> out(6, 0xAB);
        REG_DEPTH_TO_RGB_MAP map[1] = {};
        REG_UpdateRegistrationRGB(colour, out.data(), depth.data(), map, 0, 0);
        REG_UpdateRegistrationRGB(colour, out.data(), depth.data(), map, 1, 0);
        const int nearI = nearFirst ? 0 : 1, farI = 1 - nearI;
        EXPECT_EQ(std::memcmp(&out[size_t(3 * nearI)], colour, 3), 0);
        EXPECT_EQ(std::memcmp(&out[size_t(3 * farI)], black, 3), 0);
        EXPECT_EQ(map[0].ucMapCnt, 1);
        EXPECT_EQ(map[0].iHistoryDepthIndex[0], nearI);
    }
    // Seven points of one surface: all coloured, five remembered; then a near one hides them.
    std::vector<uint16_t> depth = {1000, 1050, 1100, 990, 1010, 1020, 1030, 500};
    std::vector<uint8_t> out(depth.size() * 3, 0xAB);
    REG_DEPTH_TO_RGB_MAP map[1] = {};
    for (int d = 0; d < 7; ++d)
        REG_UpdateRegistrationRGB(colour, out.data(), depth.data(), map, d, 0);
    EXPECT_EQ(map[0].ucMapCnt, 5);
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(std::memcmp(&out[size_t(3 * d)], colour, 3), 0) << d;
    REG_UpdateRegistrationRGB(colour, out.data(), depth.data(), map, 7, 0);
    EXPECT_EQ(map[0].ucMapCnt, 1);
    EXPECT_EQ(map[0].iHistoryDepthIndex[0], 7);
    for (int d = 0; d < 5; ++d)
        EXPECT_EQ(std::memcmp(&out[size_t(3 * d)], black, 3), 0) << d;
    Block blk(4, 4);
    blk.map[3].ucMapCnt = 4;
    blk.map[3].iHistoryDepthIndex[2] = 77;
    EXPECT_EQ(REG_InitDepthToRgbMap(&blk.in), 0u);
    EXPECT_EQ(blk.map[3].ucMapCnt, 0);
    EXPECT_EQ(blk.map[3].iHistoryDepthIndex[2], 77);
}

// Guards the preparation: mirror adaptation per mode (UDLR changes the skews twice), the
// inverse of the ToF intrinsics, the transposed rotation, the calibration block over the
// defaults, a singular matrix refused, and a new preparation when the mirror mode changes.
TEST(RegRules, Preparation) {
    {
        REG_GLBVAR v{};
        REG_SetDefaultParas(&v);
        REG_CalcMirrorModeParas(&v, CORR_PIXEL_MIRROR_UDLR);
        for (const float* k : {v.fTofIntrinsicMatrix, v.fRgbIntrinsicMatrix}) {
            const float* d = k == v.fTofIntrinsicMatrix ? kTof : kRgbK;
            EXPECT_EQ(k[1], d[1]);
            EXPECT_EQ(k[2], 640.0f - d[2]);
            EXPECT_EQ(k[5], 480.0f - d[5]);
        }
        const int negated[] = {2, 5, 6, 7};
        for (int i = 0; i < 9; ++i) {
            const bool neg =
                std::find(std::begin(negated), std::end(negated), i) != std::end(negated);
            EXPECT_EQ(v.fRotationMatrix[i], neg ? -kRot[i] : kRot[i]) << i;
        }
        EXPECT_EQ(v.fTranslationMatrix[0], -kTrans[0]);
        EXPECT_EQ(v.fTranslationMatrix[1], -kTrans[1]);
        EXPECT_EQ(v.fTranslationMatrix[2], kTrans[2]);
    }
    {
        REG_GLBVAR v{};
        REG_SetDefaultParas(&v);
        REG_CalcMirrorModeParas(&v, CORR_PIXEL_MIRROR_LR);
        EXPECT_EQ(v.fTofIntrinsicMatrix[1], -kTof[1]);
        EXPECT_EQ(v.fRotationMatrix[5], kRot[5]);
        EXPECT_EQ(v.fRotationMatrix[2], -kRot[2]);
    }
    Block blk(4, 4);
    CaliParas_Registration cali{};
    std::memcpy(cali.fTofIntrinsicMatrix, kTof, sizeof kTof);
    cali.fTofIntrinsicMatrix[0] = 600.0f;
    std::memcpy(cali.fRgbIntrinsicMatrix, kRgbK, sizeof kRgbK);
    std::memcpy(cali.fRotationMatrix, kRot, sizeof kRot);
    std::memcpy(cali.fTranslationMatrix, kTrans, sizeof kTrans);
    cali.bIsRgbCameraLeft = 0;
    blk.b.pstCaliParas = &cali;
    EXPECT_EQ(REG_InitOnce(&blk.in), 0u);
    EXPECT_EQ(blk.v.bEnableInitOnce, 0);
    EXPECT_EQ(blk.v.fTofIntrinsicMatrix[0], 600.0f);
    EXPECT_EQ(blk.v.bIsRgbCameraLeft, 0);
    // K^-1 K = I (double product of the float inverse).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int j = 0; j < 3; ++j)
                s += double(blk.v.fTofIntrinsicMatrixInv[3 * r + j]) *
                     blk.v.fTofIntrinsicMatrix[3 * j + c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-6) << r << c;
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(blk.v.fRotationMatrixTranspose[3 * r + c], kRot[3 * c + r]);
    // Mirror mode changes: prepared again from the calibration, mirrored once.
    blk.in.pucYuvImg = blk.rgb.data();
    blk.in.stSensorStatus.ePixelMirrorMode = CORR_PIXEL_MIRROR_LR;
    REG_RunRegistration(&blk.in, &blk.o);
    EXPECT_EQ(blk.v.ePreparedMirrorMode, CORR_PIXEL_MIRROR_LR);
    EXPECT_EQ(blk.v.fTofIntrinsicMatrix[2], 640.0f - kTof[2]);
    REG_RunRegistration(&blk.in, &blk.o);
    EXPECT_EQ(blk.v.fTofIntrinsicMatrix[2], 640.0f - kTof[2]);
    cali.fTofIntrinsicMatrix[0] = 0.0f;
    cali.fTofIntrinsicMatrix[1] = 0.0f;
    blk.v.bEnableInitOnce = 1;
    EXPECT_EQ(REG_InitOnce(&blk.in), uint32_t(REG_FAIL_INVALID_TOF_INTRINSIC_PARAS));
    EXPECT_EQ(blk.v.bEnableInitOnce, 1);
}

// Guards the checks of each frame: which word each missing part gives, colour images above
// 640 x 480 refused without touching the map, and nothing written on a refusal.
TEST(RegRules, FrameChecks) {
    const std::vector<uint8_t> yuv = nv12(640, 480);
    const struct Case {
        const char* name;
        void (*spoil)(Block&);
        uint32_t word;
    } cases[] = {
        {"no colour image", [](Block& b) { b.in.pucYuvImg = nullptr; },
         REG_FAIL_INVALID_IN_YUV_IMG},
        {"no block", [](Block& b) { b.in.pThisGlbBuffer = nullptr; }, REG_FAIL_INVALID_GLB_BUFFER},
        {"depth size 0", [](Block& b) { b.in.usHeight = 0; }, REG_FAIL_INVALID_INSIZE},
        {"colour 641 x 480", [](Block& b) { b.in.usRgbWidth = 641; }, REG_FAIL_INVALID_INSIZE},
        {"no output image", [](Block& b) { b.o.pucRgbImg = nullptr; },
         REG_FAIL_INVALID_OUT_RGB_IMG},
        {"no variables", [](Block& b) { b.b.pstGlbVars = nullptr; },
         REG_FAIL_INVALID_GLB_VARS_POINTER},
        {"geometry mismatch", [](Block& b) { b.v.eCaliCorrPixelMode = CALI_CORR_DISMATCH; },
         REG_FAIL_INVALID_CALI_CORR_PIXEL_MODE},
        {"no map", [](Block& b) { b.b.pstDepthToRgbMap = nullptr; },
         REG_FAIL_INVALID_DEPTH_TO_RGB_MAP},
        {"no RGB image", [](Block& b) { b.b.pucRgbImg = nullptr; },
         REG_FAIL_INVALID_IN_RGB_IMG_POINTER},
        {"no coordinate map", [](Block& b) { b.v.pstCoorMap = nullptr; },
         REG_FAIL_INVALID_CORR_MAP_POINTER},
    };
    const std::vector<uint16_t> depth(16, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b(4, 4);
        b.in.pucYuvImg = yuv.data();
        b.in.pusDepth = depth.data();
        b.map[0].ucMapCnt = 3;
        c.spoil(b);
        EXPECT_EQ(REG_RunRegistration(&b.in, &b.o), c.word);
        if (c.word != REG_FAIL_INVALID_IN_RGB_IMG_POINTER &&
            c.word != REG_FAIL_INVALID_CORR_MAP_POINTER) {
            EXPECT_EQ(b.map[0].ucMapCnt, 3);
        }
        EXPECT_EQ(b.out[0], 0xAB);
    }
    EXPECT_EQ(REG_RunRegistration(nullptr, nullptr), uint32_t(REG_FAIL_INVALID_INPARA));
}

// Guards the sampled fallback: its three causes, the read-out steps with binning, the step
// shrunk to fit the colour image and a window start outside it (black).
TEST(RegRules, SampledFallback) {
    const std::vector<uint8_t> yuv = nv12(640, 480);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    REG_TransNV12ToRGB888(yuv.data(), 640, 480, kYuv, rgb.data());
    const std::vector<uint16_t> depth(8 * 6, 1000);
    const struct Case {
        const char* name;
        int x0, y0, sx, sy;
        CORR_PIXEL_BINNING_MODE bin;
        bool off, noDepth, noCali;
        uint32_t word;
        int ex, ey;  // expected sampling steps (-1: black)
    } cases[] = {
        {"registration off", 3, 5, 2, 3, CORR_PIXEL_BINNING_OFF, true, false, false,
         REG_FAIL_DISABLE_REG_FLAG, 2, 3},
        {"no depth, 2x2", 3, 5, 2, 3, CORR_PIXEL_BINNING_2x2, false, true, false,
         REG_FAIL_INVALID_IN_DEPTH_IMG, 4, 6},
        {"no calibration, 4x4", 0, 0, 1, 1, CORR_PIXEL_BINNING_4x4, false, false, true,
         REG_FAIL_CALIPARA_LOAD_FAIL, 4, 4},
        {"steps shrunk", 600, 470, 32, 32, CORR_PIXEL_BINNING_OFF, false, false, true,
         REG_FAIL_CALIPARA_LOAD_FAIL, 39 / 7, 9 / 5},
        {"window outside", 640, 0, 1, 1, CORR_PIXEL_BINNING_OFF, false, false, true,
         REG_FAIL_CALIPARA_LOAD_FAIL, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b(8, 6);
        b.in.pucYuvImg = yuv.data();
        b.in.pusDepth = c.noDepth ? nullptr : depth.data();
        b.v.bEnableRegistration = c.off ? 0 : 1;
        b.v.bCaliParaLoadSucc = c.noCali ? 0 : 1;
        GLB_WORK_SENSOR_STATUS& s = b.in.stSensorStatus;
        s.usPixelRoiStartX = uint16_t(c.x0);
        s.usPixelRoiStartY = uint16_t(c.y0);
        s.ucPixelLowResoStepX = uint8_t(c.sx);
        s.ucPixelLowResoStepY = uint8_t(c.sy);
        s.ePixelBinningMode = c.bin;
        EXPECT_EQ(REG_RunRegistration(&b.in, &b.o), c.word);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t* o = &b.out[size_t(y * 8 + x) * 3];
                if (c.ex < 0) {
                    ASSERT_EQ(o[0] | o[1] | o[2], 0);
                    continue;
                }
                const uint8_t* e = &rgb[size_t((c.y0 + y * c.ey) * 640 + c.x0 + x * c.ex) * 3];
                ASSERT_EQ(std::memcmp(o, e, 3), 0) << x << "," << y;
            }
    }
}

// Guards the projection's edges on an identity camera pair (column = u + 0.5 truncated):
// column -1 and coordinates beyond the colour image are black (65,541 is not column 5), depth
// 0 and non-finite matrices give black without hiding a later pixel on the same colour pixel.
TEST(RegRules, ProjectionEdges) {
    const std::vector<uint8_t> yuv = nv12(640, 480);
    Block b(8, 1);
    b.in.pucYuvImg = yuv.data();
    const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(b.v.fTofIntrinsicMatrix, I, sizeof I);
    std::memcpy(b.v.fRgbIntrinsicMatrix, I, sizeof I);
    std::memcpy(b.v.fRotationMatrix, I, sizeof I);
    std::memset(b.v.fTranslationMatrix, 0, sizeof b.v.fTranslationMatrix);
    b.v.bEnableInitOnce = 0;
    REG_Calc3x3InverseMatrix(I, b.v.fTofIntrinsicMatrixInv);
    // u per depth pixel: -2 (column -1), -1 (column 0 by truncation), 65541, 640, 5 with depth 0,
    // 5 (coloured), 639, 3.
    const int u[8] = {-2, -1, 65541, 640, 5, 5, 639, 3};
    for (int x = 0; x < 8; ++x)
        b.coor.iRoiXMapLUT[x] = u[x];
    b.coor.iRoiYMapLUT[0] = 7;
    const std::vector<uint16_t> depth = {1000, 1000, 1000, 1000, 0, 3000, 1000, 1000};
    b.in.pusDepth = depth.data();
    std::vector<uint8_t> rgb(640 * 480 * 3);
    REG_TransNV12ToRGB888(yuv.data(), 640, 480, kYuv, rgb.data());
    ASSERT_EQ(REG_RunRegistration(&b.in, &b.o), 0u);
    const int expectCol[8] = {-1, 0, -1, -1, -1, 5, 639, 3};
    for (int x = 0; x < 8; ++x) {
        const uint8_t* o = &b.out[size_t(3 * x)];
        if (expectCol[x] < 0)
            EXPECT_EQ(o[0] | o[1] | o[2], 0) << x;
        else
            EXPECT_EQ(std::memcmp(o, &rgb[size_t(7 * 640 + expectCol[x]) * 3], 3), 0) << x;
    }
    // NaN matrices: every pixel black, nothing recorded.
    b.v.fRgbIntrinsicMatrix[8] = std::nanf("");
    ASSERT_EQ(REG_RunRegistration(&b.in, &b.o), 0u);
    for (size_t i = 0; i < b.out.size(); ++i)
        ASSERT_EQ(b.out[i], 0) << i;
    for (const REG_DEPTH_TO_RGB_MAP& e : b.map)
        ASSERT_EQ(e.ucMapCnt, 0);
}

namespace {

class RegFrames : public TempDirTest {};

constexpr int kW = 640, kH = 480;
constexpr size_t kN = size_t(kW) * kH;

// A calibration with only the registration block, holding the default matrices.
std::vector<uint8_t> regBlob() {
    Korvane::CaliHeaderFields hf;
    hf.freqsMHz = {120};
    Korvane::CaliWriter w(hf);
    w.setBlock(Korvane::CaliBlock::REG, 0, Korvane::caliREGBlock(kTof, kRgbK, kRot, kTrans, 1));
    return w.build();
}

// Single frequency with gray at 120 MHz, 640 x 480, caller outputs including the registered
// RGB image; de-motion-blur and registration on, the other optional corrections off.
// The record after each image is one row (640 x 2 bytes).
struct Rig : CorrRig {
    CORR_DYNPARA d{};
    explicit Rig(bool withReg) : CorrRig(CORR_USECASE_ID_SF_GRAY, kW, kH, 120.0f) {
        userOutputs({&CORR_FIXPARA::eOutBufferType_Depth, &CORR_FIXPARA::eOutBufferType_Amp,
                     &CORR_FIXPARA::eOutBufferType_Gray, &CORR_FIXPARA::eOutBufferType_Flag,
                     &CORR_FIXPARA::eOutBufferType_RegRgb});
        if (withReg)
            useCali(regBlob());
        d = quietDynParas();
        d.ucEnableDeMotionBlur = 1;
        d.ucEnableRegistration = 1;
        d.ucEnableDeALI = 1;
        open(&d);
    }
};

// A box (500 mm) before a wall (1100 mm), phases and outputs of one frame.
struct BoxFrame {
    Korvane::RawFrame fr;
    std::vector<uint8_t> yuv = nv12(kW, kH);
    std::vector<uint16_t> depth = std::vector<uint16_t>(kN), amp = depth, gray = depth;
    std::vector<uint8_t> flag = std::vector<uint8_t>(kN), rgb = std::vector<uint8_t>(kN * 3);
    CORR_OIMG dDepth{}, dAmp{}, dGray{}, dFlag{}, dRgb{};
    CORR_OUTDATAS out{};
    CORR_INDATAS in{};
    explicit BoxFrame(const Rig& r) {
        std::vector<float> dist(kN), A(kN, 600.0f), B(kN, 1500.0f);
        for (size_t i = 0; i < kN; ++i) {
            const int x = int(i % kW), y = int(i / kW);
            dist[i] = x >= 250 && x < 400 && y >= 150 && y < 330 ? 500.0f : 1100.0f;
        }
        std::vector<std::vector<uint16_t>> ph(4, std::vector<uint16_t>(kN));
        uint16_t* pp[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
        Korvane::PhaseSynthParams sp;
        EXPECT_TRUE(Korvane::synthesizePhases(dist.data(), A.data(), B.data(), kW, kH, sp, pp));
        Korvane::RawFrameBuilder b(kW, kH, 5, Korvane::EbdPlacement::AddInfoAfterImage,
                                   r.p.uiEbdBytes);
        const int first = vars(r.h)->cIn1stPhaseId[0];
        for (int k = 0; k < 5; ++k) {
            b.setRecord(k, Korvane::EmbeddedFields{});
            if (k >= first && k < first + 4)
                b.setImage(k, ph[size_t(k - first)]);
            else
                b.fillImage(k, 2100);
        }
        fr = b.build();
        userImage(dDepth, depth.data());
        userImage(dAmp, amp.data());
        userImage(dGray, gray.data());
        userImage(dFlag, flag.data());
        userImage(dRgb, rgb.data());
        out.pstOutDepth = &dDepth;
        out.pstOutAmp = &dAmp;
        out.pstOutGray = &dGray;
        out.pstOutFlag = &dFlag;
        out.pstOutRegRgb = &dRgb;
        in = inDatas(fr, true);
        in.pucInYuvImg = yuv.data();
    }
};

}  // namespace

// Guards registration end to end: the output equals a naive reference (depth in millimetres
// from the output depth, the projection in single-precision steps, occlusion decided by brute
// force over all depth pixels landing on each colour pixel), and the wall next to the box's
// left and right edges, seen by the ToF camera but hidden from the colour camera, is black.
TEST_F(RegFrames, BoxBeforeWallMatchesReference) {
    Rig r(true);
    ASSERT_NE(r.h, nullptr);
    ASSERT_EQ(r.s, 0u);
    BoxFrame f(r);
    uint32_t s = 1, a = 0;
    qytcorrRunCorrection(r.h, &f.in, &f.out, &s, &a, 0);
    ASSERT_EQ(s, 0u);
    EXPECT_EQ(f.out.ucRegRgbSuccFlag, 1);
    EXPECT_EQ(f.dRgb.eName, OIMG_NAME_REG_RGB);
    const REG_GLBVAR* v = MOD_Vars<REG_GLB_BUFFERS>(glb(r.h)->pGlbBuffer_REG);
    ASSERT_EQ(v->bCaliParaLoadSucc, 1);
    const double unit = f.dDepth.stInfo.stDepthInfo.fUnitOfDepth;
    std::vector<uint16_t> mm(kN);
    for (size_t i = 0; i < kN; ++i)
        mm[i] = uint16_t(std::min(65535.0, std::floor(f.depth[i] * unit + 0.5)));
    std::vector<uint8_t> colour(kN * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            naiveRgb(f.yuv.data(), kW, kH, x, y, &colour[(size_t(y) * kW + x) * 3]);
    // Colour pixel of each depth pixel (-1: none).
    auto mul = [](const float* m, const float* p, float* o) {
        for (int i = 0; i < 3; ++i)
            o[i] = m[3 * i] * p[0] + m[3 * i + 1] * p[1] + m[3 * i + 2] * p[2];
    };
    std::vector<int> k(kN, -1);
    std::vector<std::vector<int>> onColour(kN);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t d = size_t(y) * kW + x;
            if (mm[d] == 0)
                continue;
            const float z = mm[d], q[3] = {float(x) * z, float(y) * z, z};
            float P[3], Q[3], S[3];
            mul(v->fTofIntrinsicMatrixInv, q, P);
            const float PT[3] = {P[0] - kTrans[0], P[1] - kTrans[1], P[2] - kTrans[2]};
            mul(kRot, PT, Q);
            mul(kRgbK, Q, S);
            const float cx = S[0] / S[2] + 0.5f, cy = S[1] / S[2] + 0.5f;
            if (S[2] > 0 && cx > -1 && cx < kW && cy > -1 && cy < kH) {
                k[d] = int(cx) + kW * int(cy);
                onColour[size_t(k[d])].push_back(int(d));
            }
        }
    long hiddenWall = 0;
    for (size_t d = 0; d < kN; ++d) {
        bool hidden = k[d] < 0;
        if (!hidden)
            for (int h : onColour[size_t(k[d])])
                hidden = hidden || int(mm[d]) - mm[size_t(h)] > 200;
        const uint8_t zero[3] = {0, 0, 0};
        const uint8_t* e = hidden ? zero : &colour[size_t(k[d]) * 3];
        ASSERT_EQ(std::memcmp(&f.rgb[d * 3], e, 3), 0) << d % kW << "," << d / kW;
        hiddenWall += k[d] >= 0 && hidden && mm[d] > 1000;
    }
    // The box hides a band of wall beside it (the cameras are 21 mm apart).
    EXPECT_GT(hiddenWall, 5 * 180);
}

// Guards the fallback through the frame: without the module's calibration block the colour
// image is sampled on the depth grid (here the whole image) and the result reported as not
// registered.
TEST_F(RegFrames, WithoutCalibrationSamplesTheColourImage) {
    Rig r(false);
    ASSERT_NE(r.h, nullptr);
    BoxFrame f(r);
    uint32_t s = 1, a = 0;
    qytcorrRunCorrection(r.h, &f.in, &f.out, &s, &a, 0);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(f.out.ucRegRgbSuccFlag, 0);
    for (int y = 0; y < kH; y += 7)
        for (int x = 0; x < kW; x += 3) {
            uint8_t e[3];
            naiveRgb(f.yuv.data(), kW, kH, x, y, e);
            ASSERT_EQ(std::memcmp(&f.rgb[(size_t(y) * kW + x) * 3], e, 3), 0) << x << "," << y;
        }
}

// Guards the memory: with de-motion-blur and registration on, frames allocate nothing (operator
// new counted; the library's fixed memory comes from calloc at initialisation only), and
// switching registration off and on again gives the same byte counts.
TEST_F(RegFrames, NoAllocationPerFrameAndOnOffOn) {
    Rig r(true);
    ASSERT_NE(r.h, nullptr);
    GLB_BUFFERS* g = glb(r.h);
    BoxFrame f(r);
    uint32_t s = 1, a = 0;
    qytcorrRunCorrection(r.h, &f.in, &f.out, &s, &a, 0);
    ASSERT_EQ(s, 0u);
    const long before = AllocationCount();
    for (int i = 0; i < 3; ++i)
        qytcorrRunCorrection(r.h, &f.in, &f.out, &s, &a, 0);
    EXPECT_EQ(AllocationCount(), before);
    EXPECT_EQ(f.out.ucRegRgbSuccFlag, 1);
    const uint32_t on = g->uiDynBufferBytes, onFix = g->uiFixBufferBytes;
    const auto* b = MOD_Block<REG_GLB_BUFFERS>(g->pGlbBuffer_REG);
    EXPECT_EQ(b->uiDynBufferBytes, REG_DynBufferBytes(g->pstGlbFixVars));
    EXPECT_GT(b->uiDynBufferBytes, 8u * 1000 * 1000);
    r.d.ucEnableRegistration = 0;
    r.d.ucEnableDeMotionBlur = 0;
    qytcorrSetDynamicConfig(r.h, &r.d, &s, &a, 0);
    EXPECT_EQ(b->pstDepthToRgbMap, nullptr);
    EXPECT_EQ(g->uiDynBufferBytes,
              on - REG_DynBufferBytes(g->pstGlbFixVars) - DMB_DynBufferBytes(g->pstGlbFixVars));
    qytcorrRunCorrection(r.h, &f.in, &f.out, &s, &a, 0);
    EXPECT_EQ(f.out.ucRegRgbSuccFlag, 0);
    r.d.ucEnableRegistration = 1;
    r.d.ucEnableDeMotionBlur = 1;
    qytcorrSetDynamicConfig(r.h, &r.d, &s, &a, 0);
    EXPECT_EQ(g->uiDynBufferBytes, on);
    EXPECT_EQ(g->uiFixBufferBytes, onFix);
    qytcorrRunCorrection(r.h, &f.in, &f.out, &s, &a, 0);
    EXPECT_EQ(f.out.ucRegRgbSuccFlag, 1);
}
