// Per-pixel conversions of the depth pipeline: the distance window, the Z conversion over a
// given point cloud and DEPTH16 packing. Loops run in row bands with the toolkit's thread
// policy; results do not depend on the split.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qytpp/qytpp.h"

namespace NAMESPACE_PP {

// A unit below this (mm per code) cannot convert millimetres to codes.
constexpr float kMinUnit = 1e-6f;

// The unit as the pipeline uses it: non-finite values count as 0.
float PP_SanitizeUnit(float fUnitOfDepthMM);

// Float to uint16 by truncation, saturated to 0..65535; NaN gives 0.
uint16_t PP_SaturateU16(float fValue);

// DEPTH16 confidence code of the top three bits: 0 for confidence 224..255, else
// (confidence >> 5) + 1.
inline uint16_t PP_Depth16Code(uint8_t ucConfidence) {
    return ucConfidence >= 224 ? 0 : static_cast<uint16_t>((ucConfidence >> 5) + 1);
}

// Confidence 0 for every pixel whose depth is 0 (no measurement), below the minimum or above
// the maximum; limits in mm become codes by division by the unit, truncated and held to
// 0..65535. Returns false (nothing changed) when the unit is below 1e-6; the codes used are
// written to *pusMinCode and *pusMaxCode when given.
bool PP_ApplyDistanceWindow(const uint16_t* pusDepth, uint8_t* pucConfidence, int iWidth,
                            int iHeight, float fUnitOfDepthMM, uint16_t usMinMM, uint16_t usMaxMM,
                            uint16_t* pusMinCode, uint16_t* pusMaxCode);

// Every depth code becomes the point's Z (the third float of each point: 12 bytes per point for
// PC_TYPE_PC32F, 16 for PC_TYPE_DEPTH_POINT_CLOUD) divided by the unit, rounded down and held
// to 0..65535. False (nothing changed) when the unit is below 1e-6 or a pointer is missing.
bool PP_ConvertDepthToZ(uint16_t* pusDepth, const char* pcPointCloud, POINTCLOUD_DATA_TYPE ePCType,
                        int iWidth, int iHeight, float fUnitOfDepthMM);

// Packs depth codes into DEPTH16: millimetres (code x unit, truncated, 8191 when above) in bits
// 0..12 and, with pucConfidence given, the confidence code in bits 13..15.
void PP_PackDepth16(const uint16_t* pusDepth, const uint8_t* pucConfidence, uint16_t* pusOut,
                    int iWidth, int iHeight, float fUnitOfDepthMM);

}  // namespace NAMESPACE_PP
