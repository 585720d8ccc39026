// The calibration inspector: runs the library's own parser and loaders over a blob and reports
// the header and, per block, where it lies and what its loader made of it. Used by
// `korvane-cali` and, for the init log, by the library after a successful load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/cali_load.h"

namespace NAMESPACE_CORR {

struct CALI_BLOCK_REPORT {
    CALI_BLOCK_KIND eKind;
    int iCaliFreqID;      // calibration frequency index, -1 for blocks of all frequencies
    uint16_t usFreqMHz;   // its frequency, 0 for blocks of all frequencies
    int iIndex;           // block index in the header
    uint32_t uiOffset;    // first byte
    uint32_t uiLength;    // bytes up to the next block (or the declared end)
    uint8_t ucValid;      // valid flag as stored
    bool bLoaderRan;      // false: the frequency is not in use, or the layout skips the block
    bool bLoaded;         // bCaliParaLoadSucc
    uint32_t uiLoadFlag;  // the module's load bits (0 = loaded)
    std::vector<std::string> vBitNames;
    std::string strSummary;  // content in a few words
};

enum CALI_VERDICT : int { CALI_ACCEPTED = 0, CALI_REJECTED = 1, CALI_UNREADABLE = 2 };

struct CALI_INSPECTION {
    CALI_VERDICT eVerdict;
    std::string strReason;  // why rejected or unreadable
    CALI_PARAS_VERSION eVersion;
    CALI_COMMON_PARAS stCommon;
    std::vector<float> vWorkFreqsMHz;  // the working frequencies the loaders mapped
    std::vector<CALI_BLOCK_REPORT> vBlocks;
    std::string strLog;  // the loaders' log lines
};

// Blob check before a blob is handed to the library: at least the 4-byte length, and the
// declared uiTotalBytesLen within the bytes held. False with the reason in *pstrReason.
bool CALI_CheckBlobBytes(const uint8_t* pucBlob, size_t uiBytes, std::string* pstrReason);

// Inspects uiBytes bytes. Working frequencies (MHz): the given ones, or with none the
// calibration's own (slot i = calibration index i).
void CALI_Inspect(const uint8_t* pucBlob, size_t uiBytes, const std::vector<float>& vFreqsMHz,
                  CALI_INSPECTION* pstOut);

// The acceptance check of a blob before anything takes it: true when CALI_Inspect, with the
// calibration's own frequencies, accepts it (the verdict `korvane-cali FILE` gives); false with
// the verdict and its reason in *pstrReason. Empty, all-zero, truncated and random blocks fail.
bool CALI_CheckBlob(const uint8_t* pucBlob, size_t uiBytes, std::string* pstrReason);

std::string CALI_InspectionText(const CALI_INSPECTION& stInspection);
std::string CALI_InspectionJson(const CALI_INSPECTION& stInspection);

// Names of the set bits of a module's load word.
std::vector<std::string> CALI_LoadBitNames(CALI_BLOCK_KIND eKind, uint32_t uiFlag);

// The loaded calibration for the init log: header fields and each module's load word.
void CALI_LogLoadSummary(const CALI_LOG* pstLog, const CALI_COMMON_PARAS* pstCommon,
                         const CALI_LOAD_TARGETS* pstTargets);

}  // namespace NAMESPACE_CORR
