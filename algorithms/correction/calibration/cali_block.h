// What a module's block loader shares with every other: the common checks that find the block,
// the record allocation (a record and its arrays in one calloc block, counted in the module's
// and the handle's fixed byte counts), the slot helpers and small readers of the context.
// Only the block loaders include this; everything else reads calibration through cali_load.h.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "calibration/cali_load.h"
#include "calibration/cali_reader.h"

namespace NAMESPACE_CORR {

// Record sizes as allocated, for the byte accounting on release.
inline size_t recordHead(size_t n) {
    return (n + 15) & ~size_t(15);
}

// A record and its arrays in one calloc block; the byte counts follow.
template <class R>
R* allocRecord(size_t uiExtraBytes, uint32_t* puiModuleBytes, uint32_t* puiHandleBytes,
               uint8_t** ppucExtra) {
    const size_t head = recordHead(sizeof(R));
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

inline bool finiteAll(const float* p, int n) {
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
                const LoadBits& bits, uint32_t* puiFlag, uint32_t* puiOffset, int* piIndex);

// The first failing geometry check of the sensor status as one of the three bits, 0 when all
// pass (a null status fails the first).
uint32_t geometryBits(const GLB_CALI_SENSOR_STATUS* s, uint32_t reso, uint32_t raw, uint32_t start);

// Calibrated size: of the sensor status when there is one, else of the header.
inline uint32_t W(const CALI_BLOCK_CTX& c) {
    return c.pstSensorStatus ? c.pstSensorStatus->usCaliWidth : c.pstCommon->usCaliWidth;
}
inline uint32_t H(const CALI_BLOCK_CTX& c) {
    return c.pstSensorStatus ? c.pstSensorStatus->usCaliHeight : c.pstCommon->usCaliHeight;
}
inline bool isV31(const CALI_BLOCK_CTX& c) {
    return c.pstCommon->eVersion == CALI_PARAS_V3_1;
}
// Pixels of the calibrated image of a record's sensor status (0 without one).
inline size_t statusPixels(const GLB_CALI_SENSOR_STATUS* s) {
    return s ? size_t(s->usCaliWidth) * s->usCaliHeight : 0;
}

// Bytes the slot's record was made with (0 when the slot is empty); bytesOf sizes one record.
template <class R>
size_t heldBytes(const CALI_TARGET<R>& t, int s, size_t (*bytesOf)(const R*)) {
    return t.ppstCaliParas && t.ppstCaliParas[s] ? bytesOf(t.ppstCaliParas[s]) : 0;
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

// The common checks' bits of module X (FREQ: its bit for a slot without a calibrated frequency,
// 0 for modules with one block).
#define CALI_LOAD_BITS(X, FREQ)                                                      \
    LoadBits {                                                                       \
        X##_FAIL_INVALID_INCALIPARA, X##_FAIL_INVALID_CALI_MODID,                    \
            X##_FAIL_INVALID_CALI_FIRSTBYTEID, X##_FAIL_INVALID_CALI_VALIDFLAG, FREQ \
    }

// Size of a record without arrays behind it.
template <class R>
size_t headBytes(const R*) {
    return recordHead(sizeof(R));
}

// The start of every loader: nothing for a slot out of range; else clears slot s (freeing
// uiOldBytes of its old record) and runs the common checks. Returns a reader at the block start, or
// a failed reader (with the failing bit on the slot). *piIndex (when given) is the block's index in
// the header.
template <class R>
CALI_READER openBlock(const CALI_BLOCK_CTX& c, const CALI_TARGET<R>& t, int s, size_t uiOldBytes,
                      CALI_BLOCK_KIND eKind, bool bPerFreq, int iCaliIdx, const LoadBits& bits,
                      int* piIndex = nullptr) {
    if (s < 0 || s >= kMaxFreqs)
        return CALI_READER(nullptr, 0);
    beginSlot(t, s, uiOldBytes, c.puiHandleFixBytes);
    uint32_t flag = 0, off = 0;
    if (!blockStart(c, eKind, bPerFreq, iCaliIdx, bits, &flag, &off, piIndex)) {
        flagSlot(t, s, flag);
        return CALI_READER(nullptr, 0);
    }
    return CALI_READER(c.pucBlob, c.pstCommon->uiTotalBytesLen, off);
}

// The same with the old record sized by bytesOf.
template <class R>
CALI_READER openBlock(const CALI_BLOCK_CTX& c, const CALI_TARGET<R>& t, int s,
                      size_t (*bytesOf)(const R*), CALI_BLOCK_KIND eKind, bool bPerFreq,
                      int iCaliIdx, const LoadBits& bits, int* piIndex = nullptr) {
    if (s < 0 || s >= kMaxFreqs)
        return CALI_READER(nullptr, 0);
    return openBlock(c, t, s, heldBytes(t, s, bytesOf), eKind, bPerFreq, iCaliIdx, bits, piIndex);
}

// A new record of slot s with uiExtraBytes of arrays behind it (arraysOf), its sensor status
// set; null (with uiFailBit on the slot) when memory runs out.
template <class R>
R* newRecord(const CALI_BLOCK_CTX& c, const CALI_TARGET<R>& t, int s, size_t uiExtraBytes,
             uint32_t uiFailBit) {
    uint8_t* extraMem = nullptr;
    R* p = allocRecord<R>(uiExtraBytes, t.puiFixBufferBytes, c.puiHandleFixBytes, &extraMem);
    if (!p) {
        flagSlot(t, s, uiFailBit);
        if (c.puiRecordsOutOfMemory)
            ++*c.puiRecordsOutOfMemory;
        return nullptr;
    }
    p->pstCaliSensorStatus = c.pstSensorStatus;
    return p;
}

// The arrays behind a record made by allocRecord, as T.
template <class T, class R>
T* arraysOf(R* p) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + recordHead(sizeof(R)));
}

// The next uiBytes of the block (*ppucSrc) for a new record of slot s with as many bytes of
// arrays behind it, as newRecord. Null with uiShortBit on the slot when the block ends before,
// with uiFailBit when memory runs out.
template <class R>
R* newArrayRecord(const CALI_BLOCK_CTX& c, CALI_READER& r, const CALI_TARGET<R>& t, int s,
                  size_t uiBytes, uint32_t uiShortBit, uint32_t uiFailBit,
                  const uint8_t** ppucSrc) {
    *ppucSrc = r.span(uiBytes);
    if (!r.ok()) {
        flagSlot(t, s, uiShortBit);
        return nullptr;
    }
    return newRecord(c, t, s, uiBytes, uiFailBit);
}

// Stores a copy of a record without arrays in slot s (uiFailBit when memory runs out).
template <class R>
void storeCopy(const CALI_BLOCK_CTX& c, const CALI_TARGET<R>& t, int s, const R& v,
               uint32_t uiFailBit) {
    R* p = newRecord(c, t, s, 0, uiFailBit);
    if (!p)
        return;
    *p = v;
    storeSlot(t, s, p);
}

// Frees a record that failed after it was made (uiBytes as made) and flags the slot.
template <class R>
void dropRecord(const CALI_BLOCK_CTX& c, const CALI_TARGET<R>& t, int s, R** pp, size_t uiBytes,
                uint32_t uiFlag) {
    freeRecord(pp, t.puiFixBufferBytes, c.puiHandleFixBytes, uiBytes);
    flagSlot(t, s, uiFlag);
}

// Stores slot s's record when bOk, else frees it (uiBytes as made) and flags uiFailBit.
template <class R>
void keepRecord(const CALI_BLOCK_CTX& c, const CALI_TARGET<R>& t, int s, R* p, bool bOk,
                size_t uiBytes, uint32_t uiFailBit) {
    if (bOk)
        storeSlot(t, s, p);
    else
        dropRecord(c, t, s, &p, uiBytes, uiFailBit);
}

// Frees the records of the first n slots (sized by bytesOf) and clears their outcome.
template <class R>
void releaseSlots(const CALI_TARGET<R>& t, int n, uint32_t* puiHandleBytes,
                  size_t (*bytesOf)(const R*)) {
    if (!t.ppstCaliParas)
        return;
    for (int s = 0; s < n; ++s) {
        if (t.ppstCaliParas[s])
            freeRecord(&t.ppstCaliParas[s], t.puiFixBufferBytes, puiHandleBytes,
                       bytesOf(t.ppstCaliParas[s]));
        if (t.pbCaliParaLoadSucc)
            t.pbCaliParaLoadSucc[s] = 0;
    }
}

// The table row of a module whose loader is Load (once: (c, target); per frequency:
// (c, target, slot, calibration index)), whose target is the member Member of the load targets
// and whose records are sized by BytesOf.
template <auto Member, auto Load, auto BytesOf>
constexpr CALI_LOADER_ROW caliRow(uint8_t ucFlags) {
    using TARGET = std::remove_reference_t<decltype(std::declval<CALI_LOAD_TARGETS>().*Member)>;
    constexpr bool kPerFreq =
        !std::is_invocable_v<decltype(Load), const CALI_BLOCK_CTX&, const TARGET&>;
    return {ucFlags,
            [](const CALI_BLOCK_CTX& c, const CALI_LOAD_TARGETS& t, int s, int ci, const char*) {
                if constexpr (kPerFreq)
                    Load(c, t.*Member, s, ci);
                else
                    Load(c, t.*Member);
            },
            [](const CALI_LOAD_TARGETS& t) {
                releaseSlots(t.*Member, kPerFreq ? kMaxFreqs : 1, t.puiHandleFixBytes, BytesOf);
            }};
}

}  // namespace NAMESPACE_CORR
