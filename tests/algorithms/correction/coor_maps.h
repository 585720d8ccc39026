// Output-to-calibration maps shared by the correction tests.
#pragma once

#include "common/glb_types.h"

namespace corrtest {

// Output pixel (x, y) takes calibration pixel (x, y).
inline NAMESPACE_CORR::COOR_MAP identityMap(int w, int h) {
    NAMESPACE_CORR::COOR_MAP m{};
    m.iRoiXMapUnitLen = w;
    m.iRoiYMapUnitLen = h;
    m.iRoiXMapTimes = m.iRoiYMapTimes = 1;
    for (int x = 0; x < w; ++x)
        m.iRoiXMapLUT[x] = x;
    for (int y = 0; y < h; ++y)
        m.iRoiYMapLUT[y] = y;
    return m;
}

// 2 x 2 binning of a full calibration: output x takes calibration columns 2x and 2x + 1 (rows
// alike), two repetitions each.
inline NAMESPACE_CORR::COOR_MAP binnedMap(int w, int h) {
    NAMESPACE_CORR::COOR_MAP m{};
    m.iRoiXMapUnitLen = w;
    m.iRoiYMapUnitLen = h;
    m.iRoiXMapTimes = m.iRoiYMapTimes = 2;
    for (int x = 0; x < w; ++x) {
        m.iRoiXMapLUT[x] = 2 * x;
        m.iRoiXMapLUT[w + x] = 2 * x + 1;
    }
    for (int y = 0; y < h; ++y) {
        m.iRoiYMapLUT[y] = 2 * y;
        m.iRoiYMapLUT[h + y] = 2 * y + 1;
    }
    return m;
}

}  // namespace corrtest
