// Random bad-pixel, mask, lens, FPN and LUMA blocks (written by the calibration writer) and a
// random work geometry through qytcorrInit, then the five modules as the runners call them on
// the output images: bad pixels and lens on depth and gray, mask and lens on the flags, the
// gray chain with a background.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cali_writer.h"
#include "corr_test_util.h"
#include "modules/crr_glue.h"

using namespace corrtest;
using namespace Korvane;

namespace {

// Reads the input front to back, one byte at a time; every getter yields zero once the bytes run
// out, so short inputs still build a whole case.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t u8() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
    float f32() {
        uint32_t v = uint32_t(u16()) | (uint32_t(u16()) << 16);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // A float that is usually a plausible lens value, sometimes any bit pattern.
    float lensValue(float scale) {
        const uint8_t k = u8();
        // A first byte below 16 gives raw float bits, NaN and infinities included. Otherwise a
        // signed 16-bit value is scaled to [-scale, scale): 0x4000 with scale 1000 gives 500.
        if (k < 16)
            return f32();
        return (int16_t(u16()) / 32768.0f) * scale;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16)
        return 0;
    Bytes in{data, size};
    // Work geometry: input size, binning, window start, steps, mirror.
    const uint16_t wi = uint16_t(1 + in.u8() % 48), hi = uint16_t(1 + in.u8() % 32);
    const uint8_t bin = in.u8() % 5;
    const bool halfX = bin == 2 || bin == 3, halfY = bin == 1 || bin == 3;  // 1x2 / 2x1 / 2x2
    // Mode 4 quarters both sides. For wi 30, mode 2 gives wo 15 and mode 4 gives 7.
    const uint16_t wo = uint16_t(bin == 4 ? wi / 4 : halfX ? wi / 2 : wi);
    const uint16_t ho = uint16_t(bin == 4 ? hi / 4 : halfY ? hi / 2 : hi);
    CORR_FIXPARA p = defaultFixParas(CORR_USECASE_ID_SF_GRAY, wi, hi);
    // A side that shrinks to zero (wi 1 when halved, or below 4 when quartered) is raised to 1, so
    // the output is never empty.
    p.usOutImgWidth = wo ? wo : 1;
    p.usOutImgHeight = ho ? ho : 1;
    p.ePixelBinningMode = CORR_PIXEL_BINNING_MODE(bin);
    p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE(in.u8() % 3);
    CORR_FRMPARA_FIX frm{};
    frm.fModFreqMHZ[0] = 100.0f;
    frm.usPixelRoiStartX = uint16_t(in.u8() % 64);
    frm.usPixelRoiStartY = uint16_t(in.u8() % 64);
    frm.ucPixelLowResoStepX = uint8_t(in.u8() % 5);
    frm.ucPixelLowResoStepY = uint8_t(in.u8() % 5);
    frm.ePixelMirrorMode = CORR_PIXEL_MIRROR_MODE(in.u8() % 4);
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &frm;

    // Calibration geometry.
    CaliHeaderFields hf;
    hf.width = uint16_t(1 + in.u8() % 80);
    hf.height = uint16_t(1 + in.u8() % 64);
    // A set low bit takes 640 x 480 instead of the calibration's own size, so raw and calibrated
    // geometry both agree and differ.
    hf.rawWidth = in.u8() & 1 ? 640 : hf.width;
    hf.rawHeight = in.u8() & 1 ? 480 : hf.height;
    hf.startX = uint16_t(in.u8() % 32);
    hf.startY = uint16_t(in.u8() % 32);
    hf.binningType = uint8_t(in.u8() % 5);
    hf.flipMode = uint8_t(in.u8() % 4);
    hf.maxFreqMHz = 100.0f;
    CaliWriter w(hf);
    const int cw = hf.width, ch = hf.height;

    const uint8_t present = in.u8();
    if (present & 1) {  // bad pixels: points, rows (-2), columns (-3)
        std::vector<CaliBPEntry> e(in.u8() % 24);
        for (CaliBPEntry& x : e) {
            const uint8_t k = in.u8();
            // k below 32 gives a row entry (-2), below 64 a column entry (-3), below 72 any 16-bit
            // value, and otherwise k % 90, that is 0 to 89. For v, bytes 3 and 42 give 3042.
            x.x = int16_t(k < 32 ? -2 : k < 64 ? -3 : k < 72 ? int16_t(in.u16()) : k % 90);
            x.v = uint16_t((in.u8() % 5) * 1000 + in.u8() % 100);
        }
        const uint8_t o = in.u8();
        // An offset byte below 16 is handed to the block writer; otherwise its default applies.
        // The last argument is 0 only when the next byte's low three bits are all zero.
        w.setBlock(CaliBlock::BP, 0, o < 16 ? caliBPBlock(e, uint16_t(o)) : caliBPBlock(e),
                   in.u8() & 7 ? 1 : 0);
    }
    if (present & 2) {  // mask: rows or image
        if (in.u8() & 1) {
            // Each side list holds 0 to ch + 1 entries, so lists from empty to one past the height
            // occur.
            std::vector<int8_t> ls(size_t(in.u8() % (ch + 2))), rs(size_t(in.u8() % (ch + 2)));
            for (int8_t& s : ls)
                s = int8_t(in.u8());
            for (int8_t& s : rs)
                s = int8_t(in.u8());
            w.setBlock(CaliBlock::MASK, 0,
                       caliMaskRowsBlock(int16_t(in.u16() % 100 - 10), ls,
                                         int16_t(in.u16() % 100 - 10), rs));
        } else {
            const size_t px = size_t(cw) * ch, bytes = (px + 7) / 8;
            // Half the time the bitmap has one bit per calibration pixel, rounded up (10 x 3 = 30
            // pixels, 4 bytes). Otherwise it has 0 to bytes + 1 bytes.
            std::vector<uint8_t> bits(in.u8() & 1 ? bytes : in.u8() % (bytes + 2));
            for (uint8_t& b : bits)
                b = in.u8();
            w.setBlock(CaliBlock::MASK, 0, caliMaskImageBlock(bits, uint8_t(in.u8() % 4)));
        }
    }
    if (present & 4) {  // lens intrinsics
        float k[9];
        k[0] = in.lensValue(1000.0f);
        k[1] = in.lensValue(1000.0f);
        k[2] = in.lensValue(float(cw));
        k[3] = in.lensValue(float(ch));
        for (int i = 4; i < 9; ++i)
            k[i] = in.lensValue(2.0f);
        const float zoom = in.lensValue(2.0f);
        w.setBlock(CaliBlock::LEN, 0, caliLENBlock(k, zoom, in.lensValue(1.0f)));
    }
    if (present & 8) {  // FPN: column errors or an error image
        const uint8_t type = uint8_t(in.u8() % 4);
        // Type 2 carries one error per pixel, the others one per column: 20 x 10 gives 200 or 20.
        // A short or long count is also possible, up to full + 2.
        const size_t full = type == 2 ? size_t(cw) * ch : size_t(cw);
        std::vector<int16_t> e(in.u8() & 1 ? full : in.u8() % (full + 3));
        for (int16_t& x : e)
            x = int16_t(in.u8() & 1 ? int16_t(in.u16()) : int16_t(in.u8()) - 128);
        w.setBlock(CaliBlock::FPN, 0, caliFPNBlock(true, type, e));
    }
    if (present & 16) {  // LUMA block gains
        const uint8_t bx = in.u8() % 20, by = in.u8() % 20;
        // One gain per whole block: 40 x 30 with blocks 8 x 7 gives 5 * 4 = 20. A zero block size
        // falls back to 4, and when the next byte's low two bits are zero the count becomes 0 to
        // 39 instead.
        size_t n = bx && by ? size_t(cw / bx) * (ch / by) : 4;
        if (!(in.u8() & 3))
            n = in.u8() % 40;
        std::vector<float> g(n);
        for (float& x : g)
            x = in.u8() < 8 ? in.f32() : float(in.u8()) / 128.0f;
        w.setBlock(CaliBlock::LUMA, 0, caliLUMABlock(uint8_t(in.u8() % 3), bx, by, g));
    }
    std::vector<uint8_t> blob = w.build();
    p.pcInCaliParas = reinterpret_cast<char*>(blob.data());

    uint32_t s = 0, a = 0;
    void* h = qytcorrInit(&p, &s, &a, 0, 0);
    if (!h)
        return 0;
    CORR_DYNPARA d{};
    // Every module is switched on whatever the present byte chose, so modules run with and without
    // their blocks.
    d.ucEnableCorrBP = d.ucEnableCorrLen = d.ucEnableCorrFPN = 1;
    d.ucEnableCorrLUMA = d.ucEnableCorrMask = 1;
    d.ucEnableLenFillInvalidPixels = in.u8() & 1;
    d.ucEnableLenCutInalidPixels = in.u8() & 1;
    d.ucEnableCorrSingleDepth = 1;
    // The window and the auto-exposure, preset-distance and fusion values are fixed and plausible,
    // so only the correction switches above vary.
    d.usAERoiXMax = 639;
    d.usAERoiYMax = 479;
    d.usAEOverExposureThres = 240;
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.usPresetMaxDist = 4000;
    d.fFusionErrorExpandMinTsh = 0.2f;
    qytcorrSetDynamicConfig(h, &d, &s, &a, 0);

    NAMESPACE_CORR::GLB_BUFFERS* g = glb(h);
    const NAMESPACE_CORR::GLB_FIXVAR* v = g->pstGlbFixVars;
    // Sized from the output size the handle holds, not from wo and ho, so the images match what
    // init accepted.
    const size_t n = size_t(v->usOutWidth) * v->usOutHeight;
    std::vector<uint16_t> depth(n), gray(n), bg(n);
    std::vector<FLAG_PIXEL> flag(n);
    for (size_t i = 0; i < n; ++i) {
        // Depth varies with the index even after the input runs out: with no bytes left, depth[i]
        // is i. The flags cycle through multiples of 13.
        depth[i] = uint16_t(in.u8() * 97 + i);
        gray[i] = uint16_t(in.u8() * 31);
        bg[i] = uint16_t(in.u8());
        flag[i].ucFlagValue = uint8_t(i * 13);
    }
    for (int frame = 0; frame < 2; ++frame) {  // the second frame runs on the built tables
        s = a = 0;
        NAMESPACE_CORR::CRR_CorrectDepthAfterFusion_BPLens(g, depth.data(), &a, 0);
        NAMESPACE_CORR::CRR_CorrectAmplitude(g, depth.data(), &a, 0);
        NAMESPACE_CORR::CRR_CorrectFlag(g, flag.data(), &a, 0);
        // Gray is corrected without a background on the first frame and with bg on the second.
        NAMESPACE_CORR::CRR_CorrectGray(g, gray.data(), frame ? bg.data() : nullptr, &a, 0);
        // The background goes only through the bad-pixel module, as an image-phase background
        // label.
        NAMESPACE_CORR::CRR_RunCorrectBP(g, bg.data(), NAMESPACE_CORR::CRR_BP_IMAGE_PHASE,
                                         NAMESPACE_CORR::CRR_LABEL_BG, &a, 0);
    }
    // h was created above and is released on every path that gets here; blob is still in scope.
    qytcorrRelease(&h, 0);
    return 0;
}
