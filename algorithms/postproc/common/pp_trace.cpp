/*
 * Appends one record to the handle's step trace. It does nothing without a trace or once 32
 * records are kept, and it drops any arguments beyond 16.
 */
#include "common/pp_trace.h"

namespace NAMESPACE_PP {

void PP_TraceStep(GLB_BUFFERS* g, PP_STEP_ID eStep, std::initializer_list<int32_t> args,
                  float fArg) {
    PP_STEP_TRACE* t = g ? g->pstStepTrace : nullptr;
    if (!t || t->iCount < 0 || t->iCount >= kTraceSteps)
        return;
    PP_STEP_RECORD& r = t->stSteps[t->iCount++];
    r = PP_STEP_RECORD{};
    r.iStep = eStep;
    for (int32_t a : args) {
        if (r.iArgCount < kTraceArgs)
            r.iArgs[r.iArgCount++] = a;
    }
    r.fArg = fArg;
}

}  // namespace NAMESPACE_PP
