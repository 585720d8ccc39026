// Image statistics, histograms, sorting and selection, and small numeric helpers of the
// toolkit (prefix IP_). Single-threaded and reentrant; no state between calls.
#pragma once

#include <cstdint>

#include "qyaTypes.h"

// ---------------------------------------------------------------------------------------------
// Image copies
// ---------------------------------------------------------------------------------------------

// Copies an inW x inH image into an outW x outH image with replicated borders: the input is
// placed at column offset floor((outW - inW) * 0.5 + 0.5) and row offset
// floor((outH - inH) * 0.5 + 0.5); pixels left and right of each placed row repeat its first
// and last pixel, rows above and below repeat the first and last padded row. For a window
// padding of W' - 1 columns the offset is W' >> 1. Does nothing unless outW >= inW,
// outH >= inH and both images are given. Instantiated for uint16_t, int16_t, int32_t,
// uint8_t and FLAG_PIXEL.
template <typename T>
void IP_ExpandImageIn2Out(const T* pInImg, int iInWidth, int iInHeight, T* pOutImg, int iOutWidth,
                          int iOutHeight);

// Fills iLen bytes with ucValue (nothing if the image is missing or iLen <= 0).
void IP_SetImageValue_UC(uint8_t* pucImage, int iLen, uint8_t ucValue);

// ---------------------------------------------------------------------------------------------
// Statistics of 16-bit images. A missing image gives 0.
// ---------------------------------------------------------------------------------------------

// Mean of iLen pixels (0 when iLen < 1). The sum is 64-bit, so any image size is exact.
float IP_CalcMeanOfImage(const uint16_t* pusInImg, int iLen);
// Mean over rsROIRect as given (not normalised; bounds are clipped to the image), 0 for an
// empty region.
float IP_CalcMeanOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight, RECT16S rsROIRect);
// Mean / standard deviation over the region's pixels whose flag lacks 0x02; the divisor is
// max(count, 1). Std: double sums, m = float(sum / n), sqrt(sum2 / n - m^2). A region at least
// as large as the image means the whole image; any other region is used as given (not
// normalised: {0, 0, 0, 0} is the pixel (0, 0)), clipped to the image.
float IP_CalcMeanOfImageROI_Select(const uint16_t* pusInImg, const FLAG_PIXEL* pstFlag, int iWidth,
                                   int iHeight, RECT16S rsROIRect);
float IP_CalcStdOfImageROI_Select(const uint16_t* pusInImg, const FLAG_PIXEL* pstFlag, int iWidth,
                                  int iHeight, RECT16S rsROIRect);
float IP_CalcStdOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight, RECT16S rsROIRect);
uint16_t IP_FindMaxOfImage(const uint16_t* pusInImg, int iLen);
uint16_t IP_FindMinOfImage(const uint16_t* pusInImg, int iLen);
uint16_t IP_FindMaxOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight, RECT16S rsROIRect);
uint16_t IP_FindMinOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight, RECT16S rsROIRect);

// ---------------------------------------------------------------------------------------------
// Histograms. Bin = value >> iBinRightShift (the value itself for a shift <= 0). Values whose
// bin would lie beyond the last bin are counted in the last bin.
// ---------------------------------------------------------------------------------------------

void IP_CalcHistogramOfImage(const uint16_t* pusInImg, int iImgLen, int* piHist, int iHistLen,
                             int iBinRightShift);
// The same over the normalised region.
void IP_CalcHistogramOfImageROI(const uint16_t* pusInImg, int iWidth, int iHeight,
                                RECT16S rsROIRect, int* piHist, int iHistLen, int iBinRightShift);
// First bin at which the running count from bin 0 exceeds iThLowSkipNum; 0 if bin 0 already
// does or none does.
int IP_GetLowBeginPosOfHist(const int* piHist, int iLen, int iThLowSkipNum);
// First bin at which the running count from the top bin down exceeds iThHighSkipNum;
// iLen - 1 if the top bin already does or none does.
int IP_GetHighEndPosOfHist(const int* piHist, int iLen, int iThHighSkipNum);
// Within [iBeginId, iEndId] (clamped into the histogram): first index from the begin at which
// the running count exceeds the threshold; the begin if none does or end < begin.
int IP_GetLowBeginPosOfHistWin(const int* piHist, int iLen, int iBeginId, int iEndId,
                               int iThLowSkipNum);
// Counting from the end down; the end if none does or end < begin.
int IP_GetHighEndPosOfHistWin(const int* piHist, int iLen, int iBeginId, int iEndId,
                              int iThHighSkipNum);

// ---------------------------------------------------------------------------------------------
// Sorting and selection
// ---------------------------------------------------------------------------------------------

// For k = 0 .. iLen >> 1: swaps the first minimum of positions k .. iLen - 1 into position k.
// Afterwards index iLen >> 1 holds the median (the upper one for an even count).
template <typename T>
void IP_BubbleSort_FindMin_Half(T* pArray, int iLen);

// Passes that swap the first maximum of positions 0 .. e into position e, e = iLen - 1 down to
// 1 (a full ascending sort); with ucIsMidStop 1 only the first (iLen >> 1) + 1 passes, after
// which index iLen >> 1 holds the median.
void IP_BubbleSort_FindMax_FLOAT(float* pfArray, int iLen, uint8_t ucIsMidStop);

// Ascending sort of pusArray[iLeft .. iRight] (Lomuto partition around the last element).
void IP_QuickSort(uint16_t* pusArray, int iLeft, int iRight);
int IP_ArrayPartition(uint16_t* pusArray, int iLeft, int iRight);
// Reorders pusArray so that the k-th smallest (k counted from 1) sits at the returned index;
// -1 when k is outside 1 .. iLen or the array is missing.
int IP_QuickSelect_FindMedian(uint16_t* pusArray, int iLen, int k);
int IP_Partition(uint16_t* pusArray, int iLeft, int iRight);

// ---------------------------------------------------------------------------------------------
// Numeric helpers
// ---------------------------------------------------------------------------------------------

// Line y = k x + b through (fX1, fY1) and (fX2, fY2), single precision; a denominator
// fX2 - fX1 of magnitude below 1e-6 is replaced by (fX2 - fX1) + 1e-6. Nothing if an output
// is missing.
void IP_SolveLinearEquation_32F(float fX1, float fY1, float fX2, float fY2, float* pfK, float* pfB);
// Integer points; k = fY2 - fY1 when fX1 = fX2.
void IP_SolveLinearEquation_32I(int iX1, int iY1, int iX2, int iY2, float* pfK, float* pfB);

// Entry i = floor(iYIntZoom * powf(i * (1 / iXIntZoom), 1 / fGamma) + 0.5) for
// i = 0 .. iTableLen - 1 (power in single, scaling and rounding in double precision, capped at
// UINT32_MAX). Nothing when the table is missing, fGamma <= 0 or iXIntZoom <= 0.
void IP_CalcGammaLUT16US(uint32_t* puiWeightTable, int iTableLen, float fGamma, int iXIntZoom,
                         int iYIntZoom);

// Column order from the centre outwards: W/2, W/2 - 1, ..., 0, then W/2 + 1, ..., W - 1
// (W/2 = iWidth >> 1). pusXCoorSort holds iWidth entries.
void IP_ReorderColCoors_Center2End(uint16_t* pusXCoorSort, int iWidth);
