// Placeholders of module entries whose modules have not arrived (see crr_placeholders.h): each
// leaves its images unchanged, raises no bit and reports nothing corrected or computed.
#include "correct/crr_placeholders.h"

namespace NAMESPACE_CORR {

bool DMB_DeMotionBlurProcess(GLB_BUFFERS*, uint8_t, FLAG_PIXEL*, uint8_t) {
    return true;
}
CRR_MODULE_RESULT BP_CorrectBadPoints(GLB_BUFFERS*, uint16_t*, CRR_BP_IMAGE_CLASS) {
    return CRR_NOT_CORRECTED;
}
CRR_MODULE_RESULT LEN_CorrectLenDistort(GLB_BUFFERS*, uint16_t*) {
    return CRR_NOT_CORRECTED;
}
CRR_MODULE_RESULT LEN_CorrectLenDistort_Flag(GLB_BUFFERS*, FLAG_PIXEL*) {
    return CRR_NOT_CORRECTED;
}
CRR_MODULE_RESULT MASK_UpdateMaskToFlag(GLB_BUFFERS*, FLAG_PIXEL*) {
    return CRR_NOT_CORRECTED;
}
CRR_MODULE_RESULT FPN_Correct(GLB_BUFFERS*, uint16_t*) {
    return CRR_NOT_CORRECTED;
}
CRR_MODULE_RESULT LUMA_Correct(GLB_BUFFERS*, uint16_t*) {
    return CRR_NOT_CORRECTED;
}
bool AE_AdjustPhase(GLB_BUFFERS*, const uint16_t*, const FLAG_PIXEL*, uint16_t*) {
    return false;
}
bool AE_AdjustGray(GLB_BUFFERS*, const uint16_t*, uint16_t*) {
    return false;
}
bool REG_CalcRegistrationRGB(GLB_BUFFERS*, const uint8_t*, const uint16_t*, uint8_t*) {
    return false;
}
const uint16_t* PhaseFPPN_GetRefImage(void*, uint8_t) {
    return nullptr;
}

}  // namespace NAMESPACE_CORR
