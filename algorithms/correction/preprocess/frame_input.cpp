/*
 * Locates each sub-image and its embedded-data block in the caller's input, decodes the records,
 * picks the matching background and preprocesses the images in place. PRE_ParseInputData runs
 * PRE_GetInImgsAndEbdsBuffer, which fills pusInImgs and pcInEbds, and decodes records only when
 * every needed buffer was found. PRE_PreprocessData then works through those same pointers,
 * skipping slots left null, and rewrites the caller's pixel data directly.
 */
#include "preprocess/frame_input.h"

#include <cstring>

#include "common/corr_log.h"
#include "preprocess/embedded_data.h"
#include "qyaToolkitExec.h"

namespace NAMESPACE_CORR {

bool PRE_GetInImgsAndEbdsBuffer(const CORR_INDATAS* in, GLB_FIXVAR* v, uint32_t* puiSuccFlag,
                                uint8_t log) {
    // All slots are cleared first, so slots beyond ucInSubFrmsNum, or left over from a failed cut,
    // never keep an earlier frame's pointers.
    for (int k = 0; k < kMaxSubImages; ++k) {
        v->pusInImgs[k] = nullptr;
        v->pcInEbds[k] = nullptr;
    }
    const int n = v->ucInSubFrmsNum < kMaxSubImages ? v->ucInSubFrmsNum : kMaxSubImages;
    // S is the byte size of one 16-bit image; E is the byte size of one embedded block.
    const size_t S = size_t(v->usInWidth) * v->usInHeight * 2;
    const size_t E = v->uiEbdBytes;
    const CORR_EBD_TYPE ebd = v->eIsHasEbd;
    bool ok = true;

    // A missing single buffer fails at once; missing per-image buffers below are only flagged, so
    // every missing index gets logged.
    if (in->ucIsInDatasUsed == 1 && !in->pcInDepthMapBuffer) {
        *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP;
        LOG_Append(kRunLogFile, log, "\n    CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP: %s%s",
                   kGbkInvalidDepthMap, " (NULL == pstInDatas->pcInDepthMapBuffer)\n");
        return false;
    }
    for (int k = 0; k < n; ++k) {
        char* base = nullptr;
        if (in->ucIsInDatasUsed == 1) {
            char* B = in->pcInDepthMapBuffer;
            switch (ebd) {
                case CORR_EBD_BEFORE_IMG:
                    // In a single buffer each sub-image takes E + S bytes, wherever its block
                    // sits; e.g. 640x480 with E = 232 gives S = 614400, so sub-image 2 starts at
                    // 2*614632 = 1229264. Without embedded data the stride is S.
                    base = B + k * (E + S);
                    break;
                case CORR_EBD_AFTER_IMG:
                case CORR_ADDINFO_AFTER_IMG:
                    base = B + k * (S + E);
                    break;
                default:
                    base = B + k * S;
                    break;
            }
        } else {
            base = in->pcInSubframes[k];
            // A null sub-image marks failure, but the loop goes on and leaves that slot null.
            if (!base) {
                *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES;
                LOG_Append(kRunLogFile, log,
                           "\n    CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES:\n"
                           "    ------ qytcorrRunCorrection() -> CORR_INDATAS* pstInDatas -> "
                           "pcInSubframes[%d]: = NULL\n"
                           "           but pstInDatas->ucInImagesNum == %d\n",
                           k, n);
                ok = false;
                continue;
            }
        }
        // Before-image blocks sit at base with the image E bytes later; after-image blocks start S
        // bytes past base.
        switch (ebd) {
            case CORR_EBD_BEFORE_IMG:
                v->pcInEbds[k] = base;
                v->pusInImgs[k] = reinterpret_cast<uint16_t*>(base + E);
                break;
            case CORR_EBD_AFTER_IMG:
            case CORR_ADDINFO_AFTER_IMG:
                v->pusInImgs[k] = reinterpret_cast<uint16_t*>(base);
                v->pcInEbds[k] = base + S;
                break;
            case CORR_EBD_INDEPENDENT:
                v->pusInImgs[k] = reinterpret_cast<uint16_t*>(base);
                // Independent blocks come from the caller's own array, never from the frame
                // buffer.
                v->pcInEbds[k] = in->pcInEbds[k];
                if (!v->pcInEbds[k]) {
                    *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_IN_EBDS;
                    LOG_Append(
                        kRunLogFile, log,
                        "\n    CORR_ARITH_FAIL_INVALID_IN_EBDS:\n"
                        "    ------ qytcorrRunCorrection() -> CORR_INDATAS* pstInDatas -> "
                        "pcInEbds[%d]: = NULL\n"
                        "           but pstGlbFixVars->eIsHasEbd == CORR_EBD_INDEPENDENT (%d)\n"
                        "               && pstInDatas->ucInImagesNum == %d\n",
                        k, static_cast<int>(CORR_EBD_INDEPENDENT), n);
                    ok = false;
                }
                break;
            default:
                v->pusInImgs[k] = reinterpret_cast<uint16_t*>(base);
                break;
        }
    }
    return ok;
}

void PRE_ParseInputData(const CORR_INDATAS* in, GLB_FIXVAR* v, uint32_t* puiSuccFlag,
                        uint32_t* puiAbnormalFlag, uint8_t log) {
    (void)puiAbnormalFlag;
    // Records are decoded only after a complete cut; the decoder itself checks sensor type and
    // embedded-data mode.
    if (!PRE_GetInImgsAndEbdsBuffer(in, v, puiSuccFlag, log))
        return;
    PRE_ParseEbdsInfo_7391(v);
}

int GLB_GetBgId(const GLB_FIXVAR* v) {
    // With a gray integration time, the first background whose time equals it is chosen, e.g. gray
    // 500 with backgrounds {300, 500} gives 1, and no match gives -1. Without a gray time,
    // background 0 is used when it has a time.
    if (v->usGrayIntTimeUS != 0) {
        for (int b = 0; b < kMaxBgs; ++b) {
            if (v->usBgIntTimeUS[b] == v->usGrayIntTimeUS)
                return b;
        }
        return -1;
    }
    return v->usBgIntTimeUS[0] != 0 ? 0 : -1;
}

namespace {
// Pixel access goes through memcpy because image pointers are byte offsets into the caller's
// buffer and need not be 2-byte aligned.
inline uint16_t load(const uint16_t* p, size_t i) {
    uint16_t x;
    std::memcpy(&x, p + i, 2);
    return x;
}
inline void store(uint16_t* p, size_t i, uint16_t x) {
    std::memcpy(p + i, &x, 2);
}
}  // namespace

int PRE_PreprocessData(GLB_FIXVAR* v) {
    const size_t W = v->usInWidth;
    const int H = v->usInHeight;
    const int n = v->ucInSubFrmsNum < kMaxSubImages ? v->ucInSubFrmsNum : kMaxSubImages;
    // One band per worker thread; used reports that count only if a loop actually ran.
    const int bands = IF_GetThreadNum();
    int used = 0;
    if (v->ucEnableDataSwapHighLowBits == 1) {
        const unsigned shift = v->ucDataRightShiftBits;
        for (int k = 0; k < n; ++k) {
            uint16_t* img = v->pusInImgs[k];
            if (!img)
                continue;
            used = bands;
            // Each band swaps and shifts rows r0 to r1-1 of one image in place; e.g. 0x3412 with a
            // shift of 4 becomes 0x0123.
            IF_ForEachBand(H, bands, [img, shift, W](int, int r0, int r1) {
                // Local copies: the stores go through memcpy, which may alias the closure, and
                // reloading its fields on every pixel would keep the loop from vectorising.
                uint16_t* const p = img;
                const unsigned sh = shift;
                const size_t end = r1 * W;
                for (size_t i = r0 * W; i < end; ++i) {
                    uint16_t x = load(p, i);
                    x = static_cast<uint16_t>((x >> 8) | (x << 8));
                    store(p, i, sh >= 16 ? 0 : static_cast<uint16_t>(x >> sh));
                }
            });
        }
    }
    // Background subtraction needs both a background phase and its enable switch; otherwise only
    // the swap result is returned.
    if (!v->ucIsHasBgPhase || v->ucEnableSubBgPhase != 1)
        return used;
    const size_t len = W * H;
    const int freqs = v->ucModFreqsNum < kMaxFreqs ? v->ucModFreqsNum : kMaxFreqs;
    for (int f = 0; f < freqs; ++f) {
        // Frequencies without a phase or background start id are skipped; phase j pairs with
        // background j.
        if (v->cIn1stPhaseId[f] < 0 || v->cIn1stBgPhaseId[f] < 0)
            continue;
        for (int j = 0; j < v->ucDepthPhaseNum; ++j) {
            const int pi = v->cIn1stPhaseId[f] + j;
            const int bi = v->cIn1stBgPhaseId[f] + j;
            // Ids past the last slot are skipped so nothing indexes outside pusInImgs.
            if (pi >= kMaxSubImages || bi >= kMaxSubImages)
                continue;
            uint16_t* ph = v->pusInImgs[pi];
            const uint16_t* bg = v->pusInImgs[bi];
            if (!ph || !bg)
                continue;
            bool allZero = true;
            // An all-zero background counts as absent and leaves the phase image untouched.
            for (size_t i = 0; i < len && allZero; ++i)
                allZero = load(bg, i) == 0;
            if (allZero)
                continue;
            used = bands;
            IF_ForEachBand(H, bands, [ph, bg, W](int, int r0, int r1) {
                uint16_t* const p = ph;  // local copies, as above
                const uint16_t* const q = bg;
                const size_t end = r1 * W;
                for (size_t i = r0 * W; i < end; ++i) {
                    // E.g. phase 3000 and background 1000 give 2055 + 2000 = 4055; phase 100 and
                    // background 3000 give -845, clamped to 0.
                    const int x = 2055 + int(load(p, i)) - int(load(q, i));
                    store(p, i, static_cast<uint16_t>(x < 0 ? 0 : (x > 65535 ? 65535 : x)));
                }
            });
        }
    }
    return used;
}

}  // namespace NAMESPACE_CORR
