// Calibration sources of the correction stage. The calibration block comes, in this order of
// precedence, from the caller (setCaliData), from the camera module's calibration memory (an
// 80-byte header, then the block, checked with a CRC-32), or from a file "Cali_QYF73*.bin" in
// the working directory.
//
// The stage driver: ConfigParams (on the thread that starts the SDK, while the workers are
// paused) derives the correction library's fixed and dynamic parameters and initialises it;
// ProcCaliAlgo (on the correction worker only) cuts the oldest raw frame of the pipeline it is
// handed into sub-images, runs the correction straight into a correction-output buffer, appends
// the 56-byte depth-parameter trailer and hands the frame to the post-processing input pool.
//
// One process-wide driver: the SDK's interface drives one correction library instance. The
// pools, counters and depth-parameter store belong to the SDK handle and come with each step.
//
// Threading: the calibration sources and the configuration run on the caller's thread while no
// worker runs a step; the worker reads the configured fields without a lock. The deferred
// configuration flag is the only field both touch while the worker runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "algo_config.h"
#include "algo_share.h"
#include "image_buffer.h"
#include "pipeline_sync.h"
#include "stage_library.h"

namespace QySdk {

#pragma pack(push, 1)
// Header at address 0 of the calibration memory, little-endian.
struct eeprom_info {
    char e2pName[16];  // memory name, text (not necessarily terminated)
    char chipName[8];  // sensor chip name; must begin with "QYF739"
    uint32_t waferId;
    uint32_t loftId;
    uint32_t crcCheckSum;        // CRC-32 of the calibration data
    uint16_t caliDataStartAddr;  // byte address of the calibration data in the memory
    uint32_t caliDataLen;        // bytes of calibration data
    uint8_t workMode;
    uint8_t subWorkMode;
    uint8_t binningMode;
    uint32_t e2pTotalSize;  // memory size, bytes
    uint8_t e2pPageSize;    // page size, bytes
    uint8_t dummy[30];
};
#pragma pack(pop)
using EEPROM_INFO = eeprom_info;
static_assert(sizeof(eeprom_info) == 80, "the calibration memory header is 80 bytes");

// CRC-32 of ISO-HDLC / zlib: reflected, polynomial 0xEDB88320, initial 0xFFFFFFFF, final
// complement.
uint32_t Crc32(const uint8_t* data, size_t len);

// A calibration block and the buffer holding it. dataLen 0 means the buffer holds no block:
// its bytes are all zero, so nothing can take them for calibration data.
struct CaliBuffer {
    std::vector<uint8_t> bytes;  // capacity; zero beyond dataLen
    size_t dataLen = 0;

    bool HasData() const { return dataLen != 0; }
    const uint8_t* data() const { return bytes.empty() ? nullptr : bytes.data(); }
};

class CaliAlgo {
public:
    // Bytes of the buffer a block from the memory or the file is read into; a larger file gets
    // a buffer of its own size.
    static constexpr size_t kCaliBufSize = 320000;
    static constexpr uint32_t kFailed = 0xFFFFFFFF;

    static CaliAlgo& GetInstance();

    CaliAlgo();
    ~CaliAlgo();
    CaliAlgo(const CaliAlgo&) = delete;
    CaliAlgo& operator=(const CaliAlgo&) = delete;

    // Copies the caller's block into a buffer of exactly `size` bytes; it then takes precedence
    // over every other source for the life of the process. 0, or kFailed for null data or a
    // failed allocation.
    uint32_t setCaliData(const uint8_t* data, uint32_t size);

    // Reads exactly `len` bytes at byte offset `addr` of the file `path`; 0, or 2 when the file
    // cannot be opened or holds fewer bytes.
    uint32_t readNvm(const char* path, uint32_t addr, uint32_t len, uint8_t* data);

    // Reads the calibration memory named by tofCfg_.eepromPath: header, chip check, data, CRC.
    // On 0 the data is in data[0 ... *dataLen); 2 on any failure (a block longer than
    // `capacity` included).
    uint32_t readFromEeprom(uint8_t* data, size_t capacity, size_t* dataLen);

    // Fills *dst from the calibration memory or, failing that, from the first readable
    // "Cali_QYF73*.bin" of the working directory in directory order. Returns 0 when a block was
    // found or none is there (dst->HasData() tells), 3 for a null dst, 4 when the directory
    // could not be listed or a file found there could not be read (an I/O error, no memory):
    // the start then fails rather than run uncalibrated.
    uint32_t loadBinFile(CaliBuffer* dst);

    // The check before a block is handed to the correction library: the 4-byte declared length
    // (uiTotalBytesLen, little-endian) is present, covers at least itself and stays within the
    // `len` bytes held, so the library's reads, bounded by it, stay inside the buffer. False
    // with the reason in *why (when given).
    static bool CheckCaliBlob(const uint8_t* data, size_t len, std::string* why = nullptr);

    // ---- Stage driver ----
    // Output ports, equal to the image slots of a pool buffer.
    enum CaliAlgoNodeOutputPortId : uint32_t {
        CALI_ALGO_RAW_OUTPUT_PORT = 0,
        CALI_ALGO_DEPTH_OUTPUT_PORT = 1,
        CALI_ALGO_GRAY_OUTPUT_PORT = 2,
        CALI_ALGO_BG_OUTPUT_PORT = 3,
        CALI_ALGO_AMP_OUTPUT_PORT = 4,
        CALI_ALGO_CONF_OUTPUT_PORT = 5,
        CALI_ALGO_FLAG_OUTPUT_PORT = 6,
        CALI_ALGO_POINT_CLOUD_OUTPUT_PORT = 7,
        CALI_ALGO_RGB_OUTPUT_PORT = 8,
        CALI_ALGO_NUM_OUTPUT_PORT = 9,
    };
    static constexpr uint32_t kCorrOutputs = 0x5E;  // depth, gray, background, amplitude, flag

    // Replaces the library the stage calls (tests); the handle of the previous one is released.
    void SetLibrary(const CorrLibrary& lib);
    // Releases the library's handle (its images and tables); the next configuration makes a new
    // one. Only while no worker runs a step.
    void ReleaseLibraryHandle();

    Status ConfigParams(TofConfig sensorCfg, AlgoCfgParams algCfg);
    Status ConfigInitalParams(TofConfig sensorCfg, AlgoCfgParams algCfg);
    Status ConfigDynamicParams(AlgoCfgParams algCfg);
    void SetStreamingStatus(bool isStreaming) { isStreaming_ = isStreaming; }
    // One step of the correction worker on `pipeline`: STATUS_OK after a frame went on to
    // post-processing, STATUS_UNAVAILABLE when there was no frame or it was dropped (no free
    // output buffer, or the run failed).
    Status ProcCaliAlgo(Pipeline& pipeline);

    // ---- Auto exposure towards the camera ----
    // Switches auto exposure on or off while the workers run (any thread): the correction
    // worker applies the switch before its next frame.
    void RequestAutoExposure(bool on);
    // Drops a request not yet taken (a new SDK instance starts without its predecessor's).
    void ForgetAutoExposureRequest();
    // Whether the running correction proposes integration times (any thread).
    bool AutoExposureEnabled() const { return aeEnabled_.load(std::memory_order_acquire); }
    // The integration times (µs) the last frame corrected with auto exposure on asks for:
    // phase slots 0 .. 3, gray, background 0 (the current times where nothing changes). False,
    // `us` untouched, while auto exposure is off or before its first frame (any thread).
    bool GetAEIntTime(uint16_t us[6]) const;

    int CheckRoiBinning(const ROI& roi, BinningMode binningMode) const;
    uint16_t CalcSinglePhaseResolution(const ROI& roi, BinningMode binningMode, uint16_t& phaseW,
                                       uint16_t& phaseH) const;
    uint32_t CalcAddInfoLines(uint32_t PhaseWOrg, uint32_t PhaseHOrg) const;
    // Whether the buffer pools and the correction can take frames of this read-out window and
    // binning: sub-images of the ROI's size (width a multiple of 4, at most 640 x 480) with
    // exactly one information line, unbinned. STATUS_OK, or STATUS_INVALID_ARGUMENT with the
    // reason in *why. On STATUS_OK *W, *H (when given) receive the sub-image size without its
    // information line.
    Status CheckSubImageGeometry(const ROI& roi, BinningMode binningMode, std::string* why,
                                 uint16_t* W = nullptr, uint16_t* H = nullptr) const;
    uint32_t CalcFrameSize(const FrameResolution& res, PixelFormat format) const;
    // The usecase of a work mode and sub work mode; CORR_USECASE_ID_UNKNOWN (with an error log)
    // for the ones the library cannot take.
    CORR_USECASE_ID FillUseCase(uint32_t workMode, uint32_t subWorkMode) const;
    Status fillInputBuffers(CORR_INDATAS* pstInDatas, const ImageBufferPtr& inBuf);
    Status parseInputBuffer(CORR_INDATAS* algoInData, const ImageBufferPtr& inBuf,
                            uint32_t startPhaseIdx, uint32_t minIdx, uint32_t maxIdx,
                            uint32_t frameOffset);
    void updateAEIntTime(const uint16_t* pIntTime, uint32_t len, TofConfig& pTime);

    bool initOpenCL_ = false;
    bool isInit_ = false;
    bool enableAE_ = false;
    bool isStreaming_ = false;
    // A deferred dynamic configuration waits for the worker: currAlgCfg_ is written before the
    // release store, read by the worker after its acquire exchange.
    std::atomic<bool> updateAlgCfg_{false};
    uint32_t depthPhaseNum_ = 4;
    TofWorkMode workMode_ = WORK_MODE_SINGLE_FREQ;
    DepthParam depthParam_{};
    void* caliAlgoSettings_ = nullptr;
    AlgoCfgParams currAlgCfg_{};
    uint16_t inImgWidth_ = 0;
    uint16_t inImgHeight_ = 0;
    MipiFsFePosition mipiPktType_ = MIPI_FS_FE_SUBFRAME;
    TofFrameWorkMode subWorkMode_ = SUB_MODE_SINGLE_FREQ_2PHASE;
    CORR_USECASE_ID algoUseCase_ = CORR_USECASE_ID_UNKNOWN;
    FrameExpectation frameExpect_{};  // what a frame's records must say (set by configuration)
    uint32_t enalbeCorrFlag = kCorrOutputs;
    uint16_t m_currIntTime[6] = {};
    std::atomic<int> aeRequest_{-1};  // -1 none, else the switch to apply (correction worker)
    std::atomic<bool> aeEnabled_{false};
    mutable std::mutex aeMutex_;  // guards aeProposal_, aeValid_ (worker writes, callers read)
    uint16_t aeProposal_[6] = {};
    bool aeValid_ = false;

    CaliBuffer caliBuffer_;
    bool isLoadCaliData_ = false;
    std::string caliFileName_;  // name of the calibration file last found
    std::string caliSource_;    // where the block loadBinFile found came from, for the logs
    TofConfig tofCfg_;          // eepromPath names the calibration memory device file

private:
    const CorrLibrary* lib_ = &linkedCorrLibrary();
    // True when the file was read whole into dst. False when it counts as missing (gone, no
    // permission, not a regular file) or, with *failed set, when reading what is there failed
    // (an I/O error, no memory).
    bool loadFromFile(const std::string& name, CaliBuffer* dst, bool* failed);
};

}  // namespace QySdk
