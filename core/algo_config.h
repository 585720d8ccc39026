// Records that configure the SDK: the sensor configuration read from "ConfigCamera.json", the
// algorithm configuration read from "ConfigAlgorithm.json", and the caller's overrides.
#pragma once

#include <cstdint>

#include "qy_types.h"

namespace QySdk {

enum SubFramePhaseMode : uint32_t {
    SUBFRAME_PHASE_MODE_4 = 0,
    SUBFRAME_PHASE_MODE_2 = 1,
    SUBFRAME_PHASE_MODE_8 = 2,
    SUBFRAME_PHASE_MODE_2_2 = 3,
    SUBFRAME_PHASE_MODE_1SPECIAL = 4,
    SUBFRAME_PHASE_MODE_5 = 5,
    SUBFRAME_PHASE_MODE_9 = 6,
    SUBFRAME_PHASE_MODE_3 = 7,
};

enum SpecialFrameMode : uint32_t {
    SPECIAL_FRAME_MODE_NORMAL = 0,
    SPECIAL_FRAME_MODE_GRAY = 1,
    SPECIAL_FRAME_MODE_BG = 2,
};

enum SpecialFrameBgMode : uint32_t {
    SPECIAL_FRAME_BG_MODE_NORMAL = 0,
    SPECIAL_FRAME_BG_MODE_DIFF = 1,
};

enum MirrorMode : uint32_t {
    MIRROR_MODE_NONE = 0,
    MIRROR_MODE_VERTICAL = 1,
    MIRROR_MODE_HORIZONTAL = 2,
    MIRROR_MODE_BOTH = 3,
};

enum PhaseMode : uint32_t {
    PHASE_MODE_1 = 0,
    PHASE_MODE_2 = 1,
    PHASE_MODE_4 = 2,
    PHASE_MODE_8 = 3,
    PHASE_MODE_16 = 4,
};

enum MipiFsFePosition : uint32_t {
    MIPI_FS_FE_SUBFRAME = 0,
    MIPI_FS_FE_PHASE = 1,
    MIPI_FS_FE_FRAME = 2,
    MIPI_FS_FE_DEPTHMAP = 3,
};

enum SequenceRepeatMode : uint32_t {
    SEQUENCE_MODE_NON_AUTO = 0,
    SEQUENCE_MODE_AUTO_REPEAT = 1,
};

enum SequenceTriggerMode : uint32_t {
    TRIGGER_MODE_SLAVE_MODE = 0,
    TRIGGER_MODE_MASTER_MODE = 1,
};

enum TSensorMode : uint32_t {
    TEMP_SENSOR_MODE_EVERYSUBFRAME = 0,
    TEMP_SENSOR_MODE_EVERYPHASE = 1,
    TEMP_SENSOR_MODE_NONE = 2,
};

struct SequenceSchedule {
    uint8_t slot0SeqNum;
    uint8_t slot1SeqNum;
    uint8_t slot2SeqNum;
    uint8_t slot3SeqNum;
};

// Integration times of one MIPI frame, nanoseconds.
struct FrameIntegrationTime {
    uint32_t phase1To4Time;
    uint32_t phase5To8Time;
    uint32_t specialPhaseTime;
};

// Modulation clock dividers of one MIPI frame: frequency = 480 MHz / divider.
struct FrameFrequencyModulation {
    uint32_t phase1To4PllDllDiv;
    uint32_t phase5To8PllDllDiv;
    uint32_t specPhasePllDllDiv;
};

// Capacity of the two path fields, terminating zero included.
constexpr int kCfgPathLen = 200;

// Sensor configuration of one work mode. The two paths are held in the record itself, so a
// copy handed to a stage never changes behind its back.
struct TofConfig {
    TofWorkMode workMode;
    TofFrameWorkMode frameMode;
    SubFramePhaseMode subFramePhaseMode[4];
    SpecialFrameMode specFrameMode[4];
    SpecialFrameBgMode specBgMode;
    SequenceSchedule seqSchedule;
    FrameIntegrationTime intTime[4];
    FrameFrequencyModulation fm[4];
    uint32_t subFrameNumPerFrame[4];
    MirrorMode mirrorMode;
    PhaseMode phaseMode;
    uint32_t ledMode;
    uint32_t seqNumPerDepthMap;
    MipiFsFePosition mipiFsFePos;
    SequenceRepeatMode seqRepeatMode;
    SequenceTriggerMode triggerMode;
    uint32_t slaveTrigOnPosLevel;
    TSensorMode tSensorMode;
    uint32_t performClkChanges;
    ROI roi;
    uint32_t fps;
    BinningMode binningMode;
    char eepromPath[kCfgPathLen];   // calibration memory device file; empty: none
    char cfgFilePath[kCfgPathLen];  // configuration directory
};

// Correction switches (0 or 1) and numbers; distances in millimetres.
struct AlgoCorrParams {
    uint32_t bOutPC_Corr;
    uint32_t bOutConfid_Corr;
    uint32_t ucOutPCType_Corr;
    uint32_t ucOutDepthValueType_Corr;
    uint32_t ucOutDepthDataType_Corr;
    uint32_t bCorrBP;
    uint32_t bCorrLen;
    uint32_t bCorrT;
    uint32_t bCorrOFS;
    uint32_t bCorrFPPN;
    uint32_t bCorrWig;
    uint32_t bCorrFPN;
    uint32_t bCorrLUMA;
    uint32_t bCorrMask;
    uint32_t bDeMotionBlur;
    uint32_t bLenFillInvalidPixels;
    uint32_t bLenCutInvalidPixels;
    uint32_t bCorrOffset;
    uint32_t sOffsetCorrMM_F1;
    uint32_t sOffsetCorrMM_F2;
    uint32_t sOffsetCorrMM_F3;
    uint32_t sOffsetCorrMM_F4;
    uint32_t bSFDeAliasing;
    uint32_t ucPresetMaxDistMM;
    uint32_t ucEnableWBAbnormalPnts;
    uint32_t FusErrExpMinTsh;
    uint32_t bAE;
    uint32_t bAntiALI_Corr;
    uint32_t bEnableRegistration;
};

// Post-processing switches (0 or 1), levels (0 ... 5) and numbers; distances in millimetres.
struct AlgoPostParams {
    uint32_t bOutPC_PP;
    uint32_t bOutConfid_PP;
    uint32_t bOutFlag_PP;
    uint32_t ucOutPCType_PP;
    uint32_t ucOutDepthValueType_PP;
    uint32_t ucOutDepthDataType_PP;
    uint32_t ucOutGrayDataType_PP;
    uint32_t eTDenoiseLvl_Depth;
    uint32_t eSDenoiseLvl_Depth;
    uint32_t eTDenoiseMethod_Depth;
    uint32_t eSDenoiseMethod_Depth;
    uint32_t eTDenoiseLvl_Gray;
    uint32_t eSDenoiseLvl_Gray;
    uint32_t eTDenoiseMethod_Gray;
    uint32_t eSDenoiseMethod_Gray;
    uint32_t eRDOLvl;
    uint32_t bDeFlyPixelStyle;
    uint32_t bDeHoles;
    uint32_t bThRepairLowConfidence;
    uint32_t bAntiALI_PP;
    uint32_t bAntiMCI;
    uint32_t usValidDistMinMM;
    uint32_t usValidDistMaxMM;
};

struct AlgoCfgParams {
    AlgoCorrParams corrParams;
    AlgoPostParams ppParams;
    uint32_t useCorrParams;
    uint32_t usePostProcParams;
};

// benableAE value that leaves auto exposure to the algorithm file's "AE" key.
constexpr uint32_t kAEFromFile = 0xFFFFFFFFu;

// Values the caller sets through the C interface; they override the algorithm file.
struct AlgoParamsCfgByUser {
    uint32_t benableAE;  // 0 off, 1 on, kAEFromFile: the algorithm file's "AE" decides
    DENOISE_LEVEL eTDenoiseLvl_Depth;
    DENOISE_LEVEL eSDenoiseLvl_Depth;
    DENOISE_LEVEL eTDenoiseLvl_Gray;
    DENOISE_LEVEL eSDenoiseLvl_Gray;
    DENOISE_LEVEL eRDOLvl;
    uint32_t bDeFlyPixelStyle;
    uint8_t ucEnableDeHoles;
    uint32_t usValidDistMinMM;
    uint32_t usValidDistMaxMM;
    const char* cfgFilePath;  // configuration directory; null reads as empty
};

}  // namespace QySdk
