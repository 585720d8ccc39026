// Shared pieces of the post-processing benchmarks: 640 x 480 image descriptors and the SDK's
// dynamic settings.
#pragma once

#include "qytpp/qytpp.h"

namespace ppbench {

constexpr int kW = 640, kH = 480, kN = kW * kH;

inline PP_IMG image(OUT_IMAGE_NAME name, OUT_IMAGE_DATA_TYPE type, void* buf) {
    PP_IMG i{};
    i.eName = name;
    i.pcBuffer = static_cast<char*>(buf);
    i.usWidth = kW;
    i.usHeight = kH;
    i.eInDataType = i.eOutDataType = type;
    return i;
}

// The SDK's settings (the caller's levels over the configuration file's defaults): depth FIR
// and bilateral at level 3, outlier level 5 with fly style 1, gray levels 0, repair threshold
// 120, window 0 to 4500 mm.
inline PP_DYNPARA sdkParas() {
    PP_DYNPARA p{};
    p.sXR = kW - 1;
    p.sYB = kH - 1;
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    p.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = PP_DENOISE_LEVEL_5;
    p.ucEnableDeFlyPixelStyle = 1;
    p.ucEnableDeHoles = 0;
    p.ucThRepairLowConfidence = 120;
    p.usValidDistMinMM = 0;
    p.usValidDistMaxMM = 4500;
    return p;
}

}  // namespace ppbench
