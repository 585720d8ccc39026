#include "calibration/cali_load.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "calibration/cali_reader.h"
#include "common/corr_log.h"
#include "qyaCommonImgFilter.h"

namespace NAMESPACE_CORR {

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

uint32_t declaredLength(const char* pc) {
    const uint8_t* p = U8(pc);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A record and its arrays in one calloc block; the byte counts follow.
template <class R>
R* allocRecord(size_t uiExtraBytes, uint32_t* puiModuleBytes, uint32_t* puiHandleBytes,
               uint8_t** ppucExtra) {
    const size_t head = (sizeof(R) + 15) & ~size_t(15);
    void* p = std::calloc(1, head + uiExtraBytes);
    if (!p)
        return nullptr;
    const uint32_t bytes = static_cast<uint32_t>(head + uiExtraBytes);
    if (puiModuleBytes)
        *puiModuleBytes += bytes;
    if (puiHandleBytes)
        *puiHandleBytes += bytes;
    *ppucExtra = static_cast<uint8_t*>(p) + head;
    return static_cast<R*>(p);
}

template <class R>
void freeRecord(R** pp, uint32_t* puiModuleBytes, uint32_t* puiHandleBytes, size_t uiBytes) {
    if (!pp || !*pp)
        return;
    std::free(*pp);
    *pp = nullptr;
    const uint32_t b = static_cast<uint32_t>(uiBytes);
    if (puiModuleBytes)
        *puiModuleBytes -= (*puiModuleBytes >= b ? b : *puiModuleBytes);
    if (puiHandleBytes)
        *puiHandleBytes -= (*puiHandleBytes >= b ? b : *puiHandleBytes);
}

bool finiteAll(const float* p, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(p[i]))
            return false;
    }
    return true;
}

// Bits of the common block checks of one module.
struct LoadBits {
    uint32_t uiInCaliPara;
    uint32_t uiModId;
    uint32_t uiFirstByteId;
    uint32_t uiValidFlag;
    uint32_t uiCaliFreq;  // 0: the module has none (MODID instead)
};

// The common checks of every loader, in their order. On success *puiOffset is the block start.
// iCaliIdx < 0 only for per-frequency modules without a calibrated frequency.
bool blockStart(const CALI_BLOCK_CTX& c, CALI_BLOCK_KIND eKind, bool bPerFreq, int iCaliIdx,
                const LoadBits& bits, uint32_t* puiFlag, uint32_t* puiOffset, int* piIndex) {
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
    const int k = CALI_BlockIndex(h->eVersion, eKind, F, bPerFreq ? iCaliIdx : 0);
    if (k < 0 || k >= h->ucParasModulesNum) {
        *puiFlag |= bits.uiModId;
        return false;
    }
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

uint32_t W(const CALI_BLOCK_CTX& c) {
    return c.pstSensorStatus ? c.pstSensorStatus->usCaliWidth : c.pstCommon->usCaliWidth;
}
uint32_t H(const CALI_BLOCK_CTX& c) {
    return c.pstSensorStatus ? c.pstSensorStatus->usCaliHeight : c.pstCommon->usCaliHeight;
}
bool isV31(const CALI_BLOCK_CTX& c) {
    return c.pstCommon->eVersion == CALI_PARAS_V3_1;
}

// Clears the slot's outcome and frees a record left from an earlier load.
template <class R>
void beginSlot(const CALI_TARGET<R>& t, int s, size_t uiOldBytes, uint32_t* puiHandleBytes) {
    if (t.pbCaliParaLoadSucc)
        t.pbCaliParaLoadSucc[s] = 0;
    if (t.ppstCaliParas)
        freeRecord(&t.ppstCaliParas[s], t.puiFixBufferBytes, puiHandleBytes, uiOldBytes);
}

template <class R>
void flagSlot(const CALI_TARGET<R>& t, int s, uint32_t uiFlag) {
    if (t.puiCaliParaLoadSuccFlag)
        t.puiCaliParaLoadSuccFlag[s] |= uiFlag;
}

template <class R>
void storeSlot(const CALI_TARGET<R>& t, int s, R* pst) {
    if (t.ppstCaliParas)
        t.ppstCaliParas[s] = pst;
    else
        std::free(pst);
    if (t.pbCaliParaLoadSucc)
        t.pbCaliParaLoadSucc[s] = 1;
}

// Record sizes as allocated, for the byte accounting on release.
size_t recordHead(size_t n) {
    return (n + 15) & ~size_t(15);
}

}  // namespace

// ---- version and header -------------------------------------------------------------------

CALI_PARAS_VERSION GLB_GetCaliParasVersion(const char* pc) {
    return CALI_DetectVersion(pc);
}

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
    CALI_READER r(U8(pc), h->uiTotalBytesLen, 4);
    uint32_t flag = 0;
    r.bytes(h->cVersion, 9);
    if (v31)
        r.bytes(h->cCaliArithVersion, 16);
    r.bytes(h->cSensorID, 24);
    h->ucCaliModFreqsNum = r.u8();
    h->ucParasModulesNum = r.u8();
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
    if (!v31) {
        h->ucIsLenCaliFirst = r.u8();
        h->ucIsTCaliFirst = r.u8();
        h->ucOrderOfsWigFppn = r.u8();
    }
    // Only four frequencies are kept; the offsets of what follows still count all F.
    for (int f = 0; f < F; ++f) {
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
        auto present = [&](uint32_t n) { return r.ok() && first >= r.pos() + n && r.fits(n); };
        if (present(4)) {
            const float f = r.f32();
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

// ---- block loaders ------------------------------------------------------------------------

void CALI_LoadBP(const CALI_BLOCK_CTX& c, const CALI_TARGET<BPCaliParas_V3>& t) {
    const size_t extra = kBPMaxPoints * sizeof(COOR2D16S) + (kBPMaxRows + kBPMaxCols) * 2;
    beginSlot(t, 0, recordHead(sizeof(BPCaliParas_V3)) + extra, c.puiHandleFixBytes);
    const LoadBits bits{BP_FAIL_INVALID_INCALIPARA, BP_FAIL_INVALID_CALI_MODID,
                        BP_FAIL_INVALID_CALI_FIRSTBYTEID, BP_FAIL_INVALID_CALI_VALIDFLAG, 0};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_BP, false, 0, bits, &flag, &off, nullptr)) {
        flagSlot(t, 0, flag);
        return;
    }
    uint8_t* extraMem = nullptr;
    auto* p =
        allocRecord<BPCaliParas_V3>(extra, t.puiFixBufferBytes, c.puiHandleFixBytes, &extraMem);
    if (!p) {
        flagSlot(t, 0, BP_FAIL_INVALID_CALI_BUFFER);
        return;
    }
    p->pstCaliSensorStatus = c.pstSensorStatus;
    p->pcoor2sBPList = reinterpret_cast<COOR2D16S*>(extraMem);
    p->psBPRowsList = reinterpret_cast<int16_t*>(extraMem + kBPMaxPoints * sizeof(COOR2D16S));
    p->psBPColsList = p->psBPRowsList + kBPMaxRows;
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    const uint32_t n = r.u16();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        const int16_t x = r.i16();
        const uint16_t v = r.u16();
        if (!r.ok() || v >= 32768)
            break;
        if (x >= 0) {
            if (uint32_t(x) >= W(c) || p->uiValidBPCnt >= kBPMaxPoints)
                break;
            p->pcoor2sBPList[p->uiValidBPCnt++] = COOR2D16S{x, static_cast<int16_t>(v)};
        } else if (x == -2) {
            if (p->uiValidBPRowsCnt >= kBPMaxRows)
                break;
            p->psBPRowsList[p->uiValidBPRowsCnt++] = static_cast<int16_t>(v);
        } else if (x == -3) {
            if (p->uiValidBPColsCnt >= kBPMaxCols)
                break;
            p->psBPColsList[p->uiValidBPColsCnt++] = static_cast<int16_t>(v);
        } else {
            break;
        }
    }
    if (!r.ok()) {
        freeRecord(&p, t.puiFixBufferBytes, c.puiHandleFixBytes,
                   recordHead(sizeof(BPCaliParas_V3)) + extra);
        flagSlot(t, 0, BP_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    storeSlot(t, 0, p);
}

void CALI_LoadMask(const CALI_BLOCK_CTX& c, const CALI_TARGET<MaskCaliParas>& t) {
    const uint32_t w = c.pstCommon ? W(c) : 0, h = c.pstCommon ? H(c) : 0;
    const size_t extra = size_t(h) * 4 + size_t(w) * h;
    beginSlot(t, 0, recordHead(sizeof(MaskCaliParas)) + extra, c.puiHandleFixBytes);
    const LoadBits bits{MASK_FAIL_INVALID_INCALIPARA, MASK_FAIL_INVALID_CALI_MODID,
                        MASK_FAIL_INVALID_CALI_FIRSTBYTEID, MASK_FAIL_INVALID_CALI_VALIDFLAG, 0};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_MASK, false, 0, bits, &flag, &off, nullptr)) {
        flagSlot(t, 0, flag);
        return;
    }
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    const uint8_t type = r.u8();
    if (r.ok() && type != MASK_CALI_FILE_TYPE_ROWS && type != MASK_CALI_FILE_TYPE_IMG) {
        flagSlot(t, 0, MASK_FAIL_INVALID_CALI_FILETYPE);
        return;
    }
    uint8_t* extraMem = nullptr;
    auto* p =
        allocRecord<MaskCaliParas>(extra, t.puiFixBufferBytes, c.puiHandleFixBytes, &extraMem);
    if (!p) {
        flagSlot(t, 0, MASK_FAIL_INVALID_CALI_BUFFER);
        return;
    }
    p->pstCaliSensorStatus = c.pstSensorStatus;
    p->eMaskCaliFileType = static_cast<MASK_CALI_FILE_TYPE>(type);
    p->pusMaskValidCoorXMinList = reinterpret_cast<uint16_t*>(extraMem);
    p->pusMaskValidCoorXMaxList = p->pusMaskValidCoorXMinList + h;
    p->pucCaliMaskImg = extraMem + size_t(h) * 4;
    auto clampU16 = [](int v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
    if (type == MASK_CALI_FILE_TYPE_ROWS) {
        for (uint16_t* list : {p->pusMaskValidCoorXMinList, p->pusMaskValidCoorXMaxList}) {
            int limit = r.i16();
            for (uint32_t y = 0; y < h; ++y) {
                if (y > 0)
                    limit += r.i8();
                list[y] = clampU16(limit);
            }
        }
    } else {
        // One bit per pixel, least significant first; the last byte may be partly used.
        const size_t pixels = size_t(w) * h;
        const uint8_t* bitsIn = r.span((pixels + 7) / 8);
        if (bitsIn) {
            for (size_t i = 0; i < pixels; ++i)
                p->pucCaliMaskImg[i] = ((bitsIn[i >> 3] >> (i & 7)) & 1) ? 0 : 128;
        }
    }
    if (!r.ok()) {
        freeRecord(&p, t.puiFixBufferBytes, c.puiHandleFixBytes,
                   recordHead(sizeof(MaskCaliParas)) + extra);
        flagSlot(t, 0, MASK_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    storeSlot(t, 0, p);
}

void CALI_LoadLEN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_LenV3>& t) {
    beginSlot(t, 0, recordHead(sizeof(CaliParas_LenV3)), c.puiHandleFixBytes);
    const LoadBits bits{LEN_FAIL_INVALID_INCALIPARA, LEN_FAIL_INVALID_CALI_MODID,
                        LEN_FAIL_INVALID_CALI_FIRSTBYTEID, LEN_FAIL_INVALID_CALI_VALIDFLAG, 0};
    uint32_t flag = 0, off = 0;
    int k = 0;
    if (!blockStart(c, CALI_BLOCK_LEN, false, 0, bits, &flag, &off, &k)) {
        flagSlot(t, 0, flag);
        return;
    }
    CaliParas_LenV3 v{};
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    for (float& f : v.fLenParas)
        f = r.f32();
    v.fZoomCoef = r.f32();
    bool readSkew = true;
    if (!isV31(c)) {
        // Version 3 blocks carry the skew only when longer than 43 bytes.
        const CALI_COMMON_PARAS* h = c.pstCommon;
        uint32_t blockLen = 0;
        if (k + 1 < h->ucParasModulesNum && h->uiParasFirstByteId[k + 1] > off)
            blockLen = h->uiParasFirstByteId[k + 1] - off;
        readSkew = blockLen > 43;
    }
    v.fSkew = readSkew ? r.f32() : 0.0f;
    if (!r.ok()) {
        flagSlot(t, 0, LEN_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    if (!finiteAll(v.fLenParas, 9) || !std::isfinite(v.fZoomCoef) || !std::isfinite(v.fSkew)) {
        CALI_Log(c.pstLog,
                 "\nCalibration file load failed of LEN: non-finite fLenParas, "
                 "fZoomCoef or fSkew\n");
        flagSlot(t, 0, LEN_FAIL_INVALID_CALIPARA);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(v.fLenParas[i]) < 1e-6f) {
            flagSlot(t, 0, LEN_FAIL_INVALID_CALIPARA);
            return;
        }
    }
    v.fLenParas[2] -= 1.0f;
    v.fLenParas[3] -= 1.0f;
    std::memcpy(v.fLenParasOut, v.fLenParas, sizeof v.fLenParas);
    v.fZoomCoefOut = v.fZoomCoef;
    v.pstCaliSensorStatus = c.pstSensorStatus;
    uint8_t* extraMem = nullptr;
    auto* p = allocRecord<CaliParas_LenV3>(0, t.puiFixBufferBytes, c.puiHandleFixBytes, &extraMem);
    if (!p) {
        flagSlot(t, 0, LEN_FAIL_INVALID_CALIPARA);
        return;
    }
    *p = v;
    storeSlot(t, 0, p);
}

void CALI_LoadT(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_TemperatureV3>& t, int s,
                int ci) {
    if (s < 0 || s >= kMaxFreqs)
        return;
    beginSlot(t, s, recordHead(sizeof(CaliParas_TemperatureV3)), c.puiHandleFixBytes);
    const LoadBits bits{T_FAIL_INVALID_INCALIPARA, T_FAIL_INVALID_CALI_MODID,
                        T_FAIL_INVALID_CALI_FIRSTBYTEID, T_FAIL_INVALID_CALI_VALIDFLAG,
                        T_FAIL_INVALID_CALI_FREQ};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_T, true, ci, bits, &flag, &off, nullptr)) {
        flagSlot(t, s, flag);
        return;
    }
    CaliParas_TemperatureV3 v{};
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    if (isV31(c)) {
        v.eTSensorType = r.u8();
        v.eTDriverType = r.u8();
        v.fTSensor = r.f32();
        v.fTDriver = r.f32();
        v.fErrPrecisionMM = c.pstCommon->fErrPrecisionMM;
    } else {
        const uint8_t types = r.u8();
        v.eTSensorType = types & 1;
        v.eTDriverType = (types >> 1) & 1;
        v.fTSensor = r.f32();
        v.fTDriver = r.f32();
        r.skip(4);
        v.fErrPrecisionMM = r.f32();
    }
    v.ucFitMode = r.u8();
    for (float& f : v.fTempFitParas)
        f = r.f32();
    if (!r.ok()) {
        flagSlot(t, s, T_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    uint32_t bad = 0;
    if (v.eTSensorType > 1 || v.eTDriverType > 3)
        bad = T_FAIL_INVALID_CALI_TEMPTYPE;
    else if (!std::isfinite(v.fErrPrecisionMM) || std::fabs(v.fErrPrecisionMM) < 1e-6f)
        bad = T_FAIL_INVALID_CALI_ERRPRECISION;
    else if (v.ucFitMode >= 4 || !finiteAll(v.fTempFitParas, 10))
        bad = T_FAIL_INVALID_CALI_FITMODE;
    else if (!std::isfinite(v.fTSensor) || !std::isfinite(v.fTDriver))
        bad = T_FAIL_INVALID_CALI_VALIDFLAG;
    if (bad) {
        if (bad != T_FAIL_INVALID_CALI_TEMPTYPE &&
            !(bad == T_FAIL_INVALID_CALI_FITMODE && v.ucFitMode >= 4))
            CALI_Log(c.pstLog, "\nCalibration file load failed of T[%d]: non-finite %s\n", s,
                     bad == T_FAIL_INVALID_CALI_ERRPRECISION ? "fErrPrecisionMM"
                     : bad == T_FAIL_INVALID_CALI_FITMODE    ? "fTempFitParas"
                                                             : "fTSensor or fTDriver");
        flagSlot(t, s, bad);
        return;
    }
    v.pstCaliSensorStatus = c.pstSensorStatus;
    v.usCaliModFreqMHZ = c.pstCommon->usCaliModFreqMHZ[ci];
    uint8_t* extraMem = nullptr;
    auto* p = allocRecord<CaliParas_TemperatureV3>(0, t.puiFixBufferBytes, c.puiHandleFixBytes,
                                                   &extraMem);
    if (!p) {
        flagSlot(t, s, T_FAIL_INVALID_CALI_VALIDFLAG);
        return;
    }
    *p = v;
    storeSlot(t, s, p);
}

void CALI_LoadOFS(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_OFS>& t, int s, int ci) {
    if (s < 0 || s >= kMaxFreqs)
        return;
    if (t.ppstCaliParas && t.ppstCaliParas[s])
        beginSlot(t, s,
                  recordHead(sizeof(CaliParas_OFS)) + t.ppstCaliParas[s]->ucBlockOffsetLen * 4,
                  c.puiHandleFixBytes);
    else
        beginSlot(t, s, 0, c.puiHandleFixBytes);
    const LoadBits bits{OFS_FAIL_INVALID_INCALIPARA, OFS_FAIL_INVALID_CALI_MODID,
                        OFS_FAIL_INVALID_CALI_FIRSTBYTEID, OFS_FAIL_INVALID_CALI_VALIDFLAG,
                        OFS_FAIL_INVALID_CALI_FREQ};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_OFS, true, ci, bits, &flag, &off, nullptr)) {
        flagSlot(t, s, flag);
        return;
    }
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    const float global = r.f32();
    const uint32_t n = isV31(c) ? r.u8() : 16;
    const uint8_t* vals = r.span(uint64_t(n) * 4);
    if (!r.ok()) {
        flagSlot(t, s, OFS_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    // Values sized from n: a block with n = 0 is the global offset alone.
    uint8_t* extraMem = nullptr;
    auto* p = allocRecord<CaliParas_OFS>(size_t(n) * 4, t.puiFixBufferBytes, c.puiHandleFixBytes,
                                         &extraMem);
    if (!p) {
        flagSlot(t, s, OFS_FAIL_INVALID_CALI_VALIDFLAG);
        return;
    }
    p->pstCaliSensorStatus = c.pstSensorStatus;
    p->usCaliModFreqMHZ = c.pstCommon->usCaliModFreqMHZ[ci];
    p->fOffsetGlobalMM = global;
    p->ucBlockOffsetLen = static_cast<uint8_t>(n);
    p->pfOffsetBlocksMM = reinterpret_cast<float*>(extraMem);
    bool finite = std::isfinite(global);
    for (uint32_t i = 0; i < n; ++i) {
        p->pfOffsetBlocksMM[i] = CALI_LoadF32(vals + 4 * i);
        finite = finite && std::isfinite(p->pfOffsetBlocksMM[i]);
    }
    if (!finite) {
        CALI_Log(c.pstLog,
                 "\nCalibration file load failed of OFS[%d]: non-finite fOffsetGlobalMM or "
                 "fOffsetBlocksMM\n",
                 s);
        freeRecord(&p, t.puiFixBufferBytes, c.puiHandleFixBytes,
                   recordHead(sizeof(CaliParas_OFS)) + size_t(n) * 4);
        flagSlot(t, s, OFS_FAIL_INVALID_CALI_VALIDFLAG);
        return;
    }
    storeSlot(t, s, p);
}

namespace {

size_t fppnElemBytes(int eType) {
    return eType == FPPN_ERR_IMG_8C ? 1 : eType == FPPN_ERR_IMG_16S ? 2 : 4;
}

size_t fppnImageBytes(const CALI_FPPN_IMAGE* img) {
    return recordHead(sizeof(CALI_FPPN_IMAGE)) +
           2 * img->uiPixels * fppnElemBytes(img->eFPPNErrImgType);
}

// Reads the error image of n pixels from r into a new shared image record (with its 3 x 3 mean
// copy when bSmooth). Null when it cannot be read (the reader is failed when it passed the end)
// or a float element is not finite.
CALI_FPPN_IMAGE* readFppnImage(CALI_READER& r, uint8_t zoom, int eType, uint32_t w, uint32_t h,
                               bool bSmooth, const CALI_BLOCK_CTX& c, uint32_t* puiModBytes) {
    const size_t n = size_t(w) * h, eb = fppnElemBytes(eType);
    const uint8_t* src = r.span(n * eb);
    if (!src || n == 0)
        return nullptr;
    uint8_t* extraMem = nullptr;
    auto* img =
        allocRecord<CALI_FPPN_IMAGE>(2 * n * eb, puiModBytes, c.puiHandleFixBytes, &extraMem);
    if (!img)
        return nullptr;
    img->eFPPNErrImgType = static_cast<FPPN_ERR_IMG_TYPE>(eType);
    img->ucIntZoomMultiple = zoom;
    img->uiPixels = static_cast<uint32_t>(n);
    img->pFPPNErrImgMM = extraMem;
    img->pFPPNErrImgMMFilter = extraMem + n * eb;
    bool finite = true;
    if (eType == FPPN_ERR_IMG_8C) {
        std::memcpy(extraMem, src, n);
    } else if (eType == FPPN_ERR_IMG_16S) {
        auto* d = static_cast<int16_t*>(img->pFPPNErrImgMM);
        for (size_t i = 0; i < n; ++i)
            d[i] = CALI_LoadI16(src + 2 * i);
    } else {
        auto* d = static_cast<float*>(img->pFPPNErrImgMM);
        for (size_t i = 0; i < n; ++i) {
            d[i] = CALI_LoadF32(src + 4 * i);
            finite = finite && std::isfinite(d[i]);
        }
    }
    if (!finite) {
        CALI_Log(c.pstLog, "------ non-finite value in pcFPPNErrImg\n");
        freeRecord(&img, puiModBytes, c.puiHandleFixBytes,
                   recordHead(sizeof(CALI_FPPN_IMAGE)) + 2 * n * eb);
        return nullptr;
    }
    std::memcpy(img->pFPPNErrImgMMFilter, img->pFPPNErrImgMM, n * eb);
    if (bSmooth) {
        const RECT16S all{0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)};
        if (eType == FPPN_ERR_IMG_8C)
            IF_ImageMeanFilterINT(static_cast<signed char*>(img->pFPPNErrImgMMFilter), int(w),
                                  int(h), all, 3, 3);
        else if (eType == FPPN_ERR_IMG_16S)
            IF_ImageMeanFilterINT(static_cast<short*>(img->pFPPNErrImgMMFilter), int(w), int(h),
                                  all, 3, 3);
        else
            IF_ImageMeanFilterINT(static_cast<float*>(img->pFPPNErrImgMMFilter), int(w), int(h),
                                  all, 3, 3);
    }
    return img;
}

}  // namespace

void CALI_LoadFPPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_FPPN_V3>& t,
                   CALI_FPPN_IMAGE** ppImg, BBOOL* pbHasImg, int s, int ci,
                   const char* pcInCaliParasFPPN) {
    if (s < 0 || s >= kMaxFreqs)
        return;
    beginSlot(t, s, recordHead(sizeof(CaliParas_FPPN_V3)), c.puiHandleFixBytes);
    const LoadBits bits{FPPN_FAIL_INVALID_INCALIPARA, FPPN_FAIL_INVALID_CALI_MODID,
                        FPPN_FAIL_INVALID_CALI_FIRSTBYTEID, FPPN_FAIL_INVALID_CALI_VALIDFLAG, 0};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_FPPN, true, ci, bits, &flag, &off, nullptr)) {
        flagSlot(t, s, flag);
        return;
    }
    const CALI_LOG* log = c.pstLog;
    const bool v31 = isV31(c);
    const int F = c.pstCommon->ucCaliModFreqsNum;
    CaliParas_FPPN_V3 v{};
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    v.ucCaliFileType = r.u8();
    if (v31) {
        v.ucFPPNErrImgType = r.u8();
        v.fErrPrecisionMM = c.pstCommon->fErrPrecisionMM;
    } else {
        v.fErrPrecisionMM = r.f32();
    }
    for (int f = 0; f < F; ++f) {
        const uint8_t mode = r.u8();
        float paras[10];
        for (float& p : paras)
            p = r.f32();
        if (f == ci) {
            v.ucFitMode = mode;
            std::memcpy(v.fFPPNFitParas, paras, sizeof paras);
        }
    }
    if (!r.ok()) {
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    const uint8_t type = v.ucCaliFileType;
    if (v31 && (type < 1 || type > 3)) {
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FILETYPE);
        return;
    }
    if (!std::isfinite(v.fErrPrecisionMM) || (!v31 && std::fabs(v.fErrPrecisionMM) < 1e-6f)) {
        if (!std::isfinite(v.fErrPrecisionMM))
            CALI_Log(log,
                     "\nCalibration file load failed of FPPN[%d]: non-finite "
                     "fErrPrecisionMM\n",
                     s);
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_ERRPRECISION);
        return;
    }
    if (!finiteAll(v.fFPPNFitParas, 10)) {
        CALI_Log(log, "\nCalibration file load failed of FPPN[%d]: non-finite fFPPNFitParas\n", s);
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FITMODE);
        return;
    }
    const bool fitOk = v.ucFitMode == 2 || v.ucFitMode == 3;
    const bool wantsImage = type == 1 || type == 3;
    const uint32_t w = W(c), h = H(c);
    bool imageOk = false;
    int badBitWidth = -1;
    if (wantsImage && ppImg && *ppImg) {
        imageOk = true;  // loaded for an earlier frequency: shared
    } else if (wantsImage && (v31 ? v.ucFPPNErrImgType == 0 : true)) {
        const uint8_t zoom = r.u8();
        const uint8_t eType = v31 ? r.u8() : uint8_t(FPPN_ERR_IMG_8C);
        if (!r.ok()) {
            flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FIRSTBYTEID);
            return;
        }
        if (eType > 2) {
            badBitWidth = eType;
        } else if (zoom != 0) {
            // A zero zoom would divide the error by 0: the image counts as not loaded.
            CALI_FPPN_IMAGE* img = readFppnImage(r, zoom, eType, w, h, v31, c, t.puiFixBufferBytes);
            if (!r.ok()) {
                flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FIRSTBYTEID);
                return;
            }
            if (img) {
                if (ppImg)
                    *ppImg = img;
                else
                    std::free(img);
                if (pbHasImg)
                    *pbHasImg = 1;
                imageOk = ppImg != nullptr;
            }
        }
    }
    if (v31) {
        if (v.ucFPPNErrImgType > 1) {
            CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
            CALI_Log(log, "------ ucFPPNErrImgType = %d(>1)\n", v.ucFPPNErrImgType);
        } else if (v.ucFPPNErrImgType == 1 && wantsImage) {
            CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
            if (pcInCaliParasFPPN)
                CALI_Log(log, "------ pcInCaliParasFPPN != NULL, but have not load ErrImage!\n");
            else
                CALI_Log(log, "------ FPPN_ucFPPNErrImgType = 1, but pcInCaliParasFPPN = NULL\n");
        }
        if (imageOk && !fitOk) {
            if (type != 1) {
                CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
                CALI_Log(log, "------ ucCaliFileType = %d\n", type);
                CALI_Log(log, "       but FitParas load failed!\n");
            }
            v.ucCaliFileType = 1;
        } else if (!imageOk && fitOk) {
            if (type != 2) {
                CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
                CALI_Log(log, "------ ucCaliFileType = %d\n", type);
                CALI_Log(log, "       but pcFPPNErrImg load failed!\n");
                if (badBitWidth >= 0)
                    CALI_Log(log, "       invalid ucImgBitWidth = %d\n", badBitWidth);
            }
            v.ucCaliFileType = 2;
        } else if (!imageOk && !fitOk) {
            CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
            CALI_Log(log, "------ ucCaliFileType = %d\n", type);
            CALI_Log(log, "------ both pcFPPNErrImg & FitParas load failed!\n");
            if (badBitWidth >= 0)
                CALI_Log(log, "       invalid ucImgBitWidth = %d\n", badBitWidth);
            flagSlot(t, s, FPPN_FAIL_INVALID_CALI_ERR_IMG | FPPN_FAIL_INVALID_CALI_FITMODE);
            return;
        }
    } else {
        if (type != 1 && !fitOk) {
            flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FITMODE);
            return;
        }
        if (wantsImage && !imageOk) {
            if (type == 3 && fitOk) {
                v.ucCaliFileType = 2;  // a zero zoom leaves the fit alone
            } else {
                flagSlot(t, s, FPPN_FAIL_INVALID_CALI_ERR_IMG);
                return;
            }
        }
    }
    if (imageOk && ppImg && *ppImg) {
        v.ucIntZoomMultiple = (*ppImg)->ucIntZoomMultiple;
        v.eFPPNErrImgType = (*ppImg)->eFPPNErrImgType;
        v.pFPPNErrImgMM = (*ppImg)->pFPPNErrImgMM;
        v.pFPPNErrImgMMFilter = (*ppImg)->pFPPNErrImgMMFilter;
    }
    v.pstCaliSensorStatus = c.pstSensorStatus;
    v.usCaliModFreqMHZ = c.pstCommon->usCaliModFreqMHZ[ci];
    uint8_t* extraMem = nullptr;
    auto* p =
        allocRecord<CaliParas_FPPN_V3>(0, t.puiFixBufferBytes, c.puiHandleFixBytes, &extraMem);
    if (!p) {
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_ERR_IMG);
        return;
    }
    *p = v;
    storeSlot(t, s, p);
}

void CALI_LoadWIG(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_Wiggling_V3>& t, int s,
                  int ci) {
    if (s < 0 || s >= kMaxFreqs)
        return;
    if (t.ppstCaliParas && t.ppstCaliParas[s])
        beginSlot(
            t, s,
            recordHead(sizeof(CaliParas_Wiggling_V3)) +
                size_t(t.ppstCaliParas[s]->psLUT_ErrMM ? t.ppstCaliParas[s]->usLUTLen : 0) * 2,
            c.puiHandleFixBytes);
    else
        beginSlot(t, s, 0, c.puiHandleFixBytes);
    const LoadBits bits{WIG_FAIL_INVALID_INCALIPARA, WIG_FAIL_INVALID_CALI_MODID,
                        WIG_FAIL_INVALID_CALI_FIRSTBYTEID, WIG_FAIL_INVALID_CALI_VALIDFLAG,
                        WIG_FAIL_INVALID_CALI_FREQ};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_WIG, true, ci, bits, &flag, &off, nullptr)) {
        flagSlot(t, s, flag);
        return;
    }
    const bool v31 = isV31(c);
    CaliParas_Wiggling_V3 v{};
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    v.ucCaliFileType = r.u8();
    v.fErrPrecisionMM = v31 ? c.pstCommon->fErrPrecisionMM : r.f32();
    const uint8_t* lut = nullptr;
    uint32_t bad = 0;
    if (v.ucCaliFileType == WIG_CALI_FILE_LUT) {
        v.usLUTLen = r.u16();
        v.ucDistIntZoomMultiple = r.u8();
        v.ucErrIntZoomMultiple = r.u8();
        v.usLUT_StartDistMM = r.u16();
        v.ucLUT_StepDistMM = r.u8();
        if (r.ok()) {
            if (v.usLUTLen == 0)
                bad = WIG_FAIL_INVALID_CALI_LUT_LEN;
            else if (v.ucDistIntZoomMultiple == 0 || v.ucErrIntZoomMultiple == 0)
                bad = WIG_FAIL_INVALID_CALI_LUT_DISTZOOM;  // zero error zoom divides by 0
            else if (v.ucLUT_StepDistMM == 0)
                bad = WIG_FAIL_INVALID_CALI_STEPDIST;
            else
                lut = r.span(uint64_t(v.usLUTLen) * 2);
        }
    } else if (v.ucCaliFileType == WIG_CALI_FILE_FIT) {
        v.ucFitMode = r.u8();
        v.ucFitParasLen = r.u8();
        if (r.ok()) {
            if (v.ucFitMode != 1 && v.ucFitMode != 2) {
                bad = WIG_FAIL_INVALID_CALI_FITMODE;
            } else if (v.ucFitParasLen < 1 || v.ucFitParasLen > 100) {
                bad = WIG_FAIL_INVALID_CALI_FITPARA_LEN;
            } else {
                for (int i = 0; i < v.ucFitParasLen; ++i)
                    v.fWigFitParas[i] = r.f32();
                if (r.ok() && !finiteAll(v.fWigFitParas, v.ucFitParasLen)) {
                    CALI_Log(c.pstLog,
                             "\nCalibration file load failed of WIG[%d]: non-finite "
                             "fWigFitParas\n",
                             s);
                    bad = WIG_FAIL_INVALID_CALI_FITMODE;
                }
            }
        }
    } else if (r.ok()) {
        bad = WIG_FAIL_INVALID_CALI_FILETYPE;
    }
    if (!r.ok()) {
        flagSlot(t, s, WIG_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    if (!bad &&
        (!std::isfinite(v.fErrPrecisionMM) || (!v31 && std::fabs(v.fErrPrecisionMM) < 1e-6f))) {
        if (!std::isfinite(v.fErrPrecisionMM))
            CALI_Log(c.pstLog,
                     "\nCalibration file load failed of WIG[%d]: non-finite "
                     "fErrPrecisionMM\n",
                     s);
        bad = WIG_FAIL_INVALID_CALI_ERRPRECISION;
    }
    if (bad) {
        flagSlot(t, s, bad);
        return;
    }
    const size_t extra = lut ? size_t(v.usLUTLen) * 2 : 0;
    uint8_t* extraMem = nullptr;
    auto* p = allocRecord<CaliParas_Wiggling_V3>(extra, t.puiFixBufferBytes, c.puiHandleFixBytes,
                                                 &extraMem);
    if (!p) {
        flagSlot(t, s, WIG_FAIL_INVALID_CALI_LUT_ERR_POINTER);
        return;
    }
    *p = v;
    p->pstCaliSensorStatus = c.pstSensorStatus;
    p->usCaliModFreqMHZ = c.pstCommon->usCaliModFreqMHZ[ci];
    if (lut) {
        p->psLUT_ErrMM = reinterpret_cast<int16_t*>(extraMem);
        for (uint32_t i = 0; i < v.usLUTLen; ++i)
            p->psLUT_ErrMM[i] = CALI_LoadI16(lut + 2 * i);
    }
    storeSlot(t, s, p);
}

void CALI_LoadFPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_GrayFPN>& t) {
    if (t.ppstCaliParas && t.ppstCaliParas[0]) {
        const CaliParas_GrayFPN* o = t.ppstCaliParas[0];
        const size_t n =
            o->ucCaliFileType == FPN_CALI_ERR_TYPE_IMG
                ? size_t(o->pstCaliSensorStatus->usCaliWidth) * o->pstCaliSensorStatus->usCaliHeight
                : o->pstCaliSensorStatus->usCaliWidth;
        beginSlot(t, 0, recordHead(sizeof(CaliParas_GrayFPN)) + n * 2, c.puiHandleFixBytes);
    } else {
        beginSlot(t, 0, 0, c.puiHandleFixBytes);
    }
    const LoadBits bits{FPN_FAIL_INVALID_INCALIPARA, FPN_FAIL_INVALID_CALI_MODID,
                        FPN_FAIL_INVALID_CALI_FIRSTBYTEID, FPN_FAIL_INVALID_CALI_VALIDFLAG, 0};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_FPN, false, 0, bits, &flag, &off, nullptr)) {
        flagSlot(t, 0, flag);
        return;
    }
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    const uint8_t type = isV31(c) ? r.u8() : uint8_t(FPN_CALI_ERR_TYPE_COLS);
    if (r.ok() && type != FPN_CALI_ERR_TYPE_COLS && type != FPN_CALI_ERR_TYPE_IMG) {
        flagSlot(t, 0, FPN_FAIL_INVALID_CALI_FILETYPE);
        return;
    }
    const size_t n = type == FPN_CALI_ERR_TYPE_IMG ? size_t(W(c)) * H(c) : W(c);
    const uint8_t* src = r.span(n * 2);
    if (!r.ok()) {
        flagSlot(t, 0, FPN_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    uint8_t* extraMem = nullptr;
    auto* p =
        allocRecord<CaliParas_GrayFPN>(n * 2, t.puiFixBufferBytes, c.puiHandleFixBytes, &extraMem);
    if (!p) {
        flagSlot(t, 0, FPN_FAIL_INVALID_CALI_ERR);
        return;
    }
    p->pstCaliSensorStatus = c.pstSensorStatus;
    p->ucCaliFileType = type;
    p->psCaliFPNErr = reinterpret_cast<int16_t*>(extraMem);
    for (size_t i = 0; i < n; ++i)
        p->psCaliFPNErr[i] = CALI_LoadI16(src + 2 * i);
    storeSlot(t, 0, p);
}

namespace {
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
}  // namespace

void CALI_LoadLUMA(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_GrayLuma>& t) {
    if (t.ppstCaliParas && t.ppstCaliParas[0]) {
        const CaliParas_GrayLuma* o = t.ppstCaliParas[0];
        const size_t n = size_t(o->pstCaliSensorStatus->usCaliWidth / o->ucBlockXpixel) *
                         (o->pstCaliSensorStatus->usCaliHeight / o->ucBlockYpixel);
        beginSlot(t, 0, recordHead(sizeof(CaliParas_GrayLuma)) + n * 4, c.puiHandleFixBytes);
    } else {
        beginSlot(t, 0, 0, c.puiHandleFixBytes);
    }
    const LoadBits bits{LUMA_FAIL_INVALID_INCALIPARA, LUMA_FAIL_INVALID_CALI_MODID,
                        LUMA_FAIL_INVALID_CALI_FIRSTBYTEID, LUMA_FAIL_INVALID_CALI_VALIDFLAG, 0};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_LUMA, false, 0, bits, &flag, &off, nullptr)) {
        flagSlot(t, 0, flag);
        return;
    }
    if (const uint32_t g =
            geometryBits(c.pstSensorStatus, LUMA_FAIL_INVALID_CALI_RESO,
                         LUMA_FAIL_INVALID_CALI_RAW_RESO, LUMA_FAIL_INVALID_CALI_START_RAW_XY)) {
        flagSlot(t, 0, g);
        return;
    }
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    const uint8_t type = r.u8();
    const uint8_t bx = r.u8();
    const uint8_t by = r.u8();
    if (!r.ok()) {
        flagSlot(t, 0, LUMA_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    if (type > 3) {
        flagSlot(t, 0, LUMA_FAIL_INVALID_CALI_FILETYPE);
        return;
    }
    const size_t n = (bx && by) ? size_t(W(c) / bx) * (H(c) / by) : 0;
    if (type != LUMA_CALI_ERR_TYPE_BLOCK || n == 0) {
        flagSlot(t, 0, LUMA_FAIL_INVALID_LUMA_PARAS);
        return;
    }
    const uint8_t* src = r.span(n * 4);
    if (!r.ok()) {
        flagSlot(t, 0, LUMA_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    uint8_t* extraMem = nullptr;
    auto* p =
        allocRecord<CaliParas_GrayLuma>(n * 4, t.puiFixBufferBytes, c.puiHandleFixBytes, &extraMem);
    if (!p) {
        flagSlot(t, 0, LUMA_FAIL_INVALID_LUMA_PARAS);
        return;
    }
    p->pstCaliSensorStatus = c.pstSensorStatus;
    p->ucCaliFileType = type;
    p->ucBlockXpixel = bx;
    p->ucBlockYpixel = by;
    p->fLumaFitParas = reinterpret_cast<float*>(extraMem);
    bool finite = true;
    for (size_t i = 0; i < n; ++i) {
        p->fLumaFitParas[i] = CALI_LoadF32(src + 4 * i);
        finite = finite && std::isfinite(p->fLumaFitParas[i]);
    }
    if (!finite) {
        CALI_Log(c.pstLog, "\nCalibration file load failed of LUMA: non-finite fLumaFitParas\n");
        freeRecord(&p, t.puiFixBufferBytes, c.puiHandleFixBytes,
                   recordHead(sizeof(CaliParas_GrayLuma)) + n * 4);
        flagSlot(t, 0, LUMA_FAIL_INVALID_LUMA_PARAS);
        return;
    }
    storeSlot(t, 0, p);
}

void CALI_LoadPhaseFPPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_PhaseFPPN>& t) {
    if (t.ppstCaliParas && t.ppstCaliParas[0]) {
        const GLB_CALI_SENSOR_STATUS* o = t.ppstCaliParas[0]->pstCaliSensorStatus;
        beginSlot(
            t, 0,
            recordHead(sizeof(CaliParas_PhaseFPPN)) + size_t(o->usCaliWidth) * o->usCaliHeight * 2,
            c.puiHandleFixBytes);
    } else {
        beginSlot(t, 0, 0, c.puiHandleFixBytes);
    }
    const LoadBits bits{PHASE_FPPN_FAIL_INVALID_INCALIPARA, PHASE_FPPN_FAIL_INVALID_CALI_MODID,
                        PHASE_FPPN_FAIL_INVALID_CALI_FIRSTBYTEID,
                        PHASE_FPPN_FAIL_INVALID_CALI_VALIDFLAG, 0};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_PHASE_FPPN, false, 0, bits, &flag, &off, nullptr)) {
        flagSlot(t, 0, flag);
        return;
    }
    if (const uint32_t g = geometryBits(c.pstSensorStatus, PHASE_FPPN_FAIL_INVALID_CALI_RESO,
                                        PHASE_FPPN_FAIL_INVALID_CALI_RAW_RESO,
                                        PHASE_FPPN_FAIL_INVALID_CALI_START_RAW_XY)) {
        flagSlot(t, 0, g);
        return;
    }
    const size_t n = size_t(W(c)) * H(c);
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    const uint8_t* src = r.span(n * 2);
    if (!r.ok()) {
        flagSlot(t, 0, PHASE_FPPN_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    uint8_t* extraMem = nullptr;
    auto* p = allocRecord<CaliParas_PhaseFPPN>(n * 2, t.puiFixBufferBytes, c.puiHandleFixBytes,
                                               &extraMem);
    if (!p) {
        flagSlot(t, 0, PHASE_FPPN_FAIL_INVALID_LUMA_PARAS);
        return;
    }
    p->pstCaliSensorStatus = c.pstSensorStatus;
    p->ucIs2PhaseMode = c.pstCommon->ucIs2PhaseMode;
    p->usPhaseFPPNParas = reinterpret_cast<uint16_t*>(extraMem);
    for (size_t i = 0; i < n; ++i)
        p->usPhaseFPPNParas[i] = CALI_LoadU16(src + 2 * i);
    storeSlot(t, 0, p);
}

void CALI_LoadREG(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_Registration>& t) {
    beginSlot(t, 0, recordHead(sizeof(CaliParas_Registration)), c.puiHandleFixBytes);
    const LoadBits bits{REG_FAIL_INVALID_INCALIPARA, REG_FAIL_INVALID_CALI_MODID,
                        REG_FAIL_INVALID_CALI_FIRSTBYTEID, REG_FAIL_INVALID_CALI_VALIDFLAG, 0};
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, CALI_BLOCK_REG, false, 0, bits, &flag, &off, nullptr)) {
        flagSlot(t, 0, flag);
        return;
    }
    CaliParas_Registration v{};
    CALI_READER r(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
    for (float& f : v.fTofIntrinsicMatrix)
        f = r.f32();
    for (float& f : v.fRgbIntrinsicMatrix)
        f = r.f32();
    for (float& f : v.fRotationMatrix)
        f = r.f32();
    for (float& f : v.fTranslationMatrix)
        f = r.f32();
    v.bIsRgbCameraLeft = r.u8();
    if (!r.ok()) {
        flagSlot(t, 0, REG_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    if (!finiteAll(v.fTofIntrinsicMatrix, 9) || !finiteAll(v.fRgbIntrinsicMatrix, 9) ||
        !finiteAll(v.fRotationMatrix, 9) || !finiteAll(v.fTranslationMatrix, 3)) {
        CALI_Log(c.pstLog, "\nCalibration file load failed of REG: non-finite matrix value\n");
        flagSlot(t, 0, REG_FAIL_INVALID_CALI_VALIDFLAG);
        return;
    }
    v.pstCaliSensorStatus = c.pstSensorStatus;
    uint8_t* extraMem = nullptr;
    auto* p =
        allocRecord<CaliParas_Registration>(0, t.puiFixBufferBytes, c.puiHandleFixBytes, &extraMem);
    if (!p) {
        flagSlot(t, 0, REG_FAIL_INVALID_CALI_VALIDFLAG);
        return;
    }
    *p = v;
    storeSlot(t, 0, p);
}

// ---- whole load ---------------------------------------------------------------------------

void CALI_ReleaseAll(const CALI_LOAD_TARGETS* pt) {
    if (!pt)
        return;
    uint32_t* hb = pt->puiHandleFixBytes;
    // Records are single blocks; the byte counts are given back by the sizes they were made with.
    auto rel = [&](auto& tgt, int n, auto sizeOf) {
        if (!tgt.ppstCaliParas)
            return;
        for (int s = 0; s < n; ++s) {
            if (tgt.ppstCaliParas[s])
                freeRecord(&tgt.ppstCaliParas[s], tgt.puiFixBufferBytes, hb,
                           sizeOf(tgt.ppstCaliParas[s]));
            if (tgt.pbCaliParaLoadSucc)
                tgt.pbCaliParaLoadSucc[s] = 0;
        }
    };
    auto wh = [](const GLB_CALI_SENSOR_STATUS* s) {
        return s ? size_t(s->usCaliWidth) * s->usCaliHeight : 0;
    };
    rel(pt->stBP, 1, [](const BPCaliParas_V3*) {
        return recordHead(sizeof(BPCaliParas_V3)) + kBPMaxPoints * sizeof(COOR2D16S) +
               (kBPMaxRows + kBPMaxCols) * 2;
    });
    rel(pt->stMASK, 1, [&](const MaskCaliParas* p) {
        const size_t h = p->pstCaliSensorStatus ? p->pstCaliSensorStatus->usCaliHeight : 0;
        return recordHead(sizeof(MaskCaliParas)) + h * 4 + wh(p->pstCaliSensorStatus);
    });
    rel(pt->stLEN, 1, [](const CaliParas_LenV3*) { return recordHead(sizeof(CaliParas_LenV3)); });
    rel(pt->stT, kMaxFreqs,
        [](const CaliParas_TemperatureV3*) { return recordHead(sizeof(CaliParas_TemperatureV3)); });
    rel(pt->stOFS, kMaxFreqs, [](const CaliParas_OFS* p) {
        return recordHead(sizeof(CaliParas_OFS)) + size_t(p->ucBlockOffsetLen) * 4;
    });
    rel(pt->stFPPN, kMaxFreqs,
        [](const CaliParas_FPPN_V3*) { return recordHead(sizeof(CaliParas_FPPN_V3)); });
    if (pt->ppstFPPNImage && *pt->ppstFPPNImage) {
        freeRecord(pt->ppstFPPNImage, pt->stFPPN.puiFixBufferBytes, hb,
                   fppnImageBytes(*pt->ppstFPPNImage));
    }
    if (pt->pbHasLoadCaliErrImageMM)
        *pt->pbHasLoadCaliErrImageMM = 0;
    rel(pt->stWIG, kMaxFreqs, [](const CaliParas_Wiggling_V3* p) {
        return recordHead(sizeof(CaliParas_Wiggling_V3)) +
               (p->psLUT_ErrMM ? size_t(p->usLUTLen) * 2 : 0);
    });
    rel(pt->stFPN, 1, [&](const CaliParas_GrayFPN* p) {
        const size_t n = p->ucCaliFileType == FPN_CALI_ERR_TYPE_IMG
                             ? wh(p->pstCaliSensorStatus)
                             : (p->pstCaliSensorStatus ? p->pstCaliSensorStatus->usCaliWidth : 0);
        return recordHead(sizeof(CaliParas_GrayFPN)) + n * 2;
    });
    rel(pt->stLUMA, 1, [](const CaliParas_GrayLuma* p) {
        const GLB_CALI_SENSOR_STATUS* s = p->pstCaliSensorStatus;
        const size_t n =
            (s && p->ucBlockXpixel && p->ucBlockYpixel)
                ? size_t(s->usCaliWidth / p->ucBlockXpixel) * (s->usCaliHeight / p->ucBlockYpixel)
                : 0;
        return recordHead(sizeof(CaliParas_GrayLuma)) + n * 4;
    });
    rel(pt->stPhaseFPPN, 1, [&](const CaliParas_PhaseFPPN* p) {
        return recordHead(sizeof(CaliParas_PhaseFPPN)) + wh(p->pstCaliSensorStatus) * 2;
    });
    rel(pt->stREG, 1,
        [](const CaliParas_Registration*) { return recordHead(sizeof(CaliParas_Registration)); });
}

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
    static thread_local CALI_COMMON_PARAS tlsCommon;
    CALI_COMMON_PARAS* h = pstCommonOut ? pstCommonOut : &tlsCommon;
    if (CALI_LoadCommon(pc, v->eCaliParasVersion, h, log) != 0)
        return 0;
    if (v31) {
        std::memcpy(v->cCaliArithVersion, h->cCaliArithVersion, sizeof v->cCaliArithVersion);
    }
    GLB_CheckAndCorrectCaliBinningType(h, log);

    int8_t id[kMaxFreqs];
    // The slots' calibration indices for the loaders; the per-frame mapping of realised
    // frequencies (ucEBD2CaliFreqID) is made later by the frame preparation.
    CALI_MapFrequencies(h, v->fModFreqsMHZ, id);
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

    const CALI_BLOCK_CTX c{U8(pc), h, &v->stCaliSensorStatus, log, pt->puiHandleFixBytes};
    const int nf = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    CALI_LoadBP(c, pt->stBP);
    if (v31)
        CALI_LoadMask(c, pt->stMASK);
    CALI_LoadLEN(c, pt->stLEN);
    for (int n = 0; n < nf; ++n)
        CALI_LoadT(c, pt->stT, n, id[n]);
    v->eTDriverType = T_DRIVER_UNKNOWN;
    if (nf > 0 && pt->stT.ppstCaliParas && pt->stT.ppstCaliParas[0] &&
        pt->stT.ppstCaliParas[0]->eTDriverType <= 3)
        v->eTDriverType = static_cast<T_DRIVER_TYPE>(pt->stT.ppstCaliParas[0]->eTDriverType);
    for (int n = 0; n < nf; ++n) {
        CALI_LoadOFS(c, pt->stOFS, n, id[n]);
        CALI_LoadFPPN(c, pt->stFPPN, pt->ppstFPPNImage, pt->pbHasLoadCaliErrImageMM, n, id[n],
                      pcFPPN);
        CALI_LoadWIG(c, pt->stWIG, n, id[n]);
    }
    CALI_LoadFPN(c, pt->stFPN);
    if (v31) {
        CALI_LoadLUMA(c, pt->stLUMA);
        if (v->ucDepthPhaseNum != 0)
            CALI_LoadPhaseFPPN(c, pt->stPhaseFPPN);
    }
    CALI_LoadREG(c, pt->stREG);
    v->bLoadCaliParasSuccFlag = 1;
    return 1;
}

}  // namespace NAMESPACE_CORR
