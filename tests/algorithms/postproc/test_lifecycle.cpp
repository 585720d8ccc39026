// Handle lifecycle: init sizes, parameter checks and corrections, handle validation, release,
// and module buffers following the settings in force.
#include <functional>

#include "modules/pp_modules.h"
#include "pp_test_util.h"

using namespace pptest;
using NAMESPACE_PP::PP_ModuleHasDyn;

namespace {

// A fixture with nothing of its own beyond TempDirTest; each test makes and releases its own
// handles.
class PpLifecycle : public TempDirTest {};

// Sides outside 1..32767 would not fit the uint16 size fields and the int16 region.
TEST_F(PpLifecycle, InitAcceptsSidesFrom1To32767Only) {
    // Each case pairs a size with whether init must succeed; the success word must read 0 on
    // success and 2 on refusal, so 32767 passes on either side while 32768, 0 and negatives are
    // refused.
    const struct {
        int w, h;
        bool ok;
    } cases[] = {{640, 480, true}, {1, 1, true},    {32767, 1, true},  {0, 10, false},
                 {10, 0, false},   {-5, 10, false}, {32768, 1, false}, {1, 32768, false}};
    for (const auto& c : cases) {
        // Seeded with 99 so that the checks prove init wrote the word on both outcomes.
        uint32_t succ = 99;
        void* h = qytppInit(&succ, c.w, c.h, 0, 0);
        EXPECT_EQ(h != nullptr, c.ok) << c.w << " x " << c.h;
        EXPECT_EQ(succ, c.ok ? 0u : 2u) << c.w << " x " << c.h;
        // Runs for refused sizes too, where h is null, so release must accept a null handle.
        qytppRelease(&h, 0);
    }
    // A null success word gives no handle, even for a valid 16 x 8 size.
    EXPECT_EQ(qytppInit(nullptr, 16, 8, 0, 0), nullptr);
}

// A run before any configuration must not use an all-zero window or region.
TEST_F(PpLifecycle, InitInstallsTheDefaultsWithFullFrameRegionAndTheirBuffers) {
    uint32_t succ = 0;
    void* h = qytppInit(&succ, 16, 8, 0, 0);
    ASSERT_NE(h, nullptr);
    // Read straight from the handle's stored parameters: the region's right and bottom edges are W
    // - 1 and H - 1, here 15 and 7.
    const PP_DYNPARA& d = internals(h)->pstGlbFixVars->stDynParas;
    EXPECT_EQ(d.sXR, 15);
    EXPECT_EQ(d.sYB, 7);
    EXPECT_EQ(d.usValidDistMaxMM, 10000);
    EXPECT_EQ(d.eRDOLvl, 3);
    // The modules on by default (FIR, BF, RDO) already hold buffers; NLM and CPC hold none until a
    // configuration turns them on.
    EXPECT_TRUE(PP_ModuleHasDyn(internals(h), NAMESPACE_PP::PP_MOD_FIR));
    EXPECT_TRUE(PP_ModuleHasDyn(internals(h), NAMESPACE_PP::PP_MOD_BF));
    EXPECT_TRUE(PP_ModuleHasDyn(internals(h), NAMESPACE_PP::PP_MOD_RDO));
    EXPECT_FALSE(PP_ModuleHasDyn(internals(h), NAMESPACE_PP::PP_MOD_NLM));
    EXPECT_FALSE(PP_ModuleHasDyn(internals(h), NAMESPACE_PP::PP_MOD_CPC));
    qytppRelease(&h, 0);
}

// One correction rule: a name for messages, a change applied to quiet parameters, the single
// abnormal bit expected, and a test of the stored parameters after correction.
struct RuleCase {
    const char* name;
    std::function<void(PP_DYNPARA&)> set;
    uint32_t bit;
    std::function<bool(const PP_DYNPARA&)> corrected;
};

// Every rule above and below its range, and the region cases.
TEST_F(PpLifecycle, SetDynamicConfigCorrectsEachRuleWithItsBit) {
    // Out-of-range levels fall back to 3, methods to 1 and switches to 0, each family under its
    // own bit; region errors use 0x2, and an all-zero region becomes the full 16 x 8 frame.
    const RuleCase cases[] = {
        {"T depth 6", [](PP_DYNPARA& p) { p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL(6); }, 0x4,
         [](const PP_DYNPARA& p) { return p.eTDenoiseLvl_Depth == 3; }},
        {"T depth -1", [](PP_DYNPARA& p) { p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL(-1); }, 0x4,
         [](const PP_DYNPARA& p) { return p.eTDenoiseLvl_Depth == 3; }},
        {"T gray -1", [](PP_DYNPARA& p) { p.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL(-1); }, 0x4,
         [](const PP_DYNPARA& p) { return p.eTDenoiseLvl_Gray == 3; }},
        {"S depth 6", [](PP_DYNPARA& p) { p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL(6); }, 0x8,
         [](const PP_DYNPARA& p) { return p.eSDenoiseLvl_Depth == 3; }},
        {"S gray -2", [](PP_DYNPARA& p) { p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL(-2); }, 0x8,
         [](const PP_DYNPARA& p) { return p.eSDenoiseLvl_Gray == 3; }},
        {"T method gray 2", [](PP_DYNPARA& p) { p.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD(2); },
         0x10, [](const PP_DYNPARA& p) { return p.eTDenoiseMethod_Gray == 1; }},
        {"T method depth -1",
         [](PP_DYNPARA& p) { p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD(-1); }, 0x10,
         [](const PP_DYNPARA& p) { return p.eTDenoiseMethod_Depth == 1; }},
        {"S method depth 3", [](PP_DYNPARA& p) { p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD(3); },
         0x20, [](const PP_DYNPARA& p) { return p.eSDenoiseMethod_Depth == 1; }},
        {"S method gray -1", [](PP_DYNPARA& p) { p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD(-1); },
         0x20, [](const PP_DYNPARA& p) { return p.eSDenoiseMethod_Gray == 1; }},
        // 4294967295 from a configuration file narrows to -1: it must not index the tables.
        {"RDO -1", [](PP_DYNPARA& p) { p.eRDOLvl = PP_DENOISE_LEVEL(-1); }, 0x40,
         [](const PP_DYNPARA& p) { return p.eRDOLvl == 3; }},
        {"RDO 6", [](PP_DYNPARA& p) { p.eRDOLvl = PP_DENOISE_LEVEL(6); }, 0x40,
         [](const PP_DYNPARA& p) { return p.eRDOLvl == 3; }},
        {"fly style 2", [](PP_DYNPARA& p) { p.ucEnableDeFlyPixelStyle = 2; }, 0x80,
         [](const PP_DYNPARA& p) { return p.ucEnableDeFlyPixelStyle == 0; }},
        {"de-holes 2", [](PP_DYNPARA& p) { p.ucEnableDeHoles = 2; }, 0x100,
         [](const PP_DYNPARA& p) { return p.ucEnableDeHoles == 0; }},
        {"anti-ALI 9", [](PP_DYNPARA& p) { p.ucEnableAntiALI = 9; }, 0x400,
         [](const PP_DYNPARA& p) { return p.ucEnableAntiALI == 0; }},
        {"anti-MCI 2", [](PP_DYNPARA& p) { p.ucEnableAntiMCI = 2; }, 0x800,
         [](const PP_DYNPARA& p) { return p.ucEnableAntiMCI == 0; }},
        {"window 500..400",
         [](PP_DYNPARA& p) {
             // Minimum above maximum: both return to the window 0..10000 under bit 0x1000.
             p.usValidDistMinMM = 500;
             p.usValidDistMaxMM = 400;
         },
         0x1000,
         [](const PP_DYNPARA& p) {
             return p.usValidDistMinMM == 0 && p.usValidDistMaxMM == 10000;
         }},
        {"region all 0", [](PP_DYNPARA& p) { p.sXL = p.sYT = p.sXR = p.sYB = 0; }, 0x2,
         [](const PP_DYNPARA& p) { return p.sXL == 0 && p.sYT == 0 && p.sXR == 15 && p.sYB == 7; }},
        {"region x 16", [](PP_DYNPARA& p) { p.sXR = 16; }, 0x2,
         [](const PP_DYNPARA& p) { return p.sXR == 15 && p.sYB == 7; }},
        {"region y -1", [](PP_DYNPARA& p) { p.sYT = -1; }, 0x2,
         [](const PP_DYNPARA& p) { return p.sYT == 0 && p.sYB == 7; }},
        {"region 5,5,2,2 as given",
         [](PP_DYNPARA& p) {
             // Reversed but inside the frame, so it is stored as given and raises no bit.
             p.sXL = p.sYT = 5;
             p.sXR = p.sYB = 2;
         },
         0,
         [](const PP_DYNPARA& p) { return p.sXL == 5 && p.sYT == 5 && p.sXR == 2 && p.sYB == 2; }},
        {"in range", [](PP_DYNPARA& p) { p.eRDOLvl = PP_DENOISE_LEVEL_5; }, 0,
         [](const PP_DYNPARA& p) { return p.eRDOLvl == 5; }},
    };
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, 16, 8, 0, 0);
    ASSERT_NE(h, nullptr);
    for (const RuleCase& c : cases) {
        // Each case starts from fresh quiet parameters, so only its own change is in play, and abn
        // is compared exactly, so no other bit may be set.
        PP_DYNPARA p = quietParas(16, 8);
        c.set(p);
        qytppSetDynamicConfig(h, &p, 16, 8, &succ, &abn, 0);
        EXPECT_EQ(succ, 0u) << c.name;
        EXPECT_EQ(abn, c.bit) << c.name;
        EXPECT_TRUE(c.corrected(internals(h)->pstGlbFixVars->stDynParas)) << c.name;
    }
    // Null parameters raise 0x1, and the checked fields then match the defaults installed at init.
    qytppSetDynamicConfig(h, nullptr, 16, 8, &succ, &abn, 0);
    EXPECT_EQ(abn, 0x1u);
    const PP_DYNPARA& d = internals(h)->pstGlbFixVars->stDynParas;
    EXPECT_EQ(d.eTDenoiseLvl_Depth, 3);
    EXPECT_EQ(d.eSDenoiseMethod_Gray, 1);
    EXPECT_EQ(d.sXR, 15);
    EXPECT_EQ(d.sYB, 7);
    qytppRelease(&h, 0);
}

// Released, foreign and uninitialised handles are refused without being read or freed.
TEST_F(PpLifecycle, RefusesBadHandles) {
    uint32_t succ = 0, abn = 0;
    // The live handle is made first, so it cannot reuse the released one's address.
    void* uninit = qytppInit(&succ, 8, 4, 0, 0);
    // Its address is kept in keep because release sets the variable itself to null.
    void* released = qytppInit(&succ, 8, 4, 0, 0);
    void* keep = released;
    qytppRelease(&released, 0);
    EXPECT_EQ(released, nullptr);
    // A zeroed block the size of the handle's buffers, never made by init.
    alignas(8) char foreign[sizeof(NAMESPACE_PP::GLB_BUFFERS)] = {};
    *reinterpret_cast<void**>(foreign) = foreign;  // even a self address does not make it ours
    // Clearing the init flag makes a real handle count as uninitialised.
    internals(uninit)->pstGlbFixVars->bInitSuccFlag = 0;
    // Expected success words: 1 for null, 5 for released and foreign, 16 for uninitialised; abn
    // stays 0 in every case.
    const struct {
        const char* name;
        void* h;
        uint32_t bits;
    } cases[] = {{"null", nullptr, 1},
                 {"released", keep, 5},
                 {"foreign", foreign, 5},
                 {"uninitialised", uninit, 16}};
    PP_DATAS io{};
    for (const auto& c : cases) {
        // Both entry points must give the same word for each bad handle.
        qytppSetDynamicConfig(c.h, nullptr, 8, 4, &succ, &abn, 0);
        EXPECT_EQ(succ, c.bits) << c.name;
        EXPECT_EQ(abn, 0u) << c.name;
        qytppRunPostProcess(c.h, &io, &succ, &abn, 0);
        EXPECT_EQ(succ, c.bits) << c.name;
    }
    // Unlike the release above, which set its variable to null, a foreign handle's pointer comes
    // back untouched.
    void* f = foreign;
    qytppRelease(&f, 0);  // left alone
    EXPECT_EQ(f, static_cast<void*>(foreign));
    // The flag is restored so release frees the handle; the second call then sees a null pointer.
    internals(uninit)->pstGlbFixVars->bInitSuccFlag = 1;
    qytppRelease(&uninit, 0);
    qytppRelease(&uninit, 0);  // twice: nothing happens
    qytppRelease(nullptr, 0);
    qytppRunPostProcess(nullptr, &io, nullptr, &abn, 0);  // null word: returns at once
}

// Buffers follow the module's present state, so configurations between runs neither strand a
// module without buffers nor leak (LeakSanitizer checks the latter).
TEST_F(PpLifecycle, ModuleBuffersFollowTheSettingsInForce) {
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, 16, 8, 0, 0);
    ASSERT_NE(h, nullptr);
    auto* g = internals(h);
    // nlm turns on gray NLM at level 2; off is the quiet set with every module quiet.
    PP_DYNPARA nlm = quietParas(16, 8);
    nlm.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_2;
    nlm.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_NLM;
    const PP_DYNPARA off = quietParas(16, 8);
    Image depth = depthImage(16, 8, 1.0f, 1000);
    PP_DATAS io{};
    io.pstDepth = &depth.img;
    // The byte count under the quiet set, the baseline the later steps compare against.
    const uint32_t quietBytes = [&] {
        qytppSetDynamicConfig(h, const_cast<PP_DYNPARA*>(&off), 16, 8, &succ, &abn, 0);
        return g->uiDynBufferBytes;
    }();
    // NLM is switched on, off, on twice and off again, with runs only after some steps, so buffers
    // must follow each configuration whether or not a run comes between.
    const PP_DYNPARA* seq[] = {&nlm, &off, &nlm, &nlm, &off, &nlm};
    const bool runAfter[] = {true, false, false, true, false, true};
    for (size_t i = 0; i < 6; ++i) {
        qytppSetDynamicConfig(h, const_cast<PP_DYNPARA*>(seq[i]), 16, 8, &succ, &abn, 0);
        ASSERT_EQ(succ, 0u);
        const bool want = seq[i] == &nlm;
        EXPECT_EQ(PP_ModuleHasDyn(g, NAMESPACE_PP::PP_MOD_NLM), want) << i;
        EXPECT_EQ(g->uiDynBufferBytes > quietBytes, want) << i;
        // FIR is in force under neither set, so it must hold no buffers at any step.
        EXPECT_FALSE(PP_ModuleHasDyn(g, NAMESPACE_PP::PP_MOD_FIR)) << i;
        if (runAfter[i]) {
            qytppRunPostProcess(h, &io, &succ, &abn, 0);
            EXPECT_EQ(succ, 0u) << i;
            // The run itself must not report a failed allocation.
            EXPECT_EQ(abn & PP_ARITH_ABNORMAL_FAIL_MALLOC, 0u) << i;
        }
    }
    // Point-cloud output brings CPC buffers; returning to the quiet set drops them and restores
    // the byte count exactly.
    PP_DYNPARA pc = quietParas(16, 8);
    pc.ucEnableOutPointCloud = 1;
    qytppSetDynamicConfig(h, &pc, 16, 8, &succ, &abn, 0);
    EXPECT_TRUE(PP_ModuleHasDyn(g, NAMESPACE_PP::PP_MOD_CPC));
    qytppSetDynamicConfig(h, const_cast<PP_DYNPARA*>(&off), 16, 8, &succ, &abn, 0);
    EXPECT_FALSE(PP_ModuleHasDyn(g, NAMESPACE_PP::PP_MOD_CPC));
    EXPECT_EQ(g->uiDynBufferBytes, quietBytes);
    qytppRelease(&h, 0);
}

// The rows are defined in their modules' folders and listed apart from the ids: an id must reach
// its own module's row and handle slot, or buffers would follow another module's settings.
TEST(PpModuleTable, EachIdReachesItsOwnRowAndSlot) {
    namespace pp = NAMESPACE_PP;
    // Each id with the name and handle slot its table row must give; the member pointer lets slots
    // be compared by identity rather than by value.
    const struct {
        pp::PP_MODULE_ID id;
        const char* name;
        void* pp::GLB_BUFFERS::*slot;
    } cases[] = {
        {pp::PP_MOD_BF, "BF", &pp::GLB_BUFFERS::pGlbBuffer_BF},
        {pp::PP_MOD_MF, "MF", &pp::GLB_BUFFERS::pGlbBuffer_MF},
        {pp::PP_MOD_FIR, "FIR", &pp::GLB_BUFFERS::pGlbBuffer_FIR},
        {pp::PP_MOD_NLM, "NLM", &pp::GLB_BUFFERS::pGlbBuffer_NLM},
        {pp::PP_MOD_RDO, "RDO", &pp::GLB_BUFFERS::pGlbBuffer_RDO},
        {pp::PP_MOD_CC, "CC", &pp::GLB_BUFFERS::pGlbBuffer_CC},
        {pp::PP_MOD_CPC, "CPC", &pp::GLB_BUFFERS::pGlbBuffer_CPC},
        {pp::PP_MOD_GM, "GM", &pp::GLB_BUFFERS::pGlbBuffer_GM},
        {pp::PP_MOD_DBG, "DBG", &pp::GLB_BUFFERS::pGlbBuffer_DBG},
    };
    // Ties the case count to PP_MOD_COUNT, so adding a module without a case here fails to
    // compile.
    static_assert(sizeof cases / sizeof cases[0] == pp::PP_MOD_COUNT, "one case per module");
    for (const auto& c : cases) {
        // Looks each row up by id, so a row listed out of order would show here as a wrong name or
        // slot.
        const pp::PP_MODULE_DESC& row = pp::PP_Module(c.id);
        EXPECT_STREQ(row.pcName, c.name) << c.id;
        EXPECT_TRUE(row.pSlot == c.slot) << c.name;
    }
}

}  // namespace
