// The public headers of both algorithm libraries and the toolkit's compile together.
#include "qyaCommonImgFilter.h"
#include "qyaCommonImgProc.h"
#include "qyaSharedTypes.h"
#include "qyaToolkitExec.h"
#include "qytcorr/qytcorr.h"
#include "qytpp/qytpp.h"

#include <gtest/gtest.h>

extern "C" int pp_headers_compile_as_c(void);

TEST(PpHeaders, CompileTogetherInCAndCpp) {
    PP_IMG img{};
    CORR_FIXPARA fix{};
    (void)fix;
    EXPECT_EQ(sizeof img.stInfo, 48u);
    EXPECT_EQ(pp_headers_compile_as_c(), 60);
}
