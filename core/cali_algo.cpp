/*
 * Loads a calibration block from a memory device or from a file in the working directory, or takes
 * one from the caller, checks it, and drives a correction library that turns raw MIPI sensor
 * frames into depth and other images. A configuration pass (ConfigParams, then ConfigInitalParams
 * and ConfigDynamicParams) checks the read-out window and sub work mode, initialises the library
 * handle against the block and records what frames must look like. Per frame, ProcCaliAlgo takes a
 * full input buffer and a free output buffer from the pools, cuts the raw slot into the library's
 * inputs with FrameCut and parseInputBuffer, runs the library and hands the output on to
 * post-processing. Auto-exposure and parameter changes cross threads through atomics and a mutex:
 * callers store requests that the next frame consumes, and the integration times the library
 * proposes are published for the camera to read.
 */
#include "cali_algo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <array>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "algo_common.h"
#include "calibration/cali_inspect.h"
#include "log_wrapper.h"
#include "pipeline_sync.h"

namespace QySdk {

namespace {

// A calibration file in the working directory qualifies only if its name starts with this prefix
// and ends in .bin; the length leaves out the terminating zero, so strncmp compares the prefix
// alone.
constexpr char kCaliFilePrefix[] = "Cali_QYF73";
constexpr size_t kCaliFilePrefixLen = sizeof(kCaliFilePrefix) - 1;
// The chip name in the memory header must start with this text; the check subtracts one from
// sizeof so the terminating zero is not compared.
constexpr char kChipPrefix[] = "QYF739";

// Builds the lookup table of the usual reflected CRC-32: each entry is its index shifted right
// eight times, XORed with the polynomial whenever the bit shifted out is one.
std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

// A text field of fixed width, up to its first zero byte.
std::string FieldText(const char* field, size_t width) {
    // strnlen stops at width, so a field that fills its whole width with no zero byte still yields
    // at most width characters and is never read past.
    return std::string(field, strnlen(field, width));
}

// strrchr finds the last dot, so a name like x.bin.bak has the extension bak and is rejected; a
// name with no dot at all is rejected too.
bool QualifiesAsCaliFile(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && std::strcmp(dot + 1, "bin") == 0 &&
           std::strncmp(name, kCaliFilePrefix, kCaliFilePrefixLen) == 0;
}

// Deleter for UniqueFile, so every early return closes its FILE through the unique_ptr, error
// returns included.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Table-driven, one lookup per byte, starting from all ones and inverting at the end; a length of
// 0 returns 0. readFromEeprom compares this value against the checksum stored in the memory
// header.
uint32_t Crc32(const uint8_t* data, size_t len) {
    // A function-local static is built once, on the first call, and C++11 makes that
    // initialisation thread-safe.
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i)
        c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

CaliAlgo& CaliAlgo::GetInstance() {
    // The logger outlives this object, whose destructor logs.
    Logger::GetInstance();
    static CaliAlgo instance;
    return instance;
}

CaliAlgo::CaliAlgo() : tofCfg_{} {}

// Frees the handle in caliAlgoSettings_ through the library that created it.
CaliAlgo::~CaliAlgo() {
    lib_->release(&caliAlgoSettings_, 0);
    QY_LOGI("~CaliAlgo success");
}

// Takes a caller-supplied block in place of the memory or a file. The bytes are first copied into
// a local buffer and moved in only once the copy succeeded, so a failed allocation leaves the
// previous block untouched. Setting isLoadCaliData_ makes ConfigParams skip loadBinFile from then
// on. A size of 0 with a non-null pointer stores an empty block.
uint32_t CaliAlgo::setCaliData(const uint8_t* data, uint32_t size) {
    if (data == nullptr) {
        QY_LOGE("data is null, size={} , please check!", size);
        return kFailed;
    }
    CaliBuffer copy;
    try {
        copy.bytes.assign(data, data + size);
    } catch (const std::bad_alloc&) {
        QY_LOGE("malloc {} bytes failed!", size);
        return kFailed;
    }
    copy.dataLen = size;
    caliBuffer_ = std::move(copy);
    isLoadCaliData_ = true;
    QY_LOGI("set Cali Data success from user!");
    return 0;
}

// Reads len bytes at offset addr of path into data. Returns 0 on success and 2 for a null path, a
// failed open, a failed seek or a short read. A failed seek leaves got at 0, so it is reported as
// a short read.
uint32_t CaliAlgo::readNvm(const char* path, uint32_t addr, uint32_t len, uint8_t* data) {
    UniqueFile f(path != nullptr ? std::fopen(path, "rb") : nullptr);
    if (!f) {
        QY_LOGI("readNvm {} failed!", path != nullptr ? path : "");
        return 2;
    }
    QY_LOGI("readNvm open success");
    size_t got = 0;
    if (std::fseek(f.get(), static_cast<long>(addr), SEEK_SET) == 0) {
        got = std::fread(data, 1, len, f.get());
    }
    if (got < len) {
        QY_LOGE("failed to read from eeprom, {} < {}", got, len);
        return 2;
    }
    QY_LOGI("readNvm {} bytes success", got);
    return 0;
}

// Reads the memory's header at offset 0, checks the chip name, then reads the block the header
// describes and checks its CRC-32. Each failure returns 2 and leaves *dataLen unchanged; data may
// already hold bytes from a failed step, which loadBinFile clears. Only a block that passes every
// check sets *dataLen.
uint32_t CaliAlgo::readFromEeprom(uint8_t* data, size_t capacity, size_t* dataLen) {
    const char* path = tofCfg_.eepromPath;
    QY_LOGI("readFromEeprom read from eeprom {}", path);
    eeprom_info h{};
    if (readNvm(path, 0, sizeof(h), reinterpret_cast<uint8_t*>(&h)) != 0) {
        QY_LOGE("failed to read from eeprom {}", path);
        return 2;
    }
    // The name is cut at its first zero or at its field width and is used only for the log; the
    // prefix check below compares the raw field.
    const std::string chipName = FieldText(h.chipName, sizeof(h.chipName));
    QY_LOGI("*********EEPROM INFO*********");
    QY_LOGI("e2pName: {}", FieldText(h.e2pName, sizeof(h.e2pName)));
    QY_LOGI("chipName: {}", chipName);
    QY_LOGI("waferId: 0x{:08x}", static_cast<uint32_t>(h.waferId));
    QY_LOGI("loftId: 0x{:08x}", static_cast<uint32_t>(h.loftId));
    QY_LOGI("crcCheckSum: 0x{:08x}", static_cast<uint32_t>(h.crcCheckSum));
    QY_LOGI("caliDataStartAddr: 0x{:04x}", static_cast<uint16_t>(h.caliDataStartAddr));
    QY_LOGI("caliDataLen: {}", static_cast<uint32_t>(h.caliDataLen));
    QY_LOGI("workMode: {}", h.workMode);
    QY_LOGI("subWorkMode: {}", h.subWorkMode);
    QY_LOGI("binningMode: {}", h.binningMode);
    QY_LOGI("e2pTotalSize: {}", static_cast<uint32_t>(h.e2pTotalSize));
    QY_LOGI("e2pPageSize: {}", h.e2pPageSize);
    QY_LOGI("******************************");
    if (std::strncmp(h.chipName, kChipPrefix, sizeof(kChipPrefix) - 1) != 0) {
        QY_LOGE("read chipName {} is error", chipName);
        return 2;
    }
    const uint32_t len = h.caliDataLen;
    if (len == 0) {
        // An empty block passes any checksum of nothing but calibrates nothing.
        QY_LOGE("eeprom {} holds no cali data", path);
        return 2;
    }
    // Refusing a length beyond capacity keeps the read inside the caller's buffer, which is
    // kCaliBufSize bytes when loadBinFile calls this.
    if (len > capacity) {
        QY_LOGE("cali data length {} exceeds the buffer of {} bytes", len, capacity);
        return 2;
    }
    if (readNvm(path, h.caliDataStartAddr, len, data) != 0) {
        QY_LOGE("failed to read cali data from eeprom {}", path);
        return 2;
    }
    // Example: a header that declares 1000 bytes passes only if the CRC-32 of exactly those 1000
    // bytes, read from caliDataStartAddr, equals crcCheckSum.
    const uint32_t crc = Crc32(data, len);
    if (crc != h.crcCheckSum) {
        QY_LOGE("calc eeprom checksum {} != {}", crc, static_cast<uint32_t>(h.crcCheckSum));
        return 2;
    }
    *dataLen = len;
    return 0;
}

// Loads one named file into dst and grows dst's buffer if the file is larger. Returns true with
// dst->dataLen set on success. On false, *failed tells the caller whether the file was there but
// could not be read (set to true), or counts as missing (left unchanged): not found, no
// permission, or not a regular file.
bool CaliAlgo::loadFromFile(const std::string& name, CaliBuffer* dst, bool* failed) {
    caliFileName_ = name;
    // Opened without blocking and checked before any read: a FIFO or a device of that name
    // would otherwise stop the start in open or read.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Gone since the listing, or not ours to read: as if missing. Any other error (I/O, no
    // memory, no descriptor left) is a calibration that is there and could not be read.
    if (fd < 0 && errno != ENOENT && errno != EACCES && errno != EPERM)
        *failed = true;
    struct stat st {};
    // An fstat failure on a descriptor that opened is a file that is there but unreadable.
    const bool statted = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0 && !statted)
        *failed = true;
    // Only regular files are read; a directory or FIFO with a qualifying name falls through to the
    // missing case with no error flag.
    const bool regular = statted && S_ISREG(st.st_mode);
    // On success fdopen hands the descriptor to the FILE, which UniqueFile then closes; otherwise
    // the raw descriptor is closed below.
    UniqueFile f(regular ? fdopen(fd, "rb") : nullptr);
    if (regular && !f)
        *failed = true;
    if (!f) {
        if (fd >= 0)
            close(fd);
        if (*failed) {
            QY_LOGE("cannot read bin file {}: {}", name, std::strerror(errno));
        } else {
            QY_LOGW("cannot open bin file {}, skipped", name);
        }
        return false;
    }
    QY_LOGI("Load bin file {}", name);
    // st_size comes from fstat on the same descriptor, so it is the size of the file actually
    // opened, not of a name that may have changed since the listing.
    const size_t length = static_cast<size_t>(st.st_size);
    // A file no larger than the buffer reuses it. loadBinFile has zeroed the buffer, so bytes past
    // the file's end stay zero. Example: a 100-byte file keeps the kCaliBufSize buffer and sets
    // dataLen to 100.
    if (length > dst->bytes.size()) {
        try {
            dst->bytes.assign(length, 0);
        } catch (const std::bad_alloc&) {
            QY_LOGE("malloc {} bytes failed!", length);
            *failed = true;
            return false;
        }
    }
    const size_t got = std::fread(dst->bytes.data(), 1, length, f.get());
    // A short read clears the whole buffer so that no partial block stays behind for the library,
    // and it counts as a failure of a file that was there.
    if (got != length) {
        QY_LOGE("read {} of {} bytes from {}: {}", got, length, name, std::strerror(errno));
        std::fill(dst->bytes.begin(), dst->bytes.end(), 0);
        *failed = true;
        return false;
    }
    QY_LOGI("calibration file length is {}", length);
    dst->dataLen = length;
    return true;
}

// Tries the memory first, then the first qualifying file in the working directory. Returns 0 when
// a block was loaded and also when none was found (dataLen stays 0 and the correction later runs
// uncalibrated). Returns 3 for a null dst and 4 when a listing or a present file could not be
// read; ConfigParams refuses to start on any non-zero result.
uint32_t CaliAlgo::loadBinFile(CaliBuffer* dst) {
    if (dst == nullptr)
        return 3;
    // A fresh, zeroed buffer: whatever fails below leaves no stale or partial block in it.
    dst->bytes.assign(kCaliBufSize, 0);
    dst->dataLen = 0;

    size_t len = 0;
    if (readFromEeprom(dst->bytes.data(), dst->bytes.size(), &len) == 0) {
        dst->dataLen = len;
        // Kept for the refusal message in ConfigInitalParams, which names where a rejected block
        // came from.
        caliSource_ = std::string("from the calibration memory ") + tofCfg_.eepromPath;
        QY_LOGI("read cali data from eeprom success!");
        return 0;
    }
    // A failed memory read may have left bytes in the buffer; clearing them means the file path
    // starts from zeros.
    std::fill(dst->bytes.begin(), dst->bytes.end(), 0);

    QY_LOGI("try to read cali data from cali bin file!");
    QY_LOGI("start getCaliBinFileName");
    char cwd[PATH_MAX];
    // Without a working directory there is nothing to search, which is treated like a missing
    // file, not an error.
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
        QY_LOGW("cannot find local bin file!");
        return 0;
    }
    QY_LOGI("get local bin file path: {}", cwd);
    std::vector<std::string> candidates;
    // Names are collected first and the directory is closed before any file is opened, so the
    // listing handle is never held while a file loads.
    if (DIR* dir = opendir(cwd)) {
        while (const dirent* e = readdir(dir)) {
            if (QualifiesAsCaliFile(e->d_name))
                candidates.emplace_back(e->d_name);
        }
        closedir(dir);
    } else if (errno != EACCES && errno != ENOENT) {
        // Not a folder without a file: one that could not be listed (an I/O error, no memory).
        // Streaming uncalibrated depth as if none were there would hide it.
        QY_LOGE("cannot list {} for a calibration file: {}", cwd, std::strerror(errno));
        return 4;
    }
    // The first qualifying entry in directory order; one that is gone, not readable by us or
    // not a regular file counts as missing. One that is there and fails to read fails the load:
    // the next one in the listing may be another camera's.
    for (const auto& name : candidates) {
        QY_LOGI("local fine Name {}", name);
        bool failed = false;
        if (loadFromFile(name, dst, &failed)) {
            caliSource_ = "from the file " + name;
            return 0;
        }
        if (failed)
            return 4;
    }
    // Either nothing qualified or every candidate counted as missing: the load succeeds with an
    // empty block.
    QY_LOGW("cannot find local bin file!");
    return 0;
}

// Checks the block's own length header. The first four bytes, read little-endian, must give a
// length of at least 4 and no more than the bytes held. Example: bytes 10 00 00 00 in a 16-byte
// block declare 16 and pass; 14 00 00 00 declare 20 and fail. why receives the reason when it is
// non-null.
bool CaliAlgo::CheckCaliBlob(const uint8_t* data, size_t len, std::string* why) {
    auto fail = [why](std::string s) {
        if (why)
            *why = std::move(s);
        return false;
    };
    if (!data || len < 4)
        return fail("calibration block of " + std::to_string(data ? len : 0) +
                    " bytes has no length field");
    const uint32_t declared = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                              uint32_t(data[3]) << 24;
    if (declared < 4 || declared > len)
        return fail("calibration block declares " + std::to_string(declared) + " bytes, holds " +
                    std::to_string(len));
    return true;
}

// ---- Correction stage driver -------------------------------------------------------------

namespace {

// Copied with its terminating zero into the library's sensor ID field in ConfigInitalParams.
constexpr char kSensorId[] = "QYF7391001001001";

// One group of the frame cut: inputs [minIdx, maxIdx) from MIPI frame `frame`, starting at its
// sub-image `start`.
struct CutGroup {
    uint32_t frame, start, minIdx, maxIdx;
};

// The groups of one frame cut: at most eight (sub work mode 6), held in place so that cutting a
// frame needs no heap.
class CutList {
public:
    CutList() = default;
    CutList(std::initializer_list<CutGroup> groups) {
        for (const CutGroup& g : groups)
            push_back(g);
    }
    // Silently ignores a group past kMax. FrameCut never builds more than eight groups (sub work
    // mode 6), so none is lost there.
    void push_back(const CutGroup& g) {
        if (count_ < kMax)
            groups_[count_++] = g;
    }
    const CutGroup* begin() const { return groups_; }
    const CutGroup* end() const { return groups_ + count_; }
    bool empty() const { return count_ == 0; }

private:
    static constexpr uint32_t kMax = 8;
    // Fixed in-place storage, value-initialised, so a CutList is returned by value without any
    // heap use.
    CutGroup groups_[kMax]{};
    uint32_t count_ = 0;
};

// The frame cut of a work mode and sub work mode (work modes 0 to 3, 7 and 8); empty for the
// ones that have none. `images` is the library's image count, used by sub work modes 1 to 3.
CutList FrameCut(uint32_t workMode, uint32_t subMode, uint32_t images) {
    // The BG outdoor and gray-only modes take a single input from the start of frame 0, whatever
    // the sub work mode.
    if (workMode == WORK_MODE_BG_OUTDOOR || workMode == WORK_MODE_GRAY_ONLY)
        return {{0, 0, 0, 1}};
    if (workMode > WORK_MODE_QUAD_FREQ)
        return {};
    // Each MIPI frame f supplies four inputs from its sub-image 0 onward: perFrame(2) gives inputs
    // 0 to 3 from frame 0 and inputs 4 to 7 from frame 1.
    auto perFrame = [](uint32_t frames) {
        CutList g;
        for (uint32_t f = 0; f < frames; ++f)
            g.push_back({f, 0, 4 * f, 4 * f + 4});
        return g;
    };
    switch (subMode) {
        case 0:  // two phase images, each with its information line
        case 1:
        case 2:
        case 3:
            // All of the library's images come in order from frame 0; fillInputBuffers then checks
            // that the highest index matches the library's count.
            return {{0, 0, 0, images}};
        case 4:
        case 10:
            return perFrame(2);
        case 6: {
            CutList g;
            for (uint32_t k = 0; k < 8; ++k)
                g.push_back({k, 0, k, k + 1});
            return g;
        }
        case 8:
        case 9:
            return {{0, 0, 0, 7}};
        case 11:
            // Example: frame 0 gives inputs 0 to 3 from sub-images 0 to 3 and input 4 from
            // sub-image 4; frame 1 gives inputs 5 to 8 and input 9 the same way, ten inputs in
            // all.
            return {{0, 0, 0, 4}, {0, 4, 4, 5}, {1, 0, 5, 9}, {1, 4, 9, 10}};
        case 12:
        case 16:
            return perFrame(4);
        case 14:
            return perFrame(3);
        case 15:
            return {{0, 0, 0, 4}, {1, 0, 4, 8}, {1, 4, 8, 9}, {2, 0, 9, 13}, {2, 4, 13, 14}};
        case 17:
            return {{0, 0, 0, 4},   {1, 0, 4, 8},   {2, 0, 8, 12},
                    {2, 4, 12, 13}, {3, 0, 13, 17}, {3, 4, 17, 18}};
        default:  // 0, 5, 7, 13: placement not settled; 18 and above: none
            return {};
    }
}

// Sub work modes whose frames the buffer pools can hold (they have a sub-image count per MIPI
// frame there) and whose placement is settled. The others are refused at configuration, so no
// cut can reach past the raw slot.
bool PoolsHoldSubMode(uint32_t subMode) {
    // ConfigInitalParams calls this only for use cases FillUseCase knows. Modes that FrameCut does
    // cut, such as 4, 6, 12, 14 to 17, still fail here.
    switch (subMode) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 8:
        case 9:
        case 10:
        case 11:
            return true;
        default:
            return false;
    }
}

// Keeps only the low eight bits: 1 gives 1, but 256 gives 0, so a flag of 256 turns its correction
// off.
uint8_t LowByte(uint32_t v) {
    return static_cast<uint8_t>(v & 0xFFu);
}

}  // namespace

// Frees the handle through the current library before switching, so one library's handle is never
// passed to another. isInit_ stays false until ConfigInitalParams succeeds again.
void CaliAlgo::SetLibrary(const CorrLibrary& lib) {
    lib_->release(&caliAlgoSettings_, 0);
    isInit_ = false;
    lib_ = &lib;
}

// Frees the handle and marks the stage uninitialised. Until the next initialisation, ProcCaliAlgo
// consumes auto-exposure switch requests without applying them.
void CaliAlgo::ReleaseLibraryHandle() {
    lib_->release(&caliAlgoSettings_, 0);
    isInit_ = false;
}

// Work modes up to WORK_MODE_QUAD_FREQ index the table by sub work mode; for example, sub work
// mode 10 gives CORR_USECASE_ID_DF. BG outdoor and gray-only map to one use case each, whatever
// the sub mode. Anything else is CORR_USECASE_ID_UNKNOWN.
CORR_USECASE_ID CaliAlgo::FillUseCase(uint32_t workMode, uint32_t subWorkMode) const {
    static const CORR_USECASE_ID kBySubMode[18] = {CORR_USECASE_ID_SF,
                                                   CORR_USECASE_ID_SF,
                                                   CORR_USECASE_ID_SF_GRAY,
                                                   CORR_USECASE_ID_SF_BG,
                                                   CORR_USECASE_ID_SF_BGPH,
                                                   CORR_USECASE_ID_SF_BGPH_GRAY,
                                                   CORR_USECASE_ID_GRAY_BG_SF_GRAY_BG,
                                                   CORR_USECASE_ID_GRAY_BG_SF_GRAY_BG,
                                                   CORR_USECASE_ID_BG_GRAY_BG_SF,
                                                   CORR_USECASE_ID_BG_SF_BG_GRAY,
                                                   CORR_USECASE_ID_DF,
                                                   CORR_USECASE_ID_DF_GRAY_BG,
                                                   CORR_USECASE_ID_DF_BGPH,
                                                   CORR_USECASE_ID_DF_BGPH_GRAY,
                                                   CORR_USECASE_ID_TF,
                                                   CORR_USECASE_ID_TF_GRAY_BG,
                                                   CORR_USECASE_ID_FF,
                                                   CORR_USECASE_ID_FF_GRAY_BG};
    if (workMode <= WORK_MODE_QUAD_FREQ) {
        if (subWorkMode >= 18) {
            QY_LOGE("unsupported sub work mode {}", subWorkMode);
            return CORR_USECASE_ID_UNKNOWN;
        }
        return kBySubMode[subWorkMode];
    }
    if (workMode == WORK_MODE_BG_OUTDOOR)
        return CORR_USECASE_ID_BG;
    if (workMode == WORK_MODE_GRAY_ONLY)
        return CORR_USECASE_ID_GRAY;
    QY_LOGE("unsupported work mode");
    return CORR_USECASE_ID_UNKNOWN;
}

// Returns -1 when the window is out of range. Steps must be 1 to 32, and start plus size must fit
// 640 by 480: xStart 100 with xSize 600 reaches 700 and is refused. Analog and 2x2 binning also
// need an even yStart and yStep. Digital binning with a narrowed or stepped X window only logs a
// warning and still returns 0.
int CaliAlgo::CheckRoiBinning(const ROI& roi, BinningMode binningMode) const {
    QY_LOGI("xstart:{}, xstep:{},xsize:{}, ystart:{}, ystep:{}, ysize:{},", roi.xStart, roi.xStep,
            roi.xSize, roi.yStart, roi.yStep, roi.ySize);
    if (roi.xStep < 1 || roi.xStep > 32 || roi.yStep < 1 || roi.yStep > 32) {
        QY_LOGE("ROI step is out of range!");
        return -1;
    }
    // Each sum is widened to 32 bits so it cannot wrap before the comparison.
    if (uint32_t{roi.xSize} + roi.xStart > 640 || uint32_t{roi.ySize} + roi.yStart > 480) {
        QY_LOGE("ROI region is too large!");
        return -1;
    }
    if ((binningMode == BINNING_MODE_ANALOG || binningMode == BINNING_MODE_2x2) &&
        ((roi.yStart % 2) != 0 || (roi.yStep % 2) != 0)) {
        QY_LOGE("When analog binning is used, yStep and yStart must be even");
        return -1;
    }
    if ((binningMode == BINNING_MODE_2x2 || binningMode == BINNING_MODE_4x4) &&
        (roi.xStart != 0 || roi.xStep != 1 || roi.xSize != 640)) {
        QY_LOGW("Digital binning should not be used with X-direction ROI/RR!");
    }
    return 0;
}

// Starts from ceil(116 / W) information lines. If the image with those lines, at two bytes per
// pixel, is a multiple of 32 bytes, that count is kept; otherwise the height is padded up to the
// next multiple of 16 rows. Example: W 640, H 480 gives 1 line and 481 x 640 x 2 = 615680 bytes, a
// multiple of 32, so the result is 1. W 116, H 100 gives 23432 bytes, not a multiple, so the
// result is ceil(101 / 16) x 16 - 100 = 12.
uint32_t CaliAlgo::CalcAddInfoLines(uint32_t W, uint32_t H) const {
    if (W == 0) {
        // No line can carry the record; 0 lines make the configuration refuse the size.
        QY_LOGE("CalcAddInfoLines: width 0");
        return 0;
    }
    const uint32_t a = static_cast<uint32_t>(std::ceil(116.0f / static_cast<float>(W)));
    // The 64-bit product cannot overflow for any 32-bit width and height.
    const uint64_t p = (uint64_t{H} + a) * W * 2;
    QY_LOGW("addInfoLinesWithout32BytesLimit={}, phaseDataSizeWithout32BytesLimit={}", a, p);
    if (p % 32 == 0)
        return a;
    // Rounds H + a rather than H up, so the padded count is never below a.
    return static_cast<uint32_t>(std::ceil(static_cast<float>(H + a) * 0.0625f)) * 16 - H;
}

// Computes the sub-image width and height the library sees and returns the information-line count;
// an invalid ROI gives 0 for all three. The width is the number of columns read, rounded down to a
// multiple of 4: xSize 100 with xStep 3 reads 34 columns and gives 32. The line count is taken
// before 4x4 binning halves the size. The returned phaseH includes the lines: 640 by 480 at step 1
// gives 640 by 481 with 1 line.
uint16_t CaliAlgo::CalcSinglePhaseResolution(const ROI& roi, BinningMode binningMode,
                                             uint16_t& phaseW, uint16_t& phaseH) const {
    if (CheckRoiBinning(roi, binningMode) != 0) {
        phaseW = 0;
        phaseH = 0;
        return 0;
    }
    // (size - 1 + step) / step is the ceiling of size / step, the number of pixels read at that
    // step.
    const float cols = static_cast<float>((roi.xSize - 1 + roi.xStep) / roi.xStep);
    phaseW = static_cast<uint16_t>(4 * static_cast<uint32_t>(std::floor(cols * 0.25f)));
    phaseH = static_cast<uint16_t>((roi.ySize - 1 + roi.yStep) / roi.yStep);
    uint32_t a = CalcAddInfoLines(phaseW, phaseH);
    if (binningMode == BINNING_MODE_4x4) {
        phaseW = static_cast<uint16_t>(phaseW / 2);
        phaseH = static_cast<uint16_t>(phaseH / 2);
    }
    phaseH = static_cast<uint16_t>(phaseH + a);
    QY_LOGI("calcSinglePhaseResolution: PhaseW:{}, PhaseH:{}, addInfoLines:{}", phaseW, phaseH, a);
    return static_cast<uint16_t>(a);
}

// Refuses every geometry except the one the buffer pools hold: no binning, exactly one information
// line, and a sub-image equal to the ROI size. At step 1 that means a width that is a multiple of
// 4 and at least 116, with (height + 1) x width a multiple of 16, for which CalcAddInfoLines
// returns 1. On success Wout and Hout receive the width and the height without the information
// line.
Status CaliAlgo::CheckSubImageGeometry(const ROI& roi, BinningMode binningMode, std::string* why,
                                       uint16_t* Wout, uint16_t* Hout) const {
    auto refuse = [&](std::string s) {
        if (why != nullptr)
            *why = std::move(s);
        return STATUS_INVALID_ARGUMENT;
    };
    if (roi.xSize == 0 || roi.ySize == 0)
        return refuse("empty read-out window " + std::to_string(roi.xSize) + "x" +
                      std::to_string(roi.ySize));
    uint16_t W = 0;
    uint16_t H = 0;
    const uint16_t a = CalcSinglePhaseResolution(roi, binningMode, W, H);
    if (W == 0 || a == 0 || H == 0)
        return refuse("read-out window " + std::to_string(roi.xSize) + "x" +
                      std::to_string(roi.ySize) + " from (" + std::to_string(roi.xStart) + ", " +
                      std::to_string(roi.yStart) + ") is not a sensor read-out of 640x480");
    // The pools hold sub-images of the ROI's size with one information line each, unbinned;
    // any other geometry would cut the raw slot at the wrong places.
    if (a != 1 || binningMode != BINNING_MODE_NONE || W != roi.xSize || H - a != roi.ySize)
        return refuse("sub-image " + std::to_string(W) + "x" + std::to_string(H - a) + " with " +
                      std::to_string(a) + " information lines and binning " +
                      std::to_string(static_cast<uint32_t>(binningMode)) +
                      " differs from the buffer layout " + std::to_string(roi.xSize) + "x" +
                      std::to_string(roi.ySize) + " with 1 (width a multiple of 4, at least 116; "
                      "(height + 1) x width a multiple of 16)");
    if (Wout != nullptr)
        *Wout = W;
    if (Hout != nullptr)
        *Hout = static_cast<uint16_t>(H - a);
    return STATUS_OK;
}

uint32_t CaliAlgo::CalcFrameSize(const FrameResolution& res, PixelFormat format) const {
    return ImageBufferManager::CalcFrameSize(res, format);
}

// Stores 1 or 0 as a pending request, where -1 means none. ProcCaliAlgo takes it with an exchange
// at the next frame, so only the latest request before a frame counts.
void CaliAlgo::RequestAutoExposure(bool on) {
    aeRequest_.store(on ? 1 : 0, std::memory_order_release);
}

// Clears any pending request, so the next frame leaves the auto-exposure setting as configured.
void CaliAlgo::ForgetAutoExposureRequest() {
    aeRequest_.store(-1, std::memory_order_release);
}

// Copies the six integration times the library last proposed. Returns false when none has been
// published since the last reset or when auto-exposure is off. The mutex keeps the copy from
// mixing the proposals of two frames.
bool CaliAlgo::GetAEIntTime(uint16_t us[6]) const {
    std::lock_guard<std::mutex> lock(aeMutex_);
    if (!aeValid_ || !aeEnabled_.load(std::memory_order_acquire))
        return false;
    std::copy(aeProposal_, aeProposal_ + 6, us);
    return true;
}

// Configures a run. It records the sensor settings, loads the calibration block unless the caller
// set one, initialises the library, then applies the dynamic parameters when useCorrParams is set.
// While streaming, those parameters are only stored and flagged, and ProcCaliAlgo applies them on
// the frame thread; otherwise they are applied here.
Status CaliAlgo::ConfigParams(TofConfig sensorCfg, AlgoCfgParams algCfg) {
    QY_LOGI("ConfigParams {}", initOpenCL_);
    // A proposal of the previous run must not reach the sensor of this one. (A pending switch
    // request stays: it is the caller's latest and agrees with or follows this configuration.)
    {
        std::lock_guard<std::mutex> lock(aeMutex_);
        aeValid_ = false;
    }
    // tofCfg_ must be replaced before loadBinFile, because readFromEeprom takes the memory path
    // from it.
    tofCfg_ = sensorCfg;
    workMode_ = sensorCfg.workMode;
    subWorkMode_ = sensorCfg.frameMode;
    mipiPktType_ = sensorCfg.mipiFsFePos;
    char version[64] = {};
    lib_->getVersion(version);
    QY_LOGI("Using Calibration Algorithm Library version {}", version);
    // When setCaliData has set isLoadCaliData_, the caller's block is kept and neither the memory
    // nor any file is read.
    if (!isLoadCaliData_ && loadBinFile(&caliBuffer_) != 0) {
        QY_LOGE("the calibration could not be loaded; not started");
        return STATUS_GENERIC_ERROR;
    }
    if (ConfigInitalParams(sensorCfg, algCfg) != STATUS_OK)
        return STATUS_GENERIC_ERROR;
    if (algCfg.useCorrParams != 0) {
        QY_LOGD("CaliAlgo configure dynamic parameters, isStreaming {}", isStreaming_);
        if (isStreaming_) {
            // The whole parameter struct is compared byte by byte, padding included, so any
            // difference flags an update.
            if (std::memcmp(&currAlgCfg_.corrParams, &algCfg.corrParams, sizeof(AlgoCorrParams)) !=
                0) {
                QY_LOGI("need to update CaliAlgo parameters");
                currAlgCfg_ = algCfg;
                updateAlgCfg_.store(true, std::memory_order_release);
            } else {
                QY_LOGI("No need to update CaliAlgo parameters");
                updateAlgCfg_.store(false, std::memory_order_release);
            }
        } else {
            // When not streaming, the parameters are applied at once, and currAlgCfg_ records them
            // only after the library accepted them.
            if (ConfigDynamicParams(algCfg) != STATUS_OK)
                return STATUS_GENERIC_ERROR;
            currAlgCfg_ = algCfg;
            QY_LOGI("CaliAlgo ConfigDynamicParams success");
        }
    }
    QY_LOGD("ConfigParams finish!!");
    return STATUS_OK;
}

// Rebuilds the library handle from scratch. The previous handle is released first, and isInit_ is
// set again only once init succeeds, so every refusal below leaves the stage uninitialised. It
// fixes the use case, phase count, binning, geometry, mirror mode, modulation frequencies and
// output buffer types, checks the calibration block, and records frameExpect_, which ProcCaliAlgo
// checks each frame against.
Status CaliAlgo::ConfigInitalParams(TofConfig sensorCfg, AlgoCfgParams algCfg) {
    lib_->release(&caliAlgoSettings_, 0);
    isInit_ = false;
    CORR_FIXPARA fix{};
    CORR_FRMPARA_FIX frm{};
    std::memcpy(fix.cSensorID, kSensorId, sizeof(kSensorId));

    const uint32_t wm = sensorCfg.workMode;
    const uint32_t sm = sensorCfg.frameMode;
    const CORR_USECASE_ID usecase = FillUseCase(wm, sm);
    // An unknown use case passes this check and goes to the library's init unchanged.
    if (usecase != CORR_USECASE_ID_UNKNOWN && !PoolsHoldSubMode(sm)) {
        QY_LOGE("sub work mode {} has no frame layout the SDK can cut; refused", sm);
        return STATUS_INVALID_ARGUMENT;
    }
    // Sub work mode 0 has two phase images per depth; every other mode has four.
    depthPhaseNum_ = sm == 0 ? 2 : 4;
    algoUseCase_ = usecase;
    fix.eUsecaseID = usecase;
    fix.ucDepthPhaseNum = static_cast<uint8_t>(depthPhaseNum_);
    frm.ucPixelLowResoStepX = 1;
    frm.ucPixelLowResoStepY = 1;

    switch (sensorCfg.binningMode) {
        case BINNING_MODE_NONE:
            fix.ePixelBinningMode = CORR_PIXEL_BINNING_OFF;
            // The ROI steps are given to the library only without binning; with any binning they
            // stay at 1.
            frm.ucPixelLowResoStepX = static_cast<uint8_t>(sensorCfg.roi.xStep);
            frm.ucPixelLowResoStepY = static_cast<uint8_t>(sensorCfg.roi.yStep);
            break;
        case BINNING_MODE_ANALOG:
            fix.ePixelBinningMode = CORR_PIXEL_BINNING_2x1;
            break;
        case BINNING_MODE_DIGITAL:
            fix.ePixelBinningMode = CORR_PIXEL_BINNING_1x2;
            break;
        case BINNING_MODE_2x2:
            fix.ePixelBinningMode = CORR_PIXEL_BINNING_2x2;
            break;
        case BINNING_MODE_4x4:
            fix.ePixelBinningMode = CORR_PIXEL_BINNING_4x4;
            break;
        default:
            QY_LOGE("unsupported binning mode");
            return STATUS_INVALID_ARGUMENT;
    }
    uint16_t W = 0;
    uint16_t Hi = 0;
    std::string why;
    if (CheckSubImageGeometry(sensorCfg.roi, sensorCfg.binningMode, &why, &W, &Hi) != STATUS_OK) {
        QY_LOGE("{}; refused", why);
        return STATUS_INVALID_ARGUMENT;
    }
    // CheckSubImageGeometry has refused every other line count, so H - a equals Hi and
    // inImgHeight_ is the ROI height.
    const uint16_t a = 1;
    const uint16_t H = static_cast<uint16_t>(Hi + a);
    inImgWidth_ = W;
    inImgHeight_ = static_cast<uint16_t>(H - a);
    fix.usInImgWidth = W;
    fix.usInImgHeight = inImgHeight_;
    fix.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    // The embedded data is one line after the image at two bytes per pixel, so a width of 640
    // gives 1280 bytes.
    fix.uiEbdBytes = uint32_t{W} * 2 * a;
    // Kept for ProcCaliAlgo, whose frame check compares each frame's embedded data with this
    // configuration.
    frameExpect_ = FrameExpectation{static_cast<uint8_t>(usecase),
                                    static_cast<uint8_t>(depthPhaseNum_),
                                    fix.uiEbdBytes,
                                    sensorCfg.roi.xStart,
                                    sensorCfg.roi.yStart,
                                    static_cast<uint8_t>(sensorCfg.roi.xStep),
                                    static_cast<uint8_t>(sensorCfg.roi.yStep)};
    fix.ucEnableFixFrmPara = 1;
    fix.pstFixFrmPara = &frm;
    frm.usPixelRoiStartX = sensorCfg.roi.xStart;
    frm.usPixelRoiStartY = sensorCfg.roi.yStart;
    const uint32_t mirror = sensorCfg.mirrorMode;
    // Mirror values 1 to 3 are passed through as the library's mirror mode; 0 and anything above 3
    // mean off.
    frm.ePixelMirrorMode = (mirror >= 1 && mirror <= 3)
                               ? static_cast<CORR_PIXEL_MIRROR_MODE>(mirror)
                               : CORR_PIXEL_MIRROR_OFF;
    frm.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_OFF;
    // Work modes up to WORK_MODE_QUAD_FREQ use wm + 1 modulation frequencies, so work mode 1 fills
    // two and zeroes the other two; other work modes fill none.
    const uint32_t freqs = wm <= WORK_MODE_QUAD_FREQ ? wm + 1 : 0;
    for (uint32_t i = 0; i < 4; ++i)
        frm.fModFreqMHZ[i] = i < freqs ? GetModFreq(sensorCfg, i) : 0.0f;
    fix.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
    fix.usPixelGrayBgZeroValue = 2048;
    fix.eHDRMode = CORR_HDR_OFF;
    fix.ucEnableDataSwapHighLowBits = 0;
    fix.ucDataRightShiftBits = 0;
    fix.usOutImgWidth = W;
    fix.usOutImgHeight = inImgHeight_;
    fix.eOutBufferType_PointCloud = OIMG_BUFFER_USER;
    fix.eOutBufferType_Depth = OIMG_BUFFER_USER;
    fix.eOutBufferType_Amp = OIMG_BUFFER_USER;
    fix.eOutBufferType_Gray = OIMG_BUFFER_USER;
    fix.eOutBufferType_Bg = OIMG_BUFFER_USER;
    fix.eOutBufferType_Confidence = OIMG_BUFFER_USER;
    fix.eOutBufferType_Flag = OIMG_BUFFER_USER;
    fix.eOutBufferType_RegRgb = OIMG_BUFFER_USER;
    fix.eOutDepthValueType =
        static_cast<DEPTH_VALUE_TYPE>(algCfg.corrParams.ucOutDepthValueType_Corr);
    fix.eOutDepthType = static_cast<DEPTH_DATA_TYPE>(algCfg.corrParams.ucOutDepthDataType_Corr);
    fix.eOutPointCloudType = static_cast<POINTCLOUD_DATA_TYPE>(algCfg.corrParams.ucOutPCType_Corr);
    // The library reads the block as far as its declared length. A block from any source must
    // pass the checks korvane-cali makes: one that does not refuses the configuration (a
    // calibration that is there but broken is an error to see, not a reason to run
    // uncalibrated without a word).
    fix.pcInCaliParas = nullptr;
    if (caliBuffer_.HasData()) {
        why.clear();
        // Both the length-header check and the library's own check must pass; why holds the reason
        // from the first one that fails.
        if (!CheckCaliBlob(caliBuffer_.data(), caliBuffer_.dataLen, &why) ||
            !NAMESPACE_CORR::CALI_CheckBlob(caliBuffer_.data(), caliBuffer_.dataLen, &why)) {
            QY_LOGE("calibration block {} of {} bytes refused: {}",
                    isLoadCaliData_ ? std::string("set by the caller") : caliSource_,
                    caliBuffer_.dataLen, why);
            return STATUS_INVALID_ARGUMENT;
        }
        fix.pcInCaliParas = reinterpret_cast<char*>(caliBuffer_.bytes.data());
    } else {
        QY_LOGI("no calibration block; the correction runs uncalibrated");
    }

    // Kept for the depth trailer that ProcCaliAlgo appends to each depth image.
    for (int i = 0; i < 4; ++i)
        depthParam_.modFreqMHZ[i] = frm.fModFreqMHZ[i];
    uint32_t succ = 0;
    uint32_t abn = 0;
    // init returns the handle that every later library call and release take; succ must be 0 for
    // the stage to count as initialised.
    caliAlgoSettings_ = lib_->init(&fix, &succ, &abn, 0, 0);
    QY_LOGI("Correction algorithm is initialized, succFlag {}, abnormalFlag {}", succ, abn);
    // A precalculation that failed at initialisation (no memory for its tables) is not made
    // again by the frames: they would come out without it.
    if (succ != 0 || (abn & CORR_INIT_FAIL_MODULE_INIT_PRECALC) != 0) {
        QY_LOGE("failed to initailize correction algorithm, abnormalFlag:{}", abn);
        return STATUS_GENERIC_ERROR;
    }
    isInit_ = true;
    return STATUS_OK;
}

// Turns the caller's correction flags and settings into the library's dynamic configuration and
// applies it to the current handle. Flags keep their low byte only; offsets keep their low 16 bits
// read as signed, so 65535 becomes -1. The AE flag is copied into enableAE_ and aeEnabled_ even
// when the library then reports a failure, and turning AE off withdraws any published proposal.
Status CaliAlgo::ConfigDynamicParams(AlgoCfgParams algCfg) {
    const AlgoCorrParams& c = algCfg.corrParams;
    CORR_DYNPARA d{};
    d.ucEnableCorrBP = LowByte(c.bCorrBP);
    d.ucEnableCorrLen = LowByte(c.bCorrLen);
    d.ucEnableCorrT = LowByte(c.bCorrT);
    d.ucEnableCorrOFS = LowByte(c.bCorrOFS);
    d.ucEnableCorrFPPN = LowByte(c.bCorrFPPN);
    d.ucEnableCorrWig = LowByte(c.bCorrWig);
    d.ucEnableCorrFPN = LowByte(c.bCorrFPN);
    d.ucEnableCorrLUMA = LowByte(c.bCorrLUMA);
    d.ucEnableCorrMask = LowByte(c.bCorrMask);
    d.ucEnableLenFillInvalidPixels = LowByte(c.bLenFillInvalidPixels);
    d.ucEnableLenCutInalidPixels = LowByte(c.bLenCutInvalidPixels);
    d.ucEnableCorrOffset = LowByte(c.bCorrOffset);
    d.sOffsetCorretion[0] = static_cast<int16_t>(c.sOffsetCorrMM_F1 & 0xFFFFu);
    d.sOffsetCorretion[1] = static_cast<int16_t>(c.sOffsetCorrMM_F2 & 0xFFFFu);
    d.sOffsetCorretion[2] = static_cast<int16_t>(c.sOffsetCorrMM_F3 & 0xFFFFu);
    d.sOffsetCorretion[3] = static_cast<int16_t>(c.sOffsetCorrMM_F4 & 0xFFFFu);
    d.ucEnableCorrSingleDepth = 0;
    d.ucEnableAE = LowByte(c.bAE);
    // With 2x2 binning the AE region spans 0 to 319 by 0 to 239; otherwise it is the box from
    // (160, 120) to (480, 360).
    if (tofCfg_.binningMode == BINNING_MODE_2x2) {
        d.usAERoiXMin = 0;
        d.usAERoiYMin = 0;
        d.usAERoiXMax = 319;
        d.usAERoiYMax = 239;
    } else {
        d.usAERoiXMin = 160;
        d.usAERoiYMin = 120;
        d.usAERoiXMax = 480;
        d.usAERoiYMax = 360;
    }
    d.usAEOverExposureThres = 240;
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.ucEnableDeALI = LowByte(c.bAntiALI_Corr);
    d.usPresetMaxDist = static_cast<uint16_t>(c.ucPresetMaxDistMM);
    // FusErrExpMinTsh is given in hundredths, so 25 becomes 0.25.
    d.fFusionErrorExpandMinTsh = static_cast<float>(c.FusErrExpMinTsh) / 100.0f;
    d.ucEnableDeMotionBlur = LowByte(c.bDeMotionBlur);
    d.ucEnableRegistration = 1;
    uint32_t succ = 0;
    uint32_t abn = 0;
    lib_->setDynamicConfig(caliAlgoSettings_, &d, &succ, &abn, 0);
    enableAE_ = d.ucEnableAE != 0;
    aeEnabled_.store(enableAE_, std::memory_order_release);
    if (!enableAE_) {
        std::lock_guard<std::mutex> lock(aeMutex_);
        aeValid_ = false;
    }
    QY_LOGI("config dynamic parameter, enableAE_ {}", enableAE_);
    QY_LOGI("config dynamic parameter, succFlag {}, abnormalFlag = {}", succ, abn);
    if (succ != 0) {
        QY_LOGE("qytcorrSetDynamicConfig failed!");
        return STATUS_GENERIC_ERROR;
    }
    return STATUS_OK;
}

Status CaliAlgo::parseInputBuffer(CORR_INDATAS* algoInData, const ImageBufferPtr& inBuf,
                                  uint32_t startPhaseIdx, uint32_t minIdx, uint32_t maxIdx,
                                  uint32_t frameOffset) {
    const uint32_t A = inBuf->mapInfo.detail.addInfoLines;
    const uint32_t P = inBuf->mapInfo.detail.phasesNum;
    const uint32_t W = inImgWidth_;
    const uint32_t L = uint32_t{inImgHeight_} + A;
    QY_LOGD("num phase {} W {} H {} addinfo {}", P, W, L, A);
    QY_LOGD("frameOffset {} startPhaseIdx {} maxIdx {} minIdx {}", frameOffset, startPhaseIdx,
            maxIdx, minIdx);
    const PixelFormat fmt = inBuf->mapInfo.detail.fmt;
    const uint64_t S = CalcFrameSize({W, L}, fmt);
    const uint64_t I = CalcFrameSize({W, L - A}, fmt);
    const OutputImage& raw = inBuf->buf[IMAGE_SLOT_RAW];
    // The placement must stay inside the frame and the raw slot, whatever the tables say.
    if (maxIdx <= minIdx || maxIdx > 18 || startPhaseIdx > P ||
        P - startPhaseIdx < maxIdx - minIdx || S == 0 ||
        uint64_t{frameOffset} + S * (startPhaseIdx + (maxIdx - minIdx)) > raw.size) {
        QY_LOGE("inputs {}..{} from sub-image {} at offset {} do not fit the raw frame of {} bytes",
                minIdx, maxIdx, startPhaseIdx, frameOffset, raw.size);
        return STATUS_INVALID_ARGUMENT;
    }
    for (uint32_t j = minIdx; j < maxIdx; ++j) {
        char* sub =
            reinterpret_cast<char*>(raw.data) + frameOffset + S * (startPhaseIdx + j - minIdx);
        algoInData->pcInSubframes[j] = sub;
        algoInData->pcInEbds[j] = sub + I;
    }
    return STATUS_OK;
}

// Clears all 18 input slots, asks the library how many images the use case needs, and fills them
// from the raw slot using the frame cut of the current modes. The raw slot holds F MIPI frames of
// equal size, with frame f starting at f x (raw size / F): two frames in 2000000 bytes put frame 1
// at 1000000. Any mismatch between the cut, the image count and the frame count refuses the frame.
Status CaliAlgo::fillInputBuffers(CORR_INDATAS* pstInDatas, const ImageBufferPtr& inBuf) {
    pstInDatas->ucIsInDatasUsed = 0;
    pstInDatas->pcInDepthMapBuffer = nullptr;
    for (int i = 0; i < 18; ++i) {
        pstInDatas->pcInSubframes[i] = nullptr;
        pstInDatas->pcInEbds[i] = nullptr;
    }
    pstInDatas->ucInImagesNum =
        lib_->imagesCnt(static_cast<uint8_t>(algoUseCase_), static_cast<uint8_t>(depthPhaseNum_));
    pstInDatas->pucInYuvImg = nullptr;
    const uint32_t F = inBuf->mapInfo.framesNum;
    const uint32_t frameOffset = F == 0 ? 0 : inBuf->buf[IMAGE_SLOT_RAW].size / F;
    QY_LOGD("workMode:{}, subWorkMode:{},ucInImagesNum:{},m_numInputFrames:{},frameOffset:{}",
            static_cast<uint32_t>(workMode_), static_cast<uint32_t>(subWorkMode_),
            pstInDatas->ucInImagesNum, F, frameOffset);
    const uint32_t wm = workMode_;
    if (wm > WORK_MODE_QUAD_FREQ && wm != WORK_MODE_BG_OUTDOOR && wm != WORK_MODE_GRAY_ONLY) {
        QY_LOGE("unsupported work mode");
        return STATUS_UNAVAILABLE;
    }
    if (wm <= WORK_MODE_QUAD_FREQ && subWorkMode_ >= 18) {
        QY_LOGE("unsupported sub work mode");
        return STATUS_UNAVAILABLE;
    }
    const CutList cut = FrameCut(wm, subWorkMode_, pstInDatas->ucInImagesNum);
    // The cut must name exactly the library's images, from frames the buffer holds.
    uint32_t images = 0;
    for (const CutGroup& g : cut)
        images = std::max(images, g.maxIdx);
    // An empty cut, or one whose highest input differs from the library's count, is refused: sub
    // work mode 11 cuts 10 inputs and so needs a count of 10.
    if (cut.empty() || images != pstInDatas->ucInImagesNum) {
        QY_LOGE("no frame cut of {} images for work mode {} sub work mode {}",
                pstInDatas->ucInImagesNum, wm, static_cast<uint32_t>(subWorkMode_));
        return STATUS_INVALID_ARGUMENT;
    }
    for (const CutGroup& g : cut) {
        if (g.frame >= F) {
            QY_LOGE("the cut needs MIPI frame {}, the buffer holds {}", g.frame, F);
            return STATUS_INVALID_ARGUMENT;
        }
        const Status st =
            parseInputBuffer(pstInDatas, inBuf, g.start, g.minIdx, g.maxIdx, g.frame * frameOffset);
        if (st != STATUS_OK)
            return st;
    }
    return STATUS_OK;
}

// Writes the library's six proposed times, each multiplied by 1000, into the per-frame integration
// times of pTime according to the sub work mode. Entries the mode does not name stay as they were,
// and modes not listed change nothing. Example: 500 in entry 0 becomes 500000 in frame 0's
// phase1To4Time for modes 0 and 1. Fewer than six values change nothing.
void CaliAlgo::updateAEIntTime(const uint16_t* pIntTime, uint32_t len, TofConfig& pTime) {
    for (uint32_t i = 0; i < len; ++i)
        QY_LOGI("pIntTime{}:{}", i, pIntTime[i]);
    if (len < 6)
        return;
    uint32_t E[6];
    for (int i = 0; i < 6; ++i)
        E[i] = uint32_t{pIntTime[i]} * 1000;
    FrameIntegrationTime* f = pTime.intTime;
    switch (static_cast<uint32_t>(pTime.frameMode)) {
        case 0:
        case 1:
            f[0].phase1To4Time = E[0];
            break;
        case 2:
            f[0].phase1To4Time = E[0];
            f[0].specialPhaseTime = E[4];
            break;
        case 6:
            f[0].specialPhaseTime = E[4];
            f[1].specialPhaseTime = E[5];
            f[2].phase1To4Time = E[0];
            f[2].specialPhaseTime = E[4];
            f[3].specialPhaseTime = E[5];
            break;
        case 7:
            f[0].specialPhaseTime = E[4];
            f[1].specialPhaseTime = E[5];
            f[2].phase1To4Time = E[0];
            f[2].specialPhaseTime = E[5];
            break;
        case 8:
            f[0].specialPhaseTime = E[5];
            f[1].specialPhaseTime = E[4];
            f[2].specialPhaseTime = E[5];
            f[3].phase1To4Time = E[0];
            break;
        case 9:
            f[0].specialPhaseTime = E[5];
            f[1].phase1To4Time = E[0];
            f[1].specialPhaseTime = E[5];
            f[2].specialPhaseTime = E[4];
            break;
        case 10:
            f[0].phase1To4Time = E[0];
            f[1].phase1To4Time = E[1];
            break;
        case 11:
            f[0].phase1To4Time = E[0];
            f[0].specialPhaseTime = E[4];
            f[1].phase1To4Time = E[1];
            f[1].specialPhaseTime = E[5];
            break;
        case 18:
            f[0].specialPhaseTime = E[5];
            break;
        case 19:
            f[0].specialPhaseTime = E[4];
            break;
        default:
            break;
    }
}

// Handles one frame. It takes a full input buffer and a free output buffer, cuts and checks the
// input, applies pending parameter or AE changes, runs the correction, copies the ids and the
// depth trailer into the output and passes it to post-processing. Every path after the input is
// taken marks it empty, so it goes back to the pool whether the frame succeeds or is dropped. Each
// kind of drop increments its own counter.
Status CaliAlgo::ProcCaliAlgo(Pipeline& pipeline) {
    ImageBufferManager& mgr = pipeline.pools;
    PipelineCounters& counters = pipeline.counters;
    ImageBufferPtr in;
    const Status st = mgr.GetInBufsVector(BUFFER_READ, in);
    if (st != STATUS_OK)
        return st;
    ImageBufferPtr out;
    if (mgr.GetOutBufsVector(BUFFER_WRITE, out) != STATUS_OK) {
        // The input is given back at once so the capture side can reuse it; this frame is lost.
        in->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        QY_LOGI("ProcCaliAlgo: pp data full, waiting!");
        const uint64_t n = counters.corrDrops.fetch_add(1) + 1;
        QY_LOGW("frame {} dropped: no free correction-output buffer ({} so far)", in->seqId, n);
        return STATUS_UNAVAILABLE;
    }

    CORR_INDATAS inData{};
    CORR_OUTDATAS outData{};
    const Status cut = fillInputBuffers(&inData, in);
    std::string why;
    // A failed cut skips this check; it also skips the run below and is then dropped as a
    // correction failure.
    if (cut == STATUS_OK && lib_->checkFrame != nullptr &&
        !lib_->checkFrame(inData, frameExpect_, &why)) {
        // Not this camera's frame in this configuration (or not a frame at all): no depth is
        // made of it. The output buffer stays empty.
        in->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        const uint64_t n = counters.invalidFrames.fetch_add(1) + 1;
        QY_LOGW("frame {} dropped: its embedded data does not fit the configuration: {} ({} so far)",
                in->seqId, why, n);
        return STATUS_UNAVAILABLE;
    }
    // A pending parameter update and a changed AE request both lead to a single
    // ConfigDynamicParams call before this frame runs.
    bool reconfigure = updateAlgCfg_.exchange(false, std::memory_order_acq_rel);
    // The request is consumed even when the stage is uninitialised, in which case it is discarded;
    // a request equal to the current setting changes nothing.
    if (const int ae = aeRequest_.exchange(-1, std::memory_order_acq_rel); ae >= 0 && isInit_) {
        if ((currAlgCfg_.corrParams.bAE != 0) != (ae != 0)) {
            currAlgCfg_.corrParams.bAE = static_cast<uint32_t>(ae);
            reconfigure = true;
        }
    }
    // A failure only logs; currAlgCfg_ already holds the new values and is not rolled back.
    if (reconfigure) {
        if (ConfigDynamicParams(currAlgCfg_) != STATUS_OK)
            QY_LOGW("update algorithm dynamic parameter failed");
    }
    // Output-buffer port n becomes library output n only when bit n of enalbeCorrFlag is set;
    // ports 0 and 8 have no link and are never handed over. Example: a flag of 0x06 hands over
    // depth (port 1) and gray (port 2).
    CORR_OIMG images[CALI_ALGO_NUM_OUTPUT_PORT] = {};
    CORR_OIMG** links[CALI_ALGO_NUM_OUTPUT_PORT] = {nullptr,
                                                    &outData.pstOutDepth,
                                                    &outData.pstOutGray,
                                                    &outData.pstOutBg[0],
                                                    &outData.pstOutAmp,
                                                    &outData.pstOutConfidence,
                                                    &outData.pstOutFlag,
                                                    &outData.pstOutPointCloud,
                                                    nullptr};
    for (uint32_t n = 1; n <= 7; ++n) {
        if ((enalbeCorrFlag & (1u << n)) == 0)
            continue;
        images[n].eBufferType = OIMG_BUFFER_USER;
        images[n].pcBuffer = reinterpret_cast<char*>(out->buf[n].data);
        *links[n] = &images[n];
    }
    QY_LOGI("Run qytcorrRunCorrection, enalbeCorrFlag:0x{:02x}, bufId:{}, seqId:{}, depthId:{}",
            enalbeCorrFlag, in->bufId, in->seqId, in->depthId);
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t succ = 0;
    uint32_t abn = 0;
    std::exception_ptr thrown;
    if (cut == STATUS_OK) {
        // The library reports through its words; should anything escape it anyway, the frame
        // is dropped like one with a failure word (the output buffer may hold a part of it) and
        // the exception goes on to the worker, which counts it and stops a stream that throws
        // on every frame.
        try {
            lib_->run(caliAlgoSettings_, &inData, &outData, &succ, &abn, 0);
        } catch (...) {
            thrown = std::current_exception();
        }
    }
    out->bufId = in->bufId;
    out->seqId = in->seqId;
    out->depthId = in->depthId;
    out->tag = in->tag;
    // The first eight bytes of the trailer slot are copied as an int64 into the depth trailer;
    // without a trailer slot the value stays 0.
    int64_t timeMs = 0;
    if (in->buf[IMAGE_SLOT_TRAILER].data != nullptr)
        std::memcpy(&timeMs, in->buf[IMAGE_SLOT_TRAILER].data, sizeof(timeMs));
    in->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
    // Ids are copied and the input is returned before an exception is rethrown, so a throw never
    // loses the input buffer; the output is never marked full on these paths.
    if (cut != STATUS_OK || succ != 0 || thrown) {
        if (succ != 0)
            QY_LOGE("qytcorrRunCorrection failed, failed code 0x{:x}", succ);
        // A failed frame never reaches the caller: no trailer, no depth parameters, the output
        // buffer stays empty.
        if (thrown)
            std::rethrow_exception(thrown);
        const uint64_t n = counters.corrFailures.fetch_add(1) + 1;
        QY_LOGW("frame {} dropped: correction failed ({} so far)", out->seqId, n);
        return STATUS_UNAVAILABLE;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    QY_LOGI("---------- qytcorrRunCorrection cost:{}ms", ms);

    // Depth details are read from the library only when the depth port was handed over for this
    // frame.
    if ((enalbeCorrFlag & (1u << CALI_ALGO_DEPTH_OUTPUT_PORT)) != 0) {
        const CORR_OIMG& depth = images[CALI_ALGO_DEPTH_OUTPUT_PORT];
        QY_LOGD("depthImg height:{},width:{}", depth.usHeight, depth.usWidth);
        depthParam_.outDepthValueType = depth.stInfo.stDepthInfo.eOutDepthValueType;
        depthParam_.unitOfDepth = depth.stInfo.stDepthInfo.fUnitOfDepth;
        for (int i = 0; i < 5; ++i)
            depthParam_.lensParam[i] = depth.stInfo.stDepthInfo.fLensParas[i];
        depthParam_.reserved = 0;
        depthParam_.time_ms = timeMs;
        const float* lp = depthParam_.lensParam;
        QY_LOGD("unitOfDepth:{}, outDepthValueType:{}, lens:{},{},{},{},{}",
                depthParam_.unitOfDepth, depthParam_.outDepthValueType, lp[0], lp[1], lp[2], lp[3],
                lp[4]);
        const float* mf = depthParam_.modFreqMHZ;
        QY_LOGD("modFreqMHZ:{},{},{},{}", mf[0], mf[1], mf[2], mf[3]);
        // The trailer goes right after the depth image at two bytes per pixel: 640 by 480 puts it
        // at offset 614400, and the slot must hold that offset plus sizeof(DepthParam).
        const uint64_t at = uint64_t{depth.usWidth} * depth.usHeight * 2;
        if (at + sizeof(DepthParam) > out->buf[IMAGE_SLOT_DEPTH].size) {
            QY_LOGE("depth image {}x{} leaves no room for the trailer in {} bytes", depth.usWidth,
                    depth.usHeight, out->buf[IMAGE_SLOT_DEPTH].size);
            const uint64_t n = counters.corrFailures.fetch_add(1) + 1;
            QY_LOGW("frame {} dropped: correction failed ({} so far)", out->seqId, n);
            return STATUS_UNAVAILABLE;
        }
        std::memcpy(out->buf[IMAGE_SLOT_DEPTH].data + at, &depthParam_, sizeof(DepthParam));
        // Also published through the pipeline for readers that do not look at the buffer itself.
        pipeline.depthParams.SetDepthParam(depthParam_);
    }
    if (enableAE_) {
        // The sensor times in tofCfg_ are rewritten only when the proposal differs from the
        // previous one, which m_currIntTime remembers.
        if (!std::equal(outData.usAEIntTimeUS, outData.usAEIntTimeUS + 6, m_currIntTime)) {
            for (int i = 0; i < 6; ++i)
                QY_LOGI("integration time different, update! new AE{} time {} old time {}", i,
                        outData.usAEIntTimeUS[i], m_currIntTime[i]);
            updateAEIntTime(outData.usAEIntTimeUS, 6, tofCfg_);
            std::copy(outData.usAEIntTimeUS, outData.usAEIntTimeUS + 6, m_currIntTime);
        }
        // Published on every frame for the camera, which writes changed times to the sensor.
        std::lock_guard<std::mutex> lock(aeMutex_);
        std::copy(outData.usAEIntTimeUS, outData.usAEIntTimeUS + 6, aeProposal_);
        aeValid_ = true;
    }
    QY_LOGD("correction algorithm processing done, success flag = {}, abnormal flag = {}", succ,
            abn);
    // Marked full with release ordering after all writes to it. If no post-processing buffer is
    // free, the frame is counted as dropped, but the call still returns STATUS_OK.
    out->bufDataSts.store(BUFFER_DATA_STATE_FULL, std::memory_order_release);
    if (mgr.SetPpInBufs() != STATUS_OK) {
        const uint64_t n = counters.ppInDrops.fetch_add(1) + 1;
        QY_LOGW("frame {} dropped: no free post-processing input buffer ({} so far)", out->seqId,
                n);
    }
    return STATUS_OK;
}

}  // namespace QySdk
