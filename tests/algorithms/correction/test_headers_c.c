/* The C headers of the algorithm libraries, together, compiled as C. */
#include "qyaCommon.h"
#include "qyaSharedTypes.h"
#include "qyaTypes.h"
#include "qytcorr/qytcorr.h"

int corrtest_CHeadersRecordSizes(int iWhich);

/* Sizes of shared records as C sees them, for the C++ side to compare. */
int corrtest_CHeadersRecordSizes(int iWhich) {
    switch (iWhich) {
        case 0:
            return (int)sizeof(RECT16S);
        case 1:
            return (int)sizeof(FLAG_PIXEL);
        case 2:
            return (int)sizeof(COOR3D32F);
        case 3:
            return (int)sizeof(CORR_FIXPARA);
        case 4:
            return (int)sizeof(CORR_OUTDATAS);
        default:
            return -1;
    }
}
