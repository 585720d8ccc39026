/*
 * A correction test rig that holds fixed parameters whose frame record points at this rig's own
 * frm, a calibration blob and the library handle. open() releases any earlier handle before
 * initialising, and the destructor releases the last one.
 */
#include "corr_rig.h"

#include <utility>

#include "corr_test_util.h"

namespace corrtest {

CorrRig::CorrRig(CORR_USECASE_ID usecase, uint16_t w, uint16_t hgt, float freqMHz) {
    p = defaultFixParas(usecase, w, hgt);
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    // The add-information line needs 232 bytes, so whole rows of w samples are counted up to 116
    // samples. For w = 16 that is 8 rows, or 256 bytes, and for w = 640 it is one row of 1280
    // bytes.
    p.uiEbdBytes = uint32_t(w * 2 * ((116 + w - 1) / w));
    frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
    frm.fModFreqMHZ[0] = freqMHz;
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &frm;
}

CorrRig::~CorrRig() {
    if (h)
        qytcorrRelease(&h, 0);
}

void CorrRig::userOutputs(std::initializer_list<OUT_IMAGE_BUFFER_TYPE CORR_FIXPARA::*> outs) {
    for (OUT_IMAGE_BUFFER_TYPE CORR_FIXPARA::*t : outs)
        p.*t = OIMG_BUFFER_USER;
}

void CorrRig::useCali(std::vector<uint8_t> blob) {
    cali = std::move(blob);
    // p points into cali's buffer, which stays valid until cali is replaced.
    p.pcInCaliParas = reinterpret_cast<char*>(cali.data());
}

void CorrRig::open(CORR_DYNPARA* d) {
    if (h)
        qytcorrRelease(&h, 0);  // opened again: the previous handle goes first
    h = qytcorrInit(&p, &s, &a, 0, 0);
    // The dynamic configuration is applied only when init returned a handle and d is given. s and
    // a receive the status words of both calls.
    if (h && d)
        qytcorrSetDynamicConfig(h, d, &s, &a, 0);
}

}  // namespace corrtest
