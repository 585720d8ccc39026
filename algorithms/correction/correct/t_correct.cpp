/*
 * Computes a temperature offset and subtracts it from depth. The model is evaluated at the current
 * temperatures minus at the calibration temperatures, giving a millimetre drift that is then
 * converted to int16 depth units.
 */
#include "correct/t_correct.h"

#include "correct/corr_math.h"

namespace NAMESPACE_CORR {

// Coefficients run from the highest power down. Orders outside 1..3 give 0.
float T_CalcPolynomialUnary(float x, const float* p, uint8_t order) {
    if (!p)
        return 0.0f;
    switch (order) {
        case 1:
            return p[0] * x + p[1];
        case 2:
            return p[0] * x * x + p[1] * x + p[2];
        case 3:
            return p[0] * x * x * x + p[1] * x * x + p[2] * x + p[3];
        default:
            return 0.0f;
    }
}

// Orders 1, 2 and 3 read 3, 6 and 10 coefficients.
float T_CalcPolynomialBinary(const float* p, uint8_t order, float x, float y) {
    if (!p || order < 1 || order > 3)
        return 0.0f;
    float v = p[0] + p[1] * x + p[2] * y;
    if (order >= 2)
        v += p[3] * x * x + p[4] * x * y + p[5] * y * y;
    if (order == 3)
        v += p[6] * x * x * x + p[7] * x * x * y + p[8] * x * y * y + p[9] * y * y * y;
    return v;
}

float T_CalcOffsetMM(const CaliParas_TemperatureV3* c, float fTS, float fTD) {
    if (!c)
        return 0.0f;
    // A driver type of 1..3 selects a driver model. A sensor type of 1 selects a sensor model, and
    // both together use the two-variable fit.
    const bool driver = c->eTDriverType >= 1 && c->eTDriverType <= 3;
    const float* p = c->fTempFitParas;
    const uint8_t n = c->ucFitMode;
    if (c->eTSensorType == 1 && driver)
        return T_CalcPolynomialBinary(p, n, fTS, fTD) -
               T_CalcPolynomialBinary(p, n, c->fTSensor, c->fTDriver);
    if (c->eTSensorType == 1)
        return T_CalcPolynomialUnary(fTS, p, n) - T_CalcPolynomialUnary(c->fTSensor, p, n);
    if (driver)
        return T_CalcPolynomialUnary(fTD, p, n) - T_CalcPolynomialUnary(c->fTDriver, p, n);
    return 0.0f;  // no temperature model: both sides evaluate at 0
}

int16_t T_CalcTempOffsetLSB(const CaliParas_TemperatureV3* c, float fTS, float fTD, float unit) {
    if (!c || CRR_IsZeroUnit(unit))
        return 0;
    const float mm = T_CalcOffsetMM(c, fTS, fTD);
    // The offset is scaled by fErrPrecisionMM and the unit. For example, 2 mm at precision 1 and
    // unit 0.5 gives 4, which is then narrowed to int16.
    return CRR_SatInt16(CRR_SatTrunc(double(mm * c->fErrPrecisionMM / unit)));
}

void T_Correct(int32_t* img, int n, int16_t off) {
    // A zero offset leaves the image untouched.
    if (!img || off == 0)
        return;
    for (int i = 0; i < n; ++i)
        img[i] -= off;
}

}  // namespace NAMESPACE_CORR
