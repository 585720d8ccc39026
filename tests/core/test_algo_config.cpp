// Camera and algorithm configuration: file location, section choice, keys and defaults, caller
// overrides, modulation frequency, frames per depth map.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "algo_common.h"
#include "core_test_support.h"

using namespace QySdk;
using QySdkTest::DataDir;
using QySdkTest::LogCapture;
using QySdkTest::ReadFile;
using QySdkTest::ScopedCwd;
using QySdkTest::TempDir;
using QySdkTest::WriteFile;

namespace {

AlgoParamsCfgByUser UserCfg(const char* dir) {
    AlgoParamsCfgByUser u{};
    u.benableAE = 1;
    u.eTDenoiseLvl_Depth = DENOISE_LEVEL_5;
    u.eSDenoiseLvl_Depth = DENOISE_LEVEL_4;
    u.eTDenoiseLvl_Gray = DENOISE_LEVEL_2;
    u.eSDenoiseLvl_Gray = DENOISE_LEVEL_0;
    u.eRDOLvl = DENOISE_LEVEL_1;
    u.bDeFlyPixelStyle = 1;
    u.ucEnableDeHoles = 0;
    u.usValidDistMinMM = 150;
    u.usValidDistMaxMM = 4500;
    u.cfgFilePath = dir;
    return u;
}

FrameProfile Profile640() {
    FrameProfile p{};
    p.fps = 20;
    p.roi = {640, 480, 0, 0, 1, 1};
    p.binningMode = BINNING_MODE_NONE;
    return p;
}

// A configuration directory holding the camera text the VGA model writes by default.
class CameraCfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir_.file(kCameraCfgFile), ReadFile(DataDir() + "/" + kCameraCfgFile));
    }
    Status Fill(uint32_t work, uint32_t sub) {
        WorkModeConfig mode{static_cast<TofWorkMode>(work), static_cast<TofFrameWorkMode>(sub)};
        return common_.FillCameraParas(UserCfg(dir_.path().c_str()), mode, Profile640());
    }
    TempDir dir_;
    algoCommon common_;
};

// Guards the section choice on the default text: each work mode gets its own section, and the
// values come from that section, not from the first one or from defaults.
TEST_F(CameraCfgTest, DefaultTextChoosesSectionOfEachMode) {
    struct Case {
        uint32_t work, sub;
        const char* section;
        uint32_t subFrameModes0, frame0Div, frame1Div, frame1IntTime, mipiFsFePos;
    } cases[] = {
        {0, 1, "Signle-4PHASE", 0, 4, 2, 0, 0},
        {0, 2, "Signle-4PHASE_GRAY", 5, 4, 2, 0, 0},
        {1, 10, "Double-4PHASE_4PHASE", 0, 4, 24, 1000000, 0},
        {1, 11, "Double-4PHASE_GRAY_4PHASE_BG", 5, 4, 24, 1000000, 0},
        {8, 19, "Gray-Only", 4, 2, 2, 0, 0},
        {7, 18, "BGOUTDOOR", 4, 2, 2, 0, 0},
        {0, 8, "Signal-BG-GRAY-BG-4PHASE", 4, 2, 2, 0, 3},
    };
    for (const auto& c : cases) {
        LogCapture cap("info");
        ASSERT_EQ(Fill(c.work, c.sub), STATUS_OK) << c.section;
        EXPECT_TRUE(cap.contains(std::string("choose section ") + c.section + "\n")) << cap.text();
        const TofConfig& t = common_.config_;
        EXPECT_EQ(t.workMode, c.work);
        EXPECT_EQ(t.frameMode, c.sub);
        EXPECT_EQ(t.subFramePhaseMode[0], c.subFrameModes0) << c.section;
        EXPECT_EQ(t.fm[0].phase1To4PllDllDiv, c.frame0Div) << c.section;
        EXPECT_EQ(t.fm[1].phase1To4PllDllDiv, c.frame1Div) << c.section;
        EXPECT_EQ(t.intTime[1].phase1To4Time, c.frame1IntTime) << c.section;
        EXPECT_EQ(t.mipiFsFePos, c.mipiFsFePos) << c.section;
    }
}

// Guards the full record of one section plus the frame profile copied into it.
TEST_F(CameraCfgTest, DoubleFrequencySectionFillsEveryField) {
    ASSERT_EQ(Fill(1, 11), STATUS_OK);
    const TofConfig& t = common_.config_;
    EXPECT_EQ(t.subFramePhaseMode[1], SUBFRAME_PHASE_MODE_5);
    EXPECT_EQ(t.specFrameMode[0], SPECIAL_FRAME_MODE_GRAY);
    EXPECT_EQ(t.specFrameMode[1], SPECIAL_FRAME_MODE_BG);
    EXPECT_EQ(t.seqSchedule.slot3SeqNum, 3);
    EXPECT_EQ(t.intTime[0].phase1To4Time, 1000000u);
    EXPECT_EQ(t.intTime[0].specialPhaseTime, 1000000u);
    EXPECT_EQ(t.intTime[1].specialPhaseTime, 1000000u);
    EXPECT_EQ(t.fm[0].specPhasePllDllDiv, 24u);
    EXPECT_EQ(t.subFrameNumPerFrame[1], 1u);
    EXPECT_EQ(t.ledMode, 1u);
    EXPECT_EQ(t.seqRepeatMode, SEQUENCE_MODE_AUTO_REPEAT);
    EXPECT_EQ(t.tSensorMode, TEMP_SENSOR_MODE_EVERYPHASE);
    EXPECT_EQ(t.roi.xSize, 640);
    EXPECT_EQ(t.roi.ySize, 480);
    EXPECT_EQ(t.fps, 20u);
    EXPECT_EQ(t.binningMode, BINNING_MODE_NONE);
}

// Guards a section without mode keys: it reads as work mode 0, sub mode 0 and wins that request
// when it comes first (the "VideoInfo" section of the default text).
TEST_F(CameraCfgTest, SectionWithoutModeKeysMatchesZeroRequest) {
    LogCapture cap("info");
    ASSERT_EQ(Fill(0, 0), STATUS_OK);
    EXPECT_TRUE(cap.contains("choose section VideoInfo\n"));
    // Every key missing: the defaults.
    const TofConfig& t = common_.config_;
    EXPECT_EQ(t.intTime[0].phase1To4Time, 1000000u);
    EXPECT_EQ(t.fm[0].phase1To4PllDllDiv, 4u);
    EXPECT_EQ(t.seqSchedule.slot2SeqNum, 2);
}

// Guards an unknown mode: both errors are logged and the earlier configuration is kept.
TEST_F(CameraCfgTest, UnknownModeKeepsPreviousConfig) {
    ASSERT_EQ(Fill(1, 11), STATUS_OK);
    LogCapture cap("info");
    EXPECT_EQ(Fill(3, 16), STATUS_UNAVAILABLE);
    EXPECT_TRUE(
        cap.contains("Unable to find corresponding working mode in ConfigCamera.json file\n"));
    EXPECT_TRUE(cap.contains("Not existed workMode 3 and frameMode 16 case, please check!\n"));
    EXPECT_EQ(common_.config_.frameMode, 11u);
    EXPECT_EQ(common_.config_.fm[1].phase1To4PllDllDiv, 24u);
}

// Guards the defaults of a partial section and the 8-bit schedule entries.
TEST(CameraCfg, PartialSectionTakesDefaults) {
    TempDir dir;
    WriteFile(dir.file(kCameraCfgFile),
              "[Mine]\nWorkMode=1\nSubWorkMode=11\nFrameSeqSchedule1=257\nMirrorMode=3\n");
    algoCommon common;
    ASSERT_EQ(
        common.FillCameraParas(UserCfg(dir.path().c_str()),
                               {WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG},
                               Profile640()),
        STATUS_OK);
    const TofConfig& t = common.config_;
    EXPECT_EQ(t.seqSchedule.slot0SeqNum, 0);
    EXPECT_EQ(t.seqSchedule.slot1SeqNum, 1);  // 257 keeps its low 8 bits
    EXPECT_EQ(t.seqSchedule.slot2SeqNum, 2);
    EXPECT_EQ(t.mirrorMode, MIRROR_MODE_BOTH);
    EXPECT_EQ(t.intTime[0].phase1To4Time, 1000000u);
    EXPECT_EQ(t.intTime[2].phase1To4Time, 0u);
    EXPECT_EQ(t.fm[0].phase1To4PllDllDiv, 4u);
    EXPECT_EQ(t.fm[0].phase5To8PllDllDiv, 2u);
    EXPECT_EQ(t.fm[0].specPhasePllDllDiv, 24u);
    EXPECT_EQ(t.fm[3].phase1To4PllDllDiv, 2u);
    EXPECT_EQ(t.fm[3].specPhasePllDllDiv, 24u);
    EXPECT_EQ(t.subFrameNumPerFrame[0], 1u);
    EXPECT_EQ(t.subFrameNumPerFrame[1], 0u);
    EXPECT_EQ(t.ledMode, 1u);
    EXPECT_EQ(t.seqNumPerDepthMap, 1u);
    EXPECT_EQ(t.triggerMode, TRIGGER_MODE_MASTER_MODE);
    EXPECT_EQ(t.tSensorMode, TEMP_SENSOR_MODE_EVERYPHASE);
    EXPECT_EQ(t.performClkChanges, 0u);
}

// Guards the location rule: the directory first, then the working directory (with "try
// again"); with no directory the working directory alone; then a clear failure that leaves the
// earlier configuration alone.
TEST(CameraCfg, FileLocationFallsBackToWorkingDirectory) {
    TempDir cfgDir, cwd;
    WriteFile(cwd.file(kCameraCfgFile), "[S]\nWorkMode=1\nSubWorkMode=10\nMirrorMode=2\n");
    ScopedCwd in(cwd.path());
    algoCommon common;
    const WorkModeConfig mode{WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE};
    {
        LogCapture cap("info");
        ASSERT_EQ(common.FillCameraParas(UserCfg(cfgDir.path().c_str()), mode, Profile640()),
                  STATUS_OK);
        EXPECT_TRUE(cap.contains("try again " + cfgDir.path() + "/ConfigCamera.json\n"));
        EXPECT_TRUE(cap.contains("load ConfigCamera.json success\n"));
        EXPECT_EQ(common.config_.mirrorMode, MIRROR_MODE_HORIZONTAL);
    }
    {
        // No directory: the working directory only, never a stray "/ConfigCamera.json".
        LogCapture cap("info");
        ASSERT_EQ(common.FillCameraParas(UserCfg(""), mode, Profile640()), STATUS_OK);
        EXPECT_FALSE(cap.contains("try again"));
        EXPECT_FALSE(cap.contains("/ConfigCamera.json"));
        EXPECT_TRUE(cap.contains("load ConfigCamera.json success\n"));
    }
    {
        WriteFile(cfgDir.file(kCameraCfgFile), "[S]\nWorkMode=1\nSubWorkMode=10\n");
        LogCapture cap("info");
        ASSERT_EQ(common.FillCameraParas(UserCfg(cfgDir.path().c_str()), mode, Profile640()),
                  STATUS_OK);
        EXPECT_FALSE(cap.contains("try again"));
        EXPECT_EQ(common.config_.mirrorMode, MIRROR_MODE_NONE);
    }
    {
        TempDir empty;
        ScopedCwd nowhere(empty.path());
        common.config_.mirrorMode = MIRROR_MODE_VERTICAL;
        LogCapture cap("info");
        EXPECT_EQ(common.FillCameraParas(UserCfg(empty.path().c_str()), mode, Profile640()),
                  STATUS_UNAVAILABLE);
        EXPECT_TRUE(cap.contains("can't load ConfigCamera.json\n"));
        EXPECT_EQ(common.config_.mirrorMode, MIRROR_MODE_VERTICAL);
    }
}

// Guards the directory length limit: a path that does not fit the record is refused with a log
// instead of being cut; one character less is accepted.
TEST(CameraCfg, OverlongDirectoryIsRefused) {
    TempDir cwd;
    WriteFile(cwd.file(kCameraCfgFile), "[S]\nWorkMode=1\nSubWorkMode=10\n");
    WriteFile(cwd.file(kAlgoCfgFile), "[RepairParams]\nERDOLvl=2\n");
    ScopedCwd in(cwd.path());
    const std::string tooLong(kCfgPathLen, 'd');
    const std::string fits(kCfgPathLen - 1, 'd');
    const WorkModeConfig mode{WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE};
    algoCommon common;
    {
        LogCapture cap("info");
        EXPECT_EQ(common.FillCameraParas(UserCfg(tooLong.c_str()), mode, Profile640()),
                  STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(common.FillAlgoParas(UserCfg(tooLong.c_str())), STATUS_INVALID_ARGUMENT);
        EXPECT_TRUE(cap.contains("[error]"));
        EXPECT_TRUE(cap.contains("config file path is too long (200 characters, at most 199)"));
        EXPECT_STREQ(common.config_.cfgFilePath, "");
    }
    EXPECT_EQ(common.FillAlgoParas(UserCfg(fits.c_str())), STATUS_OK);
    EXPECT_EQ(std::string(common.config_.cfgFilePath), fits);
}

// Guards the algorithm file: the default text plus every other key at its default, and the
// caller's overrides winning over the file.
TEST(AlgoCfg, DefaultTextDefaultsAndOverrides) {
    TempDir dir;
    WriteFile(dir.file(kAlgoCfgFile), ReadFile(DataDir() + "/" + kAlgoCfgFile));
    algoCommon common;
    LogCapture cap("info");
    ASSERT_EQ(common.FillAlgoParas(UserCfg(dir.path().c_str())), STATUS_OK);
    const AlgoCorrParams& c = common.algCfg_.corrParams;
    const AlgoPostParams& p = common.algCfg_.ppParams;
    const AlgoCorrParams corrDefaults = {0, 1, 0, 1, 0, 1, 1, 1, 0,    1, 1,  0, 0, 0, 0,
                                         1, 1, 0, 0, 0, 0, 0, 0, 4000, 0, 30, 1, 1, 1};
    AlgoCorrParams expectedCorr = corrDefaults;
    expectedCorr.bAE = 1;  // caller override
    EXPECT_EQ(std::memcmp(&c, &expectedCorr, sizeof(c)), 0);
    // Post-processing: the file's method keys, defaults elsewhere, the caller's levels.
    const AlgoPostParams expectedPp = {0, 1, 1, 0, 1, 0, 1,   5, 4, 1,   1,   2,
                                       0, 1, 1, 1, 1, 0, 120, 0, 0, 150, 4500};
    EXPECT_EQ(std::memcmp(&p, &expectedPp, sizeof(p)), 0);
    EXPECT_EQ(common.algCfg_.useCorrParams, 1u);
    EXPECT_EQ(common.algCfg_.usePostProcParams, 1u);
    EXPECT_EQ(std::string(common.config_.cfgFilePath), dir.path());
    EXPECT_TRUE(cap.contains("algoUserCfg->usValidDistMaxMM:4500\n"));
    EXPECT_TRUE(cap.contains("algoUserCfg->eTDenoiseLvl_Depth 5\n"));
    EXPECT_TRUE(cap.contains("algoUserCfg->eRDOLvl:1\n"));
    EXPECT_TRUE(cap.contains("read local config *.json File Path :" + dir.path() + "\n"));
}

// Guards switches and numbers read from a file: "true"/"false" in any case, numbers, and an
// unrecognised switch word falling back to the default.
TEST(AlgoCfg, SwitchesAndNumbersFromFile) {
    TempDir dir;
    WriteFile(dir.file(kAlgoCfgFile),
              "[OutPutParams]\nOutPointCloud=TRUE\nOutConfidence=false\nOutDepthValueType=0\n"
              "[CorrParams]\nCorrBP=0\nCorrMask=1\nF2CorrOffset=-5\nCorrWig=maybe\n"
              "[FusionParams]\nPresetMaxDist=6000\n"
              "[OutPutParamsPP]\nOutFlag=False\n"
              "[AlgoOnoff]\nuseCorrParams=0\nusePostProcParams=0\n");
    algoCommon common;
    ASSERT_EQ(common.FillAlgoParas(UserCfg(dir.path().c_str())), STATUS_OK);
    const AlgoCorrParams& c = common.algCfg_.corrParams;
    EXPECT_EQ(c.bOutPC_Corr, 1u);
    EXPECT_EQ(c.bOutConfid_Corr, 0u);
    EXPECT_EQ(c.ucOutDepthValueType_Corr, 0u);
    EXPECT_EQ(c.bCorrBP, 0u);
    EXPECT_EQ(c.bCorrMask, 1u);
    EXPECT_EQ(c.sOffsetCorrMM_F2, static_cast<uint32_t>(-5));
    EXPECT_EQ(c.bCorrWig, 1u);
    EXPECT_EQ(c.ucPresetMaxDistMM, 6000u);
    EXPECT_EQ(common.algCfg_.ppParams.bOutFlag_PP, 0u);
    EXPECT_EQ(common.algCfg_.useCorrParams, 0u);
    EXPECT_EQ(common.algCfg_.usePostProcParams, 0u);
}

// Guards how the two auto-exposure switches combine: the caller's 0 or 1 wins over the file's
// "AE"; kAEFromFile (the caller never chose) leaves the file's value, off when the key is absent.
TEST(AlgoCfg, AutoExposureCallerWinsWhenSetElseTheFile) {
    const struct Case {
        const char* file;
        uint32_t caller, expected;
    } cases[] = {{"", kAEFromFile, 0}, {"AE=1\n", kAEFromFile, 1}, {"AE=0\n", kAEFromFile, 0},
                 {"AE=1\n", 0, 0},      {"AE=0\n", 1, 1},            {"", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " caller " + std::to_string(c.caller));
        TempDir dir;
        WriteFile(dir.file(kAlgoCfgFile), std::string("[OthersParams]\n") + c.file);
        AlgoParamsCfgByUser user = UserCfg(dir.path().c_str());
        user.benableAE = c.caller;
        algoCommon common;
        ASSERT_EQ(common.FillAlgoParas(user), STATUS_OK);
        EXPECT_EQ(common.algCfg_.corrParams.bAE, c.expected);
    }
}

// Guards a missing algorithm file: the failure is reported and the earlier record kept.
TEST(AlgoCfg, MissingFileKeepsRecord) {
    TempDir dir, cwd;
    ScopedCwd in(cwd.path());
    algoCommon common;
    common.algCfg_.ppParams.eRDOLvl = 9;
    LogCapture cap("info");
    EXPECT_EQ(common.FillAlgoParas(UserCfg(dir.path().c_str())), STATUS_UNAVAILABLE);
    EXPECT_TRUE(cap.contains("try again " + dir.path() + "/ConfigAlgorithm.json\n"));
    EXPECT_TRUE(cap.contains("can't load ConfigAlgorithm.json\n"));
    EXPECT_EQ(common.algCfg_.ppParams.eRDOLvl, 9u);
}

// Guards a malformed line: it ends the load of the file holding it, the keys before it count and
// the rest take their defaults; the file is not skipped for another one, nor the start failed.
TEST(Config, MalformedLineKeepsKeysBeforeIt) {
    TempDir dir, cwd;
    WriteFile(dir.file(kCameraCfgFile),
              "[S]\nWorkMode=1\nSubWorkMode=10\nMirrorMode=2\nbroken line\nPhaseMode=3\n");
    WriteFile(dir.file(kAlgoCfgFile),
              "[CorrParams]\nCorrBP=0\n[CorrParams]\nCorrLens=0\n[FusionParams]\n"
              "PresetMaxDist=6000\n");
    // Files in the working directory that must not replace the malformed ones.
    WriteFile(cwd.file(kCameraCfgFile), "[S]\nWorkMode=1\nSubWorkMode=10\nMirrorMode=1\n");
    WriteFile(cwd.file(kAlgoCfgFile), "[CorrParams]\nCorrBP=1\nCorrLens=0\n");
    ScopedCwd in(cwd.path());
    algoCommon common;
    LogCapture cap("info");
    ASSERT_EQ(
        common.FillCameraParas(UserCfg(dir.path().c_str()),
                               {WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE}, Profile640()),
        STATUS_OK);
    EXPECT_EQ(common.config_.mirrorMode, MIRROR_MODE_HORIZONTAL);
    EXPECT_EQ(common.config_.phaseMode, PHASE_MODE_1);
    ASSERT_EQ(common.FillAlgoParas(UserCfg(dir.path().c_str())), STATUS_OK);
    EXPECT_EQ(common.algCfg_.corrParams.bCorrBP, 0u);
    EXPECT_EQ(common.algCfg_.corrParams.bCorrLen, 1u);
    EXPECT_EQ(common.algCfg_.corrParams.ucPresetMaxDistMM, 4000u);
    EXPECT_FALSE(cap.contains("try again"));
    EXPECT_TRUE(cap.contains("parse line failed:broken line"));
    EXPECT_TRUE(cap.contains("section CorrParamsalready exist"));
}

// Guards the frequency rule: divider to MHz in integer steps, and the frame chosen for index 0
// by the sub work mode.
TEST(ModFreq, DividerAndFrameChoice) {
    TofConfig cfg{};
    struct DivCase {
        uint32_t div;
        float mhz;
    } divs[] = {{4, 120}, {2, 240}, {5, 96}, {24, 20}, {7, 68}, {0, 0}, {480001, 0}};
    for (const auto& d : divs) {
        cfg.fm[0].phase1To4PllDllDiv = d.div;
        EXPECT_EQ(GetModFreq(cfg, 0), d.mhz) << d.div;
    }
    for (uint32_t f = 0; f < 4; ++f)
        cfg.fm[f].phase1To4PllDllDiv = 2 + 2 * f;  // 240,120,80,60
    struct FrameCase {
        uint32_t subMode, index;
        float mhz;
    } frames[] = {{11, 0, 240}, {6, 0, 80},  {7, 0, 80},  {8, 0, 60},
                  {9, 0, 120},  {1, 0, 240}, {8, 1, 120}, {1, 3, 60}};
    for (const auto& c : frames) {
        cfg.frameMode = static_cast<TofFrameWorkMode>(c.subMode);
        EXPECT_EQ(GetModFreq(cfg, c.index), c.mhz) << c.subMode << "/" << c.index;
    }
    // An index beyond the four frames reads nothing outside the record.
    EXPECT_EQ(GetModFreq(cfg, 4), 0.0f);
}

// Guards the frames-per-depth-map table, including the unsupported work modes' error log.
TEST(FrameNumPerDepth, Table) {
    algoCommon common;
    for (uint32_t work : {0u, 1u, 2u, 3u}) {
        const uint32_t expected[21] = {1, 1, 1, 1, 2, 2, 8, 1, 1, 1, 2,
                                       2, 4, 4, 3, 3, 4, 4, 0, 0, 0};
        for (uint32_t sub = 0; sub < 21; ++sub) {
            EXPECT_EQ(common.CalcFrameNumPerDepth(work, sub), expected[sub]) << work << "/" << sub;
        }
    }
    for (uint32_t sub : {0u, 11u, 19u}) {
        EXPECT_EQ(common.CalcFrameNumPerDepth(7, sub), 1u);
        EXPECT_EQ(common.CalcFrameNumPerDepth(8, sub), 1u);
    }
    for (uint32_t work : {4u, 5u, 6u, 9u, 10u, 11u, 12u}) {
        LogCapture cap("info");
        EXPECT_EQ(common.CalcFrameNumPerDepth(work, 11), 0u);
        EXPECT_TRUE(cap.contains("[error]")) << work;
        EXPECT_TRUE(cap.contains("unsupported work mode\n")) << work;
    }
}

}  // namespace
