/*
 * Marks a step skipped for lack of module buffers: it raises the allocation-failure bit in the
 * abnormal word and logs the step and the module.
 */
#include "common/pp_step.h"

#include "common/pp_log.h"

namespace NAMESPACE_PP {

void PP_ReportNoBuffers(const PP_RUN_CTX& c, const char* pcStep, const char* pcModule) {
    *c.abn |= PP_ARITH_ABNORMAL_FAIL_MALLOC;
    PP_LogAppend(kRunLogFile, c.log,
                 "    ------ PP_ARITH_ABNORMAL_FAIL_MALLOC: %s skipped, no %s buffers\n", pcStep,
                 pcModule);
}

}  // namespace NAMESPACE_PP
