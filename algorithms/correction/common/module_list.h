// The correction modules, one line each, in the order of the module table: initialisation
// allocates their blocks in this order and every loop over the table walks it so.
//
// X(P) names module P: its block in the handle is GLB_BUFFERS::pGlbBuffer_P, its row is
// kModRow_P (defined in its folder modules/<p>/, see common/module_row.h), its records are
// P_GLB_BUFFERS and P_GLBVAR. Adding a module is adding its folder and its line here.
#pragma once

// clang-format off
#define CORR_MODULES(X) \
    X(CD) \
    X(BP) \
    X(MASK) \
    X(LEN) \
    X(T) \
    X(FPPN) \
    X(WIG) \
    X(FPN) \
    X(LUMA) \
    X(OFS) \
    X(PhaseFPPN) \
    X(MFF) \
    X(SDA) \
    X(CC) \
    X(CPC) \
    X(AE) \
    X(REG) \
    X(DMB) \
    X(WB) \
    X(DBG) \
    X(PDP) \
    /* a new module: its line above this one */
// clang-format on
