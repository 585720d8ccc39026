// Checks and corrections of the dynamic parameters.
#include <algorithm>

#include "common/pp_log.h"
#include "main/pp_internal.h"

namespace NAMESPACE_PP {

// Gives the defaults used at init and when no parameters are given. The region covers the whole
// image, so W = 640 gives sXR = 639, and a side below 1 counts as 1, giving 0. Depth uses level 3
// with FIR and BF, gray uses level 1, and outlier removal uses level 3. The distance window is
// 0..10000 mm, and d{} leaves every switch and the repair threshold at 0.
PP_DYNPARA PP_DefaultDynParas(int iWidth, int iHeight) {
    PP_DYNPARA d{};
    d.sXL = 0;
    d.sYT = 0;
    d.sXR = static_cast<int16_t>(std::max(iWidth, 1) - 1);
    d.sYB = static_cast<int16_t>(std::max(iHeight, 1) - 1);
    d.ucEnableOutPointCloud = 0;
    d.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    d.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    d.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    d.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    d.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    d.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    d.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD_FIR;
    d.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_BF;
    d.eRDOLvl = PP_DENOISE_LEVEL_3;
    d.usValidDistMinMM = 0;
    d.usValidDistMaxMM = 10000;
    return d;
}

namespace {

// Enumerations arrive as 32-bit values of any sign (file values narrowed by the caller):
// anything outside [0, iMax] takes its default.
template <typename E>
void checkEnum(E* pe, int iMax, E eDefault, uint32_t uiBit, const char* pcFlag, const char* pcField,
               uint32_t* abn, uint8_t log) {
    // The value is read through int so that a negative value is caught: -1 fails v >= 0 and takes
    // the default.
    const int v = static_cast<int>(*pe);
    if (v >= 0 && v <= iMax)
        return;
    *abn |= uiBit;
    PP_LogAppend(kDynLogFile, log, "    ------ %s: %s = %d, corrected to %d\n", pcFlag, pcField, v,
                 static_cast<int>(eDefault));
    *pe = eDefault;
}

// Switches must be 0 or 1; any larger byte, for example 7, becomes 0 (off), not 1.
void checkSwitch(uint8_t* p, uint32_t uiBit, const char* pcFlag, const char* pcField, uint32_t* abn,
                 uint8_t log) {
    if (*p <= 1)
        return;
    *abn |= uiBit;
    PP_LogAppend(kDynLogFile, log, "    ------ %s: %s = %d, corrected to 0\n", pcFlag, pcField, *p);
    *p = 0;
}

}  // namespace

// The # operator turns the field name and the flag name into the strings written to the log.
#define PP_CHECK_ENUM(FIELD, MAX, DEF, BIT) \
    checkEnum(&p->FIELD, MAX, DEF, BIT, #BIT, #FIELD, abn, log)
#define PP_CHECK_SWITCH(FIELD, BIT) checkSwitch(&p->FIELD, BIT, #BIT, #FIELD, abn, log)

// Corrects the settings in place for a W x H image and ORs one abnormal bit per kind of fault.
// Several fields share a bit: both temporal levels report 0x4. The point cloud switch and the
// repair threshold are not checked and pass unchanged.
void PP_CheckDynParas(PP_DYNPARA* p, int W, int H, uint32_t* abn, uint8_t log) {
    // The ends are sorted first, so a reversed region is accepted. For example, sXL = 600 and sXR
    // = 20 pass as 20..600 and stay stored in the caller's order.
    const int xMin = std::min(p->sXL, p->sXR), xMax = std::max(p->sXL, p->sXR);
    const int yMin = std::min(p->sYT, p->sYB), yMax = std::max(p->sYT, p->sYB);
    // A region partly outside the image, or with all four ends 0, becomes the whole image, so a
    // single pixel at (0, 0) cannot be asked for.
    if (xMin < 0 || xMax >= W || yMin < 0 || yMax >= H ||
        (xMin == 0 && xMax == 0 && yMin == 0 && yMax == 0)) {
        *abn |= PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI;
        PP_LogAppend(kDynLogFile, log,
                     "    ------ PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI: (sXL, sYT, sXR, sYB) = "
                     "(%d, %d, %d, %d), corrected to the whole %d x %d image\n",
                     p->sXL, p->sYT, p->sXR, p->sYB, W, H);
        p->sXL = 0;
        p->sYT = 0;
        // W and H are clamped to 1..32767 before subtracting 1, so the result fits the int16
        // fields.
        p->sXR = static_cast<int16_t>(std::clamp(W, 1, 32767) - 1);
        p->sYB = static_cast<int16_t>(std::clamp(H, 1, 32767) - 1);
    }
    // An out-of-range level becomes 3 for gray as well as depth, although PP_DefaultDynParas gives
    // gray level 1.
    PP_CHECK_ENUM(eTDenoiseLvl_Depth, 5, PP_DENOISE_LEVEL_3,
                  PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_LVL);
    PP_CHECK_ENUM(eTDenoiseLvl_Gray, 5, PP_DENOISE_LEVEL_3,
                  PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_LVL);
    PP_CHECK_ENUM(eSDenoiseLvl_Depth, 5, PP_DENOISE_LEVEL_3,
                  PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_LVL);
    PP_CHECK_ENUM(eSDenoiseLvl_Gray, 5, PP_DENOISE_LEVEL_3,
                  PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_LVL);
    PP_CHECK_ENUM(eTDenoiseMethod_Depth, 1, PP_TDENOISE_METHOD_FIR,
                  PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_METHOD);
    PP_CHECK_ENUM(eTDenoiseMethod_Gray, 1, PP_TDENOISE_METHOD_FIR,
                  PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_METHOD);
    PP_CHECK_ENUM(eSDenoiseMethod_Depth, 2, PP_SDENOISE_METHOD_BF,
                  PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_METHOD);
    PP_CHECK_ENUM(eSDenoiseMethod_Gray, 2, PP_SDENOISE_METHOD_BF,
                  PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_METHOD);
    // The outlier-removal level reports under the flying-pixel level bit, 0x40.
    PP_CHECK_ENUM(eRDOLvl, 5, PP_DENOISE_LEVEL_3, PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_LVL);
    PP_CHECK_SWITCH(ucEnableDeFlyPixelStyle, PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_STYLE);
    PP_CHECK_SWITCH(ucEnableDeHoles, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_DEHOLES);
    PP_CHECK_SWITCH(ucEnableAntiALI, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIALI);
    PP_CHECK_SWITCH(ucEnableAntiMCI, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIMCI);
    // Only an inverted window is corrected; equal ends, such as 500..500, pass unchanged.
    if (p->usValidDistMaxMM < p->usValidDistMinMM) {
        *abn |= PP_ARITH_ABNORMAL_INVALID_DYNPARA_VALID_DIST_MIN_MAX_MM;
        PP_LogAppend(kDynLogFile, log,
                     "    ------ PP_ARITH_ABNORMAL_INVALID_DYNPARA_VALID_DIST_MIN_MAX_MM: "
                     "usValidDistMinMM = %d, usValidDistMaxMM = %d, corrected to 0, 10000\n",
                     p->usValidDistMinMM, p->usValidDistMaxMM);
        p->usValidDistMinMM = 0;
        p->usValidDistMaxMM = 10000;
    }
}

#undef PP_CHECK_ENUM
#undef PP_CHECK_SWITCH

}  // namespace NAMESPACE_PP
