// Shared pieces of the post-processing benchmarks: 640 x 480 image descriptors and the SDK's
// dynamic settings.
#pragma once

#include <vector>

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

// The images the SDK hands over: depth (0.25 mm per code, two frequencies, Z asked for), gray,
// background and confidence, with io pointing at them.
struct Frame {
    std::vector<uint16_t> depth, gray, bg;
    std::vector<uint8_t> conf;
    PP_IMG d, g, b, c;
    PP_DATAS io{};
    Frame()
        : depth(kN),
          gray(kN),
          bg(kN),
          conf(kN),
          d(image(OIMG_NAME_DEPTH, OIMG_DTYPE_UINT16, depth.data())),
          g(image(OIMG_NAME_GRAY, OIMG_DTYPE_UINT16, gray.data())),
          b(image(OIMG_NAME_BG, OIMG_DTYPE_UINT16, bg.data())),
          c(image(OIMG_NAME_CONFIDENCE, OIMG_DTYPE_UINT8, conf.data())) {
        d.stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYZ;
        d.stInfo.stDepthInfo.fUnitOfDepthMM = 0.25f;
        d.stInfo.stDepthInfo.fModFreqMHZ[0] = 100.0f;
        d.stInfo.stDepthInfo.fModFreqMHZ[1] = 20.0f;
        io.pstDepth = &d;
        io.pstGray = &g;
        io.pstBg[0] = &b;
        io.pstConfidence = &c;
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
};

}  // namespace ppbench
