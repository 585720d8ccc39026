/*
 * Defines the log file names and the message phrases, and the two writers that put text into those
 * files when logging is switched on. PP_LogCreate starts a file afresh with a fixed text, and
 * PP_LogAppend adds printf-formatted text to the end of a file. Both open and close the file on
 * every call and keep no handle between calls, so the files can be created and appended to in any
 * order.
 */
#include "common/pp_log.h"

#include <cstdarg>
#include <cstdio>

namespace NAMESPACE_PP {

// No folder is prefixed, so fopen resolves these names against the process's current working
// directory.
const char kInitLogFile[] = "zuzeda_tofpostproc_init_log.txt";
const char kDynLogFile[] = "zuzeda_tofpostproc_dynconfig_log.txt";
const char kRunLogFile[] = "zuzeda_tofpostproc_run_log.txt";
const char kReleaseLogFile[] = "zuzeda_tofpostproc_release_log.txt";
const char kInitCostTimeLogFile[] = "zuzeda_tofpostproc_init_costtime_log.txt";
const char kDynCostTimeLogFile[] = "zuzeda_tofpostproc_dynconfig_costtime_log.txt";
const char kRunCostTimeLogFile[] = "zuzeda_tofpostproc_run_costtime_log.txt";
const char kVersionFile[] = "zuzeda_tofpostproc_version.txt";

// The phrases are given as escaped bytes, so the bytes written are exactly these whatever the
// compiler's source or execution character set.
const char kGbkDynException[] =
    "\xB6\xAF\xCC\xAC\xB2\xCE\xCA\xFD\xC5\xE4\xD6\xC3\xD2\xEC\xB3\xA3\xA3\xA1";
const char kGbkCalcConfidFail[] = "\xD6\xC3\xD0\xC5\xB6\xC8\xBC\xC6\xCB\xE3\xCA\xA7\xB0\xDC";
const char kGbkInvalidOutConfid[] =
    "\xCE\xDE\xD0\xA7\xB5\xC4\xCA\xE4\xB3\xF6\xD6\xC3\xD0\xC5\xB6\xC8\xCD\xBC\xD6\xB8\xD5\xEB";
const char kGbkInvalidGlbVars[] =
    "\xCE\xDE\xD0\xA7\xB5\xC4\xC8\xAB\xBE\xD6\xB1\xE4\xC1\xBF\xBD\xE1\xB9\xB9\xCC\xE5\xD6\xB8\xD5"
    "\xEB";
const char kGbkCalcPCFail[] = "\xB5\xE3\xD4\xC6\xBC\xC6\xCB\xE3\xCA\xA7\xB0\xDC";
const char kGbkCalcPCAbnormal[] = "\xB5\xE3\xD4\xC6\xBC\xC6\xCB\xE3\xD2\xEC\xB3\xA3";
const char kGbkInvalidModuleGlb[] = "\xCE\xDE\xD0\xA7\xB5\xC4\xC4\xA3\xBF\xE9\xC8\xAB\xBE\xD6";
const char kGbkNoPCMap[] =
    "\xCE\xB4\xC9\xFA\xB3\xC9\xB5\xE3\xD4\xC6\xCD\xBC\xD7\xF8\xB1\xEA\xD3\xB3\xC9\xE4\xB1\xED";
const char kGbkGrayMapFail[] = "\xBB\xD2\xB6\xC8\xD3\xB3\xC9\xE4\xCA\xA7\xB0\xDC";
const char kGbkNoGammaLUT[] = "\xCE\xB4\xC9\xFA\xB3\xC9\xB2\xE9\xD1\xAF\xB1\xED";
const char kGbkMapFail[] = "\xD3\xB3\xC9\xE4\xCA\xA7\xB0\xDC";

void PP_LogCreate(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcText) {
    if (!PP_LogIsOn(ucEnableLogFile))
        return;
    // Mode "wb" truncates any existing file; when the file cannot be opened, the call does nothing
    // and reports nothing.
    if (FILE* f = std::fopen(pcFileName, "wb")) {
        std::fputs(pcText, f);
        std::fclose(f);
    }
}

void PP_LogAppend(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat, ...) {
    if (!PP_LogIsOn(ucEnableLogFile))
        return;
    // Binary append writes at the end with no newline translation; when the open fails, the
    // message is dropped.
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
