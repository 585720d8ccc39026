// Bounded little-endian reader over a calibration blob. Every read stays inside the length the
// blob declares (uiTotalBytesLen); a read that would pass it returns 0 and leaves the reader
// failed, so a loader checks ok() once after reading a block.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace NAMESPACE_CORR {

class CALI_READER {
public:
    CALI_READER(const uint8_t* pucData, uint32_t uiLen, uint32_t uiPos = 0)
        : pucData_(pucData), uiLen_(uiLen), uiPos_(uiPos), bOk_(pucData != nullptr) {}

    bool ok() const { return bOk_; }
    uint32_t pos() const { return uiPos_; }
    uint32_t len() const { return uiLen_; }
    // Whether n more bytes can be read.
    bool fits(uint64_t n) const { return bOk_ && uint64_t(uiPos_) + n <= uiLen_; }
    void seek(uint32_t uiPos) { uiPos_ = uiPos; }
    void fail() { bOk_ = false; }

    bool bytes(void* pDst, uint64_t n) {
        if (!fits(n)) {
            bOk_ = false;
            if (pDst && n)
                std::memset(pDst, 0, static_cast<size_t>(n));
            return false;
        }
        if (n)
            std::memcpy(pDst, pucData_ + uiPos_, static_cast<size_t>(n));
        uiPos_ += static_cast<uint32_t>(n);
        return true;
    }
    bool skip(uint64_t n) {
        if (!fits(n)) {
            bOk_ = false;
            return false;
        }
        uiPos_ += static_cast<uint32_t>(n);
        return true;
    }
    // Pointer to the next n bytes (advancing), or null when they pass the end.
    const uint8_t* span(uint64_t n) {
        if (!fits(n)) {
            bOk_ = false;
            return nullptr;
        }
        const uint8_t* p = pucData_ + uiPos_;
        uiPos_ += static_cast<uint32_t>(n);
        return p;
    }

    uint8_t u8() {
        uint8_t b[1];
        return bytes(b, 1) ? b[0] : 0;
    }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() {
        uint8_t b[2];
        return bytes(b, 2) ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : 0;
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() {
        uint8_t b[4];
        return bytes(b, 4) ? (uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                              (uint32_t(b[3]) << 24))
                           : 0;
    }
    float f32() {
        const uint32_t u = u32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }

private:
    const uint8_t* pucData_;
    uint32_t uiLen_;
    uint32_t uiPos_;
    bool bOk_;
};

// Little-endian element decoders for arrays taken with span().
inline int16_t CALI_LoadI16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
inline uint16_t CALI_LoadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline float CALI_LoadF32(const uint8_t* p) {
    const uint32_t u =
        uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace NAMESPACE_CORR
