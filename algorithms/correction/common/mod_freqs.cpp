/*
 * Works out the frequencies a sensor actually runs at, the slot order and fusion base that follow
 * from them, and the depth unit of each slot. It also maps each working slot to the slot of the
 * stored calibration that has the same rounded frequency. GLB_InitGlbFixVars_ModFreqs may first
 * rebuild the table of realisable frequencies. It then rewrites the realised, sorted, fusion-base
 * and unit-of-depth fields together from fModFreqsMHZ and ucModFreqsNum. PRE_SaveThisFreqsInCali
 * stores the rounded nominal frequencies, and PRE_GetThisFreqsInCaliId later matches the current
 * nominal frequencies against them.
 */
#include "common/mod_freqs.h"

#include <cmath>
#include <utility>

namespace NAMESPACE_CORR {

float GLB_CalcUnitOfDepthMM(float f) {
    // A zero frequency would divide by zero, so it gives a unit of 0, which also marks an unused
    // slot.
    if (std::fabs(f) <= 1e-6f)
        return 0.0f;
    // The constant divided by the frequency gives a length for one period. For f = 100 this is
    // about 1500.00007, and 1500 / 30000 = 0.05 mm per unit.
    const float range = static_cast<float>(150000.0071246177 / static_cast<double>(f));
    return range / 30000.0f;
}

void GLB_InitGlbFixVars_ModFreqs(GLB_FIXVAR* v, int32_t iMaxFreq, BBOOL bIsCalcModFreqsRealMHZ) {
    // The table is rebuilt only on this sensor type, with a positive base and the flag set.
    // Otherwise any table already in v is used as it stands. For iMaxFreq = 600, entry 0 is 600 *
    // 0.5 / 3 = 100 MHz and entry 1 is 75 MHz.
    if (bIsCalcModFreqsRealMHZ && v->eSensorType == SENSOR_TYPE_7391 && iMaxFreq > 0) {
        for (int k = 0; k < kRealFreqTableSize; ++k) {
            v->iModFreqsDivNum[k] = 3 + k;
            v->fModFreqsRealDivMHZ[k] =
                static_cast<float>(iMaxFreq) * 0.5f / static_cast<float>(3 + k);
        }
        v->iModFreqsRealCnt = kRealFreqTableSize;
    }
    // ucModFreqsNum is clamped to kMaxFreqs so the loops below stay inside the arrays.
    const int freqs = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    for (int i = 0; i < kMaxFreqs; ++i) {
        const float nominal = v->fModFreqsMHZ[i];
        // Slots past the frame's count, and nominal values of about 0, realise as 0.
        if (i >= freqs || std::fabs(nominal) < 1e-6f) {
            v->fModFreqsRealMHZ[i] = 0.0f;
            continue;
        }
        // Without a table, the nominal frequency is used as the realised one.
        if (v->iModFreqsRealCnt <= 0) {
            v->fModFreqsRealMHZ[i] = nominal;
            continue;
        }
        float best = nominal;
        float minDiff = 1000000.0f;
        for (int k = 0; k < v->iModFreqsRealCnt && k < kRealFreqTableSize; ++k) {
            const float d = std::fabs(v->fModFreqsRealDivMHZ[k] - nominal);
            // The comparison is strict, so on a tie the entry found first is kept.
            if (d < minDiff) {
                minDiff = d;
                best = v->fModFreqsRealDivMHZ[k];
            }
        }
        v->fModFreqsRealMHZ[i] = best;
    }
    // Every slot is copied, but only the first freqs are sorted, so unused slots keep their own
    // index and their value of 0.
    for (int i = 0; i < kMaxFreqs; ++i) {
        v->fSortedModFreqsRealMHz[i] = v->fModFreqsRealMHZ[i];
        v->iSortedModFreqsIDArray[i] = i;
    }
    // Exchange sort over the frame's slots, ascending.
    for (int i = 0; i < freqs; ++i) {
        for (int j = i + 1; j < freqs; ++j) {
            if (v->fSortedModFreqsRealMHz[j] < v->fSortedModFreqsRealMHz[i]) {
                std::swap(v->fSortedModFreqsRealMHz[i], v->fSortedModFreqsRealMHz[j]);
                std::swap(v->iSortedModFreqsIDArray[i], v->iSortedModFreqsIDArray[j]);
            }
        }
    }
    // The fusion base is the original slot index of the highest realised frequency, which is the
    // last entry after the ascending sort.
    v->ucFusionBaseFreqID =
        freqs > 0 ? static_cast<uint8_t>(v->iSortedModFreqsIDArray[freqs - 1]) : 0;
    for (int i = 0; i < kMaxFreqs; ++i) {
        // Every slot is recomputed, and unused slots get 0 from GLB_CalcUnitOfDepthMM.
        v->fThisUnitOfDepthMM[i] = GLB_CalcUnitOfDepthMM(v->fModFreqsRealMHZ[i]);
    }
}

void PRE_SaveThisFreqsInCali(GLB_FIXVAR* v) {
    for (int i = 0; i < kMaxFreqs; ++i) {
        // The frequency is rounded up, so 99.2 is stored as 100. Values at or below 0, or of 65536
        // and above, are stored as 0.
        const float f = std::ceil(v->fModFreqsMHZ[i]);
        v->usCaliModFreqsMHZ[i] = f > 0.0f && f < 65536.0f ? static_cast<uint16_t>(f) : 0;
    }
}

// Only the first freqs stored calibration frequencies are searched. A duplicate frequency matches
// the lowest calibration slot that has it.
bool PRE_GetThisFreqsInCaliId(GLB_FIXVAR* v) {
    const int freqs = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    bool allFound = true;
    for (int i = 0; i < freqs; ++i) {
        const float f = std::ceil(v->fModFreqsMHZ[i]);
        const uint16_t want = f > 0.0f && f < 65536.0f ? static_cast<uint16_t>(f) : 0;
        // The marker is set before the search, so a slot with no match can be seen after the loop.
        v->ucEBD2CaliFreqID[i] = kCaliFreqNotFound;
        for (int j = 0; j < freqs; ++j) {
            if (v->usCaliModFreqsMHZ[j] == want) {
                v->ucEBD2CaliFreqID[i] = static_cast<uint8_t>(j);
                break;
            }
        }
        if (v->ucEBD2CaliFreqID[i] == kCaliFreqNotFound) {
            // An unmatched slot falls back to its own index. For example, if slot 1 is 80 and no
            // stored entry is 80, slot 1 maps to calibration slot 1.
            v->ucEBD2CaliFreqID[i] = static_cast<uint8_t>(i);
            allFound = false;
        }
    }
    return allFound;
}

}  // namespace NAMESPACE_CORR
