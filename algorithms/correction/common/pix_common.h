// Checks shared by the pixel and gray-image corrections (bad pixels, lens, mask, FPN, LUMA).
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// A work read-out the bad-pixel and lens modules accept: raw size 1..640 each, window start
// and low-resolution steps below the raw size, binning mode <= 4, mirror mode <= 3.
inline bool CRR_SensorStatusOk(const GLB_WORK_SENSOR_STATUS& s) {
    return s.usPixelRawResoWidth >= 1 && s.usPixelRawResoWidth <= kMaxWidth &&
           s.usPixelRawResoHeight >= 1 && s.usPixelRawResoHeight <= kMaxWidth &&
           s.usPixelRoiStartX < s.usPixelRawResoWidth &&
           s.usPixelRoiStartY < s.usPixelRawResoHeight &&
           s.ucPixelLowResoStepX < s.usPixelRawResoWidth &&
           s.ucPixelLowResoStepY < s.usPixelRawResoHeight && uint32_t(s.ePixelBinningMode) <= 4 &&
           uint32_t(s.ePixelMirrorMode) <= 3;
}

// A step of 0 counts as 1.
inline int CRR_Step(int iStep) {
    return iStep > 0 ? iStep : 1;
}

// The output-to-calibration map is usable for a W x H output: unit lengths equal to the output
// size, at least one repetition, every entry inside the map's arrays.
inline bool CRR_CoorMapFits(const COOR_MAP* m, int iWidth, int iHeight) {
    return m && m->iRoiXMapUnitLen == iWidth && m->iRoiYMapUnitLen == iHeight && iWidth >= 1 &&
           iHeight >= 1 && m->iRoiXMapTimes >= 1 && m->iRoiYMapTimes >= 1 &&
           long(m->iRoiXMapTimes) * iWidth <= kMaxWidth &&
           long(m->iRoiYMapTimes) * iHeight <= kMaxHeight;
}

// The init-once step of a module with a per-frame reset: the first call of a frame (while init
// once is pending) runs onFirst, reports the calibration load bits and ends the pending state;
// later calls report the load bits only when the calibration failed to load.
template <class Vars, class OnFirst>
uint32_t CRR_InitOnce(Vars* v, OnFirst onFirst) {
    if (v->bEnableInitOnce && v->bHasThisFrmInitOnce != 1) {
        onFirst();
        v->bEnableInitOnce = 0;
        v->bHasThisFrmInitOnce = 1;
        return v->uiCaliParaLoadSuccFlag;
    }
    return v->bCaliParaLoadSucc ? 0u : v->uiCaliParaLoadSuccFlag;
}

}  // namespace NAMESPACE_CORR
