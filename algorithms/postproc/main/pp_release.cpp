// qytppRelease and qytppGetVersion.
#include <cstdio>

#include "qyalgo/algo_barrier.h"
#include "common/pp_buffers.h"
#include "common/pp_log.h"
#include "main/pp_internal.h"
#include "qyaCommon.h"

using namespace NAMESPACE_PP;

// Ordering matters here. The handle leaves the registry before its memory is freed, and the
// caller's pointer is nulled last, so a second release of the same variable stops at the null
// check instead of freeing twice.
static void qytppReleaseBody(void** pGlbBuffer, uint8_t ucEnableLogFile) {
    const uint8_t log = ucEnableLogFile;
    PP_LogCreate(kReleaseLogFile, log, "\nTof post-processing algorithm is releasing ...\n\n");
    // Both a null pointer-to-handle and an already released handle end here, with nothing freed.
    if (!pGlbBuffer || !*pGlbBuffer) {
        PP_LogAppend(kReleaseLogFile, log, "    ------ Error: the input pGlbBuffer == NULL\n");
        return;
    }
    // Only handles this library handed out are freed; anything else is left alone.
    if (!PP_IsRegisteredHandle(*pGlbBuffer)) {
        PP_LogAppend(kReleaseLogFile, log,
                     "    ------ Error: the input pGlbBuffer has been changed\n");
        return;
    }
    PP_UnregisterHandle(*pGlbBuffer);
    PP_ReleaseHandle(static_cast<GLB_BUFFERS*>(*pGlbBuffer));
    *pGlbBuffer = nullptr;
    PP_LogAppend(kReleaseLogFile, log, "\nThe global buffers has been successfully freed!\n");
}

// With a buffer, snprintf writes at most 40 bytes including the terminator, so the caller's buffer
// must hold 40. Without one, the version goes to the version file, and a failed fopen writes
// nothing.
static void qytppGetVersionBody(char* pcDllVersion) {
    char date[16] = {};
    GLB_GetCompileTime(date, DATE_TYPE_YYMMDD, TIME_TYPE_NONE);
    if (pcDllVersion) {
        std::snprintf(pcDllVersion, 40, "zuzeda_TofPostProc_V2.0.5.3_%s", date);
        return;
    }
    if (FILE* f = std::fopen(kVersionFile, "wb")) {
        std::fprintf(f, "\nCurrent dll_TofPostProcess.dll/lib/so/a Version is:\n");
        std::fprintf(f, "\nqyalib_TofPostProc_V2.0.5.3_%s\n", date);
        std::fclose(f);
    }
}

// The entry points proper: nothing thrown inside a call reaches the C caller.
extern "C" void qytppRelease(void** pGlbBuffer, uint8_t ucEnableLogFile) {
    // An exception from the body is caught by the barrier, and its message line is appended to the
    // release log.
    NAMESPACE_ALGO::ALGO_Barrier(
        "qytppRelease", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] { qytppReleaseBody(pGlbBuffer, ucEnableLogFile); },
        [&](const char* line) { PP_LogAppend(kReleaseLogFile, ucEnableLogFile, "\n%s\n", line); });
}

extern "C" void qytppGetVersion(char* pcDllVersion) {
    NAMESPACE_ALGO::ALGO_Barrier(
        "qytppGetVersion", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] { qytppGetVersionBody(pcDllVersion); }, [](const char*) {});
}
