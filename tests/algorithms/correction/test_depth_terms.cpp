// The slot terms the single-frequency pipeline reads: which table, image and offset a slot
// gets, by its calibration index and the modules' switches, and the neutral stand-ins.
#include <gtest/gtest.h>

#include <vector>

#include "corr_test_util.h"
#include "modules/depth_terms.h"
#include "modules/fppn/mod_fppn.h"
#include "modules/t/mod_t.h"
#include "modules/wig/mod_wig.h"

using namespace NAMESPACE_CORR;
using namespace corrtest;

namespace {

// Hand-made tables lent to the module blocks of a handle without calibration; taken back
// before release (the blocks would free them).
struct Lent {
    GLB_BUFFERS* g;
    WIG_GLB_BUFFERS* w;
    FPPN_GLB_BUFFERS* p;
    T_GLBVAR* t;
    std::vector<int32_t> lut[4], err[4], base, fppn[4];
    explicit Lent(GLB_BUFFERS* gb)
        : g(gb),
          w(MOD_Block<WIG_GLB_BUFFERS>(g->pGlbBuffer_WIG)),
          p(MOD_Block<FPPN_GLB_BUFFERS>(g->pGlbBuffer_FPPN)),
          t(MOD_Vars<T_GLB_BUFFERS>(g->pGlbBuffer_T)) {
        for (int c = 0; c < 4; ++c) {
            lut[c].assign(5, c + 1);
            err[c].assign(8, 0);
            fppn[c].assign(8, 10 * (c + 1));
            w->piLUTErrLSB[c] = lut[c].data();
            w->iStep1mmLUTXStartMM[c] = -100 * (c + 1);
            w->iStep1mmLUTLen[c] = 5;
            w->piWigCorrErrImageLSB[c] = err[c].data();
            w->pstGlbVars->bHasLUTCreated[c] = 1;
            p->piErrImageLSB32I[c] = fppn[c].data();
            p->pstGlbVars->bHasErrImgCreated[c] = 1;
            t->sThisTempOffsetLSB[c] = int16_t(7 * (c + 1));
        }
        base.assign(8, 0);
        w->piBaseFreqDepthLSBBeforeWigCorr = base.data();
    }
    ~Lent() {
        for (int c = 0; c < 4; ++c) {
            w->piLUTErrLSB[c] = nullptr;
            w->piWigCorrErrImageLSB[c] = nullptr;
            p->piErrImageLSB32I[c] = nullptr;
        }
        w->piBaseFreqDepthLSBBeforeWigCorr = nullptr;
    }
};

// Guards the index rule (calibration index for tables, working slot for the offset, 255 reads
// entry 0), the switches and the neutral terms the pipeline falls back to.
TEST(SlotDepthTerms, TablesBySlotIndexSwitchAndPresence) {
    Handle h(defaultFixParas(CORR_USECASE_ID_SF));
    ASSERT_NE(h.h, nullptr);
    GLB_BUFFERS* g = glb(h.h);
    GLB_FIXVAR* v = g->pstGlbFixVars;
    const GLB_DYN_BUFFERS* dyn = g->pstGlbDynBuffers;
    Lent lent(g);
    v->ucFusionBaseFreqID = 1;
    struct Case {
        const char* name;
        uint8_t f, cali;
        bool wigOn, wigBuilt, fppnOn, fppnBuilt, tOn;
        int lutC;   // expected table index, -1 = zero table
        int fppnC;  // expected image index, -1 = zero image
        bool base;  // base-frequency recording expected
    } cases[] = {
        {"all built, index 2", 0, 2, true, true, true, true, true, 2, 2, false},
        {"base slot records its depth", 1, 3, true, true, true, true, true, 3, 3, true},
        {"no calibration frequency reads entry 0", 2, 255, true, true, true, true, true, 0, 0,
         false},
        {"wiggling off: zero table, no recording", 0, 1, false, true, true, true, true, -1, 1,
         false},
        {"wiggling table not built", 0, 1, true, false, true, true, true, -1, 1, false},
        {"FPPN off", 0, 1, true, true, false, true, true, 1, -1, false},
        {"FPPN image not built", 0, 1, true, true, true, false, false, 1, -1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        v->ucEBD2CaliFreqID[k.f] = k.cali;
        const int c = k.cali > 3 ? 0 : k.cali;
        lent.w->pstGlbVars->bEnableCorrect = k.wigOn;
        lent.w->pstGlbVars->bHasLUTCreated[c] = k.wigBuilt;
        lent.p->pstGlbVars->bEnableCorrect = k.fppnOn;
        lent.p->pstGlbVars->bHasErrImgCreated[c] = k.fppnBuilt;
        lent.t->bEnableCorrect = k.tOn;
        CRR_SLOT_DEPTH_TERMS s;
        CRR_GetSlotDepthTerms(g, k.f, &s);
        if (k.lutC < 0) {
            EXPECT_EQ(s.piWigLUT, dyn->piZeroWigLUT);
            EXPECT_EQ(s.iWigLUTStartMM, 0);
            EXPECT_EQ(s.iWigLUTLen, 10);
        } else {
            EXPECT_EQ(s.piWigLUT, lent.lut[k.lutC].data());
            EXPECT_EQ(s.iWigLUTStartMM, -100 * (k.lutC + 1));
            EXPECT_EQ(s.iWigLUTLen, 5);
        }
        EXPECT_EQ(s.piWigCorrErrImage, k.wigOn ? lent.err[c].data() : nullptr);
        EXPECT_EQ(s.piBaseFreqDepthBeforeWig, k.base ? lent.base.data() : nullptr);
        EXPECT_EQ(s.piFPPNErrImage, k.fppnC < 0 ? dyn->piZeroImg : lent.fppn[k.fppnC].data());
        EXPECT_EQ(s.sTempOffset, k.tOn ? 7 * (k.f + 1) : 0);
        lent.w->pstGlbVars->bHasLUTCreated[c] = 1;
        lent.p->pstGlbVars->bHasErrImgCreated[c] = 1;
    }
    // A slot beyond the four gets the neutral terms.
    CRR_SLOT_DEPTH_TERMS s;
    CRR_GetSlotDepthTerms(g, 4, &s);
    EXPECT_EQ(s.piWigLUT, dyn->piZeroWigLUT);
    EXPECT_EQ(s.piFPPNErrImage, dyn->piZeroImg);
    EXPECT_EQ(s.sTempOffset, 0);
}

}  // namespace
