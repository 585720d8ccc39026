// Builds raw frames of the QYF7391 the way the sensor sends them: stacked 16-bit sub-images,
// each with a 116-byte embedded-data record placed before or after the image, as a separate
// block, or as an add-information line (one 16-bit sample per record byte). Records are encoded
// byte by byte from chosen field values, independently of any reader's record definition, so
// tests check the decoder against the sensor's layout.
//
// Writes bytes only and links none of the algorithm libraries, so every configuration builds
// it: the virtual camera's VGA model, the correction tests (through a thin adaptor to the
// library's input record) and the benchmarks use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvane {

// Where each sub-image's embedded-data record sits. The values are those of the sensor set-up
// word the correction library reads (its embedded-data placement), so the two convert by value.
enum class EbdPlacement : uint8_t {
    None = 0,               // no record
    BeforeImage = 1,        // the block, then the image
    AfterImage = 2,         // the image, then the block
    Separate = 3,           // one separate block per sub-image, not in the frame buffer
    AddInfoAfterImage = 4,  // after the image, one 16-bit sample per record byte
};

// Field values of one embedded-data record. Defaults describe a 960 MHz base frequency
// (clock code 100, pre-divider 0, feedback divider 48), selector 0 (240 MHz), full window.
struct EmbeddedFields {
    uint8_t pllPrediv = 0;     // anaConfig bits 13-14
    uint8_t pllFbdiv = 48;     // anaConfig bits 16-22
    uint16_t clockCode = 100;  // (SPI[34] & 0x0F) * 128 + SPI[35] / 2, 0..2047
    uint16_t depthMapCnt = 0;  // frame number
    uint8_t seqWorkMode = 0;   // PhaseCtrl1 bits 0-3; nonzero: no modulation
    uint8_t freqSel = 0;       // SeqCtrl2 bits 4-6 (seq_mode_freq_sel)
    uint8_t modFreq = 0;       // SeqCtrl2 bits 0-3 (seq_mod_freq), divider with selector 3
    uint16_t intDuty = 0;      // integration time count
    uint16_t xStart = 0, yStart = 0;
    uint8_t xStep = 1, yStep = 1;
    bool vMirror = false, hMirror = false;
    uint8_t outMode = 0;       // MIXDRV_OUTMODE bits 5-7
    uint16_t tsensor = 0;      // 12-bit sensor temperature code
    uint8_t driverByte84 = 0;  // laser-driver temperature bytes (SPI_RX_BUFFER[32], [33])
    uint8_t driverByte85 = 0;
};

std::array<uint8_t, 116> encodeEmbeddedRecord(const EmbeddedFields& f);

// One frame in the three shapes a reader may be handed.
struct RawFrame {
    std::vector<char> whole;                   // single-buffer layout: all sub-images in order
    std::vector<std::vector<char>> subframes;  // one buffer per sub-image (image and its block)
    std::vector<std::vector<char>> ebds;       // separate blocks (EbdPlacement::Separate), else
                                               // one empty vector per sub-image
};

class RawFrameBuilder {
public:
    // width x height pixels per sub-image; ebdBytes per block (>= 116, or >= 232 for the
    // add-information line, to hold a whole record).
    RawFrameBuilder(uint16_t width, uint16_t height, int subImages, EbdPlacement placement,
                    uint32_t ebdBytes);

    // Samples as the sensor sends them when the library swaps bytes and shifts right: each
    // stored sample is byte-swapped(value << shift).
    void setSwap(bool swapBytes, uint8_t rightShift);
    void fillImage(int k, uint16_t value);
    void setImage(int k, const std::vector<uint16_t>& pixels);
    void setRecord(int k, const EmbeddedFields& fields);
    // Sub-image k's samples (width x height), to write in place (the virtual camera synthesises
    // its phases straight into them).
    uint16_t* imageData(int k) { return images_.at(k).data(); }
    RawFrame build() const;
    // The single-buffer layout (RawFrame::whole) written straight into `out`, which holds
    // frameBytes() bytes: no allocation, for a camera filling its capture buffers.
    void buildInto(char* out) const;
    // Bytes of the single-buffer layout: sub-images and their blocks (separate blocks excluded).
    size_t frameBytes() const;

    int subImages() const { return static_cast<int>(images_.size()); }
    size_t imageBytes() const { return size_t(width_) * height_ * 2; }

private:
    void encodeImage(int k, char* out) const;  // imageBytes() bytes
    void encodeBlock(int k, char* out) const;  // ebdBytes_ bytes

    uint16_t width_, height_;
    EbdPlacement placement_;
    uint32_t ebdBytes_;
    bool swap_ = false;
    uint8_t shift_ = 0;
    std::vector<std::vector<uint16_t>> images_;
    std::vector<std::array<uint8_t, 116>> records_;
};

}  // namespace Korvane
