// Units, the distance window, the Z conversion and DEPTH16 packing, checked by hand.
#include <cmath>
#include <limits>
#include <vector>

#include "pipeline/pp_convert.h"
#include "pp_test_util.h"
#include "qyaToolkitExec.h"

using namespace pptest;
using namespace NAMESPACE_PP;

namespace {

// Limits become codes by division and truncation; pixels at a limit stay, one beyond goes.
TEST(PpConvert, DistanceWindowAtTheTruncatedBounds) {
    const struct {
        float unit;
        uint16_t minMM, maxMM, lo, hi;
    } cases[] = {
        {0.25f, 100, 1000, 400, 4000}, {0.3f, 100, 10000, 333, 33333}, {1.0f, 500, 900, 500, 900},
        {1.5f, 100, 1000, 66, 666},    {0.1f, 0, 10000, 0, 65535},  // 100000 codes held to 65535
    };
    for (const auto& c : cases) {
        const uint16_t depth[6] = {
            uint16_t(c.lo - (c.lo > 0)), c.lo, uint16_t(c.lo + 1),
            uint16_t(c.hi - 1),          c.hi, uint16_t(c.hi + (c.hi < 65535))};
        uint8_t conf[6] = {9, 9, 9, 9, 9, 9};
        uint16_t lo = 0, hi = 0;
        ASSERT_TRUE(PP_ApplyDistanceWindow(depth, conf, 6, 1, c.unit, c.minMM, c.maxMM, &lo, &hi));
        EXPECT_EQ(lo, c.lo) << c.unit;
        EXPECT_EQ(hi, c.hi) << c.unit;
        // Depth 0 is no measurement: confidence 0 even when the minimum is 0.
        EXPECT_EQ(conf[0], (c.lo > 0 || depth[0] == 0) ? 0 : 9) << c.unit;
        EXPECT_EQ(conf[1], c.lo == 0 ? 0 : 9) << c.unit;
        EXPECT_EQ(conf[2], 9) << c.unit;
        EXPECT_EQ(conf[4], 9) << c.unit;
        EXPECT_EQ(conf[5], c.hi < 65535 ? 0 : 9) << c.unit;
    }
}

// Lanes and bands give the rule's bytes on rows of 16-pixel blocks and a remainder: bounds
// with the minimum 0, an empty window (maximum below minimum) and the whole code range.
TEST(PpConvert, DistanceWindowLanesMatchTheRule) {
    const int W = 37, H = 5;
    std::vector<uint16_t> depth(W * H);
    for (int i = 0; i < W * H; ++i)  // every bound and its neighbours, zeros, the extremes
        depth[i] =
            static_cast<uint16_t>(i % 7 == 0 ? 0 : (i * 7919) % 1300 + (i % 11 == 0) * 64000);
    const struct {
        uint16_t minMM, maxMM;
    } cases[] = {{0, 1000}, {400, 900}, {900, 400}, {0, 65535}, {1, 1}, {700, 700}};
    for (const auto& c : cases)
        for (IF_ExecOptions o :
             {IF_ExecOptions{1, false}, IF_ExecOptions{1, true}, IF_ExecOptions{3, false}}) {
            IF_ScopedExecOptions scope(o);
            std::vector<uint8_t> conf(W * H, 200), want(W * H, 200);
            for (int i = 0; i < W * H; ++i)
                if (depth[i] == 0 || depth[i] < c.minMM || depth[i] > c.maxMM)
                    want[i] = 0;
            ASSERT_TRUE(PP_ApplyDistanceWindow(depth.data(), conf.data(), W, H, 1.0f, c.minMM,
                                               c.maxMM, nullptr, nullptr));
            EXPECT_EQ(conf, want) << c.minMM << " " << c.maxMM << " scalar " << o.bScalarLanes;
        }
}

TEST(PpConvert, UnusableUnitsSkipTheWindowAndTheZConversion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float u : {0.0f, nan, -1.0f, inf, 1e-7f}) {
        uint16_t depth[2] = {0, 5000};
        uint8_t conf[2] = {9, 9};
        EXPECT_FALSE(PP_ApplyDistanceWindow(depth, conf, 2, 1, u, 0, 100, nullptr, nullptr));
        EXPECT_EQ(conf[0], 9);
        float pc[3] = {0, 0, 100};
        EXPECT_FALSE(
            PP_ConvertDepthToZ(depth, reinterpret_cast<char*>(pc), PC_TYPE_PC32F, 1, 1, u));
        EXPECT_EQ(depth[0], 0);
    }
    EXPECT_EQ(PP_SaturateU16(nan), 0);
    EXPECT_EQ(PP_SaturateU16(-3.0f), 0);
    EXPECT_EQ(PP_SaturateU16(1e9f), 65535);
    EXPECT_EQ(PP_SaturateU16(12.9f), 12);
}

TEST(PpConvert, ZConversionReadsTheThirdFloatOfEitherLayout) {
    const float pc12[6] = {1, 2, 300.7f, 1, 2, 1e9f};
    const float pc16[8] = {1, 2, 300.7f, 0.5f, 1, 2, -5.0f, 0.5f};
    uint16_t d[2] = {};
    ASSERT_TRUE(
        PP_ConvertDepthToZ(d, reinterpret_cast<const char*>(pc12), PC_TYPE_PC32F, 2, 1, 0.5f));
    EXPECT_EQ(d[0], 601);  // floor(300.7 / 0.5)
    EXPECT_EQ(d[1], 65535);
    ASSERT_TRUE(PP_ConvertDepthToZ(d, reinterpret_cast<const char*>(pc16),
                                   PC_TYPE_DEPTH_POINT_CLOUD, 2, 1, 1.0f));
    EXPECT_EQ(d[0], 300);
    EXPECT_EQ(d[1], 0);
}

// All 256 confidences: 0 from 224, else (c >> 5) + 1; without confidence the top bits are 0.
TEST(PpConvert, Depth16CodesEveryConfidence) {
    std::vector<uint16_t> depth(256, 1000), out(256);
    std::vector<uint8_t> conf(256);
    for (int c = 0; c < 256; ++c)
        conf[c] = static_cast<uint8_t>(c);
    PP_PackDepth16(depth.data(), conf.data(), out.data(), 16, 16, 1.0f);
    for (int c = 0; c < 256; ++c) {
        const int code = c >= 224 ? 0 : (c >> 5) + 1;
        EXPECT_EQ(out[c], 1000 | (code << 13)) << c;
    }
    EXPECT_EQ(out[40] >> 13, 2);
    EXPECT_EQ(out[10] >> 13, 1);
    PP_PackDepth16(depth.data(), nullptr, out.data(), 16, 16, 1.0f);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(out[c], 1000) << c;
    const uint16_t far[3] = {9000, 8191, 3};
    uint16_t o[3];
    PP_PackDepth16(far, nullptr, o, 3, 1, 1.5f);
    EXPECT_EQ(o[0], 8191);  // capped
    EXPECT_EQ(o[1], 8191);
    EXPECT_EQ(o[2], 4);  // 4.5 truncated
}

class PpDepth16 : public TempDirTest {};

// DEPTH16 input is processed in the handle's copy; the result goes to the caller's buffer in
// the form asked for, and a unit of 0 becomes 1 mm.
TEST_F(PpDepth16, InputWithUnitZeroAndItsWriteBack) {
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, 4, 2, 0, 0);
    ASSERT_NE(h, nullptr);
    PP_DYNPARA p = quietParas(4, 2);
    qytppSetDynamicConfig(h, &p, 4, 2, &succ, &abn, 0);
    for (OUT_IMAGE_DATA_TYPE outType : {OIMG_DTYPE_UINT16, OIMG_DTYPE_DEPTH16}) {
        Image depth = depthImage(4, 2, 0.0f, uint16_t(1234 | (5 << 13)));
        depth.img.eInDataType = OIMG_DTYPE_DEPTH16;
        depth.img.eOutDataType = outType;
        Image conf(OIMG_NAME_CONFIDENCE, OIMG_DTYPE_UINT8, 4, 2, 1);
        std::fill(conf.buf.begin(), conf.buf.end(), char(100));
        PP_DATAS io{};
        io.pstDepth = &depth.img;
        io.pstConfidence = &conf.img;
        qytppRunPostProcess(h, &io, &succ, &abn, 0);
        EXPECT_EQ(succ, 0u);
        EXPECT_FLOAT_EQ(depth.img.stInfo.stDepthInfo.fUnitOfDepthMM, 1.0f);
        // A flat image gives every pixel confidence 255 (code 0).
        EXPECT_EQ(conf.u8()[3], 255);
        const uint16_t want = 1234;
        EXPECT_EQ(depth.u16()[3], want) << outType;
    }
    qytppRelease(&h, 0);
}

// A failed confidence input check shows no certainty (0), never 255.
TEST_F(PpDepth16, FailedConfidenceCheckFillsZero) {
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, 4, 2, 0, 0);
    PP_DYNPARA p = quietParas(4, 2);
    qytppSetDynamicConfig(h, &p, 4, 2, &succ, &abn, 0);
    for (float u : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Image depth = depthImage(4, 2, u, 1000);
        Image conf(OIMG_NAME_CONFIDENCE, OIMG_DTYPE_UINT8, 4, 2, 1);
        std::fill(conf.buf.begin(), conf.buf.end(), char(200));
        PP_DATAS io{};
        io.pstDepth = &depth.img;
        io.pstConfidence = &conf.img;
        qytppRunPostProcess(h, &io, &succ, &abn, 0);
        EXPECT_EQ(abn & PP_ARITH_ABNORMAL_CALC_CONFIDENCE, 0x20000u);
        EXPECT_EQ(conf.u8()[0], 0);
        EXPECT_EQ(depth.u16()[0], 1000);
    }
    qytppRelease(&h, 0);
}

}  // namespace
