// Per-pixel passes shared out in contiguous ranges of whole groups of pixels (one range per
// thread of the toolkit's thread policy), the remainder done afterwards on the calling thread.
#pragma once

#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

// fnGroups(begin, end) for the pixels of whole groups of iGroup, in parallel, then
// fnRest(begin, end) for the remaining pixels.
template <class FnGroups, class FnRest>
void PIX_ForEachGroup(int iLen, int iGroup, FnGroups&& fnGroups, FnRest&& fnRest) {
    if (iLen <= 0)
        return;
    const int groups = iLen / iGroup;
    if (groups > 0)
        IF_ForEachBand(groups, [&](int, int g0, int g1) { fnGroups(g0 * iGroup, g1 * iGroup); });
    if (groups * iGroup < iLen)
        fnRest(groups * iGroup, iLen);
}

// The same body for both.
template <class Fn>
void PIX_ForEachGroup(int iLen, int iGroup, Fn&& fn) {
    PIX_ForEachGroup(iLen, iGroup, fn, fn);
}

}  // namespace NAMESPACE_CORR
