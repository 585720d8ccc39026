// Point cloud by hand (both value types and layouts, threshold, map rebuilds, the fourth value,
// refused lens parameters, the unit through the library) and gray mapping (range ends, bright
// counts, gap lengths with and without a dark column, the gray image's own size).
#include <cmath>
#include <cstring>
#include <vector>

#include "common/pp_buffers.h"
#include "modules/cpc/cpc.h"
#include "modules/gm/gm.h"
#include "pp_test_util.h"
#include "qyaToolkitExec.h"

using namespace pptest;
using namespace NAMESPACE_PP;

namespace {

class Cpc {
public:
    Cpc(int W, int H) : W_(W), H_(H) {
        b_ = CPC_AllocateFixGlbBuffers();
        CPC_InitGlbVars(b_);
        CPC_AllocateDynGlbBuffers(b_, W, H);
    }
    ~Cpc() {
        void* p = b_;
        CPC_ReleaseGlbBuffers(&p);
    }
    CPC_INPARAS in(std::vector<uint16_t>& d, std::vector<uint8_t>& c) {
        CPC_INPARAS i{};
        i.pThisGlbBuffer = b_;
        i.pusDepth = d.data();
        i.pucConfidence = c.data();
        i.iWidth = W_;
        i.iHeight = H_;
        i.fUnitOfDepthMM = 2.0f;
        i.fFocusX = 2.0f;
        i.fFocusY = 4.0f;
        i.fCenterX = 1.0f;
        i.fCenterY = 0.5f;
        i.fZoomCoef = 1.0f;
        i.ucThRepairLowConfidence = 100;
        return i;
    }
    int W_, H_;
    CPC_GLB_BUFFERS* b_;
};

// 3 x 2 pixels (N mod 4 = 2, so the last two take the serial path), focus 2 / 4, centre
// (1, 0.5), unit 2 mm: for XYZ the point is depth_mm (dx, dy, 1) with dx = (x - 1) / 2,
// dy = (y - 0.5) / 4; for XYR it is depth_mm (dx, dy, 1) / sqrt(dx^2 + dy^2 + 1).
TEST(CpcByHand, BothValueTypesAndLayouts) {
    for (DEPTH_VALUE_TYPE vt : {DEPTH_VALUE_XYZ, DEPTH_VALUE_XYR})
        for (POINTCLOUD_DATA_TYPE lay : {PC_TYPE_PC32F, PC_TYPE_DEPTH_POINT_CLOUD}) {
            Cpc m(3, 2);
            std::vector<uint16_t> d = {500, 600, 700, 800, 900, 1000};
            std::vector<uint8_t> c = {255, 99, 100, 200, 0, 150};
            const int per = lay == PC_TYPE_DEPTH_POINT_CLOUD ? 4 : 3;
            std::vector<float> pc(6 * per, -1.0f);
            CPC_INPARAS in = m.in(d, c);
            in.eInDepthValueType = vt;
            in.eOutPCDataType = lay;
            CPC_OUTPARAS out{};
            out.pcOutPointCloudBuffer = reinterpret_cast<char*>(pc.data());
            ASSERT_EQ(CPC_CalculatePointCloud(&in, &out, 0), CPC_SUCCESS);
            EXPECT_EQ(out.bIsOutPointCloudValid, 1);
            EXPECT_EQ(out.fUnitOfPointCloud, 1.0f);
            EXPECT_EQ(out.eOutPointCloudDataType, lay == PC_TYPE_DEPTH_POINT_CLOUD
                                                      ? OIMG_DTYPE_DEPTH_POINT_CLOUD
                                                      : OIMG_DTYPE_PC32F);
            const uint16_t d0[6] = {500, 600, 700, 800, 900, 1000};
            for (int i = 0; i < 6; ++i) {
                const int x = i % 3, y = i / 3;
                const bool keep = c[i] >= 100;
                const double mm = d0[i] * 2.0, dx = (x - 1) / 2.0, dy = (y - 0.5) / 4.0;
                const double g =
                    vt == DEPTH_VALUE_XYZ ? 1.0 : 1.0 / std::sqrt(dx * dx + dy * dy + 1);
                const double want[3] = {keep ? mm * g * dx : 0, keep ? mm * g * dy : 0,
                                        keep ? mm * g : 0};
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(pc[i * per + k], want[k], 1e-3) << i << " " << k;
                // The fourth value is 0 below the threshold, whichever path handled the pixel.
                const float fourth = per == 4 ? pc[i * per + 3] : 0.0f;
                EXPECT_FLOAT_EQ(fourth, per == 4 && keep ? c[i] / 255.0f : 0.0f) << i;
                EXPECT_EQ(d[i], keep ? d0[i] * 2 : 0) << i;
            }
        }
}

TEST(CpcByHand, ThresholdZeroKeepsEveryPixelInMillimetres) {
    Cpc m(5, 1);
    std::vector<uint16_t> d = {0, 1, 2, 40000, 7};
    std::vector<uint8_t> c(5, 0);
    std::vector<float> pc(15);
    CPC_INPARAS in = m.in(d, c);
    in.ucThRepairLowConfidence = 0;
    CPC_OUTPARAS out{};
    out.pcOutPointCloudBuffer = reinterpret_cast<char*>(pc.data());
    ASSERT_EQ(CPC_CalculatePointCloud(&in, &out, 0), CPC_SUCCESS);
    // 40000 codes of 2 mm exceed 16 bits: held at 65535.
    EXPECT_EQ(d, (std::vector<uint16_t>{0, 2, 4, 65535, 14}));
}

// The map follows the zoom, and also focus, centre, size and value type.
TEST(CpcByHand, MapRebuilds) {
    Cpc m(4, 2);
    std::vector<uint16_t> d(8, 100);
    std::vector<uint8_t> c(8, 255);
    std::vector<float> pc(24);
    CPC_INPARAS in = m.in(d, c);
    in.eInDepthValueType = DEPTH_VALUE_XYZ;
    CPC_OUTPARAS out{};
    out.pcOutPointCloudBuffer = reinterpret_cast<char*>(pc.data());
    auto x0 = [&]() {
        std::fill(d.begin(), d.end(), uint16_t(100));
        CPC_CalculatePointCloud(&in, &out, 0);
        return pc[0];  // pixel (0, 0): 200 mm (0 - cx) zoom / fx
    };
    EXPECT_FLOAT_EQ(x0(), -100.0f);
    in.fFocusX = 4.0f;
    EXPECT_FLOAT_EQ(x0(), -50.0f);
    in.fZoomCoef = 2.0f;
    EXPECT_FLOAT_EQ(x0(), -100.0f);
    in.fCenterX = 0.0f;
    EXPECT_FLOAT_EQ(x0(), 0.0f);
    in.fCenterX = 2.0f;
    in.eInDepthValueType = DEPTH_VALUE_XYR;
    EXPECT_NEAR(x0(), -200.0f / std::sqrt(2.0f + 1.0f / 16.0f), 1e-3);
    m.b_->pstGlbVars->bEnableInitOnce = 1;
    x0();
    EXPECT_EQ(m.b_->pstGlbVars->bEnableInitOnce, 0);
    EXPECT_EQ(m.b_->pstGlbVars->bHasThisMapCreated, 1);
    // Without its map buffer the module refuses.
    CPC_ReleaseDynBuffers(m.b_);
    EXPECT_EQ(CPC_CalculatePointCloud(&in, &out, 0), CPC_FAIL_INVALID_GLB_BUFFER);
}

class CpcLibrary : public TempDirTest {};

// Through the library: after the point cloud the depth holds millimetres and its unit reads 1
// (so no later step scales it twice); bad lens parameters are refused with 0x40 and the line.
TEST_F(CpcLibrary, UnitReadsOneAndBadLensIsRefused) {
    const int W = 6, H = 4;
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, W, H, 0, 0);
    PP_DYNPARA p = quietParas(W, H);
    p.ucEnableOutPointCloud = 1;
    qytppSetDynamicConfig(h, &p, W, H, &succ, &abn, 0);
    const float lensSets[][5] = {{100, 100, 3, 2, 1}, {0, 100, 3, 2, 1}, {100, NAN, 3, 2, 1}};
    for (int k = 0; k < 3; ++k) {
        Image depth = depthImage(W, H, 0.5f, 3000);
        depth.img.stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYR;
        std::memcpy(depth.img.stInfo.stDepthInfo.fLensParas, lensSets[k], sizeof lensSets[k]);
        Image pc(OIMG_NAME_POINTCLOUD, OIMG_DTYPE_PC32F, W, H, 12);
        PP_DATAS io{};
        io.pstDepth = &depth.img;
        io.pstPointCloud = &pc.img;
        qytppRunPostProcess(h, &io, &succ, &abn, 1);
        if (k == 0) {
            EXPECT_EQ(succ, 0u);
            EXPECT_EQ(depth.img.stInfo.stDepthInfo.fUnitOfDepthMM, 1.0f);
            EXPECT_EQ(depth.u16()[0], 1500);
        } else {
            EXPECT_EQ(succ, uint32_t(PP_ARITH_FAIL_CALC_POINTCLOUD)) << k;
            EXPECT_EQ(depth.img.stInfo.stDepthInfo.fUnitOfDepthMM, 0.5f) << k;
            EXPECT_NE(readFile("zuzeda_tofpostproc_run_log.txt")
                          .find("\n------ PP_ARITH_FAIL_CALC_POINTCLOUD: "
                                "\xB5\xE3\xD4\xC6\xBC\xC6\xCB\xE3\xCA\xA7\xB0\xDC\n       Error: "
                                "Input lens paras are invalid!\n"),
                      std::string::npos);
        }
    }
    qytppRelease(&h, 0);
}

class Gm {
public:
    Gm(int W, int H) {
        b_ = GM_AllocateFixGlbBuffers();
        GM_InitGlbVars(b_);
        GM_AllocateDynGlbBuffers(b_, W, H, nullptr, nullptr);
    }
    ~Gm() {
        void* p = b_;
        GM_ReleaseGlbBuffers(&p);
    }
    uint32_t run(std::vector<uint16_t>& gray, int W, int H) {
        GM_INPARAS in{b_, gray.data(), static_cast<uint16_t>(W), static_cast<uint16_t>(H), 0};
        GM_OUTPARAS out{};
        out.pucOutGray = reinterpret_cast<uint8_t*>(gray.data());
        return GM_GrayMapping(&in, &out, nullptr);
    }
    GM_GLB_BUFFERS* b_;
};

std::vector<uint8_t> mapped(const std::vector<uint16_t>& g, size_t n) {
    std::vector<uint8_t> out(n);
    std::memcpy(out.data(), g.data(), n);
    return out;
}

TEST(GmMapping, RangeEndsAndBrightCounts) {
    std::vector<uint16_t> g = {0, 20, 21, 410, 799, 800, 32787, 32788, 40000, 65535};
    Gm m(10, 1);
    m.b_->pstGlbVars->bEnableGlassHoleFill = 0;
    ASSERT_EQ(m.run(g, 10, 1), GM_SUCCESS);
    const std::vector<uint8_t> out = mapped(g, 10);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    // 410: k = round(390 * 1024 / 780) = 512, table 4096 * 0.5^(1/2.2) rounded, then >> 4.
    const uint32_t t512 =
        static_cast<uint32_t>(std::floor(4096.0 * std::pow(0.5f, 1 / 2.2f) + 0.5));
    EXPECT_EQ(out[3], t512 * 256 >> 12);
    EXPECT_EQ(
        out[2],
        (static_cast<uint32_t>(std::floor(4096.0 * std::pow(1.0f / 1024, 1 / 2.2f) + 0.5)) * 256 >>
         12));
    for (int i = 5; i < 10; ++i)  // counts of 32788 and above stay white
        EXPECT_EQ(out[i], 255) << i;
    EXPECT_EQ(m.b_->pstGlbVars->bHasCreateGammaLUT, 1);
    EXPECT_EQ(m.b_->pstGlbVars->bEnableInitOnce, 0);
}

// Rows "bright, gap, bright" on a mid-gray background: gaps of 1 and 2 always fill, 3 to 20
// only with a dark column inside, 21 never; adjacent bright columns do nothing.
TEST(GmMapping, HoleFillByGapLength) {
    for (int gap = 0; gap <= 21; ++gap)
        for (bool dark : {false, true}) {
            const int W = gap + 4;
            std::vector<uint16_t> g(W, 400);  // maps to about 180: neither dark nor bright
            g[1] = g[gap + 2] = 2000;
            if (dark && gap > 0)
                g[1 + (gap + 1) / 2] = 25;  // maps below 50
            const std::vector<uint16_t> in = g;
            Gm m(W, 1);
            ASSERT_EQ(m.run(g, W, 1), GM_SUCCESS);
            const std::vector<uint8_t> out = mapped(g, W);
            const bool fill = gap >= 1 && (gap <= 2 || (gap <= 20 && dark));
            for (int x = 2; x < gap + 2; ++x)
                EXPECT_EQ(out[x] == 255, fill) << "gap " << gap << " dark " << dark << " x " << x;
            EXPECT_NE(out[0], 255);
            EXPECT_NE(out[W - 1], 255);
        }
}

TEST(GmMapping, SameBytesOnAnyThreadCount) {
    const int W = 37, H = 23;
    std::vector<uint16_t> src(W * H);
    for (int i = 0; i < W * H; ++i)
        src[i] = static_cast<uint16_t>((i * 7919) % 1200);
    std::vector<uint8_t> want;
    for (int t : {1, 2, 3, 7}) {
        IF_ScopedExecOptions scope(IF_ExecOptions{t, false});
        std::vector<uint16_t> g = src;
        Gm m(W, H);
        m.run(g, W, H);
        if (t == 1)
            want = mapped(g, W * H);
        else
            EXPECT_EQ(mapped(g, W * H), want) << t;
    }
}

class GmLibrary : public TempDirTest {};

// A gray image smaller than the init size is mapped over its own pixels only.
TEST_F(GmLibrary, MapsTheGrayImagesOwnSize) {
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, 8, 4, 0, 0);
    PP_DYNPARA p = quietParas(8, 4);
    qytppSetDynamicConfig(h, &p, 8, 4, &succ, &abn, 0);
    Image gray(OIMG_NAME_GRAY, OIMG_DTYPE_UINT16, 4, 2, 2);
    gray.buf.resize(8 * 4 * 2, char(0x7F));  // bytes past the small image must stay
    gray.img.pcBuffer = gray.buf.data();
    gray.img.eOutDataType = OIMG_DTYPE_UINT8;
    for (int i = 0; i < 8; ++i)
        gray.u16()[i] = 800;
    PP_DATAS io{};
    io.pstGray = &gray.img;
    qytppRunPostProcess(h, &io, &succ, &abn, 0);
    EXPECT_EQ(succ, 0u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(gray.u8()[i], 255) << i;
    for (size_t i = 16; i < gray.buf.size(); ++i)
        ASSERT_EQ(gray.buf[i], char(0x7F)) << i;
    qytppRelease(&h, 0);
}

}  // namespace
