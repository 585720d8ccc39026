// Placeholders of module entries whose modules have not arrived (see crr_placeholders.h): each
// leaves its images unchanged, raises no bit and reports nothing corrected or computed.
#include "correct/crr_placeholders.h"

namespace NAMESPACE_CORR {

bool DMB_DeMotionBlurProcess(GLB_BUFFERS*, uint8_t, FLAG_PIXEL*, uint8_t) {
    return true;
}
CRR_MODULE_RESULT WIG_SecondCorrect(GLB_BUFFERS*, int32_t*, const uint8_t*, uint8_t, uint8_t, float,
                                    float) {
    return CRR_NOT_CORRECTED;
}
bool MFF_MultiFreqsFusion(GLB_BUFFERS*, int, int32_t*, uint16_t*, FLAG_PIXEL*, float*,
                          BBOOL bValid[4]) {
    for (int i = 0; i < 4; ++i)
        bValid[i] = 0;
    return false;
}
bool SDA_SFDepthDeAliasing(GLB_BUFFERS*, uint16_t*, const uint16_t*, float, int32_t) {
    return true;
}
bool CC_CalculateConfidence(GLB_BUFFERS*, const uint16_t*, const uint16_t*, const FLAG_PIXEL*,
                            uint8_t*, BBOOL) {
    return false;
}
bool CPC_CalculatePointCloud(GLB_BUFFERS*, const uint16_t*, char*, float) {
    return false;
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
