// Text log files of the post-processing library: its file names and phrases over the log writers
// both algorithm libraries share (qyalgo/algo_log.h). A call logs only when its switch is
// exactly 1.
#pragma once

#include <cstdint>

#include "qyalgo/algo_log.h"

namespace NAMESPACE_PP {

// kInitLogFile "zuzeda_tofpostproc_init_log.txt", kRunLogFile "..._run_log.txt", and so on
// (see ALGO_DECLARE_LOG_FILES).
ALGO_DECLARE_LOG_FILES("postproc");

// Phrases of the logs in the GBK code page; those the correction writes too are shared.
using NAMESPACE_ALGO::kGbkDynException;    // 动态参数配置异常！
using NAMESPACE_ALGO::kGbkInvalidGlbVars;  // 无效的全局变量结构体指针
inline constexpr const auto& kGbkCalcConfidFail = NAMESPACE_ALGO::kGbkConfidenceFail;
inline constexpr const auto& kGbkInvalidOutConfid = NAMESPACE_ALGO::kGbkInvalidConfPtr;
inline constexpr const auto& kGbkCalcPCFail = NAMESPACE_ALGO::kGbkPointCloudFail;
// 无效的模块全局 (followed by "buffer")
inline constexpr const auto& kGbkInvalidModuleGlb = NAMESPACE_ALGO::kGbkInvalidModGlb;
inline constexpr const auto& kGbkNoPCMap = NAMESPACE_ALGO::kGbkNoPointCloudMap;
extern const char kGbkCalcPCAbnormal[];  // 点云计算异常
extern const char kGbkGrayMapFail[];     // 灰度映射失败
extern const char kGbkNoGammaLUT[];      // 未生成查询表
extern const char kGbkMapFail[];         // 映射失败 (after "Gamma")

// PP_LogIsOn(switch), PP_LogCreate(file, switch, text) and PP_LogAppend(file, switch, format,
// ...): create (truncate) a file with a text, append printf-formatted text; nothing when logging
// is off.
ALGO_DECLARE_LOG_WRITERS(PP_LogIsOn, PP_LogCreate, PP_LogAppend);

}  // namespace NAMESPACE_PP
