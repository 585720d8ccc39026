// Reading a calibration blob: version detection, the header of either layout, the frequency
// mapping, the sensor status and geometry checks, and one loader per block. Loaders write into
// the records of the modules through CALI_TARGET (where the module keeps its record pointers,
// load flags and byte count), so they do not depend on the modules' own records.
//
// Every read is bounded by the blob's declared uiTotalBytesLen (the caller guarantees that
// many bytes are readable): a header that does not fit rejects the blob, a block whose content
// passes the end fails with the module's FIRSTBYTEID bit.
#pragma once

#include <cstdint>
#include <string>

#include "calibration/cali_flags.h"
#include "calibration/cali_records.h"
#include "common/glb_types.h"

namespace NAMESPACE_CORR {

// Where log lines go: the named log file when its switch is 1, and the capture string when
// given (tests and the inspector read the lines from there).
struct CALI_LOG {
    const char* pcLogFile;
    uint8_t ucEnableLogFile;
    std::string* pstrCapture;
};
void CALI_Log(const CALI_LOG* pstLog, const char* pcFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Where a loader writes. Per-frequency modules (T, OFS, FPPN, WIG) have four slots indexed by
// the working-frequency slot; the others one.
template <class R>
struct CALI_TARGET {
    R** ppstCaliParas = nullptr;
    BBOOL* pbCaliParaLoadSucc = nullptr;
    uint32_t* puiCaliParaLoadSuccFlag = nullptr;
    uint32_t* puiFixBufferBytes = nullptr;  // the module's count, or null
};

struct CALI_LOAD_TARGETS {
    CALI_TARGET<BPCaliParas_V3> stBP;
    CALI_TARGET<MaskCaliParas> stMASK;
    CALI_TARGET<CaliParas_LenV3> stLEN;
    CALI_TARGET<CaliParas_TemperatureV3> stT;
    CALI_TARGET<CaliParas_OFS> stOFS;
    CALI_TARGET<CaliParas_FPPN_V3> stFPPN;
    CALI_FPPN_IMAGE** ppstFPPNImage = nullptr;  // the one error image shared by all slots
    BBOOL* pbHasLoadCaliErrImageMM = nullptr;
    CALI_TARGET<CaliParas_Wiggling_V3> stWIG;
    CALI_TARGET<CaliParas_GrayFPN> stFPN;
    CALI_TARGET<CaliParas_GrayLuma> stLUMA;
    CALI_TARGET<CaliParas_PhaseFPPN> stPhaseFPPN;
    CALI_TARGET<CaliParas_Registration> stREG;
    uint32_t* puiHandleFixBytes = nullptr;  // the handle's fixed byte count, or null
    // Records that could not be allocated (no memory, unlike a bad block: the data was fine), or
    // null.
    uint32_t* puiRecordsOutOfMemory = nullptr;
};

// Frees every record and image the targets hold and clears the pointers (byte counts follow).
void CALI_ReleaseAll(const CALI_LOAD_TARGETS* pstTargets);

// Version from bytes 4..13, read only as far as the declared length reaches.
CALI_PARAS_VERSION CALI_DetectVersion(const char* pcInCaliParas);
// The library's version detection at initialisation (the same reading).
CALI_PARAS_VERSION GLB_GetCaliParasVersion(const char* pcInCaliParas);

// Header parsing. Returns the CPD3_CALIPARAS_SUCCESS_FLAG bits (0 = accepted).
uint32_t CALI_LoadCommon(const char* pcInCaliParas, CALI_PARAS_VERSION eVersion,
                         CALI_COMMON_PARAS* pstCommonParas, const CALI_LOG* pstLog);
void CPD3_LoadCaliParasFromIn_Common(const char* pcInCaliParas,
                                     CPD3_CaliParas_CommonParas* pstCommonParas,
                                     const CALI_LOG* pstLog, uint32_t* puiSuccFlag);
void CPD3P1_LoadCaliParasFromIn_Common(const char* pcInCaliParas,
                                       CPD3P1_CaliParas_CommonParas* pstCommonParas,
                                       const CALI_LOG* pstLog, uint32_t* puiSuccFlag);

// Replaces a binning type that disagrees with the raw-to-calibrated size ratio (four log lines).
void GLB_CheckAndCorrectCaliBinningType(CALI_COMMON_PARAS* pstCommonParas, const CALI_LOG* pstLog);

void CPD3_GetCaliSensorStatus(const CPD3_CaliParas_CommonParas* pstCommonParas,
                              GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus);
void CPD3P1_GetCaliSensorStatus(const CPD3P1_CaliParas_CommonParas* pstCommonParas,
                                GLB_CALI_SENSOR_STATUS* pstCaliSensorStatus);

// Calibration index of each working slot (-1 = none) from the working frequencies (MHz).
void CALI_MapFrequencies(const CALI_COMMON_PARAS* pstCommonParas, const float* pfModFreqsMHZ,
                         int8_t* pcThisFreqsInCaliID);

// Geometry checks of the sensor status; false (with the log line) when one fails.
bool CALI_CheckGeometry(const GLB_CALI_SENSOR_STATUS* pstStatus, const CALI_LOG* pstLog);

// What one block loader works on.
struct CALI_BLOCK_CTX {
    const uint8_t* pucBlob;
    const CALI_COMMON_PARAS* pstCommon;
    const GLB_CALI_SENSOR_STATUS* pstSensorStatus;
    const CALI_LOG* pstLog;
    uint32_t* puiHandleFixBytes;
    uint32_t* puiRecordsOutOfMemory;  // see CALI_LOAD_TARGETS
};

// Block loaders, each in its <x>_cali.cpp on the shared helpers of cali_block.h. iFreqID =
// working slot (0..3), cThisFreqsInCaliID = its calibration index.
void CALI_LoadBP(const CALI_BLOCK_CTX& c, const CALI_TARGET<BPCaliParas_V3>& t);
void CALI_LoadMask(const CALI_BLOCK_CTX& c, const CALI_TARGET<MaskCaliParas>& t);
void CALI_LoadLEN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_LenV3>& t);
void CALI_LoadT(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_TemperatureV3>& t, int iFreqID,
                int cThisFreqsInCaliID);
void CALI_LoadOFS(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_OFS>& t, int iFreqID,
                  int cThisFreqsInCaliID);
void CALI_LoadFPPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_FPPN_V3>& t,
                   CALI_FPPN_IMAGE** ppstImage, BBOOL* pbHasLoadImage, int iFreqID,
                   int cThisFreqsInCaliID, const char* pcInCaliParasFPPN);
void CALI_LoadWIG(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_Wiggling_V3>& t, int iFreqID,
                  int cThisFreqsInCaliID);
void CALI_LoadFPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_GrayFPN>& t);
void CALI_LoadLUMA(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_GrayLuma>& t);
void CALI_LoadPhaseFPPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_PhaseFPPN>& t);
void CALI_LoadREG(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_Registration>& t);

// One row per block kind. CALI_LoadCaliParas walks the rows in order: a per-frequency row runs
// once per working slot, together with the per-frequency rows after it that are marked to run
// with it (slot by slot, in row order); CALI_ReleaseAll calls every row's release.
enum : uint8_t {
    CALI_ROW_PER_FREQ = 1,   // loads once per working slot
    CALI_ROW_WITH_PREV = 2,  // runs in the slot loop of the row before it
    CALI_ROW_V31 = 4,        // only in blobs of the 3.1 layout
    CALI_ROW_PHASES = 8,     // only when the work mode has depth phases
};
struct CALI_LOADER_ROW {
    uint8_t ucFlags;  // CALI_ROW_* bits
    // iSlot = working slot (0 for the others), iCaliIdx = its calibration index.
    void (*pfnLoad)(const CALI_BLOCK_CTX& c, const CALI_LOAD_TARGETS& t, int iSlot, int iCaliIdx,
                    const char* pcInCaliParasFPPN);
    // Frees the module's records (and clears their outcome) with their byte counts.
    void (*pfnRelease)(const CALI_LOAD_TARGETS& t);
};
// Each defined beside its loader.
extern const CALI_LOADER_ROW kCaliRowBP, kCaliRowMASK, kCaliRowLEN, kCaliRowT, kCaliRowOFS,
    kCaliRowFPPN, kCaliRowWIG, kCaliRowFPN, kCaliRowLUMA, kCaliRowPhaseFPPN, kCaliRowREG;

// The whole load of either layout: header, mapping, sensor status, geometry, then every block.
// Fills eCaliParasVersion, cCaliArithVersion, stCaliSensorStatus, bMaxFreqLoadFromCaliParas /
// iMaxFreqFromCali, eTDriverType and bLoadCaliParasSuccFlag of the fixed variables and returns the
// latter. The common header lands in *pstCommonOut when given.
BBOOL CALI_LoadCaliParas(const char* pcInCaliParas, const char* pcInCaliParasFPPN,
                         const char* pcInCaliParasFPN, const CALI_LOAD_TARGETS* pstTargets,
                         GLB_FIXVAR* pstGlbFixVars, const CALI_LOG* pstLog,
                         CALI_COMMON_PARAS* pstCommonOut = nullptr);

}  // namespace NAMESPACE_CORR
