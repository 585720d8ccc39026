/*
 * Keeps one zero-initialised sample image and one encoded 116-byte record per sub-image, and
 * serialises them in placement order. The byte swap and shift from setSwap apply only when
 * encoding, so they may be set before or after the pixels. buildInto writes the single-buffer
 * layout into frameBytes() bytes. build() copies that buffer's consecutive slices into
 * per-sub-image buffers and encodes Separate blocks on their own.
 */
#include "korvane/rawframe_builder.h"

#include <algorithm>
#include <cstring>

namespace Korvane {

namespace {
// Little-endian: 0x1234 at off stores 0x34, then 0x12.
void put16(uint8_t* b, size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v & 0xFF);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

std::array<uint8_t, 116> encodeEmbeddedRecord(const EmbeddedFields& f) {
    std::array<uint8_t, 116> r{};
    // With the defaults (pre-divider 0, feedback 48), ana is 48 << 16, so bytes 0..3 are 0, 0,
    // 0x30, 0.
    const uint32_t ana = (uint32_t(f.pllPrediv & 0x3) << 13) | (uint32_t(f.pllFbdiv & 0x7F) << 16);
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<uint8_t>(ana >> (8 * i));
    put16(r.data(), 4, f.depthMapCnt);
    r[17] = static_cast<uint8_t>(f.seqWorkMode & 0x0F);
    put16(r.data(), 19, f.intDuty);
    r[21] = static_cast<uint8_t>((f.modFreq & 0x0F) | ((f.freqSel & 0x7) << 4));
    put16(r.data(), 26, f.xStart);
    r[29] = f.xStep;
    put16(r.data(), 30, f.yStart);
    r[34] = f.yStep;
    r[35] = static_cast<uint8_t>((f.vMirror ? 1 : 0) | (f.hMirror ? 2 : 0));
    // Bit 12 is always set above the masked 12-bit code.
    put16(r.data(), 36, static_cast<uint16_t>((f.tsensor & 0x0FFF) | 0x1000));
    r[40] = static_cast<uint8_t>((f.outMode & 0x7) << 5);
    r[52 + 32] = f.driverByte84;
    r[52 + 33] = f.driverByte85;
    // The clock code is split as in the field's formula. Code 100 gives bytes 0 and 200, which
    // decode to 0 * 128 + 200 / 2 = 100. Code 2047 gives 15 and 254.
    r[52 + 34] = static_cast<uint8_t>((f.clockCode / 128) & 0x0F);
    r[52 + 35] = static_cast<uint8_t>((f.clockCode % 128) * 2);
    return r;
}

RawFrameBuilder::RawFrameBuilder(uint16_t width, uint16_t height, int subImages,
                                 EbdPlacement placement, uint32_t ebdBytes)
    : width_(width),
      height_(height),
      placement_(placement),
      ebdBytes_(ebdBytes),
      images_(subImages, std::vector<uint16_t>(size_t(width) * height, 0)),
      records_(subImages, std::array<uint8_t, 116>{}) {}

void RawFrameBuilder::setSwap(bool swapBytes, uint8_t rightShift) {
    swap_ = swapBytes;
    shift_ = rightShift;
}

// at() throws std::out_of_range for an index outside the sub-image count.
void RawFrameBuilder::fillImage(int k, uint16_t value) {
    std::fill(images_.at(k).begin(), images_.at(k).end(), value);
}

void RawFrameBuilder::setImage(int k, const std::vector<uint16_t>& pixels) {
    images_.at(k) = pixels;
    // A shorter pixel vector is padded with zeros and a longer one is truncated to width x height.
    images_.at(k).resize(size_t(width_) * height_, 0);
}

void RawFrameBuilder::setRecord(int k, const EmbeddedFields& fields) {
    records_.at(k) = encodeEmbeddedRecord(fields);
}

namespace {
// Without swapping, the value passes through and the shift is ignored. A shift of 16 or more
// yields 0, which avoids an out-of-range shift. For example, 0x0123 with shift 4 becomes 0x1230,
// which is stored as bytes 0x12 then 0x30.
uint16_t sensorSample(uint16_t value, bool swap, uint8_t shift) {
    if (!swap)
        return value;
    const uint16_t v = shift >= 16 ? 0 : static_cast<uint16_t>(value << shift);
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
}  // namespace

void RawFrameBuilder::encodeImage(int k, char* out) const {
    const std::vector<uint16_t>& img = images_[k];
    if (!swap_) {
        // Little-endian samples unchanged: the bytes are the image's own on every target we
        // build for.
        static_assert(sizeof(uint16_t) == 2);
        std::memcpy(out, img.data(), img.size() * 2);
        return;
    }
    for (size_t i = 0; i < img.size(); ++i) {
        const uint16_t s = sensorSample(img[i], swap_, shift_);
        out[2 * i] = static_cast<char>(s & 0xFF);
        out[2 * i + 1] = static_cast<char>(s >> 8);
    }
}

void RawFrameBuilder::encodeBlock(int k, char* out) const {
    // The block is zeroed first, so bytes beyond the record are 0.
    std::memset(out, 0, ebdBytes_);
    const auto& rec = records_[k];
    if (placement_ == EbdPlacement::AddInfoAfterImage) {
        // Each record byte becomes one 16-bit sample, and writing stops once no whole sample fits.
        // A full record therefore needs 232 bytes.
        for (size_t i = 0; i < rec.size() && 2 * i + 1 < ebdBytes_; ++i) {
            const uint16_t s = sensorSample(rec[i], swap_, shift_);
            out[2 * i] = static_cast<char>(s & 0xFF);
            out[2 * i + 1] = static_cast<char>(s >> 8);
        }
    } else {
        std::memcpy(out, rec.data(), std::min<size_t>(rec.size(), ebdBytes_));
    }
}

size_t RawFrameBuilder::frameBytes() const {
    const bool inFrame = placement_ == EbdPlacement::BeforeImage ||
                         placement_ == EbdPlacement::AfterImage ||
                         placement_ == EbdPlacement::AddInfoAfterImage;
    // None and Separate add nothing per sub-image. For example, four 16 x 8 sub-images with a
    // 116-byte AfterImage block give 4 * (256 + 116) = 1488 bytes.
    return images_.size() * (imageBytes() + (inFrame ? ebdBytes_ : 0));
}

void RawFrameBuilder::buildInto(char* out) const {
    const bool before = placement_ == EbdPlacement::BeforeImage;
    const bool after =
        placement_ == EbdPlacement::AfterImage || placement_ == EbdPlacement::AddInfoAfterImage;
    for (int k = 0; k < subImages(); ++k) {
        if (before) {
            encodeBlock(k, out);
            out += ebdBytes_;
        }
        encodeImage(k, out);
        out += imageBytes();
        if (after) {
            encodeBlock(k, out);
            out += ebdBytes_;
        }
    }
}

RawFrame RawFrameBuilder::build() const {
    RawFrame f;
    f.whole.resize(frameBytes());
    buildInto(f.whole.data());
    // This is true exactly when the placement puts blocks in the frame and ebdBytes_ is nonzero,
    // so subBytes matches the stride buildInto used.
    const bool inFrame = frameBytes() > images_.size() * imageBytes();
    const size_t subBytes = imageBytes() + (inFrame ? ebdBytes_ : 0);
    for (int k = 0; k < subImages(); ++k) {
        const char* sub = f.whole.data() + k * subBytes;
        f.subframes.emplace_back(sub, sub + subBytes);
        // Placements other than Separate push an empty vector, so ebds always has one entry per
        // sub-image.
        std::vector<char> block;
        if (placement_ == EbdPlacement::Separate) {
            block.resize(ebdBytes_);
            encodeBlock(k, block.data());
        }
        f.ebds.push_back(std::move(block));
    }
    return f;
}

}  // namespace Korvane
