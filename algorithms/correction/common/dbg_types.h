// Diagnostic records of a run (cost times, the monitored pixel). Their content is free in form
// and nothing fills them yet: the stages take them as opaque, optional pointers.
#pragma once

namespace NAMESPACE_CORR {
struct DBG_CTIME_RUN;
struct DBG_MONIPNTINFO;
}  // namespace NAMESPACE_CORR
