// The median networks over sixteen AVX2 lanes. Compiled with -mavx2 and called only when the
// processor has AVX2; the networks are templates instantiated here for the AVX2 lane set only,
// so no AVX2 code can stand in for a function other units share.
#include "qyaMedianAvx2.h"

#if defined(__AVX2__)
// Before the lane headers: with AVX2 enabled they see SSE4.1 and use its unsigned min/max.
#include <immintrin.h>

#include <cstddef>
#include <utility>

#include "qyaMedianNetworks.h"
#include "qyaSimdLanesAvx2.h"

namespace {

using L = QY_LanesU16x16_Avx2;

// The window's sample rows as pointers, loaded straight into registers (no gather buffer).
template <int N, size_t... I>
void rowOf(const uint16_t* s, const int* off, int columns, uint16_t* out,
           std::index_sequence<I...>) {
    const uint16_t* const p[N] = {(s + off[I])...};
    for (int x = 0; x < columns; x += 16) {
        const L::type g[N] = {L::load(p[I] + x)...};
        L::store(out + x, IP_FindMedianLanes<L, N>(g));
    }
}

template <int N>
void row(const uint16_t* s, const int* off, int columns, uint16_t* out) {
    rowOf<N>(s, off, columns, out, std::make_index_sequence<N>{});
}

}  // namespace

int IF_MedianRowAvx2(const uint16_t* pusSrc, const int* piOff, int iLen, int iColumns,
                     uint16_t* pusOut) {
    const int columns = iColumns & ~15;
    switch (iLen) {
        case 2:
            row<2>(pusSrc, piOff, columns, pusOut);
            break;
        case 3:
            row<3>(pusSrc, piOff, columns, pusOut);
            break;
        case 4:
            row<4>(pusSrc, piOff, columns, pusOut);
            break;
        case 5:
            row<5>(pusSrc, piOff, columns, pusOut);
            break;
        case 6:
            row<6>(pusSrc, piOff, columns, pusOut);
            break;
        case 7:
            row<7>(pusSrc, piOff, columns, pusOut);
            break;
        case 8:
            row<8>(pusSrc, piOff, columns, pusOut);
            break;
        case 9:
            row<9>(pusSrc, piOff, columns, pusOut);
            break;
        case 10:
            row<10>(pusSrc, piOff, columns, pusOut);
            break;
        case 11:
            row<11>(pusSrc, piOff, columns, pusOut);
            break;
        case 13:
            row<13>(pusSrc, piOff, columns, pusOut);
            break;
        default:
            return 0;
    }
    return columns;
}

int IF_MedianInt3x3RowAvx2(const int32_t* piSrc, int iSrcStride, int iColumns, int32_t* piOut) {
    using L32 = QY_LanesI32x8_Avx2;
    const int columns = iColumns & ~7;
    const int32_t* up = piSrc - iSrcStride;
    const int32_t* down = piSrc + iSrcStride;
    for (int x = 0; x < columns; x += 8) {
        // The cross in the order of the four-lane path: up, left, centre, right, down.
        const L32::type g[5] = {L32::load(up + x), L32::load(piSrc + x - 1), L32::load(piSrc + x),
                                L32::load(piSrc + x + 1), L32::load(down + x)};
        L32::store(piOut + x, IP_FindMedian5_SIMD<L32>(g));
    }
    return columns;
}

int IF_MedianLanesAvx2(const uint16_t* pusGroups, int iLen, uint16_t* pusOut) {
    const int off[13] = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192};
    if (iLen < 2 || iLen > 13 || iLen == 12)
        return 0;
    return IF_MedianRowAvx2(pusGroups, off, iLen, 16, pusOut);
}

#endif
