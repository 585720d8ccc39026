/*
 * Writes the library's log files. Each writer checks the switch first, then opens the file, writes
 * and closes it. Create truncates the file, and both append forms format through the va_list
 * variant.
 */
#include "qyalgo/algo_log.h"

#include <cstdio>

namespace NAMESPACE_ALGO {

void ALGO_LogCreate(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcText) {
    if (!ALGO_LogIsOn(ucEnableLogFile))
        return;
    if (FILE* f = std::fopen(pcFileName, "wb")) {
        std::fputs(pcText, f);
        std::fclose(f);
    }
}

void ALGO_LogAppendV(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat,
                     va_list args) {
    if (!ALGO_LogIsOn(ucEnableLogFile))
        return;
    FILE* f = std::fopen(pcFileName, "ab");
    if (!f)
        return;
    std::vfprintf(f, pcFormat, args);
    std::fclose(f);
}

void ALGO_LogAppend(const char* pcFileName, uint8_t ucEnableLogFile, const char* pcFormat, ...) {
    // Checked here as well, so a call with logging off returns before va_start.
    if (!ALGO_LogIsOn(ucEnableLogFile))
        return;
    va_list args;
    va_start(args, pcFormat);
    ALGO_LogAppendV(pcFileName, ucEnableLogFile, pcFormat, args);
    va_end(args);
}

}  // namespace NAMESPACE_ALGO
