// Placeholders of module entries whose modules have not arrived (see crr_placeholders.h): each
// leaves its images unchanged, raises no bit and reports nothing corrected or computed.
#include "correct/crr_placeholders.h"

namespace NAMESPACE_CORR {

bool DMB_DeMotionBlurProcess(GLB_BUFFERS*, uint8_t, FLAG_PIXEL*, uint8_t) {
    return true;
}
bool REG_CalcRegistrationRGB(GLB_BUFFERS*, const uint8_t*, const uint16_t*, uint8_t*) {
    return false;
}
const uint16_t* PhaseFPPN_GetRefImage(void*, uint8_t) {
    return nullptr;
}

}  // namespace NAMESPACE_CORR
