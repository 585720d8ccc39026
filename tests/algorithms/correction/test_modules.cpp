// The module table against the handle, byte counts per row, the failed precalculation in its
// two words, and the thread policy of the correction loops.
#include <cstddef>
#include <vector>

#include "corr_test_util.h"
#include "main/corr_internal.h"
#include "modules/cd/mod_cd.h"
#include "modules/module_table.h"
#include "preprocess/frame_input.h"
#include "qyaToolkitExec.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;

namespace {

// Every module slot of the handle, by name (from the module list). The count is checked
// against the slot range of the record below (between the output records and the
// phase-difference images), so every slot of the handle is listed.
#define SLOT_OF(P) {#P, &GLB_BUFFERS::pGlbBuffer_##P},
const struct {
    const char* prefix;
    MOD_SLOT slot;
} kSlots[] = {CORR_MODULES(SLOT_OF)};
#undef SLOT_OF
constexpr size_t kSlotRange =
    (offsetof(GLB_BUFFERS, psPhaseDiff) - offsetof(GLB_BUFFERS, pstGlbOutDatas)) /
        sizeof(void*) -
    1;
static_assert(sizeof kSlots / sizeof kSlots[0] == kSlotRange, "a module slot is not listed");

class CorrModules : public TempDirTest {};

}  // namespace

// Guards the table against the handle: each module slot is named by exactly one row, under
// the slot's prefix, and the table has no other rows.
TEST(CorrModuleTable, EverySlotHasExactlyOneRow) {
    EXPECT_EQ(kCorrModulesNum, kSlotRange);
    for (const auto& s : kSlots) {
        int rows = 0;
        for (size_t i = 0; i < kCorrModulesNum; ++i) {
            if (kCorrModules[i]->pSlot == s.slot) {
                ++rows;
                EXPECT_STREQ(kCorrModules[i]->pcPrefix, s.prefix);
            }
        }
        EXPECT_EQ(rows, 1) << s.prefix;
    }
}

// Guards that allocation and release move the handle's byte counts by exactly what the row
// says, for every module and a few compositions, and that presence follows the row.
TEST_F(CorrModules, ByteCountsFollowTheTable) {
    struct Case {
        CORR_USECASE_ID u;
        uint8_t phases;
        bool pointCloud;
    } cases[] = {{CORR_USECASE_ID_SF, 4, false},
                 {CORR_USECASE_ID_DF, 2, true},
                 {CORR_USECASE_ID_FF_GRAY_BG, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        CORR_FIXPARA p = defaultFixParas(c.u);
        p.ucDepthPhaseNum = c.phases;
        if (c.pointCloud)
            p.eOutBufferType_PointCloud = OIMG_BUFFER_INNER;
        Handle h(p);
        ASSERT_NE(h.h, nullptr);
        GLB_BUFFERS* g = glb(h.h);
        for (size_t i = 0; i < kCorrModulesNum; ++i) {
            const CORR_MODULE& m = *kCorrModules[i];
            SCOPED_TRACE(m.pcPrefix);
            ASSERT_EQ(g->*m.pSlot != nullptr, MOD_IsPresent(m, g->pstGlbFixVars));
            if (!(g->*m.pSlot))
                continue;
            const BBOOL* on = MOD_Switch(g, m);
            const uint32_t dynBytes = static_cast<uint32_t>(m.pfDynBytes(g->pstGlbFixVars));
            EXPECT_EQ(m.eGroup == MOD_GROUP_DYN, dynBytes > 0);
            // Without a switch a module of the dynamic group always holds its buffers.
            const uint32_t held =
                m.eGroup == MOD_GROUP_DYN && (!m.pfSwitch || (on && *on)) ? dynBytes : 0;
            const uint32_t fix = g->uiFixBufferBytes, dyn = g->uiDynBufferBytes;
            m.pfReleaseAll(g);
            EXPECT_EQ(g->*m.pSlot, nullptr);
            EXPECT_EQ(fix - g->uiFixBufferBytes, m.uiFixBytes);
            EXPECT_EQ(dyn - g->uiDynBufferBytes, held);
            // Back again, then its image buffers on and off, then as before.
            ASSERT_TRUE(m.pfAllocateFix(g));
            m.pfInitVars(g);
            EXPECT_EQ(g->uiFixBufferBytes, fix);
            ASSERT_TRUE(m.pfAllocateDyn(g));
            EXPECT_EQ(g->uiDynBufferBytes, dyn - held + dynBytes);
            m.pfReleaseDyn(g);
            EXPECT_EQ(g->uiDynBufferBytes, dyn - held);
            if (held) {
                ASSERT_TRUE(m.pfAllocateDyn(g));
            }
            EXPECT_EQ(g->uiDynBufferBytes, dyn);
        }
    }
}

// Guards the two words of a failed precalculation: soft (abnormal word, 4194304) at
// initialisation, hard (success word) on a frame. The depth-calculation block is taken away so
// that the precalculation cannot run.
TEST_F(CorrModules, FailedPrecalculationWords) {
    CORR_FRMPARA_FIX f{};
    f.fModFreqMHZ[0] = 100.0f;
    f.ucPixelLowResoStepX = f.ucPixelLowResoStepY = 1;
    CORR_FIXPARA p = defaultFixParas();
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &f;
    Handle atInit(p);
    ASSERT_NE(atInit.h, nullptr);
    uint32_t intact = 0, abn = 0;
    CORR_PrepareModulesAtInit(glb(atInit.h), &intact, 0);  // bits of this geometry, if any
    EXPECT_EQ(intact & 4194304u, 0u);
    CD_ReleaseGlbBuffers(glb(atInit.h));
    CORR_PrepareModulesAtInit(glb(atInit.h), &abn, 0);
    EXPECT_EQ(abn, intact | 4194304u);
    EXPECT_EQ(4194304u, uint32_t(CORR_INIT_FAIL_MODULE_INIT_PRECALC));

    Handle perFrame(defaultFixParas());
    ASSERT_NE(perFrame.h, nullptr);
    CD_ReleaseGlbBuffers(glb(perFrame.h));
    Korvane::RawFrameBuilder b(16, 8, 4, toPlacement(CORR_EBD_AFTER_IMG), 116);
    Korvane::RawFrame fr = b.build();
    CORR_INDATAS in = inDatas(fr, true);
    CORR_OUTDATAS out{};
    uint32_t s = 0, a = 0;
    qytcorrRunCorrection(perFrame.h, &in, &out, &s, &a, 0);
    EXPECT_EQ(s, uint32_t(CORR_ARITH_FAIL_MODULE_INIT_PRECALC));
}

// Guards the thread policy of the correction loops: an override of the toolkit's thread count
// reaches the init log and the input preprocessing, whose bytes do not depend on it.
TEST_F(CorrModules, ThreadOverrideReachesTheLoopsNotTheResult) {
    {
        IF_ScopedExecOptions scope(IF_ExecOptions{3, false});
        Handle h(defaultFixParas(), 1);
        ASSERT_NE(h.h, nullptr);
        EXPECT_NE(
            readFile("zuzeda_tofcorrection_init_log.txt").find("\nCurrent thread count is 3 \n"),
            std::string::npos);
    }
    constexpr int W = 13, H = 7;
    std::vector<uint16_t> reference;
    for (int threads : {1, 2, 3, 7}) {
        SCOPED_TRACE(threads);
        std::vector<uint16_t> img(W * H);
        for (size_t i = 0; i < img.size(); ++i)
            img[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
        GLB_FIXVAR v{};
        v.usInWidth = W;
        v.usInHeight = H;
        v.ucInSubFrmsNum = 1;
        v.pusInImgs[0] = img.data();
        v.ucEnableDataSwapHighLowBits = 1;
        v.ucDataRightShiftBits = 4;
        IF_ScopedExecOptions scope(IF_ExecOptions{threads, false});
        EXPECT_EQ(PRE_PreprocessData(&v), threads);
        if (reference.empty())
            reference = img;
        EXPECT_EQ(img, reference);
    }
}
