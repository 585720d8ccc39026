/* The public headers are valid C as well. */
#include "qytcorr/qytcorr.h"
#include "qytpp/qytpp.h"

int pp_headers_compile_as_c(void) {
    PP_DYNPARA p;
    return (int)sizeof p;
}
