// Placeholders of module entries whose modules have not arrived (see crr_placeholders.h): each
// leaves its images unchanged, raises no bit and reports nothing corrected or computed.
#include "correct/crr_placeholders.h"

namespace NAMESPACE_CORR {

const uint16_t* PhaseFPPN_GetRefImage(void*, uint8_t) {
    return nullptr;
}

}  // namespace NAMESPACE_CORR
