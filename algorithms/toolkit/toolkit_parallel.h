// Row bands of the parallel filters.
#pragma once

#include "qyaToolkitExec.h"

namespace qy_toolkit {

// Rows [*piBegin, *piEnd) of band iBand when iRows rows are split into iBands contiguous bands:
// every band takes iRows / iBands rows and the first iRows % iBands bands one more.
inline void bandRows(int iRows, int iBands, int iBand, int* piBegin, int* piEnd) {
    const int base = iRows / iBands, extra = iRows % iBands;
    *piBegin = iBand * base + (iBand < extra ? iBand : extra);
    *piEnd = *piBegin + base + (iBand < extra ? 1 : 0);
}

// Runs fn(band, rowBegin, rowEnd) for iBands bands over iRows rows, one band per thread when
// OpenMP is available (a band is processed by exactly one thread; fn must only write what its
// own band owns), one after the other otherwise.
template <class Fn>
void forEachBand(int iRows, int iBands, Fn&& fn) {
    if (iBands < 1)
        iBands = 1;
    if (iBands > iRows)
        iBands = iRows > 0 ? iRows : 1;
#if defined(QY_TOOLKIT_OPENMP)
#pragma omp parallel for schedule(static, 1) num_threads(iBands) if (iBands > 1)
#endif
    for (int band = 0; band < iBands; ++band) {
        int begin = 0, end = 0;
        bandRows(iRows, iBands, band, &begin, &end);
        fn(band, begin, end);
    }
}

}  // namespace qy_toolkit
