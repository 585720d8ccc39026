// Placeholders of module entries whose modules have not arrived (see crr_placeholders.h): each
// leaves its images unchanged, raises no bit and reports nothing corrected or computed.
#include "correct/crr_placeholders.h"

namespace NAMESPACE_CORR {

bool AE_AdjustPhase(GLB_BUFFERS*, const uint16_t*, const FLAG_PIXEL*, uint16_t*) {
    return false;
}
bool AE_AdjustGray(GLB_BUFFERS*, const uint16_t*, uint16_t*) {
    return false;
}
const uint16_t* PhaseFPPN_GetRefImage(void*, uint8_t) {
    return nullptr;
}

}  // namespace NAMESPACE_CORR
