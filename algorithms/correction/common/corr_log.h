// Text log files of the correction library: its file names and phrases over the log writers both
// algorithm libraries share (qyalgo/algo_log.h). A call logs only when its switch is exactly 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qyalgo/algo_log.h"

namespace NAMESPACE_CORR {

// kInitLogFile "zuzeda_tofcorrection_init_log.txt", kRunLogFile "..._run_log.txt", and so on
// (see ALGO_DECLARE_LOG_FILES).
ALGO_DECLARE_LOG_FILES("correction");

// Phrases of the logs in the GBK code page; those the post-processing writes too are shared.
using NAMESPACE_ALGO::kGbkConfidenceFail;
using NAMESPACE_ALGO::kGbkDynException;
using NAMESPACE_ALGO::kGbkInvalidConfPtr;
using NAMESPACE_ALGO::kGbkInvalidGlbVars;
using NAMESPACE_ALGO::kGbkInvalidModGlb;
using NAMESPACE_ALGO::kGbkNoPointCloudMap;
using NAMESPACE_ALGO::kGbkPointCloudFail;

extern const char kGbkInitException[];    // 初始化异常！
extern const char kGbkUnknownWorkMode[];  // 未知的工作模式设置
extern const char kGbkInvalidDynPara[];   // 无效的输入动态配置参数
extern const char kGbkInvalidDepthMap[];  // 无效的算法输入单个大帧数据指针

extern const char kGbkInvalidPhase[];      // 无效的相位图指针
extern const char kGbkInvalidPhaseDiff[];  // 无效的相位差图指针
extern const char kGbkPhaseDiffFail[];     // 相位差图计算失败
extern const char kGbkCalcDepthFail[];     // 深度计算失败
extern const char kGbkInvalidOutDepth[];   // 无效的算法输出深度图
extern const char kGbkInvalidOutAmp[];     // 无效的算法输出幅度图
extern const char kGbkInvalidOutFlag[];    // 无效的算法输出标记图
extern const char kGbkPointer[];           // 指针
extern const char kGbkFusionFail[];        // 多频融合失败
extern const char kGbkBPFail[];            // 坏点校正失败
extern const char kGbkLenFail[];           // 镜头校正失败
extern const char kGbkCorrectFail[];       // 校正失败
extern const char kGbkDiffBufferType[];    // 输出图像缓存类型与初始化设置不一致
extern const char kGbkUserNoBuffer[];      // 用户缓存类型但未分配缓存
extern const char kGbkInnerNoBuffer[];     // 内部缓存类型但内部未分配缓存
extern const char kGbkInitNotInner[];      // 初始化设置不是内部缓存类型
extern const char kGbkNullNotInFix[];      // 缓存类型为空但初始化设置不为空
extern const char kGbkUnknownType[];       // 未知的缓存类型，已设为空
extern const char kGbkInvalidInner[];      // 无效的内部图像缓存
extern const char kGbkInvalidOutConf[];    // 无效的算法输出置信度图
extern const char kGbkPointCloudAbnor[];   // 点云计算执行异常
extern const char kGbkSingleDepthFail[];   // 单频深度去修正失败

// LOG_IsOn(switch), LOG_Create(file, switch, text) and LOG_Append(file, switch, format, ...):
// create (truncate) a file with a text, append printf-formatted text; nothing when logging is off.
ALGO_DECLARE_LOG_WRITERS(LOG_IsOn, LOG_Create, LOG_Append);

// Lines a check collects before the heading that announces them (truncated when too long).
struct LOG_LINES {
    char acText[2048];
    size_t uiLen;
    int iCount;  // lines added
};
void LOG_AddLine(LOG_LINES* pstLines, const char* pcFormat, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace NAMESPACE_CORR
