// qytppInit and the helpers the entry points share.
#include <chrono>
#include <cstdlib>
#include <exception>

#include "qyalgo/algo_barrier.h"
#include "common/pp_buffers.h"
#include "common/pp_log.h"
#include "main/pp_internal.h"
#include "modules/cc/cc.h"
#include "modules/dbg/dbg.h"
#include "modules/pp_modules.h"
#include "qyalgo/algo_buffers.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_PP {

void PP_LogBufferBytes(const char* pcFile, uint8_t log, const GLB_BUFFERS* g) {
    NAMESPACE_ALGO::ALGO_LogBufferBytes(pcFile, log, g);
}

// Timing is on only when the debug record and its variables exist and the switch set at init is
// nonzero. Without the record, every timing step is skipped.
bool PP_CostTimeOn(const GLB_BUFFERS* g) {
    const auto* dbg = static_cast<const DBG_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_DBG);
    return dbg && dbg->pstGlbVars && dbg->pstGlbVars->bEnableCostTime;
}

// Stores the settings first, then lets PP_SyncModuleBuffers allocate or free each module's dynamic
// buffers. Bit i of its result marks a failed module i, which is logged by name. The CC repair
// settings are copied afterwards regardless of failures.
void PP_ApplyDynParas(GLB_BUFFERS* g, const PP_DYNPARA& d, uint32_t* succ, const char* pcLogFile,
                      uint8_t log) {
    g->pstGlbFixVars->stDynParas = d;
    const uint32_t failed = PP_SyncModuleBuffers(g, d, PP_CostTimeOn(g));
    if (failed != 0) {
        *succ |= PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER;
        PP_LogAppend(pcLogFile, log, "\n    PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER:\n");
        for (int i = 0; i < PP_MOD_COUNT; ++i) {
            if (failed & (1u << i)) {
                PP_LogAppend(pcLogFile, log,
                             "    ------ pstGlbBuffers->pGlbBuffer_%s dynamic buffers allocated "
                             "failed\n",
                             PP_Module(static_cast<PP_MODULE_ID>(i)).pcName);
            }
        }
    }
    // Without a CC record, the repair switch and threshold live only in stDynParas.
    if (auto* cc = static_cast<CC_GLB_BUFFERS*>(g->pGlbBuffer_CC)) {
        if (cc->pstGlbVars) {
            cc->pstGlbVars->bEnableRepairLowConfidence = d.ucEnableDeHoles;
            cc->pstGlbVars->ucThRepairLowConfidence = d.ucThRepairLowConfidence;
        }
    }
}

// Checks run in a fixed order: null, then not registered, then missing fixed variables or work
// buffers, then an unfinished init. The first failing check adds its bits and returns null.
GLB_BUFFERS* PP_CheckHandle(void* h, uint32_t* succ, const char* file, uint8_t log) {
    if (!h) {
        *succ |= PP_ARITH_FAIL_INVALID_OUTER_BUFFER;
        PP_LogAppend(file, log, "    ------ Error: the input pGlbBuffer == NULL\n");
        return nullptr;
    }
    // A pointer this library did not hand out (or already released) is not read through.
    if (!PP_IsLiveHandle(h)) {
        *succ |= PP_ARITH_FAIL_INVALID_OUTER_BUFFER | PP_ARITH_FAIL_OUTER_BUFFER_CHANGED;
        PP_LogAppend(file, log, "    ------ Error: the input pGlbBuffer has been changed\n");
        return nullptr;
    }
    auto* g = static_cast<GLB_BUFFERS*>(h);
    if (!g->pstGlbFixVars || !g->pstGlbDynBuffers) {
        *succ |= PP_ARITH_FAIL_INVALID_OUTER_BUFFER;
        PP_LogAppend(file, log,
                     "    ------ Error: the input pstGlbBuffers->pstGlbFixVars == NULL\n");
        return nullptr;
    }
    if (!g->pstGlbFixVars->bInitSuccFlag) {
        *succ |= PP_ARITH_FAIL_NOT_INITIALIZED;
        PP_LogAppend(file, log, "\n    PP_ARITH_FAIL_NOT_INITIALIZED:\n");
        return nullptr;
    }
    return g;
}

namespace {

const char kInitFailure[] = "\n\nInitialization failure!\n";

// Frees the modules, the work buffers, the fixed variables and then the handle. It does not touch
// the registry, so a registered handle must be unregistered by the caller first.
void releaseHandle(GLB_BUFFERS* g) {
    PP_ReleaseModules(g);
    PP_ReleaseWorkBuffers(&g->pstGlbDynBuffers);
    std::free(g->pstGlbFixVars);
    g->pGlbBufferAddress = nullptr;
    std::free(g);
}

}  // namespace

// Accepts null; like releaseHandle, it leaves the registry alone.
void PP_ReleaseHandle(GLB_BUFFERS* g) {
    if (g)
        releaseHandle(g);
}

}  // namespace NAMESPACE_PP

using namespace NAMESPACE_PP;

// Builds a handle in this order: size check, handle record, fixed variables, module records, work
// buffers, default settings with their module buffers, and registration. Any failure after the
// handle exists frees everything and returns null with bit 2.
static void* qytppInitBody(uint32_t* puiInitSuccFlag, int iImgWidth, int iImgHeight,
                           uint8_t ucEnableLogFile, uint8_t ucEnableCostTimeLogFile) {
    const uint8_t log = ucEnableLogFile;
    const auto start = std::chrono::steady_clock::now();
    PP_LogCreate(kInitLogFile, log, "\nTof post-processing algorithm is initializing ...\n\n");
    if (!puiInitSuccFlag) {
        PP_LogAppend(kInitLogFile, log,
                     "\nError: the input 'unsigned int* puiSuccFlag' is NULL!\n");
        PP_LogAppend(kInitLogFile, log, "%s", kInitFailure);
        return nullptr;
    }
    uint32_t* succ = puiInitSuccFlag;
    *succ = 0;
    // Only the value 1 turns timing on; 2, for example, leaves it off.
    const bool costTime = ucEnableCostTimeLogFile == 1;
    if (costTime) {
        PP_LogCreate(kInitCostTimeLogFile, 1, "\nCalculating cost time of qytppInit() ...\n\n");
        // The run cost-time file is recreated here, so each new handle starts it empty.
        PP_LogCreate(kRunCostTimeLogFile, 1, "\nThis file has been reset in qytppInit() !\n");
    }
    PP_LogAppend(kInitLogFile, log, "\nCurrent platform support SIMD, SIMD_UINT16_STEP is %d \n",
                 8);
    PP_LogAppend(kInitLogFile, log, "\nCurrent thread count is %d \n", IF_GetThreadNum());
    // Sides travel as uint16 and the region as int16 fields: 1..32767 fits both.
    if (iImgWidth < 1 || iImgWidth > kMaxSide || iImgHeight < 1 || iImgHeight > kMaxSide) {
        *succ |= PP_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        PP_LogAppend(kInitLogFile, log,
                     "\n    PP_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n"
                     "    ------ Error: image size %d x %d outside 1..32767\n",
                     iImgWidth, iImgHeight);
        PP_LogAppend(kInitLogFile, log, "%s", kInitFailure);
        return nullptr;
    }
    // calloc zeroes the record, so every pointer not yet set reads null while the handle is partly
    // built.
    auto* g = static_cast<GLB_BUFFERS*>(std::calloc(1, sizeof(GLB_BUFFERS)));
    if (!g) {
        *succ |= PP_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        PP_LogAppend(kInitLogFile, log, "\n    PP_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n%s%s",
                     "    ------ pstGlbBuffers allocated failed\n", kInitFailure);
        return nullptr;
    }
    g->pGlbBufferAddress = g;
    // From here on the handle owns what it holds: should anything below throw, it goes back
    // whole (the entry point turns the exception into a failure word and hands out nothing).
    struct ReleaseIfThrown {
        GLB_BUFFERS* g;
        // The in-flight exception count is sampled here, so the destructor releases only while a
        // throw is unwinding this function. A normal return, including the explicit failure
        // release below, leaves it idle, so nothing is freed twice.
        int pending = std::uncaught_exceptions();
        ~ReleaseIfThrown() {
            if (std::uncaught_exceptions() > pending) {
                // The handle is unregistered before it is freed, so the registry never keeps the
                // address of freed memory.
                PP_UnregisterHandle(g);
                releaseHandle(g);
            }
        }
    } releaseIfThrown{g};
    g->pstGlbFixVars = static_cast<GLB_FIXVAR*>(std::calloc(1, sizeof(GLB_FIXVAR)));
    // This holds the name of the first part that could not be built and is logged; once it is set,
    // the later steps are skipped.
    const char* missing = nullptr;
    if (!g->pstGlbFixVars) {
        missing = "pstGlbFixVars";
    } else {
        GLB_FIXVAR* v = g->pstGlbFixVars;
        // The flag is set here so PP_CheckHandle accepts the handle once registration succeeds.
        v->bInitSuccFlag = 1;
        v->usWidth = static_cast<uint16_t>(iImgWidth);
        v->usHeight = static_cast<uint16_t>(iImgHeight);
        v->bIsROIChanged = 0;
        v->uiArithFrmCnt = 0;
        // The work buffers are requested only after every module record exists.
        if (!PP_AllocateModuleRecords(g))
            missing = "module buffers";
        else if (!(g->pstGlbDynBuffers = PP_AllocateWorkBuffers(iImgWidth, iImgHeight)))
            missing = "pstGlbDynBuffers";
    }
    if (!missing) {
        if (auto* dbg = static_cast<DBG_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_DBG))
            dbg->pstGlbVars->bEnableCostTime = costTime ? 1 : 0;
        // A run before any configuration uses the defaults, with their module buffers.
        const PP_DYNPARA d = PP_DefaultDynParas(iImgWidth, iImgHeight);
        uint32_t dynSucc = 0;
        // A private success word turns a module allocation failure into init bit 2 instead of
        // PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER.
        PP_ApplyDynParas(g, d, &dynSucc, kInitLogFile, log);
        g->pstGlbFixVars->stDynParasLastFrm = d;
        if (dynSucc != 0)
            missing = "module dynamic buffers";
        else if (!PP_RegisterHandle(g))
            missing = "handle registry";
    }
    if (missing) {
        *succ |= PP_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        PP_LogAppend(kInitLogFile, log,
                     "\n    PP_INIT_FAIL_GLB_BUFFER_ALLOCATE:\n    ------ %s allocated failed\n",
                     missing);
        PP_LogAppend(kInitLogFile, log, "%s", kInitFailure);
        // The handle was never registered on this path, so releasing it without unregistering
        // leaves no stale registry entry.
        releaseHandle(g);
        return nullptr;
    }
    PP_LogAppend(kInitLogFile, log, "\nGlobal buffers has already allocated successfully! \n");
    PP_LogBufferBytes(kInitLogFile, log, g);
    if (costTime) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        DBG_AddCostTime(static_cast<DBG_Gloabl_Buffer_Pointer*>(g->pGlbBuffer_DBG), 0, ms);
        PP_LogAppend(kInitCostTimeLogFile, 1, "qytppInit() cost time: %.3f ms\n", ms);
    }
    PP_LogAppend(kInitLogFile, log, "\n\nInitialization successfully!\n");
    return g;
}

// The entry point proper: nothing thrown inside reaches the C caller. Any exception (in practice
// an allocation inside a container) is reported as an allocation failure and no handle is
// handed out.
extern "C" void* qytppInit(uint32_t* puiInitSuccFlag, int iImgWidth, int iImgHeight,
                           uint8_t ucEnableLogFile, uint8_t ucEnableCostTimeLogFile) {
    // This tells a body that threw apart from one that returned null. Only a throw adds bit 2
    // here, because the body sets that bit itself for its own failures.
    bool returned = false;
    void* handle = NAMESPACE_ALGO::ALGO_Barrier<void*>(
        "qytppInit", nullptr,
        [&] {
            void* h = qytppInitBody(puiInitSuccFlag, iImgWidth, iImgHeight, ucEnableLogFile,
                                    ucEnableCostTimeLogFile);
            returned = true;
            return h;
        },
        [&](const char* line) { PP_LogAppend(kInitLogFile, ucEnableLogFile, "\n%s\n", line); });
    // With a null flag word, a thrown failure is only logged, and no handle is returned.
    if (!returned && puiInitSuccFlag)
        *puiInitSuccFlag |= PP_INIT_FAIL_GLB_BUFFER_ALLOCATE;
    return handle;
}
