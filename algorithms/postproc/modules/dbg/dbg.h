// Diagnostics module (prefix DBG): cost-time statistics of the entry points, written to the
// cost-time log files when qytppInit switched them on. Its table exists only then.
#pragma once

#include <cstdint>

#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

constexpr int kDbgTimedCalls = 3;  // init, dynamic configuration, run

struct DBG_Global_Variables {
    BBOOL bEnableCostTime;  // the cost-time switch of qytppInit
};

struct DBG_Gloabl_Buffer_Pointer {
    uint32_t uiFixBufferBytes;
    uint32_t uiDynBufferBytes;
    DBG_Global_Variables* pstGlbVars;
    double* pdCostTimeMS;  // per timed call: total milliseconds
    uint32_t* puiCalls;    // per timed call: number of calls
};

DBG_Gloabl_Buffer_Pointer* DBG_AllocateFixGlbBuffers();
void DBG_InitGlbVars(DBG_Gloabl_Buffer_Pointer* pGlbBuffer);
bool DBG_AllocateDynGlbBuffers(DBG_Gloabl_Buffer_Pointer* pGlbBuffer);
void DBG_ReleaseDynBuffers(DBG_Gloabl_Buffer_Pointer* pGlbBuffer);
void DBG_ReleaseGlbBuffers(void** ppGlbBuffer);

// Adds one call of iCall taking fMS milliseconds; false when cost timing is off.
bool DBG_AddCostTime(DBG_Gloabl_Buffer_Pointer* pGlbBuffer, int iCall, double dMS);

}  // namespace NAMESPACE_PP
