// Phase differences of one frequency slot and their edge-aware 3 x 3 mean: the kernels of the
// phase-difference stage, over explicit images so they stand apart from the module records.
#pragma once

#include <cstdint>

namespace NAMESPACE_CORR {

// Reference phase of two-phase frames when the calibration has no phase FPPN.
constexpr uint16_t kPhaseRefDefault = 2048;

// d31 and d42 over iLen input pixels, saturated to -32767..32767 (a raw difference of two
// 16-bit samples can reach +-65535).
// - iPhaseNum 4: d31 = phase0 - phase2, d42 = phase3 - phase1;
// - iPhaseNum 2: d31 = phase0 - R, d42 = R - phase1, R = pusRef[i] or 2048 when pusRef is null.
// Phase images may start at any byte address (sub-images of a raw frame): they are read
// unaligned. Rows are shared out by the toolkit's thread policy.
void PDP_CalcPhaseDiff(const uint16_t* const pusPhases[4], int iPhaseNum, const uint16_t* pusRef,
                       int iLen, int16_t* psDiff31, int16_t* psDiff42);

// out[i] = x[i] - y[i] saturated to -32767..32767 for n pixels, x and y at any byte address;
// eight at a time in vector lanes when bLanes (the same values), else one by one.
void PDP_SubSat16(const uint16_t* x, const uint16_t* y, int n, int16_t* out, bool bLanes);

// Phase-edge flag per input column (iWidth columns, iWidth >= 1): block(x) = m(x) / 40 with
// m(x) = piRoiXMapLUT[x], doubled first when bCaliBinning2x2; flag 0 when the column and both
// neighbours share a block, 2 when only the left neighbour lies in another block, 1 when only
// the right one does, 3 when both do. The first and last column get 0.
void PDP_BuildPhaseEdgeFlag(const int32_t* piRoiXMapLUT, bool bCaliBinning2x2, int iWidth,
                            int16_t* psEdgeFlag);

// Edge-aware 3 x 3 mean of one int16 image in place: each output pixel is
// (int)(S * 0.11111111f) of its 3 x 3 sum S over replicated borders, where a column whose edge
// flag has bit 1 (left neighbour across an edge) or bit 0 (right neighbour across an edge)
// repeats its own column sums instead of that neighbour's. Scratch: psExpand
// (iWidth + 2) x (iHeight + 2) int16, piColSum iWidth + 2 int32. psEdgeFlag may be null (no
// edges).
void PDP_ImgMeanFilter(int16_t* psImage, int iWidth, int iHeight, const int16_t* psEdgeFlag,
                       int16_t* psExpand, int32_t* piColSum);

}  // namespace NAMESPACE_CORR
