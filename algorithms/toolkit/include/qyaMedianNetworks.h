// Median selection by sample count: compare-exchange networks for 2 to 10 samples and a
// partial selection sort beyond, per pixel and eight pixels at a time.
//
// Per-pixel routines (IP_FindMedianN) reorder the N samples in place; the median is read at
// index N >> 1 afterwards. For N = 6, 8 and 10 sample 0 is left out and the middle value of
// samples 1 .. N - 1 is taken. For N = 2 and 4 the per-pixel routines give the upper middle
// value.
//
// Eight-lane routines (IP_FindMedianN_SIMD) take N groups (group k holds sample k of eight
// neighbouring output pixels) and return the medians. They follow the per-pixel rules except
// for N = 2 and 4, where they give the lower middle value (rank 0 and rank 1). L is a lane set
// of qyaSimdLanes.h; native and scalar lanes give identical results.
#pragma once

#include <utility>

#include "qyaCommonImgProc.h"
#include "qyaSimdLanes.h"

namespace qy_median_detail {
template <typename T>
inline void sortPair(T& a, T& b) {
    if (b < a)
        std::swap(a, b);
}
template <class L>
inline void sortPairL(typename L::type& a, typename L::type& b) {
    const typename L::type lo = L::min(a, b);
    b = L::max(a, b);
    a = lo;
}
}  // namespace qy_median_detail

template <typename T>
inline void IP_FindMedian2(T* p) {
    qy_median_detail::sortPair(p[0], p[1]);
}
template <typename T>
inline void IP_FindMedian3(T* p) {
    using qy_median_detail::sortPair;
    sortPair(p[0], p[1]);
    sortPair(p[1], p[2]);
    sortPair(p[0], p[1]);
}
template <typename T>
inline void IP_FindMedian4(T* p) {
    using qy_median_detail::sortPair;
    sortPair(p[0], p[1]);
    sortPair(p[2], p[3]);
    sortPair(p[0], p[2]);
    sortPair(p[1], p[3]);
    sortPair(p[1], p[2]);
}
template <typename T>
inline void IP_FindMedian5(T* p) {
    using qy_median_detail::sortPair;
    sortPair(p[0], p[1]);
    sortPair(p[3], p[4]);
    sortPair(p[0], p[3]);
    sortPair(p[1], p[4]);
    sortPair(p[1], p[2]);
    sortPair(p[2], p[3]);
    sortPair(p[1], p[2]);
}
template <typename T>
inline void IP_FindMedian6(T* p) {
    IP_FindMedian5(p + 1);
}
template <typename T>
inline void IP_FindMedian7(T* p) {
    using qy_median_detail::sortPair;
    sortPair(p[0], p[5]);
    sortPair(p[0], p[3]);
    sortPair(p[1], p[6]);
    sortPair(p[2], p[4]);
    sortPair(p[0], p[1]);
    sortPair(p[3], p[5]);
    sortPair(p[2], p[6]);
    sortPair(p[2], p[3]);
    sortPair(p[3], p[6]);
    sortPair(p[4], p[5]);
    sortPair(p[1], p[4]);
    sortPair(p[1], p[3]);
    sortPair(p[3], p[4]);
}
template <typename T>
inline void IP_FindMedian8(T* p) {
    IP_FindMedian7(p + 1);
}
template <typename T>
inline void IP_FindMedian9(T* p) {
    using qy_median_detail::sortPair;
    sortPair(p[1], p[2]);
    sortPair(p[4], p[5]);
    sortPair(p[7], p[8]);
    sortPair(p[0], p[1]);
    sortPair(p[3], p[4]);
    sortPair(p[6], p[7]);
    sortPair(p[1], p[2]);
    sortPair(p[4], p[5]);
    sortPair(p[7], p[8]);
    sortPair(p[0], p[3]);
    sortPair(p[5], p[8]);
    sortPair(p[4], p[7]);
    sortPair(p[3], p[6]);
    sortPair(p[1], p[4]);
    sortPair(p[2], p[5]);
    sortPair(p[4], p[7]);
    sortPair(p[4], p[2]);
    sortPair(p[6], p[4]);
    sortPair(p[4], p[2]);
}
template <typename T>
inline void IP_FindMedian10(T* p) {
    IP_FindMedian9(p + 1);
}

// Median of N samples in place, read at index N >> 1: the network for N = 2 .. 10, the partial
// selection sort otherwise (N = 1 leaves the sample).
template <typename T>
inline T IP_FindMedianN(T* p, int iLen) {
    switch (iLen) {
        case 2:
            IP_FindMedian2(p);
            break;
        case 3:
            IP_FindMedian3(p);
            break;
        case 4:
            IP_FindMedian4(p);
            break;
        case 5:
            IP_FindMedian5(p);
            break;
        case 6:
            IP_FindMedian6(p);
            break;
        case 7:
            IP_FindMedian7(p);
            break;
        case 8:
            IP_FindMedian8(p);
            break;
        case 9:
            IP_FindMedian9(p);
            break;
        case 10:
            IP_FindMedian10(p);
            break;
        default:
            IP_BubbleSort_FindMin_Half(p, iLen);
            break;
    }
    return p[iLen >> 1];
}

// ---------------------------------------------------------------------------------------------
// Eight-lane routines (four lanes for int32). g holds N lane groups; g is not modified.
// ---------------------------------------------------------------------------------------------

template <class L>
inline typename L::type IP_FindMedian2_SIMD(const typename L::type* g) {
    return L::min(g[0], g[1]);
}
template <class L>
inline typename L::type IP_FindMedian3_SIMD(const typename L::type* g) {
    return L::max(L::min(g[0], g[1]), L::min(L::max(g[0], g[1]), g[2]));
}
template <class L>
inline typename L::type IP_FindMedian4_SIMD(const typename L::type* g) {
    // Second smallest of two sorted pairs: the larger of the two minima or the smaller of the
    // two maxima, whichever is lower.
    const auto lo01 = L::min(g[0], g[1]), hi01 = L::max(g[0], g[1]);
    const auto lo23 = L::min(g[2], g[3]), hi23 = L::max(g[2], g[3]);
    return L::min(L::max(lo01, lo23), L::min(hi01, hi23));
}
template <class L>
inline typename L::type IP_FindMedian5_SIMD(const typename L::type* g) {
    using qy_median_detail::sortPairL;
    auto p0 = g[0], p1 = g[1], p2 = g[2], p3 = g[3], p4 = g[4];
    sortPairL<L>(p0, p1);
    sortPairL<L>(p3, p4);
    p3 = L::max(p0, p3);
    p1 = L::min(p1, p4);
    sortPairL<L>(p1, p2);
    p2 = L::min(p2, p3);
    return L::max(p1, p2);
}
template <class L>
inline typename L::type IP_FindMedian6_SIMD(const typename L::type* g) {
    return IP_FindMedian5_SIMD<L>(g + 1);
}
template <class L>
inline typename L::type IP_FindMedian7_SIMD(const typename L::type* g) {
    using qy_median_detail::sortPairL;
    auto p0 = g[0], p1 = g[1], p2 = g[2], p3 = g[3], p4 = g[4], p5 = g[5], p6 = g[6];
    sortPairL<L>(p0, p5);
    sortPairL<L>(p0, p3);
    sortPairL<L>(p1, p6);
    sortPairL<L>(p2, p4);
    sortPairL<L>(p0, p1);
    sortPairL<L>(p3, p5);
    sortPairL<L>(p2, p6);
    sortPairL<L>(p2, p3);
    sortPairL<L>(p3, p6);
    sortPairL<L>(p4, p5);
    sortPairL<L>(p1, p4);
    sortPairL<L>(p1, p3);
    return L::min(p3, p4);
}
template <class L>
inline typename L::type IP_FindMedian8_SIMD(const typename L::type* g) {
    return IP_FindMedian7_SIMD<L>(g + 1);
}
template <class L>
inline typename L::type IP_FindMedian9_SIMD(const typename L::type* g) {
    using qy_median_detail::sortPairL;
    auto p0 = g[0], p1 = g[1], p2 = g[2], p3 = g[3], p4 = g[4], p5 = g[5], p6 = g[6], p7 = g[7],
         p8 = g[8];
    sortPairL<L>(p1, p2);
    sortPairL<L>(p4, p5);
    sortPairL<L>(p7, p8);
    sortPairL<L>(p0, p1);
    sortPairL<L>(p3, p4);
    sortPairL<L>(p6, p7);
    sortPairL<L>(p1, p2);
    sortPairL<L>(p4, p5);
    sortPairL<L>(p7, p8);
    p3 = L::max(p0, p3);
    p5 = L::min(p5, p8);
    sortPairL<L>(p4, p7);
    p6 = L::max(p3, p6);
    p4 = L::max(p1, p4);
    p2 = L::min(p2, p5);
    p4 = L::min(p4, p7);
    sortPairL<L>(p4, p2);
    p4 = L::max(p6, p4);
    return L::min(p4, p2);
}
template <class L>
inline typename L::type IP_FindMedian10_SIMD(const typename L::type* g) {
    return IP_FindMedian9_SIMD<L>(g + 1);
}

// Partial selection sort per lane over N groups stored consecutively (eight uint16 per group)
// in pusGroups, which it reorders; returns group N >> 1 (rank N >> 1 in each lane).
template <class L>
inline typename L::type IP_BubbleSort_FindMin_Half_SIMD(uint16_t* pusGroups, int iLen) {
    const int half = iLen >> 1;
    for (int k = 0; k <= half; ++k) {
        auto a = L::load(pusGroups + 8 * k);
        for (int j = k + 1; j < iLen; ++j) {
            const auto b = L::load(pusGroups + 8 * j);
            if (k < half)
                L::store(pusGroups + 8 * j, L::max(a, b));
            a = L::min(a, b);
        }
        L::store(pusGroups + 8 * k, a);
    }
    return L::load(pusGroups + 8 * half);
}

// Rank N >> 1 per lane for an odd N of groups by forgetful selection: keep a set of
// (N >> 1) + 2 samples; repeatedly move its minimum and maximum out (neither can be the
// median of what is left) and take in the next sample; the last three give the median. About
// two thirds of the compare-exchanges of the selection sort, and no gather buffer. Same
// values as IP_BubbleSort_FindMin_Half_SIMD.
template <class L, int N>
inline typename L::type IP_FindMedianOdd_Forgetful_SIMD(const typename L::type* g) {
    static_assert(N % 2 == 1 && N >= 3, "odd sample count");
    using qy_median_detail::sortPairL;
    typename L::type a[N / 2 + 2];
    for (int i = 0; i < N / 2 + 2; ++i)
        a[i] = g[i];
    int lo = 0;
    const int hi = N / 2 + 1;  // the maximum's slot receives the next sample
    for (int next = N / 2 + 2; next < N; ++next) {
        for (int i = lo + 1; i <= hi; ++i)
            sortPairL<L>(a[lo], a[i]);
        for (int i = lo + 1; i < hi; ++i)
            sortPairL<L>(a[i], a[hi]);
        ++lo;
        a[hi] = g[next];
    }
    return IP_FindMedian3_SIMD<L>(a + lo);
}

// Rank N >> 1 per lane for N = 11 (the 4 x 4 ellipse) and 13 (the 5 x 5 ellipse): Batcher's
// odd-even merge sort of 16 with the missing inputs as constant 0 and 65535, reduced to the
// compare-exchanges the middle output depends on (52 and 68 min/max operations against about
// 90 and 120 for the forgetful selection). Same values as IP_BubbleSort_FindMin_Half_SIMD;
// the tests check them on every 0/1 input.
template <class L>
inline typename L::type IP_FindMedianOf11_SIMD(const typename L::type* g) {
    using qy_median_detail::sortPairL;
    auto p0 = g[0], p1 = g[1], p2 = g[2], p3 = g[3], p4 = g[4], p5 = g[5], p6 = g[6], p7 = g[7],
         p8 = g[8], p9 = g[9], p10 = g[10];
    sortPairL<L>(p0, p1);
    sortPairL<L>(p2, p3);
    sortPairL<L>(p4, p5);
    sortPairL<L>(p6, p7);
    sortPairL<L>(p8, p9);
    sortPairL<L>(p2, p4);
    sortPairL<L>(p3, p5);
    sortPairL<L>(p6, p8);
    sortPairL<L>(p7, p9);
    sortPairL<L>(p3, p4);
    sortPairL<L>(p7, p8);
    sortPairL<L>(p0, p4);
    sortPairL<L>(p1, p5);
    sortPairL<L>(p6, p10);
    sortPairL<L>(p0, p2);
    sortPairL<L>(p1, p3);
    sortPairL<L>(p8, p10);
    sortPairL<L>(p1, p2);
    sortPairL<L>(p3, p4);
    sortPairL<L>(p7, p8);
    sortPairL<L>(p9, p10);
    p8 = L::max(p0, p8);
    p9 = L::max(p1, p9);
    p2 = L::min(p2, p10);
    p6 = L::max(p2, p6);
    p7 = L::max(p3, p7);
    p4 = L::min(p4, p8);
    p5 = L::min(p5, p9);
    p6 = L::max(p4, p6);
    p5 = L::min(p5, p7);
    p5 = L::min(p5, p6);
    return p5;
}
template <class L>
inline typename L::type IP_FindMedianOf13_SIMD(const typename L::type* g) {
    using qy_median_detail::sortPairL;
    auto p0 = g[0], p1 = g[1], p2 = g[2], p3 = g[3], p4 = g[4], p5 = g[5], p6 = g[6], p7 = g[7],
         p8 = g[8], p9 = g[9], p10 = g[10], p11 = g[11], p12 = g[12];
    sortPairL<L>(p1, p2);
    sortPairL<L>(p3, p4);
    sortPairL<L>(p5, p6);
    sortPairL<L>(p7, p8);
    sortPairL<L>(p9, p10);
    sortPairL<L>(p11, p12);
    sortPairL<L>(p0, p2);
    sortPairL<L>(p3, p5);
    sortPairL<L>(p4, p6);
    sortPairL<L>(p7, p9);
    sortPairL<L>(p8, p10);
    sortPairL<L>(p0, p1);
    sortPairL<L>(p4, p5);
    sortPairL<L>(p8, p9);
    sortPairL<L>(p0, p4);
    sortPairL<L>(p1, p5);
    sortPairL<L>(p2, p6);
    sortPairL<L>(p7, p11);
    sortPairL<L>(p8, p12);
    sortPairL<L>(p1, p3);
    sortPairL<L>(p2, p4);
    sortPairL<L>(p9, p11);
    sortPairL<L>(p10, p12);
    sortPairL<L>(p0, p1);
    sortPairL<L>(p2, p3);
    sortPairL<L>(p4, p5);
    sortPairL<L>(p8, p9);
    sortPairL<L>(p10, p11);
    p8 = L::max(p0, p8);
    p9 = L::max(p1, p9);
    p10 = L::max(p2, p10);
    p3 = L::min(p3, p11);
    p4 = L::min(p4, p12);
    p7 = L::max(p3, p7);
    p8 = L::max(p4, p8);
    p5 = L::min(p5, p9);
    p6 = L::min(p6, p10);
    p7 = L::max(p5, p7);
    p6 = L::min(p6, p8);
    p6 = L::min(p6, p7);
    return p6;
}

// The lane network for a sample count known at compile time (2 to 11 and 13).
template <class L, int N>
inline typename L::type IP_FindMedianLanes(const typename L::type* g) {
    if constexpr (N == 2)
        return IP_FindMedian2_SIMD<L>(g);
    if constexpr (N == 3)
        return IP_FindMedian3_SIMD<L>(g);
    if constexpr (N == 4)
        return IP_FindMedian4_SIMD<L>(g);
    if constexpr (N == 5)
        return IP_FindMedian5_SIMD<L>(g);
    if constexpr (N == 6)
        return IP_FindMedian6_SIMD<L>(g);
    if constexpr (N == 7)
        return IP_FindMedian7_SIMD<L>(g);
    if constexpr (N == 8)
        return IP_FindMedian8_SIMD<L>(g);
    if constexpr (N == 9)
        return IP_FindMedian9_SIMD<L>(g);
    if constexpr (N == 10)
        return IP_FindMedian10_SIMD<L>(g);
    if constexpr (N == 11)
        return IP_FindMedianOf11_SIMD<L>(g);
    if constexpr (N == 13)
        return IP_FindMedianOf13_SIMD<L>(g);
}

// Four int32 lanes, five samples (the 3 x 3 cross of IF_ImageMedianFilter_INT3X3).
template <class L = QY_LanesI32x4_Native>
inline typename L::type IP_FindMedian5_SIMD_INT(const typename L::type* g) {
    return IP_FindMedian5_SIMD<L>(g);
}
