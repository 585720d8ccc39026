// Every public header of the algorithm libraries in one C++ translation unit (the shared types
// are defined once, so the correction and toolkit headers can meet), and the C headers compiled
// as C in test_headers_c.c.
#include <gtest/gtest.h>

#include "qyaCommon.h"
#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaMedianNetworks.h"
#include "qyaSharedTypes.h"
#include "qyaSimdLanes.h"
#include "qyaToolkitExec.h"
#include "qyaTypes.h"
#include "qytcorr/qytcorr.h"

extern "C" int corrtest_CHeadersRecordSizes(int iWhich);

// Guards that both languages see the same shared records.
TEST(CorrHeaders, SharedTypesAgreeInCAndCpp) {
    EXPECT_EQ(corrtest_CHeadersRecordSizes(0), int(sizeof(RECT16S)));
    EXPECT_EQ(corrtest_CHeadersRecordSizes(1), int(sizeof(FLAG_PIXEL)));
    EXPECT_EQ(corrtest_CHeadersRecordSizes(2), int(sizeof(COOR3D32F)));
    EXPECT_EQ(corrtest_CHeadersRecordSizes(3), int(sizeof(CORR_FIXPARA)));
    EXPECT_EQ(corrtest_CHeadersRecordSizes(4), int(sizeof(CORR_OUTDATAS)));
}
