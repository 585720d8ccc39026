// Orchestration object of the SDK: owns the sensor and algorithm configuration read at every
// start, and the rule that gives the MIPI frames per depth map.
//
// Threading: the configuration is read and written on the caller's thread only, before the
// workers start; the stages work on their own copies.
#pragma once

#include <cstdint>
#include <string>

#include "algo_config.h"
#include "fileHelper.h"
#include "qy_types.h"

namespace QySdk {

// File names of the two configuration texts (INI syntax despite the extension).
constexpr const char* kCameraCfgFile = "ConfigCamera.json";
constexpr const char* kAlgoCfgFile = "ConfigAlgorithm.json";

class algoCommon {
public:
    algoCommon();

    // Loads the camera file, chooses the section of modeCfg and fills config_ from it, then
    // copies ROI, frame rate and binning from frameCfg. On any failure config_ keeps its earlier
    // contents: STATUS_UNAVAILABLE (file or section missing) or STATUS_INVALID_ARGUMENT (the
    // configuration directory does not fit config_.cfgFilePath).
    Status FillCameraParas(const AlgoParamsCfgByUser& algoUserCfg, const WorkModeConfig& modeCfg,
                           const FrameProfile& frameCfg);

    // The first section, in file order, whose "WorkMode" and "SubWorkMode" (missing reads as 0)
    // equal the request; STATUS_GENERIC_ERROR when none does.
    Status CheckWorkMode(fileHelper& iniFile, const WorkModeConfig& modeCfg,
                         std::string* sectionName);

    // Loads the algorithm file, fills algCfg_ (missing keys take their defaults), applies the
    // caller's overrides and records the configuration directory. STATUS_UNAVAILABLE when the
    // file is missing, STATUS_INVALID_ARGUMENT when the directory path does not fit; algCfg_ is
    // untouched in both cases.
    Status FillAlgoParas(const AlgoParamsCfgByUser& algoUserCfg);

    // MIPI frames that make up one depth map; 0 for combinations the SDK does not process.
    uint32_t CalcFrameNumPerDepth(uint32_t workMode, uint32_t subworkmode) const;

    TofConfig config_;
    AlgoCfgParams algCfg_;
};

// Debug dump of a sensor configuration.
void printSensorCfg(const TofConfig& config);

// Modulation frequency in MHz of one MIPI frame: 480 MHz divided by the frame's phase divider,
// truncated to whole MHz; 0 for a zero divider. freqIndex 0 picks the frame that carries the
// phase images of the sub work mode; any other value (0 ... 3) names the frame directly.
float GetModFreq(const TofConfig& config, uint32_t freqIndex);

}  // namespace QySdk
