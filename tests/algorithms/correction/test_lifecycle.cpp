// Initialisation, dynamic configuration, frame calls and release: parameter checks, defaults,
// handle validation and input validation.
#include <cmath>
#include <functional>

#include "corr_test_util.h"
#include "modules/ae/mod_ae.h"
#include "modules/bp/mod_bp.h"
#include "modules/dmb/mod_dmb.h"
#include "modules/luma/mod_luma.h"
#include "modules/mask/mod_mask.h"
#include "modules/mff/mod_mff.h"
#include "modules/pdp/mod_pdp.h"
#include "modules/reg/mod_reg.h"
#include "modules/sda/mod_sda.h"
#include "modules/module_table.h"

using namespace corrtest;
using namespace NAMESPACE_CORR;

namespace {

// Every case expects this abnormal bit, refused ones included, because qytcorrInit is called here
// without calibration data; cases that are accepted with more abnormal bits OR them into it.
constexpr uint32_t kNoCali = CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER;

// A frame-parameter record that init accepts; it only takes effect once useFrm points the fixed
// record at it, so most cases leave it unused.
CORR_FRMPARA_FIX goodFrm() {
    CORR_FRMPARA_FIX f{};
    // Two frequencies that pass the frequency check; the cases below show 0, 322 and NaN in slot 0
    // refused, while a bad value in slot 3 is ignored.
    f.fModFreqMHZ[0] = 100.0f;
    f.fModFreqMHZ[1] = 80.0f;
    f.ucPixelLowResoStepX = 1;
    f.ucPixelLowResoStepY = 1;
    // Up-down mirroring avoids the coordinate-map abnormal bit that mirror off adds when no phase
    // map is given (see fixed_mirror_off_no_phase_map).
    f.ePixelMirrorMode = CORR_PIXEL_MIRROR_UD;
    return f;
}

// One init scenario: change edits the default fixed record and frame record; handle says whether a
// handle must come back; succ and abn are the exact flag words expected.
struct InitCase {
    const char* name;
    std::function<void(CORR_FIXPARA&, CORR_FRMPARA_FIX&)> change;
    bool handle;
    uint32_t succ;
    uint32_t abn;
};

// Parameterised over kInitCases; each case gets its own fixture instance and fresh records.
class CorrInit : public TempDirTest, public ::testing::WithParamInterface<InitCase> {};

// Makes init read frame parameters from f. p keeps only the address, so f must still be alive when
// qytcorrInit runs.
void useFrm(CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) {
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &f;
}

// clang-format off
const InitCase kInitCases[] = {
    {"good", [](CORR_FIXPARA&, CORR_FRMPARA_FIX&) {}, true, 0, kNoCali},
    {"sensor_exactly_QYF7391", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { std::strcpy(p.cSensorID, "QYF7391"); }, true, 0, kNoCali},
    {"sensor_unterminated", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { std::memset(p.cSensorID, 'Q', 32); std::memcpy(p.cSensorID, "QYF7391", 7); }, true, 0, kNoCali},
    {"sensor_six_chars", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { std::strcpy(p.cSensorID, "QYF739"); }, false, CORR_INIT_FAIL_INVALID_PARA_SENSORID, kNoCali},
    {"sensor_empty", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.cSensorID[0] = 0; }, false, CORR_INIT_FAIL_INVALID_PARA_SENSORID, kNoCali},
    {"sensor_six_chars_fixed_freqs", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { std::strcpy(p.cSensorID, "QYF739"); p.eUsecaseID = CORR_USECASE_ID_DF; useFrm(p, f); }, false, CORR_INIT_FAIL_INVALID_PARA_SENSORID | CORR_INIT_FAIL_INVALID_PARA_MOD_FREQ, kNoCali},
    {"usecase_0", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eUsecaseID = CORR_USECASE_ID_UNKNOWN; }, false, CORR_INIT_FAIL_INVALID_PARA_USECASEID, kNoCali},
    {"usecase_33", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eUsecaseID = static_cast<CORR_USECASE_ID>(33); }, false, CORR_INIT_FAIL_INVALID_PARA_USECASEID, kNoCali},
    {"usecase_1", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eUsecaseID = CORR_USECASE_ID_GRAY; }, true, 0, kNoCali},
    {"usecase_32", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eUsecaseID = CORR_USECASE_ID_FF_BG_GRAY; }, true, 0, kNoCali},
    {"size_640x480", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usInImgWidth = p.usOutImgWidth = 640; p.usInImgHeight = p.usOutImgHeight = 480; }, true, 0, kNoCali},
    {"width_641", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usInImgWidth = p.usOutImgWidth = 641; }, false, CORR_INIT_FAIL_INVALID_PARA_IN_IMG_WIDTH, kNoCali},
    {"height_481", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usInImgHeight = p.usOutImgHeight = 481; }, false, CORR_INIT_FAIL_INVALID_PARA_IN_IMG_HEIGHT, kNoCali},
    {"zero_size", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usInImgWidth = p.usOutImgWidth = 0; p.usInImgHeight = p.usOutImgHeight = 0; }, false, CORR_INIT_FAIL_INVALID_PARA_IN_IMG_WIDTH | CORR_INIT_FAIL_INVALID_PARA_IN_IMG_HEIGHT | CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH | CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_HEIGHT, kNoCali},
    {"half_of_one_pixel_width", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usInImgWidth = 1; p.usOutImgWidth = 0; }, false, CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH, kNoCali},
    {"out_width_half", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usOutImgWidth = p.usInImgWidth / 2; }, true, 0, kNoCali},
    {"out_width_other", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usOutImgWidth = 5; }, false, CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH, kNoCali},
    {"out_height_other", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usOutImgHeight = 4; }, false, CORR_INIT_FAIL_INVALID_PARA_OUT_IMG_HEIGHT, kNoCali},
    {"ebd_type_5", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eIsHasEbd = static_cast<CORR_EBD_TYPE>(5); }, false, CORR_INIT_FAIL_INVALID_PARA_IS_HAS_EBD, kNoCali},
    {"ebd_bytes_0", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.uiEbdBytes = 0; }, false, CORR_INIT_FAIL_INVALID_PARA_EBD_BYTES | CORR_INIT_FAIL_INVALID_PARA_ENABLE_FIX_FRM_PARA, kNoCali},
    {"ebd_bytes_odd_inline", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eIsHasEbd = CORR_EBD_BEFORE_IMG; p.uiEbdBytes = 117; }, false, CORR_INIT_FAIL_INVALID_PARA_EBD_BYTES, kNoCali},
    {"ebd_bytes_odd_apart", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eIsHasEbd = CORR_EBD_INDEPENDENT; p.uiEbdBytes = 117; }, true, 0, kNoCali},
    {"no_ebd_no_fixed", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eIsHasEbd = CORR_NO_EBD; }, false, CORR_INIT_FAIL_INVALID_PARA_ENABLE_FIX_FRM_PARA, kNoCali},
    {"no_ebd_fixed", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { p.eIsHasEbd = CORR_NO_EBD; p.uiEbdBytes = 0; useFrm(p, f); }, true, 0, kNoCali},
    {"fixed_null_record", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.ucEnableFixFrmPara = 1; }, false, CORR_INIT_FAIL_INVALID_PARA_FIX_FRM_PARA, kNoCali},
    {"fixed_freq_0", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.fModFreqMHZ[0] = 0; }, false, CORR_INIT_FAIL_INVALID_PARA_MOD_FREQ, kNoCali},
    {"fixed_freq_322", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.fModFreqMHZ[0] = 322; }, false, CORR_INIT_FAIL_INVALID_PARA_MOD_FREQ, kNoCali},
    {"fixed_freq_nan", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.fModFreqMHZ[0] = std::nanf(""); }, false, CORR_INIT_FAIL_INVALID_PARA_MOD_FREQ, kNoCali},
    {"fixed_unused_slot_not_checked", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.fModFreqMHZ[3] = 999; }, true, 0, kNoCali},
    {"fixed_roi_x_640", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.usPixelRoiStartX = 640; }, false, CORR_INIT_FAIL_INVALID_PARA_PIXEL_ROI_START_XY, kNoCali},
    {"fixed_roi_y_480", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.usPixelRoiStartY = 480; }, false, CORR_INIT_FAIL_INVALID_PARA_PIXEL_ROI_START_XY, kNoCali},
    {"fixed_mirror_4", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.ePixelMirrorMode = static_cast<CORR_PIXEL_MIRROR_MODE>(4); }, false, CORR_INIT_FAIL_INVALID_PARA_PIXEL_MIRROR_MODE, kNoCali},
    {"fixed_phase_mode_5", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.ePixelPhaseMode = static_cast<CORR_PIXEL_PHASE_MODE>(5); }, false, CORR_INIT_FAIL_INVALID_PARA_PIXEL_PHASE_MODE, kNoCali},
    {"fixed_mirror_off_no_phase_map", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX& f) { useFrm(p, f); f.ePixelMirrorMode = CORR_PIXEL_MIRROR_OFF; }, true, 0, kNoCali | CORR_INIT_ABNORMAL_INVALID_COOR_MAP},
    {"binning_5", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.ePixelBinningMode = static_cast<CORR_PIXEL_BINNING_MODE>(5); }, false, 65536, kNoCali},
    {"phase_num_3", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.ucDepthPhaseNum = 3; }, false, 65536, kNoCali},
    {"phase_num_2", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.ucDepthPhaseNum = 2; }, true, 0, kNoCali},
    {"graybg_mode_3", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.ePixelGrayBgMode = static_cast<CORR_PIXEL_GRAYBG_MODE>(3); }, false, CORR_INIT_FAIL_INVALID_PARA_PIXEL_GRAYBG_MODE, kNoCali},
    {"graybg_zero_4097", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.usPixelGrayBgZeroValue = 4097; }, false, CORR_INIT_FAIL_INVALID_PARA_PIXEL_GRAYBG_MODE, kNoCali},
    {"hdr_4", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eHDRMode = static_cast<CORR_HDE_MODE>(4); }, false, CORR_INIT_FAIL_INVALID_PARA_HDR_MODE, kNoCali},
    {"swap_7", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.ucEnableDataSwapHighLowBits = 7; }, true, 0, kNoCali | CORR_INIT_ABNORMAL_INVALID_PARA_ENABLE_DATA_SWAP_BITS},
    {"shift_17", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.ucEnableDataSwapHighLowBits = 1; p.ucDataRightShiftBits = 17; }, true, 0, kNoCali | CORR_INIT_ABNORMAL_INVALID_PARA_DATA_RIGHT_SHIFT_BITS},
    {"out_types_5", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) {
         // All seven output-buffer-type fields get the same out-of-range value; the expected
         // abnormal word has one bit per field (4 up to 256), so each field is checked and
         // reported on its own.
         OUT_IMAGE_BUFFER_TYPE* t[] = {&p.eOutBufferType_PointCloud, &p.eOutBufferType_Depth, &p.eOutBufferType_Amp, &p.eOutBufferType_Gray, &p.eOutBufferType_Bg, &p.eOutBufferType_Confidence, &p.eOutBufferType_Flag};
         // The handle is still created, so none of these fields is fatal.
         for (auto* x : t) *x = static_cast<OUT_IMAGE_BUFFER_TYPE>(5);
     }, true, 0, kNoCali | 4 | 8 | 16 | 32 | 64 | 128 | 256},
    {"depth_value_type_2", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eOutDepthValueType = static_cast<DEPTH_VALUE_TYPE>(2); }, true, 0, kNoCali | CORR_INIT_ABNORMAL_INVALID_PARA_OUT_DEPTH_VALUE_TYPE},
    {"depth_type_2", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eOutDepthType = static_cast<DEPTH_DATA_TYPE>(2); }, true, 0, kNoCali | CORR_INIT_ABNORMAL_INVALID_PARA_OUT_DEPTH_TYPE},
    {"pc_type_2", [](CORR_FIXPARA& p, CORR_FRMPARA_FIX&) { p.eOutPointCloudType = static_cast<POINTCLOUD_DATA_TYPE>(2); }, true, 0, kNoCali | CORR_INIT_ABNORMAL_INVALID_PARA_OUT_POINT_CLOUE_TYPE},
};
// clang-format on

}  // namespace

// Guards every fixed-parameter check: refused with its success bit (no handle), or accepted
// with its abnormal bit.
TEST_P(CorrInit, ParameterCase) {
    // A refused case expects its failure bits in succ with no handle; an accepted case expects
    // succ 0 and its abnormal bits in abn.
    const InitCase& c = GetParam();
    // Start from defaults known to pass, so each case differs by only the fields its lambda
    // changes.
    CORR_FIXPARA p = defaultFixParas();
    CORR_FRMPARA_FIX f = goodFrm();
    // The lambda may edit both records; f matters only if it also calls useFrm or sets
    // ucEnableFixFrmPara itself.
    c.change(p, f);
    // Non-zero sentinels prove init writes both flag words in every case, refusals included,
    // instead of leaving them untouched.
    uint32_t succ = 0xDEAD, abn = 0xBEEF;
    void* h = qytcorrInit(&p, &succ, &abn, 0, 0);
    // The handle's presence must match the case exactly: no handle on any failure bit, a handle
    // despite abnormal bits.
    EXPECT_EQ(h != nullptr, c.handle);
    EXPECT_EQ(succ, c.succ);
    EXPECT_EQ(abn, c.abn);
    // Only a live handle is released. A refused init already returned null, so h is null either
    // way after this.
    if (h)
        qytcorrRelease(&h, 0);
    EXPECT_EQ(h, nullptr);
}
// Test names come from the case names, so each name must be unique and limited to letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, CorrInit, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& i) {
                             return std::string(i.param.name);
                         });

// Non-parameterised lifecycle tests that share the temporary-directory fixture.
class CorrLifecycle : public TempDirTest {};

// Guards that corrected values are written back into the caller's record.
TEST_F(CorrLifecycle, ReplacedValuesAreStoredBack) {
    // Out-of-range values passed through the Handle helper; the handle must still be created
    // because none of these fields is fatal.
    CORR_FIXPARA p = defaultFixParas();
    p.ucEnableDataSwapHighLowBits = 7;
    p.ucDataRightShiftBits = 17;
    p.eOutBufferType_Amp = static_cast<OUT_IMAGE_BUFFER_TYPE>(5);
    // 9 lies past the two values the init table treats as valid for these enums (it refuses 2).
    p.eOutDepthValueType = static_cast<DEPTH_VALUE_TYPE>(9);
    p.eOutDepthType = static_cast<DEPTH_DATA_TYPE>(9);
    p.eOutPointCloudType = static_cast<POINTCLOUD_DATA_TYPE>(9);
    Handle h(p);
    ASSERT_NE(h.h, nullptr);
    // A second record with the same bad values goes straight to qytcorrInit, so the test reads the
    // very record init wrote its replacements into.
    CORR_FIXPARA q = defaultFixParas();
    q.ucEnableDataSwapHighLowBits = 7;
    q.ucDataRightShiftBits = 17;
    q.eOutBufferType_Amp = static_cast<OUT_IMAGE_BUFFER_TYPE>(5);
    q.eOutDepthValueType = static_cast<DEPTH_VALUE_TYPE>(9);
    q.eOutDepthType = static_cast<DEPTH_DATA_TYPE>(9);
    q.eOutPointCloudType = static_cast<POINTCLOUD_DATA_TYPE>(9);
    uint32_t s, a;
    // The results are checked field by field; s and a are not looked at here.
    void* h2 = qytcorrInit(&q, &s, &a, 0, 0);
    // Each bad value is replaced by its default in the caller's record: swap and shift 0,
    // amplitude buffer inner, depth as XYZ, uint16 depth, float point cloud.
    EXPECT_EQ(q.ucEnableDataSwapHighLowBits, 0);
    EXPECT_EQ(q.ucDataRightShiftBits, 0);
    EXPECT_EQ(q.eOutBufferType_Amp, OIMG_BUFFER_INNER);
    EXPECT_EQ(q.eOutDepthValueType, DEPTH_VALUE_XYZ);
    EXPECT_EQ(q.eOutDepthType, DEPTH_TYPE_UINT16);
    EXPECT_EQ(q.eOutPointCloudType, PC_TYPE_PC32F);
    // Depth as Z needs the point cloud.
    EXPECT_EQ(vars(h2)->ucEnableCalcPointCloud, 1);
    // With depth as XYZ the point-cloud block is allocated; ModuleBlocksFollowComposition shows it
    // absent for the plain defaults.
    EXPECT_NE(glb(h2)->pGlbBuffer_CPC, nullptr);
    // This handle is not wrapped by Handle, so it must be released here.
    qytcorrRelease(&h2, 0);
}

// Guards the null-record and null-flag-pointer paths of init (no handle, no crash).
TEST_F(CorrLifecycle, InitNullPointers) {
    // Seeded with 1 so the test can tell that the null-record path overwrites the success word.
    uint32_t s = 1, a = 1;
    EXPECT_EQ(qytcorrInit(nullptr, &s, &a, 0, 0), nullptr);
    // Only the success word is checked on this path; the abnormal word's value is not asserted.
    EXPECT_EQ(s, uint32_t(CORR_INIT_FAIL_INVALID_FIXPARA_POINTER));
    CORR_FIXPARA p = defaultFixParas();
    // A null success or abnormal pointer also gives no handle, even with a valid record.
    EXPECT_EQ(qytcorrInit(&p, nullptr, &a, 1, 0), nullptr);
    EXPECT_EQ(qytcorrInit(&p, &s, nullptr, 1, 0), nullptr);
}

// Guards the composition and the module blocks present per frequency and phase count.
TEST_F(CorrLifecycle, ModuleBlocksFollowComposition) {
    // Per use case and phase count: which optional module blocks must exist and how many
    // phase-difference slots are filled.
    struct Case {
        CORR_USECASE_ID u;
        uint8_t phases;
        bool mff, sda, phaseFppn;
        int diffs;
    } cases[] = {{CORR_USECASE_ID_SF_GRAY, 4, false, true, false, 2},
                 {CORR_USECASE_ID_DF, 2, true, false, true, 4},
                 {CORR_USECASE_ID_FF_GRAY_BG, 4, true, false, false, 8},
                 {CORR_USECASE_ID_GRAY_BG, 4, false, false, false, 0}};
    // Worked rows: SF_GRAY with 4 phases fills 2 phase-difference slots, DF with 2 phases fills 4,
    // FF_GRAY_BG fills 8 and GRAY_BG none.
    for (const Case& c : cases) {
        // The record is built for this use case; the phase count is overridden after.
        CORR_FIXPARA p = defaultFixParas(c.u);
        p.ucDepthPhaseNum = c.phases;
        Handle h(p);
        ASSERT_NE(h.h, nullptr);
        auto* g = glb(h.h);
        EXPECT_EQ(g->pGlbBuffer_MFF != nullptr, c.mff) << c.u;
        EXPECT_EQ(g->pGlbBuffer_SDA != nullptr, c.sda) << c.u;
        EXPECT_EQ(g->pGlbBuffer_PhaseFPPN != nullptr, c.phaseFppn) << c.u;
        // No case here asks for the point cloud, so that block stays unallocated in every row.
        EXPECT_EQ(g->pGlbBuffer_CPC, nullptr);
        int diffs = 0;
        // Counts non-null entries across the whole psPhaseDiff array.
        for (auto* d : g->psPhaseDiff)
            diffs += d != nullptr;
        EXPECT_EQ(diffs, c.diffs) << c.u;
        // The handle's sub-frame count must match the public count function for the same use case
        // and phase count.
        EXPECT_EQ(vars(h.h)->ucInSubFrmsNum, qytcorrGetUsecaseImagesCnt(c.u, c.phases));
        // The output parameter line and the coordinate map are allocated for every composition.
        EXPECT_NE(g->pstGlbOutDatas->pcOutParasLn, nullptr);
        EXPECT_NE(g->pstGlbDynBuffers->piOut2PhaseCoorMap, nullptr);
    }
}

// ---- Dynamic configuration ---------------------------------------------------------------

namespace {
// Zeroed first so every switch and unchecked field starts at 0 and each case changes exactly one
// thing.
CORR_DYNPARA goodDyn() {
    CORR_DYNPARA d;
    std::memset(&d, 0, sizeof d);
    // 200, 100 and 0.3 are also the defaults a rejected value falls back to (see amp_5,
    // contrast_2056 and fusion_06), so the good case reports abnormal 0.
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.fFusionErrorExpandMinTsh = 0.3f;
    return d;
}
}  // namespace

// Guards each checked dynamic field: replaced by its default with the abnormal bit, the
// caller's record untouched.
TEST_F(CorrLifecycle, DynamicParameterCases) {
    // abn is the expected abnormal word; check reads the module state the handle ended up with
    // after the call.
    struct Case {
        const char* name;
        std::function<void(CORR_DYNPARA&)> change;
        uint32_t abn;
        std::function<void(void*)> check;
    } cases[] = {
        {"good", [](CORR_DYNPARA&) {}, 0, [](void*) {}},
        {"amp_5", [](CORR_DYNPARA& d) { d.usAEOptAmpThres = 5; }, 2,
         [](void* h) {
             // An amplitude threshold of 5 is replaced by 200 in the AE block.
             EXPECT_EQ(MOD_Vars<AE_GLB_BUFFERS>(glb(h)->pGlbBuffer_AE)->usOptimalAmpl, 200);
         }},
        {"contrast_2056", [](CORR_DYNPARA& d) { d.usAEContrast = 2056; }, 2,
         [](void* h) {
             // A contrast of 2056 is replaced by 100.
             EXPECT_EQ(MOD_Vars<AE_GLB_BUFFERS>(glb(h)->pGlbBuffer_AE)->usContrastThres, 100);
         }},
        {"overexposure_2056", [](CORR_DYNPARA& d) { d.usAEOverExposureThres = 2056; }, 2,
         [](void* h) {
             // 2056 for over-exposure is replaced by 240; the good case leaves this field at 0 and
             // gets no abnormal bit.
             EXPECT_EQ(MOD_Vars<AE_GLB_BUFFERS>(glb(h)->pGlbBuffer_AE)->usOverExposurePhaseThres,
                       240);
         }},
        {"fusion_0501", [](CORR_DYNPARA& d) { d.fFusionErrorExpandMinTsh = 0.501f; }, 0,
         [](void* h) {
             // 0.501 is kept as given, while 0.6 is replaced; the accepted limit lies between the
             // two.
             EXPECT_FLOAT_EQ(
                 MOD_Vars<MFF_GLB_BUFFERS>(glb(h)->pGlbBuffer_MFF)->fFusionErrorExpandMinTsh,
                 0.501f);
         }},
        {"fusion_06", [](CORR_DYNPARA& d) { d.fFusionErrorExpandMinTsh = 0.6f; }, 2,
         [](void* h) {
             // 0.6 falls back to 0.3, the same value goodDyn sets.
             EXPECT_FLOAT_EQ(
                 MOD_Vars<MFF_GLB_BUFFERS>(glb(h)->pGlbBuffer_MFF)->fFusionErrorExpandMinTsh, 0.3f);
         }},
        {"fusion_nan", [](CORR_DYNPARA& d) { d.fFusionErrorExpandMinTsh = std::nanf(""); }, 2,
         [](void* h) {
             // NaN fails the range comparison and is replaced by 0.3 as well.
             EXPECT_FLOAT_EQ(
                 MOD_Vars<MFF_GLB_BUFFERS>(glb(h)->pGlbBuffer_MFF)->fFusionErrorExpandMinTsh, 0.3f);
         }},
        {"bp_2", [](CORR_DYNPARA& d) { d.ucEnableCorrBP = 2; }, 2,
         [](void* h) {
             // Each switch has its own default: an invalid bad-pixel switch turns correction on
             // (1).
             EXPECT_EQ(MOD_Vars<BP_GLB_BUFFERS>(glb(h)->pGlbBuffer_BP)->bEnableCorrect, 1);
         }},
        {"mask_2", [](CORR_DYNPARA& d) { d.ucEnableCorrMask = 2; }, 2,
         [](void* h) {
             // An invalid mask switch falls back to off (0).
             EXPECT_EQ(MOD_Vars<MASK_GLB_BUFFERS>(glb(h)->pGlbBuffer_MASK)->bEnableCorrect, 0);
         }},
        {"registration_9", [](CORR_DYNPARA& d) { d.ucEnableRegistration = 9; }, 2,
         [](void* h) {
             // An invalid registration switch also falls back to off.
             EXPECT_EQ(MOD_Vars<REG_GLB_BUFFERS>(glb(h)->pGlbBuffer_REG)->bEnableRegistration, 0);
         }},
        {"deali_on", [](CORR_DYNPARA& d) { d.ucEnableDeALI = 1; }, 0,
         [](void* h) { EXPECT_EQ(vars(h)->ucEnableSubBgPhase, 1); }},
        {"manual_offset",
         [](CORR_DYNPARA& d) {
             // Turning on manual offset with a per-entry value; index 1 shows entries are copied
             // by position.
             d.ucEnableCorrOffset = 1;
             d.sOffsetCorretion[1] = -12;
         },
         0,
         [](void* h) {
             // The manual offset flag and value are stored in the handle's variables, not in a
             // module block.
             EXPECT_EQ(vars(h)->bEnableManualOffsetCorr, 1);
             EXPECT_EQ(vars(h)->sManualOffsetCorretionMM[1], -12);
         }},
    };
    // Each case gets a fresh handle, so replacements from one case cannot leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The DF_GRAY composition is used; the fusion cases read the MFF block through it.
        Handle h(defaultFixParas(CORR_USECASE_ID_DF_GRAY));
        ASSERT_NE(h.h, nullptr);
        // Built before the call so the record's contents can be compared afterwards.
        CORR_DYNPARA d = goodDyn();
        c.change(d);
        // A copy taken before the call; the memcmp below proves the call does not write
        // corrections back, unlike init.
        const CORR_DYNPARA before = d;
        // Seeded with 7 so both words are shown to be written.
        uint32_t s = 7, a = 7;
        qytcorrSetDynamicConfig(h.h, &d, &s, &a, 0);
        // Bad dynamic values never refuse the call; they only set abnormal bits.
        EXPECT_EQ(s, 0u);
        EXPECT_EQ(a, c.abn);
        EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0);
        c.check(h.h);
    }
}

// Guards the default set of a null record.
TEST_F(CorrLifecycle, NullDynamicRecordGivesDefaults) {
    // The SF composition has an SDA block, which the checks below read.
    Handle h(defaultFixParas(CORR_USECASE_ID_SF));
    uint32_t s = 7, a = 7;
    qytcorrSetDynamicConfig(h.h, nullptr, &s, &a, 0);
    EXPECT_EQ(s, 0u);
    // A null record is not a failure: the success word is 0 and a single abnormal bit reports it.
    EXPECT_EQ(a, uint32_t(CORR_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER));
    auto* g = glb(h.h);
    // Defaults for a null record: bad-pixel and de-aliasing correction on; luma and phase
    // processing off.
    EXPECT_EQ(MOD_Vars<BP_GLB_BUFFERS>(g->pGlbBuffer_BP)->bEnableCorrect, 1);
    EXPECT_EQ(MOD_Vars<LUMA_GLB_BUFFERS>(g->pGlbBuffer_LUMA)->bEnableCorrect, 0);
    EXPECT_EQ(MOD_Vars<SDA_GLB_BUFFERS>(g->pGlbBuffer_SDA)->bEnableCorrSingleDepth, 1);
    // PDP ends up off here even though InitialSwitchStates shows it on right after init, so the
    // null-record defaults are applied rather than kept.
    EXPECT_EQ(MOD_Vars<PDP_GLB_BUFFERS>(g->pGlbBuffer_PDP)->bEnablePhaseProcess, 0);
    // The AE region's right edge defaults to 639 and the amplitude target to 200.
    EXPECT_EQ(MOD_Vars<AE_GLB_BUFFERS>(g->pGlbBuffer_AE)->rsAERoiRect.sXR, 639);
    EXPECT_EQ(MOD_Vars<AE_GLB_BUFFERS>(g->pGlbBuffer_AE)->usOptimalAmpl, 200);
    // The sub-background phase stays off because the defaults leave de-aliasing off.
    EXPECT_EQ(vars(h.h)->ucEnableSubBgPhase, 0);
}

// Guards the switch states frames run with when no dynamic configuration was applied.
TEST_F(CorrLifecycle, InitialSwitchStates) {
    // No dynamic configuration is applied; only the state set up by init is read.
    Handle h(defaultFixParas(CORR_USECASE_ID_SF));
    ASSERT_NE(h.h, nullptr);
    auto* g = glb(h.h);
    const struct {
        const char* name;
        // A pointer to the GLB_BUFFERS member that holds the module's block.
        MOD_SLOT block;
        BBOOL on;
    } cases[] = {
        {"PDP", &GLB_BUFFERS::pGlbBuffer_PDP, 1}, {"SDA", &GLB_BUFFERS::pGlbBuffer_SDA, 1},
        {"BP", &GLB_BUFFERS::pGlbBuffer_BP, 1},   {"DMB", &GLB_BUFFERS::pGlbBuffer_DMB, 0},
        {"REG", &GLB_BUFFERS::pGlbBuffer_REG, 0}, {"AE", &GLB_BUFFERS::pGlbBuffer_AE, 0},
        {"WB", &GLB_BUFFERS::pGlbBuffer_WB, 0},   {"MASK", &GLB_BUFFERS::pGlbBuffer_MASK, 0}};
    // Each slot is resolved with MOD_Find and its switch is read through MOD_Switch on the
    // handle's buffers; PDP, SDA and BP are on, the other five off.
    for (const auto& c : cases)
        EXPECT_EQ(*MOD_Switch(g, *MOD_Find(c.block)), c.on) << c.name;
}

// Guards allocation and release of switch-driven image buffers, with the byte count following.
TEST_F(CorrLifecycle, SwitchesAllocateAndReleaseImageBuffers) {
    // SF composition, so the SDA block exists for the de-aliasing toggle at the end.
    Handle h(defaultFixParas(CORR_USECASE_ID_SF));
    auto* g = glb(h.h);
    // Initially: phase-difference processing and de-aliasing on, de-motion-blur off.
    EXPECT_NE(MOD_Block<PDP_GLB_BUFFERS>(g->pGlbBuffer_PDP)->piPhaseEdgeFlag, nullptr);
    EXPECT_EQ(MOD_Block<DMB_GLB_BUFFERS>(g->pGlbBuffer_DMB)->psOffsetImage, nullptr);
    // Byte count with init's switches; every later total is expressed relative to it.
    const uint32_t base = g->uiDynBufferBytes;
    // PDP: edge flags (16 int16), two 18 x 10 int16 scratch images, their row pointers and
    // column sums.
    const uint32_t pdp = 16 * 2 + 2 * 18 * 10 * 2 + 2 * 3 * sizeof(int16_t*) + 2 * 18 * 4;
    EXPECT_EQ(PDP_DynBufferBytes(g->pstGlbFixVars), pdp);
    // Switched on at initialisation and off by goodDyn(): bad-pixel flags (1 byte a pixel), lens
    // maps (8 + 24 + 8), FPN offsets (2) and LUMA gains (4; no block tables without calibration).
    const uint32_t pix = 16 * 8 * (1 + 40 + 2 + 4);
    // De-motion-blur: int16 offset image and mark plane per input pixel; registration its
    // buffers.
    const uint32_t dmbReg = uint32_t(16 * 8 * 3 + REG_DynBufferBytes(g->pstGlbFixVars));
    CORR_DYNPARA d = goodDyn();
    // De-motion-blur and registration are switched on and de-aliasing kept on; every other switch
    // is 0, so PDP and the per-pixel corrections go off.
    d.ucEnableDeMotionBlur = 1;
    d.ucEnableRegistration = 1;
    d.ucEnableCorrSingleDepth = 1;
    uint32_t s, a;
    qytcorrSetDynamicConfig(h.h, &d, &s, &a, 0);
    EXPECT_EQ(s, 0u);
    EXPECT_NE(MOD_Block<DMB_GLB_BUFFERS>(g->pGlbBuffer_DMB)->psOffsetImage, nullptr);
    EXPECT_NE(MOD_Block<REG_GLB_BUFFERS>(g->pGlbBuffer_REG)->pstDepthToRgbMap, nullptr);
    EXPECT_EQ(MOD_Block<PDP_GLB_BUFFERS>(g->pGlbBuffer_PDP)->piPhaseEdgeFlag, nullptr);
    // The total moves by exactly what was switched: DMB and REG added, PDP and the per-pixel
    // buffers removed; SDA is unchanged because it stays on.
    EXPECT_EQ(g->uiDynBufferBytes, base + dmbReg - pdp - pix);
    // Applying the same record again must allocate nothing more, so the total stays the same.
    qytcorrSetDynamicConfig(h.h, &d, &s, &a, 0);  // same again: nothing allocated twice
    EXPECT_EQ(g->uiDynBufferBytes, base + dmbReg - pdp - pix);
    // goodDyn also turns de-aliasing off, so its buffers are released along with DMB and REG.
    d = goodDyn();
    qytcorrSetDynamicConfig(h.h, &d, &s, &a, 0);
    EXPECT_EQ(MOD_Block<DMB_GLB_BUFFERS>(g->pGlbBuffer_DMB)->psOffsetImage, nullptr);
    EXPECT_EQ(MOD_Block<SDA_GLB_BUFFERS>(g->pGlbBuffer_SDA)->pusDepthAmpCurve, nullptr);
    // Back to the base total minus everything now off, SDA's bytes included.
    EXPECT_EQ(g->uiDynBufferBytes, base - pdp - pix - SDA_DynBufferBytes(g->pstGlbFixVars));
    // De-aliasing off -> on: its buffers return and its next run starts from the reset values.
    SDA_GLBVAR* sda = MOD_Vars<SDA_GLB_BUFFERS>(g->pGlbBuffer_SDA);
    // Cleared so the test can see whether switching de-aliasing back on resets it.
    sda->bEnableInitOnce = 0;
    d.ucEnableCorrSingleDepth = 1;
    qytcorrSetDynamicConfig(h.h, &d, &s, &a, 0);
    // The off-to-on edge restores the init-once flag, so the next run starts from reset values.
    EXPECT_EQ(sda->bEnableInitOnce, 1);
    EXPECT_EQ(sda->bEnableCorrSingleDepth, 1);
}

// ---- Handle validation --------------------------------------------------------------------

// Guards wrong, overwritten, stale and uninitialised handles on both per-call entry points,
// none of which may be read through or crash.
TEST_F(CorrLifecycle, HandleValidation) {
    // The live handle used to check tampered and uninitialised cases; those cases restore it
    // afterwards.
    Handle live(defaultFixParas());
    CORR_FIXPARA p = defaultFixParas();
    uint32_t s, a;
    // Released after the live handle exists, so its address is not handed out again here.
    void* stale = qytcorrInit(&p, &s, &a, 0, 0);
    // Release nulls the variable, so a copy keeps the dead address to pass in later.
    void* staleCopy = stale;
    qytcorrRelease(&stale, 0);
    EXPECT_EQ(stale, nullptr);
    // Zeroed memory that was never returned by init.
    char foreign[64] = {};

    // Empty records: the cases expect handle or init failures, so these are rejected before any
    // input check would read them.
    CORR_INDATAS in{};
    CORR_OUTDATAS out{};
    // succ is the expected success word: 1 for a null handle, 3 for an address that does not hold
    // a valid handle, and its own code for an uninitialised one.
    struct Case {
        const char* name;
        void* handle;
        std::function<void()> before, after;
        uint32_t succ;
    } cases[] = {
        {"null", nullptr, [] {}, [] {}, 1},
        {"released", staleCopy, [] {}, [] {}, 3},
        {"foreign", foreign, [] {}, [] {}, 3},
        {"overwritten_first_word", live.h, [&] { glb(live.h)->pGlbBufferAddress = foreign; },
         [&] { glb(live.h)->pGlbBufferAddress = live.h; }, 3},
        {"not_initialised", live.h, [&] { vars(live.h)->bInitSuccFlag = 0; },
         [&] { vars(live.h)->bInitSuccFlag = 1; }, CORR_ARITH_FAIL_NOT_INITIALIZED},
    };
    // Both entry points must refuse each handle with the same success word.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tamper with the live handle only for this case.
        c.before();
        // A null dynamic record normally sets an abnormal bit; here a must stay 0, so the handle
        // is rejected before the record is looked at.
        qytcorrSetDynamicConfig(c.handle, nullptr, &s, &a, 0);
        EXPECT_EQ(s, c.succ);
        EXPECT_EQ(a, 0u);
        // The run entry point must reject the same handle with the same code.
        qytcorrRunCorrection(c.handle, &in, &out, &s, &a, 0);
        EXPECT_EQ(s, c.succ);
        // Restore the live handle so later cases, and its release at the end of the scope, see it
        // intact.
        c.after();
    }
    // Null flag words: the call returns without touching anything.
    qytcorrSetDynamicConfig(live.h, nullptr, nullptr, &a, 0);
    // Null abnormal pointer on the run call, with the same expectation.
    qytcorrRunCorrection(live.h, &in, &out, &s, nullptr, 0);
}

// Guards release: the pointer is nulled, a second release and a foreign pointer are refused.
TEST_F(CorrLifecycle, ReleaseTwiceAndForeignPointer) {
    // Released by hand rather than through Handle, so double release can be tried.
    CORR_FIXPARA p = defaultFixParas();
    uint32_t s, a;
    void* h = qytcorrInit(&p, &s, &a, 0, 0);
    ASSERT_NE(h, nullptr);
    // Release nulls the caller's variable.
    qytcorrRelease(&h, 0);
    EXPECT_EQ(h, nullptr);
    // The variable is now null, so a second release must do nothing.
    qytcorrRelease(&h, 0);
    // A null pointer-to-handle is accepted without effect.
    qytcorrRelease(nullptr, 0);
    // Zeroed memory that was never a handle, large enough for the release check to read it.
    char foreign[sizeof(void*) * 40] = {};
    void* f = foreign;
    qytcorrRelease(&f, 0);
    EXPECT_EQ(f, static_cast<void*>(foreign));  // left alone
}

// ---- Frame calls ---------------------------------------------------------------------------

class CorrRun : public TempDirTest {
protected:
    // Builds a 16 x 8 raw frame with four records, embedded data after the image by default (116
    // bytes), with the same fields on every record.
    Korvane::RawFrame frame(CORR_EBD_TYPE placement = CORR_EBD_AFTER_IMG, uint32_t ebdBytes = 116) {
        Korvane::RawFrameBuilder b(16, 8, 4, toPlacement(placement), ebdBytes);
        Korvane::EmbeddedFields f;
        // Only the duty field is set; everything else stays at the field defaults.
        f.intDuty = 24000;
        for (int k = 0; k < 4; ++k)
            b.setRecord(k, f);
        return b.build();
    }
};

// Guards each missing input buffer: its success bit, no crash, no output.
TEST_F(CorrRun, InputRecordCases) {
    // placement must match between the fixed record and the frame; single chooses the one
    // depth-map buffer or the sub-frame array; nullIn and nullOut replace the whole record
    // pointer.
    struct Case {
        const char* name;
        CORR_EBD_TYPE placement;
        bool single;
        std::function<void(CORR_INDATAS&)> change;
        bool nullIn, nullOut;
        uint32_t succ;
    } cases[] = {
        {"null_in", CORR_EBD_AFTER_IMG, true, [](CORR_INDATAS&) {}, true, false,
         CORR_ARITH_FAIL_INVALID_INDATAS_POINTER},
        {"null_out", CORR_EBD_AFTER_IMG, true, [](CORR_INDATAS&) {}, false, true,
         CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER},
        {"null_both", CORR_EBD_AFTER_IMG, true, [](CORR_INDATAS&) {}, true, true,
         CORR_ARITH_FAIL_INVALID_INDATAS_POINTER | CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER},
        {"null_single_buffer", CORR_EBD_AFTER_IMG, true,
         [](CORR_INDATAS& in) { in.pcInDepthMapBuffer = nullptr; }, false, false,
         CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP},
        {"null_subframe", CORR_EBD_AFTER_IMG, false,
         [](CORR_INDATAS& in) { in.pcInSubframes[2] = nullptr; }, false, false,
         CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES},
        {"null_independent_block", CORR_EBD_INDEPENDENT, true,
         [](CORR_INDATAS& in) { in.pcInEbds[3] = nullptr; }, false, false,
         CORR_ARITH_FAIL_INVALID_IN_EBDS},
        {"null_independent_block_multi", CORR_EBD_INDEPENDENT, false,
         [](CORR_INDATAS& in) { in.pcInEbds[0] = nullptr; }, false, false,
         CORR_ARITH_FAIL_INVALID_IN_EBDS},
        {"good_single", CORR_EBD_AFTER_IMG, true, [](CORR_INDATAS&) {}, false, false,
         kRanWithoutDepthOut},
        {"good_multi", CORR_EBD_AFTER_IMG, false, [](CORR_INDATAS&) {}, false, false,
         kRanWithoutDepthOut},
    };
    // A fresh handle and frame for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CORR_FIXPARA p = defaultFixParas();
        // The handle is created with the same embedded placement the frame is built with.
        p.eIsHasEbd = c.placement;
        Handle h(p);
        ASSERT_NE(h.h, nullptr);
        Korvane::RawFrame fr = frame(c.placement);
        // Build valid input pointers into the frame, then remove the one buffer the case names.
        CORR_INDATAS in = inDatas(fr, c.single);
        c.change(in);
        // Zeroed so a refused run leaves pcOutParasLn null, which the check below relies on.
        CORR_OUTDATAS out;
        std::memset(&out, 0, sizeof out);
        uint32_t s, a;
        // Both null pointers are reported in one word when both are null.
        qytcorrRunCorrection(h.h, c.nullIn ? nullptr : &in, c.nullOut ? nullptr : &out, &s, &a, 0);
        EXPECT_EQ(s, c.succ);
        // Only the good cases fill the outputs; each refused one must leave them untouched.
        const bool prepared = c.succ == kRanWithoutDepthOut;
        EXPECT_EQ(out.pcOutParasLn != nullptr, prepared);
        if (prepared) {
            // The parameter line has the 116 embedded bytes the frame was built with.
            EXPECT_EQ(out.usOutParasLnBytes, 116);
            // The first three bytes of the line are compared, the NUL included.
            EXPECT_EQ(std::string(out.pcOutParasLn, 3), std::string("CO\0", 3));
            // The good run reports an AE integration time of 1000 in slot 0.
            EXPECT_EQ(out.usAEIntTimeUS[0], 1000);
        }
    }
}

// Guards that one unreadable first frame does not cost the first-frame set-up: the next good
// frame still builds the frequency table from its records.
TEST_F(CorrRun, FirstFrameStepsWaitForAReadableFrame) {
    // Default parameters with embedded data after the image, as frame() builds.
    Handle h(defaultFixParas());
    Korvane::RawFrame fr = frame();
    CORR_INDATAS bad = inDatas(fr, true);
    // Only the depth-map buffer is removed; the frame itself is unchanged.
    bad.pcInDepthMapBuffer = nullptr;
    CORR_OUTDATAS out{};
    uint32_t s, a;
    qytcorrRunCorrection(h.h, &bad, &out, &s, &a, 0);
    EXPECT_EQ(s, uint32_t(CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP));
    // The failed frame left the frequency table empty, so first-frame set-up did not count as
    // done.
    EXPECT_EQ(vars(h.h)->iModFreqsRealCnt, 0);
    CORR_INDATAS good = inDatas(fr, true);
    // The same frame with all inputs intact is accepted and runs the first-frame steps now.
    qytcorrRunCorrection(h.h, &good, &out, &s, &a, 0);
    EXPECT_EQ(s, kRanWithoutDepthOut);
    // The table built from the good frame's records holds 30 frequencies.
    EXPECT_EQ(vars(h.h)->iModFreqsRealCnt, 30);
    EXPECT_FLOAT_EQ(vars(h.h)->fModFreqsRealMHZ[0], 160.0f);  // 240 nominal, table tops at 160
}
