#include "common/pp_log.h"

#include <cstdarg>
#include <cstdio>

namespace NAMESPACE_PP {

const char kInitLogFile[] = "zuzeda_tofpostproc_init_log.txt";
const char kDynLogFile[] = "zuzeda_tofpostproc_dynconfig_log.txt";
const char kRunLogFile[] = "zuzeda_tofpostproc_run_log.txt";
const char kReleaseLogFile[] = "zuzeda_tofpostproc_release_log.txt";
const char kInitCostTimeLogFile[] = "zuzeda_tofpostproc_init_costtime_log.txt";
const char kDynCostTimeLogFile[] = "zuzeda_tofpostproc_dynconfig_costtime_log.txt";
const char kRunCostTimeLogFile[] = "zuzeda_tofpostproc_run_costtime_log.txt";
const char kVersionFile[] = "zuzeda_tofpostproc_version.txt";

const char kGbkDynException[] =
    "\xB6\xAF\xCC\xAC\xB2\xCE\xCA\xFD\xC5\xE4\xD6\xC3\xD2\xEC\xB3\xA3\xA3\xA1";
const char kGbkCalcConfidFail[] = "\xD6\xC3\xD0\xC5\xB6\xC8\xBC\xC6\xCB\xE3\xCA\xA7\xB0\xDC";

void PP_LogCreate(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcText) {
    if (!PP_LogIsOn(ucEnableLogFile))
        return;
    if (FILE* f = std::fopen(pcFileName, "wb")) {
        std::fputs(pcText, f);
        std::fclose(f);
    }
}

void PP_LogAppend(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat, ...) {
    if (!PP_LogIsOn(ucEnableLogFile))
        return;
    FILE* f = std::fopen(pcFileName, "ab");
    if (!f)
        return;
    va_list args;
    va_start(args, pcFormat);
    std::vfprintf(f, pcFormat, args);
    va_end(args);
    std::fclose(f);
}

}  // namespace NAMESPACE_PP
