/*
 * Writes the library's log files: LOG_Create replaces a file with one text, LOG_Append adds
 * printf-style text, and both return at once unless LOG_IsOn accepts the switch value. The
 * constants name the log and version files, which are bare names and so open relative to the
 * current working directory, and hold fixed message byte strings.
 */
#include "common/corr_log.h"

#include <cstdarg>
#include <cstdio>

namespace NAMESPACE_CORR {

const char kInitLogFile[] = "zuzeda_tofcorrection_init_log.txt";
const char kInitCostTimeLogFile[] = "zuzeda_tofcorrection_init_costtime_log.txt";
const char kRunCostTimeLogFile[] = "zuzeda_tofcorrection_run_costtime_log.txt";
const char kDynLogFile[] = "zuzeda_tofcorrection_dynconfig_log.txt";
const char kDynCostTimeLogFile[] = "zuzeda_tofcorrection_dynconfig_costtime_log.txt";
const char kRunLogFile[] = "zuzeda_tofcorrection_run_log.txt";
const char kReleaseLogFile[] = "zuzeda_tofcorrection_release_log.txt";
const char kVersionFile[] = "zuzeda_tofcorrection_version.txt";

const char kGbkInitException[] = "\xB3\xF5\xCA\xBC\xBB\xAF\xD2\xEC\xB3\xA3\xA3\xA1";
const char kGbkUnknownWorkMode[] =
    "\xCE\xB4\xD6\xAA\xB5\xC4\xB9\xA4\xD7\xF7\xC4\xA3\xCA\xBD\xC9\xE8\xD6\xC3";
const char kGbkDynException[] =
    "\xB6\xAF\xCC\xAC\xB2\xCE\xCA\xFD\xC5\xE4\xD6\xC3\xD2\xEC\xB3\xA3\xA3\xA1";
const char kGbkInvalidDynPara[] =
    "\xCE\xDE\xD0\xA7\xB5\xC4\xCA\xE4\xC8\xEB\xB6\xAF\xCC\xAC\xC5\xE4\xD6\xC3\xB2\xCE\xCA\xFD";
const char kGbkInvalidDepthMap[] =
    "\xCE\xDE\xD0\xA7\xB5\xC4\xCB\xE3\xB7\xA8\xCA\xE4\xC8\xEB\xB5\xA5\xB8\xF6\xB4\xF3\xD6\xA1"
    "\xCA\xFD\xBE\xDD\xD6\xB8\xD5\xEB";

void LOG_Create(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcText) {
    if (!LOG_IsOn(ucEnableLogFile))
        return;
    // Mode wb truncates an existing file, so it keeps only pcText afterwards; a failed open is
    // silently ignored.
    if (FILE* f = std::fopen(pcFileName, "wb")) {
        std::fputs(pcText, f);
        std::fclose(f);
    }
}

void LOG_Append(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat, ...) {
    if (!LOG_IsOn(ucEnableLogFile))
        return;
    // The file is opened and closed on every call, so each line is flushed before the call returns
    // and no handle stays open between calls.
    FILE* f = std::fopen(pcFileName, "ab");
    if (!f)
        return;
    va_list args;
    va_start(args, pcFormat);
    std::vfprintf(f, pcFormat, args);
    va_end(args);
    std::fclose(f);
}

}  // namespace NAMESPACE_CORR
