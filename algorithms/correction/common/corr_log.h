// Text log files of the correction library, written into the working directory. Every writer
// opens the file, writes and closes it again, so a crash loses no line already written and the
// writers of one call need not share a stream. A call logs only when its switch is exactly 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NAMESPACE_CORR {

extern const char kInitLogFile[];          // "zuzeda_tofcorrection_init_log.txt"
extern const char kInitCostTimeLogFile[];  // "zuzeda_tofcorrection_init_costtime_log.txt"
extern const char kRunCostTimeLogFile[];   // "zuzeda_tofcorrection_run_costtime_log.txt"
extern const char kDynLogFile[];           // "zuzeda_tofcorrection_dynconfig_log.txt"
extern const char kDynCostTimeLogFile[];   // "zuzeda_tofcorrection_dynconfig_costtime_log.txt"
extern const char kRunLogFile[];           // "zuzeda_tofcorrection_run_log.txt"
extern const char kReleaseLogFile[];       // "zuzeda_tofcorrection_release_log.txt"
extern const char kVersionFile[];          // "zuzeda_tofcorrection_version.txt"

// Phrases of the logs in the GBK code page.
extern const char kGbkInitException[];    // 初始化异常！
extern const char kGbkUnknownWorkMode[];  // 未知的工作模式设置
extern const char kGbkDynException[];     // 动态参数配置异常！
extern const char kGbkInvalidDynPara[];   // 无效的输入动态配置参数
extern const char kGbkInvalidDepthMap[];  // 无效的算法输入单个大帧数据指针

extern const char kGbkInvalidGlbVars[];    // 无效的全局变量结构体指针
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
extern const char kGbkConfidenceFail[];    // 置信度计算失败
extern const char kGbkInvalidOutConf[];    // 无效的算法输出置信度图
extern const char kGbkInvalidConfPtr[];    // 无效的输出置信度图指针
extern const char kGbkPointCloudAbnor[];   // 点云计算执行异常
extern const char kGbkPointCloudFail[];    // 点云计算失败
extern const char kGbkInvalidModGlb[];     // 无效的模块全局
extern const char kGbkNoPointCloudMap[];   // 未生成点云图坐标映射表
extern const char kGbkSingleDepthFail[];   // 单频深度去修正失败

inline bool LOG_IsOn(uint8_t ucEnableLogFile) {
    return ucEnableLogFile == 1;
}

// Creates (truncates) the file and writes text; does nothing when logging is off.
void LOG_Create(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcText);

// Appends printf-formatted text; does nothing when logging is off.
void LOG_Append(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));

// Lines a check collects before the heading that announces them (truncated when too long).
struct LOG_LINES {
    char acText[2048];
    size_t uiLen;
    int iCount;  // lines added
};
void LOG_AddLine(LOG_LINES* pstLines, const char* pcFormat, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace NAMESPACE_CORR
