#include "pipeline_doubles.h"

#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

#include "cali_algo.h"
#include "pp_algo.h"

namespace QySdkTest {

namespace {

// Only its address matters: the non-null handle both Init doubles return.
int g_handle = 0;
uint16_t g_w = 0;
uint16_t g_h = 0;

void Version(char* v) {
    std::strcpy(v, "double");
}

void* CorrInit(CORR_FIXPARA* fix, uint32_t* succ, uint32_t* abn, uint8_t, uint8_t) {
    *succ = 0;
    *abn = 0;
    g_w = fix->usOutImgWidth;
    g_h = fix->usOutImgHeight;
    return &g_handle;
}

void CorrDyn(void*, CORR_DYNPARA*, uint32_t* succ, uint32_t* abn, uint8_t) {
    *succ = 0;
    *abn = 0;
}

void CorrRun(void*, CORR_INDATAS* in, CORR_OUTDATAS* out, uint32_t* succ, uint32_t* abn, uint8_t) {
    LibraryFaults& f = Faults();
    // fetch_add returns the count before this run, so corrFailRun 0 fails the first run.
    const int run = f.corrRuns.fetch_add(1);
    *abn = 0;
    *succ = 0;
    if (f.slowMs.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(f.slowMs.load()));
    uint16_t depth = kDoubleDepth;
    if (f.depthFromRaw.load() && in->pcInSubframes[0] != nullptr) {
        uint16_t id = 0;
        std::memcpy(&id, in->pcInSubframes[0], sizeof(id));
        // Dividing by kDoubleUnit gives counts whose millimetres equal the sample: 1000 becomes
        // 4000 counts of 0.25 mm.
        depth = static_cast<uint16_t>(id / kDoubleUnit);
        const int every = f.failIdEvery.load();
        // Checked before the throw and fail switches, and returns before any output is written.
        if (every > 0 && id % every == 0) {
            *succ = CORR_ARITH_FAIL_CALC_DEPTH;
            return;
        }
    }
    if (f.corrThrowAll.load())
        throw std::bad_alloc();
    if (f.corrFailAll.load() || run == f.corrFailRun.load()) {
        *succ = CORR_ARITH_FAIL_CALC_DEPTH;
        return;
    }
    // Fills g_w by g_h samples, the size the last CorrInit recorded.
    const size_t n = size_t{g_w} * g_h;
    auto* d = reinterpret_cast<uint16_t*>(out->pstOutDepth->pcBuffer);
    auto* a = reinterpret_cast<uint16_t*>(out->pstOutAmp->pcBuffer);
    for (size_t i = 0; i < n; ++i) {
        d[i] = depth;
        a[i] = kDoubleAmp;
    }
    out->pstOutDepth->usWidth = g_w;
    out->pstOutDepth->usHeight = g_h;
    out->pstOutDepth->stInfo.stDepthInfo.fUnitOfDepth = kDoubleUnit;
    out->pstOutDepth->stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYZ;
}

void CorrRelease(void** h, uint8_t) {
    if (h != nullptr)
        *h = nullptr;
}

void* PpInit(uint32_t* succ, int, int, uint8_t, uint8_t) {
    *succ = 0;
    return &g_handle;
}

void PpDyn(void*, PP_DYNPARA*, int, int, uint32_t* succ, uint32_t* abn, uint8_t) {
    *succ = 0;
    *abn = 0;
}

void PpRun(void*, PP_DATAS*, uint32_t* succ, uint32_t* abn, uint8_t) {
    LibraryFaults& f = Faults();
    const int run = f.ppRuns.fetch_add(1);
    if (f.ppThrowAll.load())
        throw std::runtime_error("post-processing double throws");
    *abn = 0;
    *succ = (f.ppFailAll.load() || run == f.ppFailRun.load()) ? PP_ARITH_FAIL_CALC_POINTCLOUD : 0;
}

void PpRelease(void** h, uint8_t) {
    if (h != nullptr)
        *h = nullptr;
}

}  // namespace

// Back to no faults, with both run counters at zero.
void LibraryFaults::Reset() {
    corrFailAll = false;
    corrFailRun = -1;
    ppFailAll = false;
    ppFailRun = -1;
    corrThrowAll = false;
    ppThrowAll = false;
    slowMs = 0;
    depthFromRaw = false;
    failIdEvery = 0;
    corrRuns = 0;
    ppRuns = 0;
}

LibraryFaults& Faults() {
    static LibraryFaults f;
    return f;
}

const QySdk::CorrLibrary& CorrDouble() {
    // The last entry is the linked library's own image-count function, so counts per use case stay
    // real.
    static const QySdk::CorrLibrary lib{&Version, &CorrInit,    &CorrDyn,
                                        &CorrRun, &CorrRelease, &qytcorrGetUsecaseImagesCnt};
    return lib;
}

const QySdk::PpLibrary& PpDouble() {
    static const QySdk::PpLibrary lib{&Version, &PpInit, &PpDyn, &PpRun, &PpRelease};
    return lib;
}

ScopedDoubles::ScopedDoubles() {
    // Cleared first so faults set by an earlier test never reach this one.
    Faults().Reset();
    QySdk::CaliAlgo::GetInstance().SetLibrary(CorrDouble());
    QySdk::PpAlgo::GetInstance().SetLibrary(PpDouble());
}

ScopedDoubles::~ScopedDoubles() {
    QySdk::CaliAlgo::GetInstance().SetLibrary(QySdk::linkedCorrLibrary());
    QySdk::PpAlgo::GetInstance().SetLibrary(QySdk::linkedPpLibrary());
}

}  // namespace QySdkTest
