// Writes calibration blobs (layouts 3 and 3.1) byte by byte from chosen header fields and block
// contents, for tests, fuzz seeds and the virtual camera. It knows the layout on its own and
// shares no record with the correction library, so a test compares the library's reading with
// what was written. Raw overrides (declared length, block offsets, counts, valid flags) build
// the broken blobs of the failure paths; wrapMemoryHeader() puts a blob behind the 80-byte
// header of the module's calibration memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// Little-endian byte sink.
class CaliBytes {
public:
    CaliBytes& u8(uint32_t v);
    CaliBytes& i8(int32_t v) { return u8(static_cast<uint8_t>(v)); }
    CaliBytes& u16(uint32_t v);
    CaliBytes& i16(int32_t v) { return u16(static_cast<uint16_t>(v)); }
    CaliBytes& u32(uint32_t v);
    CaliBytes& f32(float v);
    CaliBytes& text(const std::string& s, size_t n);  // exactly n bytes, zero padded
    CaliBytes& raw(const std::vector<uint8_t>& b);
    const std::vector<uint8_t>& bytes() const { return b_; }
    std::vector<uint8_t> take() { return std::move(b_); }

private:
    std::vector<uint8_t> b_;
};

enum class CaliBlock { BP, MASK, FPN, LEN, T, OFS, FPPN, WIG, AE, REG, LUMA, PHASE_FPPN };

// Index of a block in a blob of the layout with F frequencies (f for per-frequency blocks), -1
// when the layout has none; blockCount() is the end marker.
int caliBlockIndex(bool v31, CaliBlock kind, int F, int f = 0);
int caliBlockCount(bool v31, int F);

struct CaliHeaderFields {
    bool v31 = true;
    std::string versionText;  // default "CALI0301" (3.1) or "CALI0300" (3); 9 bytes written
    std::string arithVersion = "ARITH_V1";  // 3.1, 16 bytes
    std::string sensorId = "QYF7391";       // 24 bytes
    std::vector<uint16_t> freqsMHz{100};
    std::vector<uint16_t> expoTimesUs;  // default 1000 per frequency
    uint16_t width = 640, height = 480, rawWidth = 640, rawHeight = 480;
    uint16_t startX = 0, startY = 0;
    uint8_t flipMode = 0, binningType = 0;
    uint8_t isLenCaliFirst = 0, isTCaliFirst = 0, orderOfsWigFppn = 0;  // version 3
    uint8_t phaseMode = 0;                                              // 3.1
    float errPrecisionMM = 0.1f;                                        // 3.1
    // 3.1 optional fields, written in this order while present.
    std::optional<float> maxFreqMHz;
    std::optional<uint8_t> wigType, pulseMode, twoPhaseMode;
};

// ---- block contents -----------------------------------------------------------------------

struct CaliBPEntry {
    int16_t x;   // column, -2 = row entry, -3 = column entry
    uint16_t v;  // coded value
};
std::vector<uint8_t> caliBPBlock(const std::vector<CaliBPEntry>& entries,
                                 std::optional<uint16_t> countOverride = {});
std::vector<uint8_t> caliMaskRowsBlock(int16_t left0, const std::vector<int8_t>& leftSteps,
                                       int16_t right0, const std::vector<int8_t>& rightSteps);
// maskBits: one bit per pixel, least significant first (set = valid).
std::vector<uint8_t> caliMaskImageBlock(const std::vector<uint8_t>& maskBits, uint8_t type = 2);
std::vector<uint8_t> caliLENBlock(const float (&paras)[9], float zoom,
                                  std::optional<float> skew = 0.0f);
std::vector<uint8_t> caliTBlock(bool v31, uint8_t sensorType, uint8_t driverType, float tSensor,
                                float tDriver, float errPrecisionMM, uint8_t fitMode,
                                const std::vector<float>& paras);
std::vector<uint8_t> caliOFSBlock(bool v31, float globalMM, const std::vector<float>& blocksMM);
struct CaliFPPNFit {
    uint8_t fitMode = 0;
    std::vector<float> paras;  // up to 10, zero padded
};
struct CaliFPPNImage {
    uint8_t zoom = 1;
    uint8_t elemType = 0;        // 0 = int8, 1 = int16, 2 = float (3.1)
    std::vector<double> values;  // converted to the element type
};
std::vector<uint8_t> caliFPPNBlock(bool v31, uint8_t fileType, uint8_t imageSource,
                                   float errPrecisionMM, const std::vector<CaliFPPNFit>& fits,
                                   const std::optional<CaliFPPNImage>& image);
std::vector<uint8_t> caliWIGLutBlock(bool v31, float errPrecisionMM, uint8_t distZoom,
                                     uint8_t errZoom, uint16_t startMM, uint8_t stepMM,
                                     const std::vector<int16_t>& errMM,
                                     std::optional<uint16_t> lenOverride = {});
std::vector<uint8_t> caliWIGFitBlock(bool v31, float errPrecisionMM, uint8_t fitMode,
                                     const std::vector<float>& paras,
                                     std::optional<uint8_t> lenOverride = {});
std::vector<uint8_t> caliFPNBlock(bool v31, uint8_t type, const std::vector<int16_t>& errors);
std::vector<uint8_t> caliLUMABlock(uint8_t type, uint8_t blockX, uint8_t blockY,
                                   const std::vector<float>& gains);
std::vector<uint8_t> caliPhaseFPPNBlock(const std::vector<uint16_t>& values);
std::vector<uint8_t> caliREGBlock(const float (&tof)[9], const float (&rgb)[9],
                                  const float (&rot)[9], const float (&trans)[3], uint8_t rgbLeft);

// ---- the blob -----------------------------------------------------------------------------

class CaliWriter {
public:
    explicit CaliWriter(CaliHeaderFields header = {}) : header_(std::move(header)) {}

    CaliHeaderFields& header() { return header_; }
    int freqCount() const { return static_cast<int>(header_.freqsMHz.size()); }

    // Block content at its index (valid flag 1 unless given).
    CaliWriter& setBlock(CaliBlock kind, int f, std::vector<uint8_t> bytes, uint8_t valid = 1);
    CaliWriter& setBlockAt(int index, std::vector<uint8_t> bytes, uint8_t valid = 1);
    CaliWriter& setValid(int index, uint8_t valid);

    // Raw overrides for the failure paths.
    CaliWriter& overrideLength(uint32_t declared);           // uiTotalBytesLen as written
    CaliWriter& overrideOffset(int index, uint32_t offset);  // uiParasFirstByteId[index]
    CaliWriter& overrideModuleCount(uint8_t M);              // M as written (arrays follow it)
    CaliWriter& overrideFreqCount(uint8_t F);                // F as written (arrays follow it)
    CaliWriter& overrideFirstOffset(uint32_t offset) { return overrideOffset(0, offset); }

    // The blob: header, then the blocks in index order. Blocks without content are empty (their
    // offset is where the next one starts, valid flag 0).
    std::vector<uint8_t> build() const;
    // Offset of block index in the last build().
    uint32_t offsetOf(int index) const;
    uint32_t headerBytes() const { return headerBytes_; }

private:
    struct Block {
        std::vector<uint8_t> bytes;
        uint8_t valid = 1;
    };
    CaliHeaderFields header_;
    std::map<int, Block> blocks_;
    std::map<int, uint8_t> validOverride_;
    std::map<int, uint32_t> offsetOverride_;
    std::optional<uint32_t> lengthOverride_;
    std::optional<uint8_t> moduleCount_, freqCount_;
    mutable std::vector<uint32_t> offsets_;
    mutable uint32_t headerBytes_ = 0;
};

// A blob with one block of each kind for every frequency, small plausible contents; the
// starting point of most tests.
CaliWriter caliFullWriter(bool v31, std::vector<uint16_t> freqsMHz = {100}, uint16_t width = 640,
                          uint16_t height = 480);

// CRC-32 of ISO-HDLC / zlib.
uint32_t caliCrc32(const uint8_t* data, size_t len);
// The 80-byte calibration-memory header (chip "QYF7391", data at 80) followed by the blob.
std::vector<uint8_t> wrapMemoryHeader(const std::vector<uint8_t>& blob);

}  // namespace Korvane
