// Random fixed parameters and random frames through init, dynamic configuration and frame
// calls, through the work-mode runners with random output descriptors (absent, of any buffer
// type, with or without a caller buffer). Buffers are sized exactly as the accepted parameters
// say (output images at the largest element their kind can take), so any read or write past
// them is the library's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cali_writer.h"
#include "qytcorr/qytcorr.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return u16() | (uint32_t(u16()) << 16); }
    float f32() {
        uint32_t b = u32();
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
};

void fill(std::vector<char>& buf, Reader& r) {
    // The frame content repeats the remaining input (the records sit at many offsets). Copied in
    // doubling blocks: byte by byte, the colour image alone cost most of an execution.
    const size_t start = r.pos;
    if (buf.empty())
        return;
    if (r.size <= start) {
        std::memset(buf.data(), 0, buf.size());
        return;
    }
    const size_t period = r.size - start;
    size_t done = std::min(period, buf.size());
    std::memcpy(buf.data(), r.data + start, done);
    while (done < buf.size()) {  // `done` stays a multiple of the period
        const size_t n = std::min(done, buf.size() - done);
        std::memcpy(buf.data() + done, buf.data(), n);
        done += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    CORR_FIXPARA p;
    std::memset(&p, 0, sizeof p);
    const uint8_t sensor = r.byte();
    std::memcpy(p.cSensorID, (sensor & 1) ? "QYF7391" : "QYF739X", 7);
    if (sensor & 2)
        std::memset(p.cSensorID + 7, 'A', 25);  // unterminated text
    p.eUsecaseID = static_cast<CORR_USECASE_ID>(r.byte() % 36);
    p.usInImgWidth = r.byte() & 0x3F;
    p.usInImgHeight = r.byte() & 0x1F;
    p.eIsHasEbd = static_cast<CORR_EBD_TYPE>(r.byte() % 6);
    p.uiEbdBytes = r.u16() % 400;
    p.ucEnableFixFrmPara = r.byte() % 3;
    CORR_FRMPARA_FIX frm;
    for (float& f : frm.fModFreqMHZ)
        f = r.f32();
    frm.usPixelRoiStartX = r.u16();
    frm.usPixelRoiStartY = r.u16();
    frm.ucPixelLowResoStepX = r.byte();
    frm.ucPixelLowResoStepY = r.byte();
    frm.ePixelMirrorMode = static_cast<CORR_PIXEL_MIRROR_MODE>(r.byte() % 6);
    frm.ePixelPhaseMode = static_cast<CORR_PIXEL_PHASE_MODE>(r.byte() % 6);
    p.pstFixFrmPara = (r.byte() & 1) ? &frm : nullptr;
    p.ePixelBinningMode = static_cast<CORR_PIXEL_BINNING_MODE>(r.byte() % 6);
    p.ucDepthPhaseNum = r.byte() % 6;
    p.ePixelGrayBgMode = static_cast<CORR_PIXEL_GRAYBG_MODE>(r.byte() % 4);
    p.usPixelGrayBgZeroValue = r.u16() % 5000;
    p.eHDRMode = static_cast<CORR_HDE_MODE>(r.byte() % 5);
    p.ucEnableDataSwapHighLowBits = r.byte() % 3;
    p.ucDataRightShiftBits = r.byte() % 20;
    const uint8_t outMode = r.byte();
    p.usOutImgWidth = (outMode & 1) ? p.usInImgWidth / 2 : p.usInImgWidth;
    if (outMode & 2)
        p.usOutImgWidth = r.byte();
    p.usOutImgHeight = p.usInImgHeight;
    OUT_IMAGE_BUFFER_TYPE* types[] = {&p.eOutBufferType_PointCloud, &p.eOutBufferType_Depth,
                                      &p.eOutBufferType_Amp,        &p.eOutBufferType_Gray,
                                      &p.eOutBufferType_Bg,         &p.eOutBufferType_Confidence,
                                      &p.eOutBufferType_Flag,       &p.eOutBufferType_RegRgb};
    for (auto* t : types)
        *t = static_cast<OUT_IMAGE_BUFFER_TYPE>(r.byte() % 4);
    p.eOutDepthValueType = static_cast<DEPTH_VALUE_TYPE>(r.byte() % 3);
    p.eOutDepthType = static_cast<DEPTH_DATA_TYPE>(r.byte() % 3);
    p.eOutPointCloudType = static_cast<POINTCLOUD_DATA_TYPE>(r.byte() % 3);
    const uint8_t frameMode = r.byte();
    // Registration: a calibration holding only its block, with random matrices (raw floats,
    // NaN and infinities included, or the defaults disturbed), and a random colour image. Read
    // from the input's last 128 bytes, so the fields before keep their places in the seeds.
    Reader tail{data, size, size > 128 ? size - 128 : 0};
    std::vector<uint8_t> regCali;
    const uint8_t regMode = tail.byte();
    if (regMode & 1) {
        float m[30] = {516.514587f, -0.1515f,    325.621185f, 0,           516.493774f, 245.766907f,
                       0,           0,           1,           411.741913f, -0.0817f,    333.424713f,
                       0,           549.549194f, 242.3797f,   0,           0,           1,
                       0.9996f,     -0.0271f,    0.004f,      0.0269f,     0.9992f,     0.0309f,
                       -0.0078f,    -0.0307f,    0.9995f,     21.3197f,    -0.8357f,    10.7741f};
        for (float& f : m)
            f = (regMode & 2) ? tail.f32() : f + static_cast<int8_t>(tail.byte()) / 64.0f;
        float tof[9], rgb[9], rot[9], trans[3];
        std::memcpy(tof, m, sizeof tof);
        std::memcpy(rgb, m + 9, sizeof rgb);
        std::memcpy(rot, m + 18, sizeof rot);
        std::memcpy(trans, m + 27, sizeof trans);
        Korvane::CaliHeaderFields hf;
        hf.freqsMHz = {static_cast<uint16_t>(tail.u16() % 200)};
        Korvane::CaliWriter w(hf);
        w.setBlock(Korvane::CaliBlock::REG, 0,
                   Korvane::caliREGBlock(tof, rgb, rot, trans, (regMode >> 2) & 1));
        regCali = w.build();
        p.pcInCaliParas = reinterpret_cast<char*>(regCali.data());
    }
    std::vector<char> yuv(640 * 480 * 3 / 2);

    uint32_t succ = 0, abn = 0;
    void* h = qytcorrInit(&p, &succ, &abn, 0, 0);
    if (!h)
        return 0;
    if (frameMode & 0x80) {
        CORR_DYNPARA d;
        std::memset(&d, 0, sizeof d);
        d.ucEnableDeALI = r.byte() % 3;
        d.ucEnableCorrSingleDepth = r.byte() % 3;
        d.ucEnableDeMotionBlur = r.byte() % 3;
        d.ucEnableRegistration = r.byte() % 3;
        d.usAEOptAmpThres = r.u16();
        // Auto exposure: any window (bounds above 32767 read back negative) and thresholds.
        d.ucEnableAE = r.byte() % 3;
        d.usAERoiXMin = r.u16();
        d.usAERoiYMin = r.u16();
        d.usAERoiXMax = r.u16();
        d.usAERoiYMax = r.u16();
        d.usAEOverExposureThres = r.u16();
        d.usAEContrast = r.u16();
        d.fFusionErrorExpandMinTsh = r.f32();
        qytcorrSetDynamicConfig(h, (frameMode & 0x40) ? nullptr : &d, &succ, &abn, 0);
    }

    // Buffers as the accepted parameters describe them.
    const size_t n =
        qytcorrGetUsecaseImagesCnt(static_cast<uint8_t>(p.eUsecaseID), p.ucDepthPhaseNum);
    const size_t S = size_t(p.usInImgWidth) * p.usInImgHeight * 2;
    const bool blockInline = p.eIsHasEbd == CORR_EBD_BEFORE_IMG ||
                             p.eIsHasEbd == CORR_EBD_AFTER_IMG ||
                             p.eIsHasEbd == CORR_ADDINFO_AFTER_IMG;
    const size_t E = blockInline ? p.uiEbdBytes : 0;
    std::vector<char> whole(n * (S + E));
    std::vector<std::vector<char>> subs(n, std::vector<char>(S + E));
    std::vector<std::vector<char>> ebds(n, std::vector<char>(p.uiEbdBytes));
    CORR_INDATAS in;
    std::memset(&in, 0, sizeof in);
    in.ucIsInDatasUsed = (frameMode & 1) ? 1 : static_cast<uint8_t>(frameMode & 6);
    in.pucInYuvImg = (regMode & 8) ? reinterpret_cast<uint8_t*>(yuv.data()) : nullptr;
    const uint8_t nulls = r.byte();
    // Caller buffers of the output images, in the order of the descriptors below: point cloud
    // (up to four floats a pixel), depth, amplitude, gray, two backgrounds (16 bits), confidence,
    // flags (8 bits), colour image (three bytes).
    const size_t outPixels = size_t(p.usOutImgWidth) * p.usOutImgHeight;
    const size_t outElem[9] = {16, 2, 2, 2, 2, 2, 1, 1, 3};
    std::vector<std::vector<char>> outBufs;
    for (size_t e : outElem)
        outBufs.emplace_back(outPixels * e);
    for (int frame = 0; frame < 2; ++frame) {
        fill(whole, r);
        for (auto& s : subs)
            fill(s, r);
        for (auto& e : ebds)
            fill(e, r);
        if (in.pucInYuvImg != nullptr)  // filling reads no input: unused, it is skipped
            fill(yuv, r);
        in.pcInDepthMapBuffer = (nulls & 1) && frame == 0 ? nullptr : whole.data();
        for (size_t k = 0; k < n && k < 18; ++k) {
            in.pcInSubframes[k] = ((nulls >> 1) & 7) == k ? nullptr : subs[k].data();
            in.pcInEbds[k] =
                ((nulls >> 4) & 7) == k || p.uiEbdBytes == 0 ? nullptr : ebds[k].data();
        }
        in.ucInImagesNum = static_cast<uint8_t>(n);
        CORR_OUTDATAS out;
        std::memset(&out, 0, sizeof out);
        CORR_OIMG descs[9];
        std::memset(descs, 0, sizeof descs);
        CORR_OIMG** slots[9] = {&out.pstOutPointCloud, &out.pstOutDepth, &out.pstOutAmp,
                                &out.pstOutGray,       &out.pstOutBg[0], &out.pstOutBg[1],
                                &out.pstOutConfidence, &out.pstOutFlag,  &out.pstOutRegRgb};
        for (int k = 0; k < 9; ++k) {
            const uint8_t how = r.byte();
            if ((how & 3) == 0)
                continue;  // no descriptor
            descs[k].eBufferType = static_cast<OUT_IMAGE_BUFFER_TYPE>((how >> 2) % 4);
            descs[k].pcBuffer = (how & 0x10) ? nullptr : outBufs[k].data();
            *slots[k] = &descs[k];
        }
        qytcorrRunCorrection(h, &in, &out, &succ, &abn, 0);
    }
    qytcorrRelease(&h, 0);
    return 0;
}
