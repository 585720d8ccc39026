#include "sensors/csi_unpack.h"

#include <algorithm>
#include <cstring>

#include "boards.h"

namespace Korvane {

namespace {

constexpr size_t kLineCopySourceLine = 512;
constexpr size_t kLineCopyPixelBytes = 480;
constexpr size_t kBlockBytes = 960;
// The packed routine leaves the last bytes of a buffer alone; the driver may append a short
// trailer there.
constexpr size_t kPackedTail = 8;

void append(CsiOutput& out, const uint8_t* src, size_t n) {
    const size_t room = out.capacity > out.position ? out.capacity - out.position : 0;
    n = std::min(n, room);
    if (n == 0)
        return;
    std::memcpy(out.data + out.position, src, n);
    out.position += n;
}

void lineCopy(const uint8_t* src, size_t length, CsiOutput& out) {
    for (size_t line = 0; line + kLineCopySourceLine <= length; line += kLineCopySourceLine)
        append(out, src + line, kLineCopyPixelBytes);
}

// Each block s becomes s[0..447], s[896..927], s[448..927]; a partial block at the end of
// the buffer is not a block and is dropped.
void blockPermutation(const uint8_t* src, size_t length, CsiOutput& out) {
    for (size_t b = 0; b + kBlockBytes <= length; b += kBlockBytes) {
        const uint8_t* s = src + b;
        append(out, s, 448);
        append(out, s + 896, 32);
        append(out, s + 448, 480);
    }
}

void packed12(const uint8_t* src, size_t length, uint32_t width, CsiOutput& out) {
    if (width == 0 || length <= kPackedTail || out.position >= out.capacity)
        return;
    const size_t lineBytes = static_cast<size_t>(width) * 3 / 2;
    const size_t stride = (lineBytes + 15) / 16 * 16;
    const size_t padding = stride - lineBytes;
    const size_t end = length - kPackedTail;
    size_t pairsRoom = (out.capacity - out.position) / 4;
    // Position within the output line, in samples; it continues across the buffers of a
    // frame. Kept as a running remainder to avoid a division per pair.
    size_t column = (out.position / 2) % width;
    uint8_t* o = out.data + out.position;
    size_t i = 0;
    while (i + 3 <= end && pairsRoom > 0) {
        const uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2];
        const unsigned first = (static_cast<unsigned>(b0) << 4) | (b2 & 0x0Fu);
        const unsigned second = (static_cast<unsigned>(b1) << 4) | (b2 >> 4);
        o[0] = static_cast<uint8_t>(first);
        o[1] = static_cast<uint8_t>(first >> 8);
        o[2] = static_cast<uint8_t>(second);
        o[3] = static_cast<uint8_t>(second >> 8);
        o += 4;
        --pairsRoom;
        i += 3;
        column += 2;
        if (column >= width)
            column = width >= 2 ? column - width : 0;
        if (padding != 0 && column == 0)
            i += padding;
    }
    out.position = static_cast<size_t>(o - out.data);
}

}  // namespace

CsiUnpack chooseCsiUnpack(size_t bufferLength, Platform platform) {
    if (bufferLength == kCsiLineCopyBufferBytes)
        return CsiUnpack::LineCopy;
    return boardRow(platform).unpack;
}

void csiUnpack(CsiUnpack kind, const uint8_t* src, size_t length, uint32_t width, CsiOutput& out) {
    if (src == nullptr || out.data == nullptr)
        return;
    switch (kind) {
        case CsiUnpack::LineCopy:
            lineCopy(src, length, out);
            break;
        case CsiUnpack::BlockPermutation:
            blockPermutation(src, length, out);
            break;
        case CsiUnpack::Packed12:
            packed12(src, length, width, out);
            break;
        case CsiUnpack::PlainCopy:
            append(out, src, length);
            break;
    }
}

}  // namespace Korvane
