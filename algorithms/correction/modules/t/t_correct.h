// Temperature drift: a polynomial of the sensor and/or laser-driver temperature, evaluated at
// the frame's and at the calibration's temperatures; the difference is one offset for the whole
// depth image.
#pragma once

#include <cstdint>

#include "calibration/cali_records.h"

namespace NAMESPACE_CORR {

// Order 1..3 polynomials (highest power first); 0 for other orders or no coefficients.
float T_CalcPolynomialUnary(float fX, const float* pfParas, uint8_t ucOrder);
// p0 + p1 x + p2 y (+ p3 x^2 + p4 xy + p5 y^2 (+ p6 x^3 + p7 x^2 y + p8 x y^2 + p9 y^3)).
float T_CalcPolynomialBinary(const float* pfParas, uint8_t ucOrder, float fX, float fY);

// Offset in mm of a frame at the given temperatures against the calibration.
float T_CalcOffsetMM(const CaliParas_TemperatureV3* pstCali, float fTSensorDEG, float fTDriverDEG);
// The offset in depth units, truncated and saturated to int16; 0 for a unit of 0.
int16_t T_CalcTempOffsetLSB(const CaliParas_TemperatureV3* pstCali, float fTSensorDEG,
                            float fTDriverDEG, float fUnitOfDepth);
// Subtracts the offset from every pixel.
void T_Correct(int32_t* piImage, int iPixels, int16_t sOffsetLSB);

// ---- module entry --------------------------------------------------------------------------

// pThisGlbBuffer: the module's buffer set (T_GLB_BUFFERS). Temperatures: fTSensorDEG is the
// sensor's raw temperature code, fTDriverDEG the driver's °C, as the calibration used them.
struct TCorrectInputParas {
    void* pThisGlbBuffer;
    uint16_t usWidth;
    uint16_t usHeight;
    float fUnitOfDepth;  // mm per depth unit; 0 is invalid
    uint8_t ucFreqID;    // working slot 0..3
    uint16_t usModFreqMHZ;
    float fTSensorDEG;
    float fTDriverDEG;
    uint8_t bEnableCalcCostTime;
    uint8_t bEnableMonitorPnt;
};
struct TDebugInfo {
    float fCostTimeMS_Total;
    float fCostTimeMS_InitEach;
    float fCostTimeMS_InitOnce;
    float fCostTimeMS_PreCalculate;
    float fCostTimeMS_Correct;
    int32_t iMonitor_T_Err_LSB;
};

// The whole entry: checks, set-up, offset, pixel pass. Returns T_SUCCESS_FLAG bits (0 =
// corrected). On any failure the slot's offset is 0 and the image is unchanged.
uint32_t T_CorrectTemperatureShift(int32_t* piImage, const TCorrectInputParas* pstInParas,
                                   TDebugInfo* pstDebugInfo);
uint32_t T_InitEachFrame(const int32_t* piImage, const TCorrectInputParas* pstInParas);
uint32_t T_InitOnce(const TCorrectInputParas* pstInParas);
// Recomputes the slot's offset (every frame).
uint32_t T_PreCalculate(const TCorrectInputParas* pstInParas, TDebugInfo* pstDebugInfo);

}  // namespace NAMESPACE_CORR
