/*
 * Builds calibration blobs as little-endian bytes. CaliBytes appends fixed-width fields, and the
 * cali*Block functions use it to encode each block's contents for layout 3 or 3.1. CaliWriter maps
 * each block to its slot with caliBlockIndex. build() then measures the header, lays the blocks
 * out after it in index order and rewrites the header with the real offsets, applying any raw
 * overrides last. caliFullWriter fills every slot with small contents, and wrapMemoryHeader adds
 * an 80-byte header with a CRC-32 of the blob.
 */
#include "cali_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Korvane {

// Only the low 8 bits are kept, so u8(0x1FF) writes 0xFF; i8 relies on this same truncation.
CaliBytes& CaliBytes::u8(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
}
CaliBytes& CaliBytes::u16(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    b_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}
// Writes the least significant byte first, so 0x11223344 becomes 44 33 22 11.
CaliBytes& CaliBytes::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}
// Copies the float's bit pattern unchanged through memcpy, with no numeric conversion, and writes
// it as a u32.
CaliBytes& CaliBytes::f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u32(u);
}
// Always writes exactly n bytes: a longer string is cut to n, and a shorter one is padded with
// zero bytes.
CaliBytes& CaliBytes::text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        b_.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    return *this;
}
CaliBytes& CaliBytes::raw(const std::vector<uint8_t>& b) {
    b_.insert(b_.end(), b.begin(), b.end());
    return *this;
}

// Blocks are laid out in a fixed order, with each per-frequency kind taking F consecutive slots.
// For layout 3 with F=2: BP 0, LEN 1, T 2-3, OFS 4-5, FPPN 6, WIG 7-8, FPN 9, AE 10, REG 11. MASK,
// LUMA and PHASE_FPPN give -1.
int caliBlockIndex(bool v31, CaliBlock k, int F, int f) {
    if (!v31) {
        switch (k) {
            case CaliBlock::BP:
                return 0;
            case CaliBlock::LEN:
                return 1;
            case CaliBlock::T:
                return 2 + f;
            case CaliBlock::OFS:
                return 2 + F + f;
            case CaliBlock::FPPN:
                return 2 + 2 * F;
            case CaliBlock::WIG:
                return 3 + 2 * F + f;
            case CaliBlock::FPN:
                return 3 + 3 * F;
            case CaliBlock::AE:
                return 4 + 3 * F;
            case CaliBlock::REG:
                return 5 + 3 * F;
            default:
                return -1;
        }
    }
    // In layout 3.1, MASK and FPN move to the front and AE is dropped. With F=1 the order is: BP
    // 0, MASK 1, FPN 2, LEN 3, T 4, OFS 5, FPPN 6, WIG 7, REG 8, LUMA 9, PHASE_FPPN 10.
    switch (k) {
        case CaliBlock::BP:
            return 0;
        case CaliBlock::MASK:
            return 1;
        case CaliBlock::FPN:
            return 2;
        case CaliBlock::LEN:
            return 3;
        case CaliBlock::T:
            return 4 + f;
        case CaliBlock::OFS:
            return 4 + F + f;
        case CaliBlock::FPPN:
            return 4 + 2 * F;
        case CaliBlock::WIG:
            return 5 + 2 * F + f;
        case CaliBlock::REG:
            return 5 + 3 * F;
        case CaliBlock::LUMA:
            return 6 + 3 * F;
        case CaliBlock::PHASE_FPPN:
            return 7 + 3 * F;
        default:
            return -1;
    }
}

// Gives one past the last index above: 12 for layout 3 with F=2, and 11 for layout 3.1 with F=1.
int caliBlockCount(bool v31, int F) {
    return v31 ? 8 + 3 * F : 6 + 3 * F;
}

// Writes a u16 count followed by 4 bytes per entry, so three entries make 14 bytes. countOverride
// lets the declared count differ from the entries actually written.
std::vector<uint8_t> caliBPBlock(const std::vector<CaliBPEntry>& e,
                                 std::optional<uint16_t> countOverride) {
    CaliBytes b;
    b.u16(countOverride ? *countOverride : static_cast<uint16_t>(e.size()));
    for (const CaliBPEntry& x : e)
        b.i16(x.x).u16(x.v);
    return b.take();
}

// The leading byte 1 tags the row form of the mask; each side is a start column followed by signed
// per-row steps.
std::vector<uint8_t> caliMaskRowsBlock(int16_t left0, const std::vector<int8_t>& ls, int16_t right0,
                                       const std::vector<int8_t>& rs) {
    CaliBytes b;
    b.u8(1).i16(left0);
    for (int8_t s : ls)
        b.i8(s);
    b.i16(right0);
    for (int8_t s : rs)
        b.i8(s);
    return b.take();
}

std::vector<uint8_t> caliMaskImageBlock(const std::vector<uint8_t>& bits, uint8_t type) {
    CaliBytes b;
    b.u8(type).raw(bits);
    return b.take();
}

// Writes nine parameters and the zoom as floats. The skew float is written only when present, so
// passing nullopt gives a block 4 bytes shorter.
std::vector<uint8_t> caliLENBlock(const float (&p)[9], float zoom, std::optional<float> skew) {
    CaliBytes b;
    for (float v : p)
        b.f32(v);
    b.f32(zoom);
    if (skew)
        b.f32(*skew);
    return b.take();
}

namespace {
// Always writes exactly ten floats: missing parameters become 0 and any past the tenth are
// dropped.
void tenFloats(CaliBytes& b, const std::vector<float>& p) {
    for (size_t i = 0; i < 10; ++i)
        b.f32(i < p.size() ? p[i] : 0.0f);
}
}  // namespace

// In layout 3, the two type bits share one byte (st=1, dt=1 gives 3), followed by the two
// temperatures, four zero bytes and P. Layout 3.1 writes each type as its own byte and has no P.
std::vector<uint8_t> caliTBlock(bool v31, uint8_t st, uint8_t dt, float ts, float td, float P,
                                uint8_t fitMode, const std::vector<float>& paras) {
    CaliBytes b;
    if (v31) {
        b.u8(st).u8(dt).f32(ts).f32(td);
    } else {
        b.u8((st & 1) | ((dt & 1) << 1)).f32(ts).f32(td).u32(0).f32(P);
    }
    b.u8(fitMode);
    tenFloats(b, paras);
    return b.take();
}

// Layout 3.1 writes a one-byte count and then every value, so 256 values would declare 0. Layout 3
// always writes 16 floats, padding with 0 and dropping any beyond the sixteenth.
std::vector<uint8_t> caliOFSBlock(bool v31, float g, const std::vector<float>& blocks) {
    CaliBytes b;
    b.f32(g);
    if (v31) {
        b.u8(static_cast<uint8_t>(blocks.size()));
        for (float v : blocks)
            b.f32(v);
    } else {
        for (size_t i = 0; i < 16; ++i)
            b.f32(i < blocks.size() ? blocks[i] : 0.0f);
    }
    return b.take();
}

// Each fit takes 41 bytes: the mode byte plus ten floats. The image's elemType picks the width of
// each value in both layouts, but the byte itself is written only in 3.1.
std::vector<uint8_t> caliFPPNBlock(bool v31, uint8_t type, uint8_t source, float P,
                                   const std::vector<CaliFPPNFit>& fits,
                                   const std::optional<CaliFPPNImage>& img) {
    CaliBytes b;
    b.u8(type);
    if (v31)
        b.u8(source);
    else
        b.f32(P);
    for (const CaliFPPNFit& f : fits) {
        b.u8(f.fitMode);
        tenFloats(b, f.paras);
    }
    if (img) {
        b.u8(img->zoom);
        if (v31)
            b.u8(img->elemType);
        for (double v : img->values) {
            if (img->elemType == 0)
                b.i8(static_cast<int32_t>(v));
            else if (img->elemType == 1)
                b.i16(static_cast<int32_t>(v));
            else
                b.f32(static_cast<float>(v));
        }
    }
    return b.take();
}

// The leading byte 1 tags the lookup form, as opposed to 2 for the fit form below. lenOverride
// lets the declared entry count differ from the entries written.
std::vector<uint8_t> caliWIGLutBlock(bool v31, float P, uint8_t dz, uint8_t ez, uint16_t start,
                                     uint8_t step, const std::vector<int16_t>& err,
                                     std::optional<uint16_t> lenOverride) {
    CaliBytes b;
    b.u8(1);
    if (!v31)
        b.f32(P);
    b.u16(lenOverride ? *lenOverride : static_cast<uint16_t>(err.size()));
    b.u8(dz).u8(ez).u16(start).u8(step);
    for (int16_t v : err)
        b.i16(v);
    return b.take();
}

// The declared parameter count is one byte, so 256 or more parameters wrap unless lenOverride is
// given.
std::vector<uint8_t> caliWIGFitBlock(bool v31, float P, uint8_t mode,
                                     const std::vector<float>& paras,
                                     std::optional<uint8_t> lenOverride) {
    CaliBytes b;
    b.u8(2);
    if (!v31)
        b.f32(P);
    b.u8(mode).u8(lenOverride ? *lenOverride : static_cast<uint8_t>(paras.size()));
    for (float v : paras)
        b.f32(v);
    return b.take();
}

// Only layout 3.1 starts with the type byte; after it come the signed 16-bit errors in order.
std::vector<uint8_t> caliFPNBlock(bool v31, uint8_t type, const std::vector<int16_t>& e) {
    CaliBytes b;
    if (v31)
        b.u8(type);
    for (int16_t v : e)
        b.i16(v);
    return b.take();
}

std::vector<uint8_t> caliLUMABlock(uint8_t type, uint8_t bx, uint8_t by,
                                   const std::vector<float>& g) {
    CaliBytes b;
    b.u8(type).u8(bx).u8(by);
    for (float v : g)
        b.f32(v);
    return b.take();
}

std::vector<uint8_t> caliPhaseFPPNBlock(const std::vector<uint16_t>& values) {
    CaliBytes b;
    for (uint16_t v : values)
        b.u16(v);
    return b.take();
}

std::vector<uint8_t> caliREGBlock(const float (&tof)[9], const float (&rgb)[9],
                                  const float (&rot)[9], const float (&trans)[3], uint8_t rgbLeft) {
    CaliBytes b;
    for (float v : tof)
        b.f32(v);
    for (float v : rgb)
        b.f32(v);
    for (float v : rot)
        b.f32(v);
    for (float v : trans)
        b.f32(v);
    b.u8(rgbLeft);
    return b.take();
}

// The slot is computed from the header's own version and frequency list; overrideFreqCount does
// not change it. An index of -1 means the layout has no such block, and setBlockAt then ignores
// the call.
CaliWriter& CaliWriter::setBlock(CaliBlock kind, int f, std::vector<uint8_t> bytes, uint8_t valid) {
    return setBlockAt(caliBlockIndex(header_.v31, kind, freqCount(), f), std::move(bytes), valid);
}

// A later call for the same index replaces the earlier content and flag.
CaliWriter& CaliWriter::setBlockAt(int index, std::vector<uint8_t> bytes, uint8_t valid) {
    if (index >= 0)
        blocks_[index] = Block{std::move(bytes), valid};
    return *this;
}

// The override is kept apart from the block and applied in build() after the block's own flag, so
// it wins. Indexes at or past M are ignored there.
CaliWriter& CaliWriter::setValid(int index, uint8_t valid) {
    validOverride_[index] = valid;
    return *this;
}
CaliWriter& CaliWriter::overrideLength(uint32_t declared) {
    lengthOverride_ = declared;
    return *this;
}
CaliWriter& CaliWriter::overrideOffset(int index, uint32_t offset) {
    offsetOverride_[index] = offset;
    return *this;
}
CaliWriter& CaliWriter::overrideModuleCount(uint8_t M) {
    moduleCount_ = M;
    return *this;
}
CaliWriter& CaliWriter::overrideFreqCount(uint8_t F) {
    freqCount_ = F;
    return *this;
}

// Reads from the last build(); it returns 0 before any build or for an index out of range.
uint32_t CaliWriter::offsetOf(int index) const {
    return index >= 0 && size_t(index) < offsets_.size() ? offsets_[size_t(index)] : 0;
}

// Calling build() updates offsets_ and headerBytes_, which is why they are mutable and can be read
// after this const call.
std::vector<uint8_t> CaliWriter::build() const {
    const CaliHeaderFields& h = header_;
    const int F = freqCount_ ? *freqCount_ : freqCount();
    // M follows the header's real frequency count, so overrideFreqCount alone changes only the F
    // byte and the per-frequency arrays, not the module count.
    const int M = moduleCount_ ? *moduleCount_ : caliBlockCount(h.v31, freqCount());
    // Header size first: the offsets follow from it.
    auto writeHeader = [&](CaliBytes& b, const std::vector<uint32_t>& offs,
                           const std::vector<uint8_t>& valid, uint32_t total) {
        b.u32(total);
        b.text(h.versionText.empty() ? (h.v31 ? "CALI0301" : "CALI0300") : h.versionText, 9);
        if (h.v31)
            b.text(h.arithVersion, 16);
        b.text(h.sensorId, 24).u8(static_cast<uint8_t>(F)).u8(static_cast<uint8_t>(M));
        for (int k = 0; k < M; ++k)
            b.u32(offs[size_t(k)]);
        for (int k = 0; k < M; ++k)
            b.u8(valid[size_t(k)]);
        if (!h.v31)
            b.u8(h.isLenCaliFirst).u8(h.isTCaliFirst).u8(h.orderOfsWigFppn);
        // Missing frequencies are written as 0, and missing exposure times as 1000.
        for (int f = 0; f < F; ++f)
            b.u16(size_t(f) < h.freqsMHz.size() ? h.freqsMHz[size_t(f)] : 0);
        for (int f = 0; f < F; ++f)
            b.u16(size_t(f) < h.expoTimesUs.size() ? h.expoTimesUs[size_t(f)] : 1000);
        b.u16(h.width).u16(h.height).u16(h.rawWidth).u16(h.rawHeight).u16(h.startX).u16(h.startY);
        b.u8(h.flipMode).u8(h.binningType);
        if (h.v31) {
            b.u8(1).u8(1).u8(h.phaseMode).f32(h.errPrecisionMM);
            // The optional fields form a chain: each one is written only if every field before it
            // is present.
            if (h.maxFreqMHz) {
                b.f32(*h.maxFreqMHz);
                if (h.wigType) {
                    b.u8(*h.wigType);
                    if (h.pulseMode) {
                        b.u8(*h.pulseMode);
                        if (h.twoPhaseMode)
                            b.u8(*h.twoPhaseMode);
                    }
                }
            }
        }
    };
    std::vector<uint32_t> offs(size_t(M > 0 ? M : 0), 0);
    std::vector<uint8_t> valid(offs.size(), 0);
    CaliBytes probe;
    // The header's size depends only on the field widths and counts, not on the values, so a pass
    // with zero offsets measures it. For caliFullWriter(true) with F=1 and M=11 this gives 139
    // bytes.
    writeHeader(probe, offs, valid, 0);
    headerBytes_ = static_cast<uint32_t>(probe.bytes().size());

    uint32_t pos = headerBytes_;
    std::vector<uint8_t> body;
    // Blocks set past M are still placed in the body and get an offset in offsets_, but they have
    // no entry in the header arrays.
    const int last = std::max(M, blocks_.empty() ? 0 : blocks_.rbegin()->first + 1);
    offsets_.assign(size_t(last), 0);
    for (int k = 0; k < last; ++k) {
        // An empty slot takes the current position, which equals the offset of the next block.
        offsets_[size_t(k)] = pos;
        auto it = blocks_.find(k);
        if (it != blocks_.end()) {
            body.insert(body.end(), it->second.bytes.begin(), it->second.bytes.end());
            pos += static_cast<uint32_t>(it->second.bytes.size());
        }
        if (k < M) {
            offs[size_t(k)] = offsets_[size_t(k)];
            valid[size_t(k)] = it != blocks_.end() ? it->second.valid : 0;
        }
    }
    for (const auto& [k, v] : validOverride_) {
        if (k >= 0 && k < M)
            valid[size_t(k)] = v;
    }
    for (const auto& [k, o] : offsetOverride_) {
        if (k >= 0 && k < M)
            offs[size_t(k)] = o;
    }
    // total counts the header plus the body, unless overrideLength supplies the value to write.
    const uint32_t total = headerBytes_ + static_cast<uint32_t>(body.size());
    CaliBytes out;
    writeHeader(out, offs, valid, lengthOverride_ ? *lengthOverride_ : total);
    out.raw(body);
    return out.take();
}

// The width is used for both width and rawWidth, and the height for both height and rawHeight.
// Layout 3.1 also sets maxFreqMHz from the first frequency, so of the optional header fields only
// that one is written.
CaliWriter caliFullWriter(bool v31, std::vector<uint16_t> freqs, uint16_t w, uint16_t h) {
    CaliHeaderFields hf;
    hf.v31 = v31;
    hf.freqsMHz = freqs;
    hf.width = hf.rawWidth = w;
    hf.height = hf.rawHeight = h;
    hf.errPrecisionMM = 0.1f;
    if (v31)
        hf.maxFreqMHz = float(freqs.empty() ? 0 : freqs[0]);
    CaliWriter wr(hf);
    const int F = static_cast<int>(freqs.size());
    const float P = 0.1f;
    wr.setBlock(CaliBlock::BP, 0, caliBPBlock({{1, 1002}, {-2, 1005}, {-3, 1007}}));
    const float len[9] = {500, 500, 320.5f, 240.5f, 0.01f, -0.02f, 0.001f, 0.002f, 0.0f};
    wr.setBlock(CaliBlock::LEN, 0, caliLENBlock(len, 1.0f, 0.0f));
    std::vector<CaliFPPNFit> fits(size_t(F), CaliFPPNFit{2, {1, 0.01f, 0.02f}});
    for (int f = 0; f < F; ++f) {
        wr.setBlock(CaliBlock::T, f, caliTBlock(v31, 1, 1, 30, 40, P, 1, {0.5f, 0}));
        wr.setBlock(CaliBlock::OFS, f, caliOFSBlock(v31, 10.0f, {1, 2, 3, 4}));
        wr.setBlock(CaliBlock::WIG, f,
                    caliWIGLutBlock(v31, P, 1, 1, 0, 100, std::vector<int16_t>(80, 5)));
    }
    CaliFPPNImage img;
    img.zoom = 1;
    // Layout 3.1 stores the image as floats and layout 3 as int8, so with w*h values the image
    // takes 4*w*h or w*h bytes.
    img.elemType = v31 ? 2 : 0;
    img.values.assign(size_t(w) * h, 1.0);
    wr.setBlock(CaliBlock::FPPN, 0, caliFPPNBlock(v31, 3, 0, P, fits, img));
    wr.setBlock(CaliBlock::FPN, 0, caliFPNBlock(v31, 1, std::vector<int16_t>(w, 2)));
    const float m9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t3[3] = {10, 0, 0};
    wr.setBlock(CaliBlock::REG, 0, caliREGBlock(m9, m9, m9, t3, 1));
    if (v31) {
        // One bit per pixel, rounded up to whole bytes: 640x480 gives 38400 bytes, all set.
        wr.setBlock(CaliBlock::MASK, 0,
                    caliMaskImageBlock(std::vector<uint8_t>((size_t(w) * h + 7) / 8, 0xFF)));
        // The grid is four by four: 640x480 gives bx=160 and by=120, so there are 16 gains. The
        // clamp keeps bx and by at least 1 for images narrower or shorter than 4.
        const uint8_t bx = static_cast<uint8_t>(std::clamp(w / 4, 1, 255));
        const uint8_t by = static_cast<uint8_t>(std::clamp(h / 4, 1, 255));
        wr.setBlock(CaliBlock::LUMA, 0,
                    caliLUMABlock(1, bx, by, std::vector<float>(size_t(w / bx) * (h / by), 1.0f)));
        wr.setBlock(CaliBlock::PHASE_FPPN, 0,
                    caliPhaseFPPNBlock(std::vector<uint16_t>(size_t(w) * h, 2050)));
    }
    return wr;
}

// Processes each byte bit by bit with the reflected polynomial. 0u - (c & 1u) is all ones when the
// low bit is set, so the XOR applies without a branch. The register starts at all ones and is
// inverted at the end.
uint32_t caliCrc32(const uint8_t* data, size_t len) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The fields add up to exactly 80 bytes, which matches both the data offset written as u16(80) and
// the total of 80 plus the blob size. The CRC and length cover only the blob.
std::vector<uint8_t> wrapMemoryHeader(const std::vector<uint8_t>& blob) {
    CaliBytes b;
    b.text("KORVANE_E2P", 16).text("QYF7391", 8).u32(1).u32(1);
    b.u32(caliCrc32(blob.data(), blob.size())).u16(80).u32(static_cast<uint32_t>(blob.size()));
    b.u8(0).u8(0).u8(0).u32(static_cast<uint32_t>(80 + blob.size())).u8(64).text("", 30);
    b.raw(blob);
    return b.take();
}

}  // namespace Korvane
