#include "cali_algo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "log_wrapper.h"

namespace QySdk {

namespace {

constexpr char kCaliFilePrefix[] = "Cali_QYF73";
constexpr size_t kCaliFilePrefixLen = sizeof(kCaliFilePrefix) - 1;
constexpr char kChipPrefix[] = "QYF739";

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
    return std::string(field, strnlen(field, width));
}

bool QualifiesAsCaliFile(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && std::strcmp(dot + 1, "bin") == 0 &&
           std::strncmp(name, kCaliFilePrefix, kCaliFilePrefixLen) == 0;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t len) {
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

CaliAlgo::~CaliAlgo() {
    QY_LOGI("~CaliAlgo success");
}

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

uint32_t CaliAlgo::readFromEeprom(uint8_t* data, size_t capacity, size_t* dataLen) {
    const char* path = tofCfg_.eepromPath;
    QY_LOGI("readFromEeprom read from eeprom {}", path);
    eeprom_info h{};
    if (readNvm(path, 0, sizeof(h), reinterpret_cast<uint8_t*>(&h)) != 0) {
        QY_LOGE("failed to read from eeprom {}", path);
        return 2;
    }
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
    if (len > capacity) {
        QY_LOGE("cali data length {} exceeds the buffer of {} bytes", len, capacity);
        return 2;
    }
    if (readNvm(path, h.caliDataStartAddr, len, data) != 0) {
        QY_LOGE("failed to read cali data from eeprom {}", path);
        return 2;
    }
    const uint32_t crc = Crc32(data, len);
    if (crc != h.crcCheckSum) {
        QY_LOGE("calc eeprom checksum {} != {}", crc, static_cast<uint32_t>(h.crcCheckSum));
        return 2;
    }
    *dataLen = len;
    return 0;
}

bool CaliAlgo::loadFromFile(const std::string& name, CaliBuffer* dst) {
    caliFileName_ = name;
    // Opened without blocking and checked before any read: a FIFO or a device of that name
    // would otherwise stop the start in open or read.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    const bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    UniqueFile f(regular ? fdopen(fd, "rb") : nullptr);
    if (!f) {
        if (fd >= 0)
            close(fd);
        QY_LOGW("cannot open bin file {}, skipped", name);
        return false;
    }
    QY_LOGI("Load bin file {}", name);
    const size_t length = static_cast<size_t>(st.st_size);
    if (length > dst->bytes.size()) {
        try {
            dst->bytes.assign(length, 0);
        } catch (const std::bad_alloc&) {
            QY_LOGE("malloc {} bytes failed!", length);
            return false;
        }
    }
    const size_t got = std::fread(dst->bytes.data(), 1, length, f.get());
    if (got != length) {
        QY_LOGE("read {} of {} bytes from {}, skipped", got, length, name);
        std::fill(dst->bytes.begin(), dst->bytes.end(), 0);
        return false;
    }
    QY_LOGI("calibration file length is {}", length);
    dst->dataLen = length;
    return true;
}

uint32_t CaliAlgo::loadBinFile(CaliBuffer* dst) {
    if (dst == nullptr)
        return 3;
    // A fresh, zeroed buffer: whatever fails below leaves no stale or partial block in it.
    dst->bytes.assign(kCaliBufSize, 0);
    dst->dataLen = 0;

    size_t len = 0;
    if (readFromEeprom(dst->bytes.data(), dst->bytes.size(), &len) == 0) {
        dst->dataLen = len;
        QY_LOGI("read cali data from eeprom success!");
        return 0;
    }
    std::fill(dst->bytes.begin(), dst->bytes.end(), 0);

    QY_LOGI("try to read cali data from cali bin file!");
    QY_LOGI("start getCaliBinFileName");
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
        QY_LOGW("cannot find local bin file!");
        return 0;
    }
    QY_LOGI("get local bin file path: {}", cwd);
    std::vector<std::string> candidates;
    if (DIR* dir = opendir(cwd)) {
        while (const dirent* e = readdir(dir)) {
            if (QualifiesAsCaliFile(e->d_name))
                candidates.emplace_back(e->d_name);
        }
        closedir(dir);
    }
    // The first qualifying entry in directory order; one that cannot be read counts as missing.
    for (const auto& name : candidates) {
        QY_LOGI("local fine Name {}", name);
        if (loadFromFile(name, dst))
            return 0;
    }
    QY_LOGW("cannot find local bin file!");
    return 0;
}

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

}  // namespace QySdk
