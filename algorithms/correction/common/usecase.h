// The usecase table: how many sub-images a frame of each usecase carries and where each kind
// sits, and the work mode (runner) that follows from the composition.
#pragma once

#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Frame composition of a usecase with ucDepthPhaseNum (2 or 4) phase images per frequency.
// Every output is reset first (counts 0, indices -1); usecases outside 1..32 and phase counts
// other than 2 and 4 leave it so. Does nothing when any pointer is null.
void GLB_GetThisUsecaseFrameMode(uint8_t ucUsecaseID, uint8_t* pucSubFrmsNum,
                                 uint8_t* pucModFreqsNum, uint8_t* pucDepthPhaseNum,
                                 uint8_t* pucIsHasBgPhases, uint8_t* pucBgNum,
                                 int8_t c1stPhaseIdx[4], int8_t c1stBgPhaseIdx[4],
                                 int8_t pcBgIdx[2], int8_t* pcGrayIdx);
uint8_t GLB_GetThisUsecaseImagesNum(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum);
uint8_t GLB_GetThisUsecaseModFreqsNum(uint8_t ucUsecaseID);

ARITH_WORK_MODE GLB_SetArithWorkMode(uint8_t ucModFreqsNum, uint8_t ucIsHasGray, uint8_t ucBgNum);

}  // namespace NAMESPACE_CORR
