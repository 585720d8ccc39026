// Random sizes, settings and frame descriptors through init, configuration, several runs with
// reconfiguration between them, and release. Every buffer is allocated exactly as its
// descriptor declares, so any access past it is the library's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qytpp/qytpp.h"

namespace {

// Bytes past the end read as 0, so a short input still runs to completion on zeros. f32 spends one
// selector byte: 0 to 6 pick a listed value, 7 gives NaN, 8 infinity, and any other reads four
// more bytes as raw float bits.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return u16() | (uint32_t(u16()) << 16); }
    float f32() {
        static const float special[] = {0.0f, -1.0f, 1e-7f, 0.25f, 1.0f, 1.5f, 1e30f};
        const uint8_t k = byte();
        if (k < 7)
            return special[k];
        if (k == 7)
            return __builtin_nanf("");
        if (k == 8)
            return __builtin_inff();
        const uint32_t b = u32();
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
};

// Keeps the descriptor beside the buffer its pcBuffer points into, so the buffer lives as long as
// the descriptor is used.
struct OwnedImage {
    PP_IMG img{};
    std::vector<char> buf;
};

// Bytes per pixel for each data type; any other value, including out-of-range ones, counts as 2.
int bytesPerPixel(OUT_IMAGE_DATA_TYPE t) {
    switch (t) {
        case OIMG_DTYPE_UINT8:
        case OIMG_DTYPE_FLAG:
            return 1;
        case OIMG_DTYPE_PC32F:
            return 12;
        case OIMG_DTYPE_DEPTH_POINT_CLOUD:
            return 16;
        case OIMG_DTYPE_FLOAT32:
        case OIMG_DTYPE_INT32:
            return 4;
        case OIMG_DTYPE_RGB:
            return 3;
        default:
            return 2;
    }
}

PP_IMG* makeImage(Reader& r, OwnedImage& o, int w, int h) {
    // A mode that is a multiple of 5 leaves the image out (null); 1 modulo 5 gives a descriptor
    // with a null buffer.
    const uint8_t mode = r.byte();
    if (mode % 5 == 0)
        return nullptr;
    o.img.eName = static_cast<OUT_IMAGE_NAME>(r.byte() % 8);
    // A signed byte modulo 3 lies in -2..2, so each side differs from the requested size by up to
    // 2 and is floored at 0.
    o.img.usWidth = static_cast<uint16_t>(std::max(0, w + static_cast<int8_t>(r.byte()) % 3));
    o.img.usHeight = static_cast<uint16_t>(std::max(0, h + static_cast<int8_t>(r.byte()) % 3));
    o.img.eInDataType = static_cast<OUT_IMAGE_DATA_TYPE>(r.byte() % 10);
    o.img.eOutDataType = static_cast<OUT_IMAGE_DATA_TYPE>(r.byte() % 10);
    // The buffer holds what the descriptor declares in the larger of its two types.
    const int bpp = std::max(bytesPerPixel(o.img.eInDataType), bytesPerPixel(o.img.eOutDataType));
    o.buf.assign(static_cast<size_t>(o.img.usWidth) * o.img.usHeight * bpp, 0);
    for (size_t i = 0; i < o.buf.size(); ++i)
        o.buf[i] = static_cast<char>(r.byte());
    // A zero width or height also leaves the buffer null.
    o.img.pcBuffer = (mode % 5 == 1 || o.buf.empty()) ? nullptr : o.buf.data();
    PP_DEPTH_INFO& d = o.img.stInfo.stDepthInfo;
    // These signed remainders reach -2, so negative depth value types are passed too.
    d.eInDepthValueType = static_cast<DEPTH_VALUE_TYPE>(static_cast<int8_t>(r.byte()) % 3);
    d.eOutDepthValueType = static_cast<DEPTH_VALUE_TYPE>(static_cast<int8_t>(r.byte()) % 3);
    d.fUnitOfDepthMM = r.f32();
    for (float& f : d.fModFreqMHZ)
        f = r.f32();
    for (float& f : d.fLensParas)
        f = r.f32();
    return &o.img;
}

PP_DYNPARA randomParas(Reader& r) {
    PP_DYNPARA p;
    uint8_t raw[sizeof p];
    for (uint8_t& b : raw)
        b = r.byte();
    std::memcpy(&p, raw, sizeof p);
    // Mostly levels, methods and styles in range (and sometimes one past), so that every filter
    // and its reset rules run with settings that change from frame to frame.
    if (r.byte() & 3) {
        // Three times in four (either low bit set) the enumerations are overwritten with the same
        // raw bytes reduced modulo small counts; otherwise the raw bytes stand.
        p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL(raw[0] % 7);
        p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL(raw[1] % 7);
        p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD(raw[2] % 3);
        p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD(raw[3] % 4);
        p.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL(raw[4] % 7);
        p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL(raw[5] % 7);
        p.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD(raw[6] % 3);
        p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD(raw[7] % 4);
        p.eRDOLvl = PP_DENOISE_LEVEL(raw[8] % 7);
        p.ucEnableDeFlyPixelStyle = raw[9] % 3;
        p.ucEnableDeHoles = raw[10] % 3;
        p.ucEnableOutPointCloud = raw[11] % 3;
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    // Width ranges from -23 to 23 and height from -15 to 15, both taken from signed bytes.
    const int w = static_cast<int8_t>(r.byte()) % 24;  // a few negative and zero sizes
    const int h = static_cast<int8_t>(r.byte()) % 16;
    uint32_t succ = 0, abn = 0;
    void* handle = qytppInit(&succ, w, h, r.byte() & 1, 0);
    if (!handle)
        return 0;
    // Up to four rounds while input remains; about half reconfigure first, with null settings one
    // time in four and a width shifted by -1 to +1.
    for (int call = 0; call < 4 && r.pos < r.size; ++call) {
        if (r.byte() & 1) {
            PP_DYNPARA p = randomParas(r);
            qytppSetDynamicConfig(handle, (r.byte() & 3) ? &p : nullptr, w + r.byte() % 3 - 1, h,
                                  &succ, &abn, 0);
        }
        // Descriptors and buffers are made fresh each round and are destroyed only after the run
        // has returned.
        OwnedImage img[7];
        PP_DATAS io{};
        io.pstDepth = makeImage(r, img[0], w, h);
        io.pstAmp = makeImage(r, img[1], w, h);
        io.pstGray = makeImage(r, img[2], w, h);
        io.pstConfidence = makeImage(r, img[3], w, h);
        io.pstFlag = makeImage(r, img[4], w, h);
        io.pstPointCloud = makeImage(r, img[5], w, h);
        // A zero-filled line of 0 to 199 bytes, passed as null when empty.
        std::vector<char> line(r.byte() % 200);
        io.pcParasLn = line.empty() ? nullptr : line.data();
        io.usParasLnBytes = static_cast<uint16_t>(line.size());
        qytppRunPostProcess(handle, &io, &succ, &abn, 0);
    }
    qytppRelease(&handle, 0);
    return 0;
}
