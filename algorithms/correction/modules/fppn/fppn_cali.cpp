// FPPN block (one per calibrated frequency): the fit of the fixed-pattern phase error and/or
// one error image shared by every frequency, millimetres times the zoom.
#include "calibration/cali_block.h"

#include <cstring>

#include "qyaCommonImgFilter.h"

namespace NAMESPACE_CORR {

namespace {

// Bytes per element are 1 for the 8-bit type and 2 for the 16-bit type. Any other type is taken as
// 4-byte float.
size_t fppnElemBytes(int eType) {
    return eType == FPPN_ERR_IMG_8C ? 1 : eType == FPPN_ERR_IMG_16S ? 2 : 4;
}

// The record head plus two copies of the pixels, raw and filtered. For example, 640 x 480 16-bit
// pixels take head + 2 * 307200 * 2 bytes.
size_t fppnImageBytes(const CALI_FPPN_IMAGE* img) {
    return recordHead(sizeof(CALI_FPPN_IMAGE)) +
           2 * img->uiPixels * fppnElemBytes(img->eFPPNErrImgType);
}

// Reads the error image of n pixels from r into a new shared image record (with its 3 x 3 mean
// copy when bSmooth). Null when it cannot be read (the reader is failed when it passed the end)
// or a float element is not finite.
CALI_FPPN_IMAGE* readFppnImage(CALI_READER& r, uint8_t zoom, int eType, uint32_t w, uint32_t h,
                               bool bSmooth, const CALI_BLOCK_CTX& c, uint32_t* puiModBytes) {
    const size_t n = size_t(w) * h, eb = fppnElemBytes(eType);
    const uint8_t* src = r.span(n * eb);
    // The span is requested first, so a short stream fails the reader. A zero-pixel frame then
    // yields null without allocating.
    if (!src || n == 0)
        return nullptr;
    uint8_t* extraMem = nullptr;
    // A single allocation holds the record and 2 * n * eb extra bytes. extraMem points at that
    // extra part, which is split below into a raw half and a filtered half.
    auto* img =
        allocRecord<CALI_FPPN_IMAGE>(2 * n * eb, puiModBytes, c.puiHandleFixBytes, &extraMem);
    if (!img) {
        if (c.puiRecordsOutOfMemory)
            ++*c.puiRecordsOutOfMemory;
        return nullptr;
    }
    img->eFPPNErrImgType = static_cast<FPPN_ERR_IMG_TYPE>(eType);
    img->ucIntZoomMultiple = zoom;
    img->uiPixels = static_cast<uint32_t>(n);
    img->pFPPNErrImgMM = extraMem;
    img->pFPPNErrImgMMFilter = extraMem + n * eb;
    bool finite = true;
    if (eType == FPPN_ERR_IMG_8C) {
        std::memcpy(extraMem, src, n);
    } else if (eType == FPPN_ERR_IMG_16S) {
        auto* d = static_cast<int16_t*>(img->pFPPNErrImgMM);
        // 16-bit and float elements are decoded one at a time from the byte stream through the
        // loaders. 8-bit elements are copied byte for byte.
        for (size_t i = 0; i < n; ++i)
            d[i] = CALI_LoadI16(src + 2 * i);
    } else {
        auto* d = static_cast<float*>(img->pFPPNErrImgMM);
        for (size_t i = 0; i < n; ++i) {
            d[i] = CALI_LoadF32(src + 4 * i);
            // Every element is still decoded after a non-finite one; the whole record is dropped
            // afterwards.
            finite = finite && std::isfinite(d[i]);
        }
    }
    if (!finite) {
        CALI_Log(c.pstLog, "------ non-finite value in pcFPPNErrImg\n");
        // The size passed equals the allocation: the head plus both halves.
        freeRecord(&img, puiModBytes, c.puiHandleFixBytes,
                   recordHead(sizeof(CALI_FPPN_IMAGE)) + 2 * n * eb);
        return nullptr;
    }
    // The filtered half starts as a copy of the raw half, so without bSmooth the two halves are
    // identical.
    std::memcpy(img->pFPPNErrImgMMFilter, img->pFPPNErrImgMM, n * eb);
    if (bSmooth) {
        // The rectangle covers the whole w x h frame, and the 3 x 3 mean runs in the element's own
        // type.
        const RECT16S all{0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)};
        if (eType == FPPN_ERR_IMG_8C)
            IF_ImageMeanFilterINT(static_cast<signed char*>(img->pFPPNErrImgMMFilter), int(w),
                                  int(h), all, 3, 3);
        else if (eType == FPPN_ERR_IMG_16S)
            IF_ImageMeanFilterINT(static_cast<short*>(img->pFPPNErrImgMMFilter), int(w), int(h),
                                  all, 3, 3);
        else
            IF_ImageMeanFilterINT(static_cast<float*>(img->pFPPNErrImgMMFilter), int(w), int(h),
                                  all, 3, 3);
    }
    return img;
}

}  // namespace

// Fills slot s from calibration index ci. The header is read first: file type, then either the
// image type (v3.1) or the precision. Next come F frequency entries of a mode byte and 10 floats
// each, and an optional error image follows. The image is read at most once and shared across
// frequencies through *ppImg.
void CALI_LoadFPPN(const CALI_BLOCK_CTX& c, const CALI_TARGET<CaliParas_FPPN_V3>& t,
                   CALI_FPPN_IMAGE** ppImg, BBOOL* pbHasImg, int s, int ci,
                   const char* pcInCaliParasFPPN) {
    CALI_READER r = openBlock(c, t, s, headBytes<CaliParas_FPPN_V3>, CALI_BLOCK_FPPN, true, ci,
                              CALI_LOAD_BITS(FPPN, 0));
    if (!r.ok())
        return;
    const CALI_LOG* log = c.pstLog;
    const bool v31 = isV31(c);
    const int F = c.pstCommon->ucCaliModFreqsNum;
    CaliParas_FPPN_V3 v{};
    v.ucCaliFileType = r.u8();
    if (v31) {
        v.ucFPPNErrImgType = r.u8();
        v.fErrPrecisionMM = c.pstCommon->fErrPrecisionMM;
    } else {
        v.fErrPrecisionMM = r.f32();
    }
    // Every frequency entry is consumed so the reader reaches the image. Only the entry of index
    // ci is kept.
    for (int f = 0; f < F; ++f) {
        const uint8_t mode = r.u8();
        float paras[10];
        for (float& p : paras)
            p = r.f32();
        if (f == ci) {
            v.ucFitMode = mode;
            std::memcpy(v.fFPPNFitParas, paras, sizeof paras);
        }
    }
    // A short read anywhere in the header sets the first-byte-id failure.
    if (!r.ok()) {
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FIRSTBYTEID);
        return;
    }
    const uint8_t type = v.ucCaliFileType;
    if (v31 && (type < 1 || type > 3)) {
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FILETYPE);
        return;
    }
    // Precision must be finite. In the older format a magnitude below 1e-6 is rejected too. Only
    // the non-finite case is logged.
    if (!std::isfinite(v.fErrPrecisionMM) || (!v31 && std::fabs(v.fErrPrecisionMM) < 1e-6f)) {
        if (!std::isfinite(v.fErrPrecisionMM))
            CALI_Log(log,
                     "\nCalibration file load failed of FPPN[%d]: non-finite "
                     "fErrPrecisionMM\n",
                     s);
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_ERRPRECISION);
        return;
    }
    if (!finiteAll(v.fFPPNFitParas, 10)) {
        CALI_Log(log, "\nCalibration file load failed of FPPN[%d]: non-finite fFPPNFitParas\n", s);
        flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FITMODE);
        return;
    }
    // Only fit modes 2 and 3 count as usable. File types 1 and 3 carry an image.
    const bool fitOk = v.ucFitMode == 2 || v.ucFitMode == 3;
    const bool wantsImage = type == 1 || type == 3;
    const uint32_t w = W(c), h = H(c);
    bool imageOk = false;
    int badBitWidth = -1;
    // An image loaded for an earlier frequency is reused without reading; the stream's image bytes
    // stay unread.
    if (wantsImage && ppImg && *ppImg) {
        imageOk = true;  // loaded for an earlier frequency: shared
    } else if (wantsImage && (v31 ? v.ucFPPNErrImgType == 0 : true)) {
        const uint8_t zoom = r.u8();
        // The older format has no element-type byte, and its images are always 8-bit.
        const uint8_t eType = v31 ? r.u8() : uint8_t(FPPN_ERR_IMG_8C);
        if (!r.ok()) {
            flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FIRSTBYTEID);
            return;
        }
        // Element types above 2 are not read; the value is kept only for the log below.
        if (eType > 2) {
            badBitWidth = eType;
        } else if (zoom != 0) {
            // A zero zoom would divide the error by 0: the image counts as not loaded.
            CALI_FPPN_IMAGE* img = readFppnImage(r, zoom, eType, w, h, v31, c, t.puiFixBufferBytes);
            if (!r.ok()) {
                flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FIRSTBYTEID);
                return;
            }
            // With no place to store the image it is freed and not counted as loaded. *pbHasImg is
            // still set.
            if (img) {
                if (ppImg)
                    *ppImg = img;
                else
                    std::free(img);
                if (pbHasImg)
                    *pbHasImg = 1;
                imageOk = ppImg != nullptr;
            }
        }
    }
    // v3.1 reconciles the declared type with what actually loaded. An image alone becomes type 1,
    // a fit alone becomes type 2, and neither fails the slot. When both loaded, the declared type
    // stands.
    if (v31) {
        if (v.ucFPPNErrImgType > 1) {
            CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
            CALI_Log(log, "------ ucFPPNErrImgType = %d(>1)\n", v.ucFPPNErrImgType);
        } else if (v.ucFPPNErrImgType == 1 && wantsImage) {
            CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
            if (pcInCaliParasFPPN)
                CALI_Log(log, "------ pcInCaliParasFPPN != NULL, but have not load ErrImage!\n");
            else
                CALI_Log(log, "------ FPPN_ucFPPNErrImgType = 1, but pcInCaliParasFPPN = NULL\n");
        }
        if (imageOk && !fitOk) {
            if (type != 1) {
                CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
                CALI_Log(log, "------ ucCaliFileType = %d\n", type);
                CALI_Log(log, "       but FitParas load failed!\n");
            }
            v.ucCaliFileType = 1;
        } else if (!imageOk && fitOk) {
            if (type != 2) {
                CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
                CALI_Log(log, "------ ucCaliFileType = %d\n", type);
                CALI_Log(log, "       but pcFPPNErrImg load failed!\n");
                if (badBitWidth >= 0)
                    CALI_Log(log, "       invalid ucImgBitWidth = %d\n", badBitWidth);
            }
            v.ucCaliFileType = 2;
        } else if (!imageOk && !fitOk) {
            CALI_Log(log, "\nCalibration file load abnormal of FPPN:\n");
            CALI_Log(log, "------ ucCaliFileType = %d\n", type);
            CALI_Log(log, "------ both pcFPPNErrImg & FitParas load failed!\n");
            if (badBitWidth >= 0)
                CALI_Log(log, "       invalid ucImgBitWidth = %d\n", badBitWidth);
            flagSlot(t, s, FPPN_FAIL_INVALID_CALI_ERR_IMG | FPPN_FAIL_INVALID_CALI_FITMODE);
            return;
        }
    } else {
        // In the older format, any type other than image-only needs a usable fit.
        if (type != 1 && !fitOk) {
            flagSlot(t, s, FPPN_FAIL_INVALID_CALI_FITMODE);
            return;
        }
        // A wanted image that did not load fails the slot. The exception is type 3 with a usable
        // fit, which drops to fit-only.
        if (wantsImage && !imageOk) {
            if (type == 3 && fitOk) {
                v.ucCaliFileType = 2;  // a zero zoom leaves the fit alone
            } else {
                flagSlot(t, s, FPPN_FAIL_INVALID_CALI_ERR_IMG);
                return;
            }
        }
    }
    // The record only points into the shared image; the release frees that image once for all
    // slots.
    if (imageOk && ppImg && *ppImg) {
        v.ucIntZoomMultiple = (*ppImg)->ucIntZoomMultiple;
        v.eFPPNErrImgType = (*ppImg)->eFPPNErrImgType;
        v.pFPPNErrImgMM = (*ppImg)->pFPPNErrImgMM;
        v.pFPPNErrImgMMFilter = (*ppImg)->pFPPNErrImgMMFilter;
    }
    v.pstCaliSensorStatus = c.pstSensorStatus;
    // The frequency of calibration index ci, not of slot s.
    v.usCaliModFreqMHZ = c.pstCommon->usCaliModFreqMHZ[ci];
    // The finished record is stored as slot s's copy; if that fails, the error-image failure bit
    // is passed.
    storeCopy(c, t, s, v, FPPN_FAIL_INVALID_CALI_ERR_IMG);
}

// Runs once per frequency, with the previously loaded image in reach. The release frees every
// slot, then the shared image once, and clears the loaded flag.
extern const CALI_LOADER_ROW kCaliRowFPPN{
    CALI_ROW_PER_FREQ | CALI_ROW_WITH_PREV,
    [](const CALI_BLOCK_CTX& c, const CALI_LOAD_TARGETS& t, int s, int ci, const char* pcFPPN) {
        // Forwards the row's FPPN targets: the slot records, the shared image pointer and its
        // loaded flag.
        CALI_LoadFPPN(c, t.stFPPN, t.ppstFPPNImage, t.pbHasLoadCaliErrImageMM, s, ci, pcFPPN);
    },
    [](const CALI_LOAD_TARGETS& t) {
        releaseSlots(t.stFPPN, kMaxFreqs, t.puiHandleFixBytes, headBytes<CaliParas_FPPN_V3>);
        if (t.ppstFPPNImage && *t.ppstFPPNImage) {
            freeRecord(t.ppstFPPNImage, t.stFPPN.puiFixBufferBytes, t.puiHandleFixBytes,
                       fppnImageBytes(*t.ppstFPPNImage));
        }
        if (t.pbHasLoadCaliErrImageMM)
            *t.pbHasLoadCaliErrImageMM = 0;
    }};

}  // namespace NAMESPACE_CORR
