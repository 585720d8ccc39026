// Text log files of the post-processing library, written into the working directory. Every
// writer opens the file, writes and closes it again, so a crash loses no line already written.
// A call logs only when its switch is exactly 1.
#pragma once

#include <cstdint>

namespace NAMESPACE_PP {

extern const char kInitLogFile[];          // "zuzeda_tofpostproc_init_log.txt"
extern const char kDynLogFile[];           // "zuzeda_tofpostproc_dynconfig_log.txt"
extern const char kRunLogFile[];           // "zuzeda_tofpostproc_run_log.txt"
extern const char kReleaseLogFile[];       // "zuzeda_tofpostproc_release_log.txt"
extern const char kInitCostTimeLogFile[];  // "zuzeda_tofpostproc_init_costtime_log.txt"
extern const char kDynCostTimeLogFile[];   // "zuzeda_tofpostproc_dynconfig_costtime_log.txt"
extern const char kRunCostTimeLogFile[];   // "zuzeda_tofpostproc_run_costtime_log.txt"
extern const char kVersionFile[];          // "zuzeda_tofpostproc_version.txt"

// Phrases of the logs in the GBK code page.
extern const char kGbkDynException[];      // 动态参数配置异常！
extern const char kGbkCalcConfidFail[];    // 置信度计算失败
extern const char kGbkInvalidOutConfid[];  // 无效的输出置信度图指针
extern const char kGbkInvalidGlbVars[];    // 无效的全局变量结构体指针
extern const char kGbkCalcPCFail[];        // 点云计算失败
extern const char kGbkCalcPCAbnormal[];    // 点云计算异常
extern const char kGbkInvalidModuleGlb[];  // 无效的模块全局 (followed by "buffer")
extern const char kGbkNoPCMap[];           // 未生成点云图坐标映射表
extern const char kGbkGrayMapFail[];       // 灰度映射失败
extern const char kGbkNoGammaLUT[];        // 未生成查询表
extern const char kGbkMapFail[];           // 映射失败 (after "Gamma")

inline bool PP_LogIsOn(uint8_t ucEnableLogFile) {
    return ucEnableLogFile == 1;
}

// Creates (truncates) the file and writes text; does nothing when logging is off.
void PP_LogCreate(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcText);

// Appends printf-formatted text; does nothing when logging is off.
void PP_LogAppend(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace NAMESPACE_PP
