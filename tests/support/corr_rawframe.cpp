/*
 * Joins the raw-frame builder to the correction library's input record. The static_asserts pin
 * both placement enumerations to the same values, so toPlacement is a plain cast. inDatas zeroes a
 * CORR_INDATAS and points it into the frame's buffers.
 */
#include "corr_rawframe.h"

#include <cstring>

namespace corrtest {

using Korvane::EbdPlacement;

// A drift between the two enumerations would build frames in one placement and decode them in
// another.
static_assert(int(EbdPlacement::None) == CORR_NO_EBD);
static_assert(int(EbdPlacement::BeforeImage) == CORR_EBD_BEFORE_IMG);
static_assert(int(EbdPlacement::AfterImage) == CORR_EBD_AFTER_IMG);
static_assert(int(EbdPlacement::Separate) == CORR_EBD_INDEPENDENT);
static_assert(int(EbdPlacement::AddInfoAfterImage) == CORR_ADDINFO_AFTER_IMG);

EbdPlacement toPlacement(CORR_EBD_TYPE placement) {
    return static_cast<EbdPlacement>(placement);
}

CORR_INDATAS inDatas(Korvane::RawFrame& frame, bool singleBuffer) {
    CORR_INDATAS in;
    std::memset(&in, 0, sizeof in);
    in.ucIsInDatasUsed = singleBuffer ? 1 : 0;
    // An empty whole buffer leaves the pointer null rather than pointing at an empty vector's
    // data.
    in.pcInDepthMapBuffer = singleBuffer && !frame.whole.empty() ? frame.whole.data() : nullptr;
    for (size_t k = 0; k < frame.subframes.size() && k < 18; ++k) {
        if (!singleBuffer)
            in.pcInSubframes[k] = frame.subframes[k].data();
        // Empty blocks keep the null from the memset.
        if (!frame.ebds[k].empty())
            in.pcInEbds[k] = frame.ebds[k].data();
    }
    in.ucInImagesNum = static_cast<uint8_t>(frame.subframes.size());
    return in;
}

}  // namespace corrtest
