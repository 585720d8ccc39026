/*
 * Reads a calibration blob and fills the library's tables from it. CALI_DetectVersion picks the
 * layout from the 8-byte tag after the 4-byte little-endian length, and CALI_LoadCommon parses the
 * header (block offsets, valid flags, frequencies, geometry, optional v3.1 fields) into
 * CALI_COMMON_PARAS. CALI_LoadCaliParas chains these steps, corrects the binning type, maps the
 * working frequencies to calibration indices, checks the geometry and then calls each row of
 * kLoaderRows. The loaders share blockStart, which records failures as bits in a module's load
 * word rather than in the return value.
 */
#include "calibration/cali_load.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "calibration/cali_block.h"
#include "calibration/cali_reader.h"
#include "common/corr_log.h"

namespace NAMESPACE_CORR {

// Formats into a 512-byte buffer, so vsnprintf truncates longer messages; the same text goes to
// the capture string and to the log file, each only when set. A null log drops the message, so
// callers can run silent.
void CALI_Log(const CALI_LOG* pstLog, const char* pcFormat, ...) {
    if (!pstLog)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, pcFormat);
    std::vsnprintf(buf, sizeof buf, pcFormat, ap);
    va_end(ap);
    if (pstLog->pstrCapture)
        pstLog->pstrCapture->append(buf);
    if (pstLog->pcLogFile)
        LOG_Append(pstLog->pcLogFile, pstLog->ucEnableLogFile, "%s", buf);
}

// Names are indexed by CALI_BLOCK_KIND; a kind outside 0..CALI_BLOCK_KIND_NUM-1 gives "?".
const char* CALI_BlockKindName(CALI_BLOCK_KIND eKind) {
    static const char* const kNames[CALI_BLOCK_KIND_NUM] = {
        "BP",  "MASK", "FPN", "LEN",  "T",          "OFS", "FPPN",
        "WIG", "AE",   "REG", "LUMA", "PHASE_FPPN", "END"};
    return eKind >= 0 && eKind < CALI_BLOCK_KIND_NUM ? kNames[eKind] : "?";
}

namespace {

const uint8_t* U8(const char* p) {
    return reinterpret_cast<const uint8_t*>(p);
}

// Reads the first four bytes as a little-endian uint32, the blob's declared total length; e.g.
// bytes 0x10 0x02 0x00 0x00 give 528. The caller must hold at least four bytes.
uint32_t declaredLength(const char* pc) {
    const uint8_t* p = U8(pc);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

// The common checks of every loader, in their order. On success *puiOffset is the block start.
// iCaliIdx < 0 only for per-frequency modules without a calibrated frequency.
bool blockStart(const CALI_BLOCK_CTX& c, CALI_BLOCK_KIND eKind, bool bPerFreq, int iCaliIdx,
                const LoadBits& bits, uint32_t* puiFlag, uint32_t* puiOffset, int* piIndex) {
    // Each failed check ORs one bit of the module's LoadBits into *puiFlag and stops, so a load
    // word names the first failing step: blob and header present, frequency count in
    // 1..kCaliMaxFreqs, calibration index below that count, layout block index below the declared
    // module count, block start inside the declared length, stored valid flag nonzero.
    const CALI_COMMON_PARAS* h = c.pstCommon;
    if (!c.pucBlob || !h || h->uiTotalBytesLen == 0) {
        *puiFlag |= bits.uiInCaliPara;
        return false;
    }
    const int F = h->ucCaliModFreqsNum;
    if (F < 1 || F > kCaliMaxFreqs) {
        *puiFlag |= bits.uiModId;
        return false;
    }
    if (bPerFreq && (iCaliIdx < 0 || iCaliIdx >= F)) {
        *puiFlag |= (iCaliIdx < 0 && bits.uiCaliFreq) ? bits.uiCaliFreq : bits.uiModId;
        return false;
    }
    // Blocks of all frequencies are looked up as frequency 0.
    const int k = CALI_BlockIndex(h->eVersion, eKind, F, bPerFreq ? iCaliIdx : 0);
    if (k < 0 || k >= h->ucParasModulesNum) {
        *puiFlag |= bits.uiModId;
        return false;
    }
    // Only the block start is checked against the declared length; its extent is left to the
    // loader.
    if (h->uiParasFirstByteId[k] >= h->uiTotalBytesLen) {
        *puiFlag |= bits.uiFirstByteId;
        return false;
    }
    if (h->ucParasValidFlag[k] == 0) {
        *puiFlag |= bits.uiValidFlag;
        return false;
    }
    *puiOffset = h->uiParasFirstByteId[k];
    if (piIndex)
        *piIndex = k;
    return true;
}

// Same checks and order as CALI_CheckGeometry (calibration size, raw resolution, ROI start), but
// returns the caller's bit for the first failing group instead of logging; 0 when all pass, and a
// null status counts as a bad size.
uint32_t geometryBits(const GLB_CALI_SENSOR_STATUS* s, uint32_t reso, uint32_t raw,
                      uint32_t start) {
    if (!s || s->usCaliWidth < 1 || s->usCaliWidth > kMaxWidth || s->usCaliHeight < 1 ||
        s->usCaliHeight > kMaxHeight)
        return reso;
    if (s->usCaliPixelRawResoWidth < 1 || s->usCaliPixelRawResoWidth > kMaxWidth ||
        s->usCaliPixelRawResoHeight < 1 || s->usCaliPixelRawResoHeight > kMaxHeight)
        return raw;
    if (s->usCaliPixelRoiStartX >= s->usCaliPixelRawResoWidth ||
        s->usCaliPixelRoiStartY >= s->usCaliPixelRawResoHeight)
        return start;
    return 0;
}

// ---- version and header -------------------------------------------------------------------

CALI_PARAS_VERSION GLB_GetCaliParasVersion(const char* pc) {
    return CALI_DetectVersion(pc);
}

// The declared length must be at least 12 so the 8-byte tag after it lies within it; "CALI0300"
// followed by " V" (declared length at least 14) is taken as v3.1, like "CALI0301".
CALI_PARAS_VERSION CALI_DetectVersion(const char* pc) {
    if (!pc)
        return CALI_PARAS_UNKNOWN;
    const uint32_t len = declaredLength(pc);
    if (len < 12)
        return CALI_PARAS_UNKNOWN;
    const char* t = pc + 4;
    if (std::memcmp(t, "CALI0301", 8) == 0)
        return CALI_PARAS_V3_1;
    if (std::memcmp(t, "CALI0300", 8) == 0) {
        if (len >= 14 && t[8] == ' ' && t[9] == 'V')
            return CALI_PARAS_V3_1;
        return CALI_PARAS_V3;
    }
    return CALI_PARAS_UNKNOWN;
}

uint32_t CALI_LoadCommon(const char* pc, CALI_PARAS_VERSION eVersion, CALI_COMMON_PARAS* h,
                         const CALI_LOG* log) {
    if (!h)
        return CPD3_FAIL_INVALID_COMMONPARA_POINTER;
    *h = CALI_COMMON_PARAS{};
    // The header is reset before any check, so even a failed parse leaves defaults: the given
    // version, low-resolution steps 1, everything else zero.
    h->eVersion = eVersion;
    h->ucPixelLowResoStepX = 1;
    h->ucPixelLowResoStepY = 1;
    if (!pc) {
        CALI_Log(log, "\nCalibration file load failed: pcInCaliParas = NULL\n");
        return CPD3_FAIL_INVALID_CALIPARA_POINTER;
    }
    h->uiTotalBytesLen = declaredLength(pc);
    if (h->uiTotalBytesLen == 0) {
        CALI_Log(log, "\nCalibration file load failed: uiTotalBytesLen = 0\n");
        return CPD3_FAIL_INVALID_CALI_FILELEN;
    }
    const bool v31 = eVersion == CALI_PARAS_V3_1;
    // The reader starts after the 4-byte length and is bounded by the declared length; r.ok() is
    // tested after the two counts and once more after all fields, where a failure is reported as a
    // bad file length.
    CALI_READER r(U8(pc), h->uiTotalBytesLen, 4);
    uint32_t flag = 0;
    r.bytes(h->cVersion, 9);
    // v3.1 inserts a 16-byte algorithm version between the 9-byte version and the 24-byte sensor
    // id, shifting every later field by 16 bytes.
    if (v31)
        r.bytes(h->cCaliArithVersion, 16);
    r.bytes(h->cSensorID, 24);
    h->ucCaliModFreqsNum = r.u8();
    h->ucParasModulesNum = r.u8();
    // Both zero counts are logged and flagged before returning, so one call reports each of them.
    if (r.ok() && h->ucCaliModFreqsNum == 0) {
        CALI_Log(log, "\nCalibration file load failed: ucCaliModFreqsNum = 0\n");
        flag |= CPD3_FAIL_INVALID_CALI_FREQNUM;
    }
    if (r.ok() && h->ucParasModulesNum == 0) {
        CALI_Log(log, "\nCalibration file load failed: ucParasModulesNum = 0\n");
        flag |= CPD3_FAIL_INVALID_CALI_MODULENUM;
    }
    if (flag)
        return flag;
    const int M = h->ucParasModulesNum, F = h->ucCaliModFreqsNum;
    for (int k = 0; k < M; ++k)
        h->uiParasFirstByteId[k] = r.u32();
    for (int k = 0; k < M; ++k)
        h->ucParasValidFlag[k] = r.u8();
    // Only the v3 layout stores these three order bytes; v3.1 goes straight to the frequencies.
    if (!v31) {
        h->ucIsLenCaliFirst = r.u8();
        h->ucIsTCaliFirst = r.u8();
        h->ucOrderOfsWigFppn = r.u8();
    }
    // Only four frequencies are kept; the offsets of what follows still count all F.
    for (int f = 0; f < F; ++f) {
        // Values past the kept ones are still read so the reader advances 2 bytes each; e.g. F = 6
        // reads 12 bytes and drops two values.
        const uint16_t v = r.u16();
        if (f < kCaliMaxFreqs)
            h->usCaliModFreqMHZ[f] = v;
    }
    for (int f = 0; f < F; ++f) {
        const uint16_t v = r.u16();
        if (f < kCaliMaxFreqs)
            h->usCaliExpoTimeUS[f] = v;
    }
    h->usCaliWidth = r.u16();
    h->usCaliHeight = r.u16();
    h->usPixelRawResoWidth = r.u16();
    h->usPixelRawResoHeight = r.u16();
    h->usPixelOutStartRawX = r.u16();
    h->usPixelOutStartRawY = r.u16();
    h->ucCaliFlipMode = r.u8();
    h->ucCaliBinningType = r.u8();
    if (v31) {
        r.skip(2);  // low-resolution steps: not used, both 1
        h->ucPixelPhaseMode = r.u8();
        h->fErrPrecisionMM = r.f32();
        // Optional fields: present only when block 0 starts behind them.
        const uint32_t first = h->uiParasFirstByteId[0];
        // A field counts as present only when the reader is still good, the field ends at or
        // before block 0's start and it fits in the declared length. Each later field also needs
        // the one before; e.g. first = pos + 5 yields the maximum frequency and the wig type but
        // not the pulse mode.
        auto present = [&](uint32_t n) { return r.ok() && first >= r.pos() + n && r.fits(n); };
        if (present(4)) {
            const float f = r.f32();
            // A non-finite value is consumed but not kept; bHasMaxFreq then stays 0, which also
            // skips the three following fields.
            if (std::isfinite(f)) {
                h->fMaxFreqMHz = f;
                h->bHasMaxFreq = 1;
            }
        }
        if (h->bHasMaxFreq && present(1)) {
            h->ucCaliWigType = r.u8();
            h->bHasWigType = 1;
        }
        if (h->bHasWigType && present(1)) {
            h->ucIsPluseMode = r.u8();
            h->bHasPulseMode = 1;
        }
        if (h->bHasPulseMode && present(1)) {
            h->ucIs2PhaseMode = r.u8();
            h->bHas2PhaseMode = 1;
        }
    }
    if (!r.ok()) {
        CALI_Log(log, "\nCalibration file load failed: header passes uiTotalBytesLen = %u\n",
                 h->uiTotalBytesLen);
        return CPD3_FAIL_INVALID_CALI_FILELEN;
    }
    h->uiHeaderBytes = r.pos();
    return 0;
}

// These wrappers force a layout instead of detecting it and OR the result into *puiSuccFlag; a
// null flag pointer discards it.
void CPD3_LoadCaliParasFromIn_Common(const char* pc, CPD3_CaliParas_CommonParas* h,
                                     const CALI_LOG* log, uint32_t* puiSuccFlag) {
    const uint32_t f = CALI_LoadCommon(pc, CALI_PARAS_V3, h, log);
    if (puiSuccFlag)
        *puiSuccFlag |= f;
}

void CPD3P1_LoadCaliParasFromIn_Common(const char* pc, CPD3P1_CaliParas_CommonParas* h,
                                       const CALI_LOG* log, uint32_t* puiSuccFlag) {
    const uint32_t f = CALI_LoadCommon(pc, CALI_PARAS_V3_1, h, log);
    if (puiSuccFlag)
        *puiSuccFlag |= f;
}

// Derives the binning from raw over calibration resolution with integer division: 2x1 gives 1, 1x2
// gives 2, 2x2 gives 3, 4x4 gives 4, any other ratio or a zero size gives 0. E.g. raw 640x480 over
// 320x240 gives 2,2 and type 3. A stored type that differs is logged and overwritten.
void GLB_CheckAndCorrectCaliBinningType(CALI_COMMON_PARAS* h, const CALI_LOG* log) {
    const int sx = h->usCaliWidth ? h->usPixelRawResoWidth / h->usCaliWidth : 0;
    const int sy = h->usCaliHeight ? h->usPixelRawResoHeight / h->usCaliHeight : 0;
    int expected = 0;
    if (sx == 2 && sy == 1)
        expected = 1;
    else if (sx == 1 && sy == 2)
        expected = 2;
    else if (sx == 2 && sy == 2)
        expected = 3;
    else if (sx == 4 && sy == 4)
        expected = 4;
    if (h->ucCaliBinningType == expected)
        return;
    CALI_Log(log, "\nAbnormal in calibration file:\n");
    CALI_Log(log, "------ eCaliBinningMode = %d\n", h->ucCaliBinningType);
    CALI_Log(log, "       but usCaliHeight = %d, usCaliWidth = %d\n", h->usCaliHeight,
             h->usCaliWidth);
    CALI_Log(log, "------ Notice: eCaliBinningMode has been corrected as %d\n", expected);
    h->ucCaliBinningType = static_cast<uint8_t>(expected);
}

// The status is zeroed first, so the v3 path leaves the maximum frequency and phase mode at 0; the
// low-resolution steps are 1.
void CPD3_GetCaliSensorStatus(const CPD3_CaliParas_CommonParas* h, GLB_CALI_SENSOR_STATUS* s) {
    *s = GLB_CALI_SENSOR_STATUS{};
    s->usCaliWidth = h->usCaliWidth;
    s->usCaliHeight = h->usCaliHeight;
    s->usCaliPixelRawResoWidth = h->usPixelRawResoWidth;
    s->usCaliPixelRawResoHeight = h->usPixelRawResoHeight;
    s->usCaliPixelRoiStartX = h->usPixelOutStartRawX;
    s->usCaliPixelRoiStartY = h->usPixelOutStartRawY;
    s->ucCaliFlipMode = h->ucCaliFlipMode;
    s->eCaliBinningMode = static_cast<CORR_PIXEL_BINNING_MODE>(h->ucCaliBinningType);
    s->ucCaliPixelLowResoStepX = 1;
    s->ucCaliPixelLowResoStepY = 1;
}

void CPD3P1_GetCaliSensorStatus(const CPD3P1_CaliParas_CommonParas* h, GLB_CALI_SENSOR_STATUS* s) {
    CPD3_GetCaliSensorStatus(h, s);
    // Truncated toward zero; negative or huge values leave 0 (no maximum from the blob).
    const float f = h->fMaxFreqMHz;
    s->usCaliMaxFreq = (f >= 0.0f && f < 65536.0f) ? static_cast<uint16_t>(f) : 0;
    s->eCaliPhaseMode = static_cast<CORR_PIXEL_PHASE_MODE>(h->ucPixelPhaseMode);
}

// Gives each of the kMaxFreqs working slots a calibration index or -1. v3.1 compares each slot's
// frequency, rounded up to whole MHz, with the first min(F, kCaliMaxFreqs) calibrated ones; the
// first match wins and several slots may share an index. v3 maps only calibration frequency 0, to
// the first slot equal to it.
void CALI_MapFrequencies(const CALI_COMMON_PARAS* h, const float* pfModFreqsMHZ, int8_t* pcId) {
    for (int k = 0; k < kMaxFreqs; ++k)
        pcId[k] = -1;
    if (!h || !pfModFreqsMHZ)
        return;
    const int F = h->ucCaliModFreqsNum < kCaliMaxFreqs ? h->ucCaliModFreqsNum : kCaliMaxFreqs;
    auto rounded = [](float f) -> long {
        // Whole MHz rounded up; a non-finite or out-of-range value matches nothing.
        if (!std::isfinite(f) || f < 0.0f || f > 65535.0f)
            return -1;
        // E.g. 99.2 MHz becomes 100 and matches a stored 100; 100.0 stays 100.
        return static_cast<long>(std::ceil(f));
    };
    if (h->eVersion == CALI_PARAS_V3_1) {
        for (int k = 0; k < kMaxFreqs; ++k) {
            const long m = rounded(pfModFreqsMHZ[k]);
            for (int j = 0; j < F; ++j) {
                if (m >= 0 && h->usCaliModFreqMHZ[j] == m) {
                    pcId[k] = static_cast<int8_t>(j);
                    break;
                }
            }
        }
        return;
    }
    if (F < 1)
        return;
    for (int k = 0; k < kMaxFreqs; ++k) {
        if (rounded(pfModFreqsMHZ[k]) == h->usCaliModFreqMHZ[0]) {
            pcId[k] = 0;
            break;
        }
    }
}

// Checks calibration size and raw resolution within 1..kMaxWidth and 1..kMaxHeight, then the ROI
// start inside the raw resolution; the first failure is logged and gives false. s must not be
// null.
bool CALI_CheckGeometry(const GLB_CALI_SENSOR_STATUS* s, const CALI_LOG* log) {
    if (s->usCaliWidth < 1 || s->usCaliWidth > kMaxWidth || s->usCaliHeight < 1 ||
        s->usCaliHeight > kMaxHeight) {
        CALI_Log(log, "\nCalibration file load failed: usCaliWidth or usCaliHeight invalid\n");
        return false;
    }
    if (s->usCaliPixelRawResoWidth < 1 || s->usCaliPixelRawResoWidth > kMaxWidth ||
        s->usCaliPixelRawResoHeight < 1 || s->usCaliPixelRawResoHeight > kMaxHeight) {
        CALI_Log(log,
                 "\nCalibration file load failed: usCaliPixelRawResoWidth or "
                 "usCaliPixelRawResoHeight invalid\n");
        return false;
    }
    if (s->usCaliPixelRoiStartX >= s->usCaliPixelRawResoWidth ||
        s->usCaliPixelRoiStartY >= s->usCaliPixelRawResoHeight) {
        CALI_Log(log,
                 "\nCalibration file load failed: usCaliPixelRoiStartX or usCaliPixelRoiStartY "
                 "invalid\n");
        return false;
    }
    return true;
}

// ---- whole load ---------------------------------------------------------------------------

namespace {

// Every block kind in load order (see CALI_LOADER_ROW).
const CALI_LOADER_ROW* const kLoaderRows[] = {
    &kCaliRowBP,  &kCaliRowMASK, &kCaliRowLEN,  &kCaliRowT,         &kCaliRowOFS, &kCaliRowFPPN,
    &kCaliRowWIG, &kCaliRowFPN,  &kCaliRowLUMA, &kCaliRowPhaseFPPN, &kCaliRowREG};
constexpr int kLoaderRowsNum = int(sizeof kLoaderRows / sizeof kLoaderRows[0]);

// A v3.1-only row is skipped for v3, and a row marked for phases runs only when the working setup
// has depth phases.
bool rowWanted(const CALI_LOADER_ROW& row, bool bV31, bool bPhases) {
    if ((row.ucFlags & CALI_ROW_V31) && !bV31)
        return false;
    return !(row.ucFlags & CALI_ROW_PHASES) || bPhases;
}

}  // namespace

// Each row's release function is called in table order, whether or not that row was loaded.
void CALI_ReleaseAll(const CALI_LOAD_TARGETS* pt) {
    if (!pt)
        return;
    // Records are single blocks; the byte counts are given back by the sizes they were made with.
    for (const CALI_LOADER_ROW* row : kLoaderRows)
        row->pfnRelease(*pt);
}

// Returns 1 once every row has run; the loaders' own failures go to their load words, not to this
// result. Any 0 return after the version check leaves bLoadCaliParasSuccFlag at 0.
BBOOL CALI_LoadCaliParas(const char* pc, const char* pcFPPN, const char* pcFPN,
                         const CALI_LOAD_TARGETS* pt, GLB_FIXVAR* v, const CALI_LOG* log,
                         CALI_COMMON_PARAS* pstCommonOut) {
    (void)pcFPN;  // side blobs are not read
    if (!pc || !pt || !v)
        return 0;
    v->bLoadCaliParasSuccFlag = 0;
    v->eCaliParasVersion = CALI_DetectVersion(pc);
    if (v->eCaliParasVersion == CALI_PARAS_UNKNOWN)
        return 0;
    const bool v31 = v->eCaliParasVersion == CALI_PARAS_V3_1;
    // Without an output pointer the header lives in a per-thread static, which the next load on
    // the same thread overwrites.
    static thread_local CALI_COMMON_PARAS tlsCommon;
    CALI_COMMON_PARAS* h = pstCommonOut ? pstCommonOut : &tlsCommon;
    if (CALI_LoadCommon(pc, v->eCaliParasVersion, h, log) != 0)
        return 0;
    if (v31) {
        std::memcpy(v->cCaliArithVersion, h->cCaliArithVersion, sizeof v->cCaliArithVersion);
    }
    // Runs before the sensor status is built, so the status carries the corrected binning.
    GLB_CheckAndCorrectCaliBinningType(h, log);

    int8_t id[kMaxFreqs];
    // The slots' calibration indices for the loaders; the per-frame mapping of realised
    // frequencies (ucEBD2CaliFreqID) is made later by the frame preparation.
    CALI_MapFrequencies(h, v->fModFreqsMHZ, id);
    // The bounds keep the float-to-int32 cast in range; 2147483520 is the largest float below
    // 2^31.
    if (v31 && h->fMaxFreqMHz > 1e-6f && h->fMaxFreqMHz < 2147483520.0f) {
        v->bMaxFreqLoadFromCaliParas = 1;
        v->iMaxFreqFromCali = static_cast<int32_t>(h->fMaxFreqMHz);
    }
    if (v31)
        CPD3P1_GetCaliSensorStatus(h, &v->stCaliSensorStatus);
    else
        CPD3_GetCaliSensorStatus(h, &v->stCaliSensorStatus);
    if (!CALI_CheckGeometry(&v->stCaliSensorStatus, log))
        return 0;

    // The context points at the header and the sensor status, which the loaders below read.
    const CALI_BLOCK_CTX c{
        U8(pc), h, &v->stCaliSensorStatus, log, pt->puiHandleFixBytes, pt->puiRecordsOutOfMemory};
    // Only the first min(ucModFreqsNum, kMaxFreqs) slots load per-frequency blocks.
    const int nf = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    const bool phases = v->ucDepthPhaseNum != 0;
    // A group is one row plus the following rows flagged CALI_ROW_WITH_PREV, and the first row
    // decides whether it is per-frequency. Slot n runs the whole group before slot n+1; e.g. rows
    // A and B (with prev) and two slots give A0, B0, A1, B1. Other groups run once with
    // calibration index 0. An unmapped slot passes -1, which blockStart reports as a missing
    // frequency.
    for (int i = 0; i < kLoaderRowsNum;) {
        // A per-frequency row and the rows marked to run with it go slot by slot together.
        int end = i + 1;
        while (end < kLoaderRowsNum && (kLoaderRows[end]->ucFlags & CALI_ROW_WITH_PREV))
            ++end;
        const bool perFreq = kLoaderRows[i]->ucFlags & CALI_ROW_PER_FREQ;
        for (int n = 0; n < (perFreq ? nf : 1); ++n) {
            for (int j = i; j < end; ++j) {
                if (rowWanted(*kLoaderRows[j], v31, phases))
                    kLoaderRows[j]->pfnLoad(c, *pt, n, perFreq ? id[n] : 0, pcFPPN);
            }
        }
        i = end;
    }
    // The driver type of the first slot's temperature block, when it has one.
    v->eTDriverType = T_DRIVER_UNKNOWN;
    // Only values up to 3 are taken; anything larger stays unknown.
    if (nf > 0 && pt->stT.ppstCaliParas && pt->stT.ppstCaliParas[0] &&
        pt->stT.ppstCaliParas[0]->eTDriverType <= 3)
        v->eTDriverType = static_cast<T_DRIVER_TYPE>(pt->stT.ppstCaliParas[0]->eTDriverType);
    v->bLoadCaliParasSuccFlag = 1;
    return 1;
}

}  // namespace NAMESPACE_CORR
