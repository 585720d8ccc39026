// Text log files of the algorithm libraries, written into the working directory. Every writer
// opens the file, writes and closes it again, so a crash loses no line already written and the
// writers of one call need not share a stream. A call logs only when its switch is exactly 1
// (0 and every other value mean off).
#pragma once

#include <cstdarg>
#include <cstdint>

// Declares, in the enclosing namespace, the eight log files of one library, named
// "zuzeda_tof" LIB "_<what>.txt": kInitLogFile (init_log), kInitCostTimeLogFile
// (init_costtime_log), kRunLogFile (run_log), kRunCostTimeLogFile (run_costtime_log),
// kDynLogFile (dynconfig_log), kDynCostTimeLogFile (dynconfig_costtime_log), kReleaseLogFile
// (release_log) and kVersionFile (version).
#define ALGO_DECLARE_LOG_FILES(LIB)                                                               \
    inline constexpr char kInitLogFile[] = "zuzeda_tof" LIB "_init_log.txt";                      \
    inline constexpr char kInitCostTimeLogFile[] = "zuzeda_tof" LIB "_init_costtime_log.txt";     \
    inline constexpr char kRunLogFile[] = "zuzeda_tof" LIB "_run_log.txt";                        \
    inline constexpr char kRunCostTimeLogFile[] = "zuzeda_tof" LIB "_run_costtime_log.txt";       \
    inline constexpr char kDynLogFile[] = "zuzeda_tof" LIB "_dynconfig_log.txt";                  \
    inline constexpr char kDynCostTimeLogFile[] = "zuzeda_tof" LIB "_dynconfig_costtime_log.txt"; \
    inline constexpr char kReleaseLogFile[] = "zuzeda_tof" LIB "_release_log.txt";                \
    inline constexpr char kVersionFile[] = "zuzeda_tof" LIB "_version.txt"

namespace NAMESPACE_ALGO {

inline bool ALGO_LogIsOn(uint8_t ucEnableLogFile) {
    return ucEnableLogFile == 1;
}

// Creates (truncates) the file and writes text; does nothing when logging is off or the file
// cannot be opened.
void ALGO_LogCreate(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcText);

// Appends printf-formatted text; does nothing when logging is off or the file cannot be opened.
void ALGO_LogAppend(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));
void ALGO_LogAppendV(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat,
                     va_list args) __attribute__((format(printf, 3, 0)));

// Defines, in the enclosing namespace, a library's own names for the writers above: IS_ON(switch),
// CREATE(file, switch, text) and APPEND(file, switch, printf format, ...), with the format
// checked at every call.
#define ALGO_DECLARE_LOG_WRITERS(IS_ON, CREATE, APPEND)                                       \
    inline bool IS_ON(uint8_t ucEnableLogFile) {                                              \
        return NAMESPACE_ALGO::ALGO_LogIsOn(ucEnableLogFile);                                 \
    }                                                                                         \
    inline void CREATE(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcText) { \
        NAMESPACE_ALGO::ALGO_LogCreate(pcFileName, ucEnableLogFile, pcText);                  \
    }                                                                                         \
    __attribute__((format(printf, 3, 4))) inline void APPEND(                                 \
        const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat, ...) {         \
        if (!NAMESPACE_ALGO::ALGO_LogIsOn(ucEnableLogFile))                                   \
            return;                                                                           \
        va_list args;                                                                         \
        va_start(args, pcFormat);                                                             \
        NAMESPACE_ALGO::ALGO_LogAppendV(pcFileName, ucEnableLogFile, pcFormat, args);         \
        va_end(args);                                                                         \
    }                                                                                         \
    static_assert(true, "")

// Phrases both libraries write, in the GBK code page.
inline constexpr char kGbkDynException[] =  // 动态参数配置异常！
    "\xB6\xAF\xCC\xAC\xB2\xCE\xCA\xFD\xC5\xE4\xD6\xC3\xD2\xEC\xB3\xA3\xA3\xA1";
inline constexpr char kGbkInvalidGlbVars[] =  // 无效的全局变量结构体指针
    "\xCE\xDE\xD0\xA7\xB5\xC4\xC8\xAB\xBE\xD6\xB1\xE4\xC1\xBF\xBD\xE1\xB9\xB9\xCC\xE5\xD6\xB8\xD5"
    "\xEB";
inline constexpr char kGbkConfidenceFail[] =  // 置信度计算失败
    "\xD6\xC3\xD0\xC5\xB6\xC8\xBC\xC6\xCB\xE3\xCA\xA7\xB0\xDC";
inline constexpr char kGbkInvalidConfPtr[] =  // 无效的输出置信度图指针
    "\xCE\xDE\xD0\xA7\xB5\xC4\xCA\xE4\xB3\xF6\xD6\xC3\xD0\xC5\xB6\xC8\xCD\xBC\xD6\xB8\xD5\xEB";
inline constexpr char kGbkPointCloudFail[] =  // 点云计算失败
    "\xB5\xE3\xD4\xC6\xBC\xC6\xCB\xE3\xCA\xA7\xB0\xDC";
inline constexpr char kGbkInvalidModGlb[] =  // 无效的模块全局
    "\xCE\xDE\xD0\xA7\xB5\xC4\xC4\xA3\xBF\xE9\xC8\xAB\xBE\xD6";
inline constexpr char kGbkNoPointCloudMap[] =  // 未生成点云图坐标映射表
    "\xCE\xB4\xC9\xFA\xB3\xC9\xB5\xE3\xD4\xC6\xCD\xBC\xD7\xF8\xB1\xEA\xD3\xB3\xC9\xE4\xB1\xED";

}  // namespace NAMESPACE_ALGO
