// The median networks over sixteen AVX2 lanes (median_avx2.cpp), for x86-64 processors with
// AVX2. Call only when IF_HasAvx2Lanes() is true.
#pragma once

#include <cstdint>

// Whether this build has the AVX2 unit and the processor runs it.
bool IF_HasAvx2Lanes();

// Medians of one row: out[x] = median of src[x + off[k]], k < iLen, for x < iColumns rounded
// down to a multiple of 16, by the same networks as the eight-lane path (the lower middle value
// for iLen 2 and 4). Returns the number of columns done: 0 for counts without a network
// (12 and above 13), which are left to the other paths.
int IF_MedianRowAvx2(const uint16_t* pusSrc, const int* piOff, int iLen, int iColumns,
                     uint16_t* pusOut);

// One network on sixteen lanes: iLen groups of 16 values at pusGroups (group k holds sample k
// of every lane) into pusOut[0 .. 15]. Returns 16, or 0 for a count without a network. For
// tests.
int IF_MedianLanesAvx2(const uint16_t* pusGroups, int iLen, uint16_t* pusOut);

// Cross (3 x 3 plus) medians of one int32 row over eight lanes: out[x] = median of src[x],
// src[x - 1], src[x + 1], src[x - iSrcStride], src[x + iSrcStride], for x < iColumns rounded
// down to a multiple of 8; src must have the rows above and below and one column on each side.
// Returns the number of columns done.
int IF_MedianInt3x3RowAvx2(const int32_t* piSrc, int iSrcStride, int iColumns, int32_t* piOut);
