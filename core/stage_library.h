// The entry points of the two algorithm libraries as tables, so that the stage drivers can be
// run against doubles in tests (a failing run, a slow run) while the SDK uses the linked
// libraries.
#pragma once

#include <cstdint>
#include <string>

#include <qytcorr/qytcorr.h>
#include <qytpp/qytpp.h>

#include "frame_check.h"

namespace QySdk {

struct CorrLibrary {
    void (*getVersion)(char* version);
    void* (*init)(CORR_FIXPARA* fix, uint32_t* succ, uint32_t* abn, uint8_t log, uint8_t costLog);
    void (*setDynamicConfig)(void* handle, CORR_DYNPARA* dyn, uint32_t* succ, uint32_t* abn,
                             uint8_t log);
    void (*run)(void* handle, CORR_INDATAS* in, CORR_OUTDATAS* out, uint32_t* succ, uint32_t* abn,
                uint8_t log);
    void (*release)(void** handle, uint8_t log);
    uint8_t (*imagesCnt)(uint8_t usecase, uint8_t depthPhaseNum);
    // The check a frame passes before run (CheckFrameRecords for the linked library); null: a
    // stand-in library that reads no embedded data, every frame goes to run.
    bool (*checkFrame)(const CORR_INDATAS& in, const FrameExpectation& e,
                       std::string* why) = nullptr;
};

struct PpLibrary {
    void (*getVersion)(char* version);
    void* (*init)(uint32_t* succ, int width, int height, uint8_t log, uint8_t costLog);
    void (*setDynamicConfig)(void* handle, PP_DYNPARA* dyn, int width, int height, uint32_t* succ,
                             uint32_t* abn, uint8_t log);
    void (*run)(void* handle, PP_DATAS* datas, uint32_t* succ, uint32_t* abn, uint8_t log);
    void (*release)(void** handle, uint8_t log);
};

// The libraries linked into libqy4c.
const CorrLibrary& linkedCorrLibrary();
const PpLibrary& linkedPpLibrary();

}  // namespace QySdk
