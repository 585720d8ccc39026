/*
 * Builds the two entry-point tables for the linked algorithm libraries, one for the correction
 * stage and one for the post-processing stage. Each table is a function-local static, made on the
 * first call and returned by reference on every later call.
 */
#include "stage_library.h"

namespace QySdk {

const CorrLibrary& linkedCorrLibrary() {
    static const CorrLibrary lib{&qytcorrGetVersion,       &qytcorrInit,
                                 &qytcorrSetDynamicConfig, &qytcorrRunCorrection,
                                 &qytcorrRelease,          &qytcorrGetUsecaseImagesCnt,
                                 &CheckFrameRecords};
    return lib;
}

const PpLibrary& linkedPpLibrary() {
    static const PpLibrary lib{&qytppGetVersion, &qytppInit, &qytppSetDynamicConfig,
                               &qytppRunPostProcess, &qytppRelease};
    return lib;
}

}  // namespace QySdk
