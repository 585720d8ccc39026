/*
 * Reports what a calibration blob holds and how each of its blocks loaded. CALI_Inspect checks the
 * length field and detects the version. It then loads the header alone, loads the whole
 * calibration into a temporary record store for the working frequencies, and builds one report per
 * block index and calibrated frequency. describe turns one slot of the load targets into a load
 * flag, bit names from the per-module tables and a short content summary. The text and JSON
 * renderers and the after-load log summary all read through it, and CALI_CheckBlob reduces an
 * inspection to pass or fail with a one-line reason.
 */
#include "calibration/cali_inspect.h"

#include <cstdarg>
#include <cstdio>

#include <cstring>

#include "calibration/cali_flags.h"
#include "calibration/cali_store.h"

namespace NAMESPACE_CORR {

namespace {

// One flag bit of a module and its macro name as text, so a load word can be shown bit by bit.
struct BitName {
    uint32_t uiBit;
    const char* pcName;
};

// Load-time bits of each module (the per-frame ones never come from a load).
#define B(x) \
    { x, #x }
// Names come out in table order, so reordering an entry changes the order of names in every report
// and log line for that module.
const BitName kBP[] = {B(BP_FAIL_INVALID_INCALIPARA), B(BP_FAIL_INVALID_CALI_MODID),
                       B(BP_FAIL_INVALID_CALI_FIRSTBYTEID), B(BP_FAIL_INVALID_CALI_VALIDFLAG),
                       B(BP_FAIL_INVALID_CALI_BUFFER)};
const BitName kMASK[] = {B(MASK_FAIL_INVALID_INCALIPARA),       B(MASK_FAIL_INVALID_CALI_MODID),
                         B(MASK_FAIL_INVALID_CALI_FIRSTBYTEID), B(MASK_FAIL_INVALID_CALI_VALIDFLAG),
                         B(MASK_FAIL_INVALID_CALI_FILETYPE),    B(MASK_FAIL_INVALID_CALI_BUFFER)};
const BitName kLEN[] = {B(LEN_FAIL_INVALID_INCALIPARA), B(LEN_FAIL_INVALID_CALI_MODID),
                        B(LEN_FAIL_INVALID_CALI_FIRSTBYTEID), B(LEN_FAIL_INVALID_CALI_VALIDFLAG),
                        B(LEN_FAIL_INVALID_CALIPARA)};
const BitName kT[] = {B(T_FAIL_INVALID_INCALIPARA),        B(T_FAIL_INVALID_CALI_MODID),
                      B(T_FAIL_INVALID_CALI_FIRSTBYTEID),  B(T_FAIL_INVALID_CALI_VALIDFLAG),
                      B(T_FAIL_INVALID_CALI_FREQ),         B(T_FAIL_INVALID_CALI_TEMPTYPE),
                      B(T_FAIL_INVALID_CALI_ERRPRECISION), B(T_FAIL_INVALID_CALI_FITMODE)};
const BitName kOFS[] = {B(OFS_FAIL_INVALID_INCALIPARA), B(OFS_FAIL_INVALID_CALI_MODID),
                        B(OFS_FAIL_INVALID_CALI_FIRSTBYTEID), B(OFS_FAIL_INVALID_CALI_VALIDFLAG),
                        B(OFS_FAIL_INVALID_CALI_FREQ)};
const BitName kFPPN[] = {
    B(FPPN_FAIL_INVALID_INCALIPARA),       B(FPPN_FAIL_INVALID_CALI_MODID),
    B(FPPN_FAIL_INVALID_CALI_FIRSTBYTEID), B(FPPN_FAIL_INVALID_CALI_VALIDFLAG),
    B(FPPN_FAIL_INVALID_CALI_FILETYPE),    B(FPPN_FAIL_INVALID_CALI_ERRPRECISION),
    B(FPPN_FAIL_INVALID_CALI_ERR_IMG),     B(FPPN_FAIL_INVALID_CALI_FITMODE)};
const BitName kWIG[] = {
    B(WIG_FAIL_INVALID_INCALIPARA),        B(WIG_FAIL_INVALID_CALI_MODID),
    B(WIG_FAIL_INVALID_CALI_FIRSTBYTEID),  B(WIG_FAIL_INVALID_CALI_VALIDFLAG),
    B(WIG_FAIL_INVALID_CALI_FREQ),         B(WIG_FAIL_INVALID_CALI_FILETYPE),
    B(WIG_FAIL_INVALID_CALI_ERRPRECISION), B(WIG_FAIL_INVALID_CALI_LUT_LEN),
    B(WIG_FAIL_INVALID_CALI_LUT_DISTZOOM), B(WIG_FAIL_INVALID_CALI_STEPDIST),
    B(WIG_FAIL_INVALID_CALI_FITMODE),      B(WIG_FAIL_INVALID_CALI_FITPARA_LEN)};
const BitName kFPN[] = {B(FPN_FAIL_INVALID_CALI_MODID),       B(FPN_FAIL_INVALID_INCALIPARA),
                        B(FPN_FAIL_INVALID_CALI_FIRSTBYTEID), B(FPN_FAIL_INVALID_CALI_VALIDFLAG),
                        B(FPN_FAIL_INVALID_CALI_FILETYPE),    B(FPN_FAIL_INVALID_CALI_ERR)};
const BitName kLUMA[] = {
    B(LUMA_FAIL_INVALID_CALI_MODID),        B(LUMA_FAIL_INVALID_INCALIPARA),
    B(LUMA_FAIL_INVALID_CALI_FIRSTBYTEID),  B(LUMA_FAIL_INVALID_CALI_VALIDFLAG),
    B(LUMA_FAIL_INVALID_CALI_RESO),         B(LUMA_FAIL_INVALID_CALI_RAW_RESO),
    B(LUMA_FAIL_INVALID_CALI_START_RAW_XY), B(LUMA_FAIL_INVALID_CALI_FILETYPE),
    B(LUMA_FAIL_INVALID_LUMA_PARAS)};
const BitName kPHASE[] = {
    B(PHASE_FPPN_FAIL_INVALID_CALI_MODID),        B(PHASE_FPPN_FAIL_INVALID_INCALIPARA),
    B(PHASE_FPPN_FAIL_INVALID_CALI_FIRSTBYTEID),  B(PHASE_FPPN_FAIL_INVALID_CALI_VALIDFLAG),
    B(PHASE_FPPN_FAIL_INVALID_CALI_RESO),         B(PHASE_FPPN_FAIL_INVALID_CALI_RAW_RESO),
    B(PHASE_FPPN_FAIL_INVALID_CALI_START_RAW_XY), B(PHASE_FPPN_FAIL_INVALID_LUMA_PARAS)};
const BitName kREG[] = {B(REG_FAIL_INVALID_INCALIPARA), B(REG_FAIL_INVALID_CALI_FIRSTBYTEID),
                        B(REG_FAIL_INVALID_CALI_MODID), B(REG_FAIL_INVALID_CALI_VALIDFLAG)};
#undef B

// Names each bit of f that the table knows, then prints any remaining bits as one hex value. If a
// table held only 0x1 and 0x2, f = 0x9 would give the name of 0x1 followed by "0x8"; f = 0 gives
// an empty vector.
template <size_t N>
std::vector<std::string> namesOf(const BitName (&t)[N], uint32_t f) {
    std::vector<std::string> v;
    uint32_t known = 0;
    for (const BitName& b : t) {
        known |= b.uiBit;
        if (f & b.uiBit)
            v.emplace_back(b.pcName);
    }
    if (f & ~known) {
        char s[32];
        std::snprintf(s, sizeof s, "0x%X", f & ~known);
        v.emplace_back(s);
    }
    return v;
}

// These four kinds have one block per calibrated frequency and one slot per working frequency;
// every other kind uses slot 0 only.
bool perFreq(CALI_BLOCK_KIND k) {
    return k == CALI_BLOCK_T || k == CALI_BLOCK_OFS || k == CALI_BLOCK_FPPN || k == CALI_BLOCK_WIG;
}

// Reads slot s of a target. A missing success array reads as not loaded, a missing flag array as
// flag 0, and a missing record array as no record.
template <class R>
void loadWord(const CALI_TARGET<R>& t, int s, bool* ok, uint32_t* f, const R** rec) {
    *ok = t.pbCaliParaLoadSucc && t.pbCaliParaLoadSucc[s] != 0;
    *f = t.puiCaliParaLoadSuccFlag ? t.puiCaliParaLoadSuccFlag[s] : 0;
    *rec = t.ppstCaliParas ? t.ppstCaliParas[s] : nullptr;
}

// Output longer than the 512-byte buffer is cut short by vsnprintf, which still ends it with a
// NUL.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char s[512];
    va_list a;
    va_start(a, f);
    std::vsnprintf(s, sizeof s, f, a);
    va_end(a);
    return s;
}

// Load word, bit names and a content summary of one block from the targets (slot s).
void describe(const CALI_LOAD_TARGETS& t, CALI_BLOCK_KIND k, int s, CALI_BLOCK_REPORT* r) {
    bool ok = false;
    uint32_t f = 0;
    switch (k) {
        case CALI_BLOCK_BP: {
            const BPCaliParas_V3* p;
            loadWord(t.stBP, 0, &ok, &f, &p);
            if (p)
                r->strSummary = fmt("%u points, %u rows, %u columns", p->uiValidBPCnt,
                                    p->uiValidBPRowsCnt, p->uiValidBPColsCnt);
            r->vBitNames = namesOf(kBP, f);
            break;
        }
        case CALI_BLOCK_MASK: {
            const MaskCaliParas* p;
            loadWord(t.stMASK, 0, &ok, &f, &p);
            if (p)
                r->strSummary =
                    p->eMaskCaliFileType == MASK_CALI_FILE_TYPE_ROWS ? "row ranges" : "bit image";
            r->vBitNames = namesOf(kMASK, f);
            break;
        }
        case CALI_BLOCK_LEN: {
            const CaliParas_LenV3* p;
            loadWord(t.stLEN, 0, &ok, &f, &p);
            if (p)
                r->strSummary =
                    fmt("fx %.2f fy %.2f cx %.2f cy %.2f", double(p->fLenParas[0]),
                        double(p->fLenParas[1]), double(p->fLenParas[2]), double(p->fLenParas[3]));
            r->vBitNames = namesOf(kLEN, f);
            break;
        }
        case CALI_BLOCK_T: {
            const CaliParas_TemperatureV3* p;
            loadWord(t.stT, s, &ok, &f, &p);
            if (p)
                r->strSummary = fmt("sensor type %d, driver type %d, order %d", p->eTSensorType,
                                    p->eTDriverType, p->ucFitMode);
            r->vBitNames = namesOf(kT, f);
            break;
        }
        case CALI_BLOCK_OFS: {
            const CaliParas_OFS* p;
            loadWord(t.stOFS, s, &ok, &f, &p);
            if (p)
                r->strSummary = fmt("global %.3f mm, %d column blocks", double(p->fOffsetGlobalMM),
                                    p->ucBlockOffsetLen);
            r->vBitNames = namesOf(kOFS, f);
            break;
        }
        case CALI_BLOCK_FPPN: {
            const CaliParas_FPPN_V3* p;
            loadWord(t.stFPPN, s, &ok, &f, &p);
            if (p)
                r->strSummary =
                    fmt("type %d (%s), fit mode %d, image element %d", p->ucCaliFileType,
                        p->ucCaliFileType == FPPN_CALI_FILE_IMG   ? "image"
                        : p->ucCaliFileType == FPPN_CALI_FILE_FIT ? "fit"
                                                                  : "fit and image",
                        p->ucFitMode, static_cast<int>(p->eFPPNErrImgType));
            r->vBitNames = namesOf(kFPPN, f);
            break;
        }
        case CALI_BLOCK_WIG: {
            const CaliParas_Wiggling_V3* p;
            loadWord(t.stWIG, s, &ok, &f, &p);
            // A look-up-table record is summarised by its table geometry; any other file type by
            // its fit mode and coefficient count.
            if (p && p->ucCaliFileType == WIG_CALI_FILE_LUT)
                r->strSummary = fmt("table of %d points from %d mm every %d mm", p->usLUTLen,
                                    p->usLUT_StartDistMM, p->ucLUT_StepDistMM);
            else if (p)
                r->strSummary = fmt("fit mode %d, %d coefficients", p->ucFitMode, p->ucFitParasLen);
            r->vBitNames = namesOf(kWIG, f);
            break;
        }
        case CALI_BLOCK_FPN: {
            const CaliParas_GrayFPN* p;
            loadWord(t.stFPN, 0, &ok, &f, &p);
            if (p)
                r->strSummary =
                    p->ucCaliFileType == FPN_CALI_ERR_TYPE_COLS ? "column errors" : "error image";
            r->vBitNames = namesOf(kFPN, f);
            break;
        }
        case CALI_BLOCK_LUMA: {
            const CaliParas_GrayLuma* p;
            loadWord(t.stLUMA, 0, &ok, &f, &p);
            if (p)
                r->strSummary = fmt("blocks of %d x %d pixels", p->ucBlockXpixel, p->ucBlockYpixel);
            r->vBitNames = namesOf(kLUMA, f);
            break;
        }
        case CALI_BLOCK_PHASE_FPPN: {
            const CaliParas_PhaseFPPN* p;
            loadWord(t.stPhaseFPPN, 0, &ok, &f, &p);
            if (p)
                r->strSummary = fmt("two-phase mode %d", p->ucIs2PhaseMode);
            r->vBitNames = namesOf(kPHASE, f);
            break;
        }
        case CALI_BLOCK_REG: {
            const CaliParas_Registration* p;
            loadWord(t.stREG, 0, &ok, &f, &p);
            if (p)
                r->strSummary = p->bIsRgbCameraLeft ? "colour camera left" : "colour camera right";
            r->vBitNames = namesOf(kREG, f);
            break;
        }
        default:
            // An unlisted kind (AE among them) is marked as not run, and bLoaded and uiLoadFlag
            // keep whatever the caller set.
            r->bLoaderRan = false;
            return;
    }
    r->bLoaded = ok;
    r->uiLoadFlag = f;
}

// The declared total length, read little-endian from the first four bytes: 0x10 0x01 0x00 0x00
// gives 0x110 = 272.
uint32_t declared(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

std::string jsonEscape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            o += fmt("\\u%04x", c);
        } else {
            o += c;
        }
    }
    return o;
}

// Stops at the first NUL or at n, whichever comes first, so a field filled to its end without a
// terminator is not read past n.
std::string cstr(const char* p, size_t n) {
    size_t k = 0;
    while (k < n && p[k])
        ++k;
    return std::string(p, k);
}

}  // namespace

// Picks the bit table by block kind; a kind without one gives an empty vector.
std::vector<std::string> CALI_LoadBitNames(CALI_BLOCK_KIND k, uint32_t f) {
    CALI_BLOCK_REPORT r{};
    CALI_LOAD_TARGETS none;
    (void)none;
    switch (k) {
        case CALI_BLOCK_BP:
            return namesOf(kBP, f);
        case CALI_BLOCK_MASK:
            return namesOf(kMASK, f);
        case CALI_BLOCK_LEN:
            return namesOf(kLEN, f);
        case CALI_BLOCK_T:
            return namesOf(kT, f);
        case CALI_BLOCK_OFS:
            return namesOf(kOFS, f);
        case CALI_BLOCK_FPPN:
            return namesOf(kFPPN, f);
        case CALI_BLOCK_WIG:
            return namesOf(kWIG, f);
        case CALI_BLOCK_FPN:
            return namesOf(kFPN, f);
        case CALI_BLOCK_LUMA:
            return namesOf(kLUMA, f);
        case CALI_BLOCK_PHASE_FPPN:
            return namesOf(kPHASE, f);
        case CALI_BLOCK_REG:
            return namesOf(kREG, f);
        default:
            return r.vBitNames;
    }
}

// Accepts only a blob whose first four bytes declare a length of at least 4 and no more than the n
// bytes held. For example, n = 100 with a declared 120 fails, and so does a declared 2.
bool CALI_CheckBlobBytes(const uint8_t* b, size_t n, std::string* why) {
    auto fail = [&](std::string s) {
        if (why)
            *why = std::move(s);
        return false;
    };
    if (!b || n < 4)
        return fail(fmt("blob of %zu bytes has no length field", b ? n : size_t(0)));
    const uint32_t len = declared(b);
    if (len > n)
        return fail(fmt("declared length %u passes the %zu bytes held", len, n));
    if (len < 4)
        return fail(fmt("declared length %u is shorter than its own field", len));
    return true;
}

void CALI_Inspect(const uint8_t* b, size_t n, const std::vector<float>& freqs,
                  CALI_INSPECTION* out) {
    *out = CALI_INSPECTION{};
    // out was reset above, so a return at any stage leaves every later field at its default.
    if (!CALI_CheckBlobBytes(b, n, &out->strReason)) {
        out->eVerdict = CALI_UNREADABLE;
        return;
    }
    const char* pc = reinterpret_cast<const char*>(b);
    out->eVersion = CALI_DetectVersion(pc);
    if (out->eVersion == CALI_PARAS_UNKNOWN) {
        out->eVerdict = CALI_REJECTED;
        out->strReason = "unknown version text at byte 4";
        return;
    }
    // Loader log text collects in strLog rather than a file.
    CALI_LOG log{nullptr, 0, &out->strLog};
    // Header alone first: the working frequencies default to the calibration's.
    if (CALI_LoadCommon(pc, out->eVersion, &out->stCommon, &log) != 0) {
        out->eVerdict = CALI_REJECTED;
        out->strReason = "header rejected";
        return;
    }
    // The header pass's log text is dropped, so strLog holds only what the full load wrote.
    out->strLog.clear();
    GLB_FIXVAR v{};
    const int F = out->stCommon.ucCaliModFreqsNum;
    // No frequencies given means the calibrated ones are used; either list is capped at kMaxFreqs
    // entries, which also bounds the fModFreqsMHZ writes below.
    if (freqs.empty()) {
        for (int i = 0; i < F && i < kMaxFreqs; ++i)
            out->vWorkFreqsMHz.push_back(out->stCommon.usCaliModFreqMHZ[i]);
    } else {
        for (size_t i = 0; i < freqs.size() && i < size_t(kMaxFreqs); ++i)
            out->vWorkFreqsMHz.push_back(freqs[i]);
    }
    for (size_t i = 0; i < out->vWorkFreqsMHz.size(); ++i)
        v.fModFreqsMHZ[i] = out->vWorkFreqsMHz[i];
    v.ucModFreqsNum = static_cast<uint8_t>(out->vWorkFreqsMHz.size());
    v.ucDepthPhaseNum = 4;
    CALI_RECORD_STORE st;
    if (!CALI_LoadCaliParas(pc, nullptr, nullptr, &st.targets, &v, &log, &out->stCommon)) {
        out->eVerdict = CALI_REJECTED;
        out->strReason = "calibration rejected (header, frequencies or geometry)";
        return;
    }
    out->eVerdict = CALI_ACCEPTED;
    // For each calibrated frequency index, this holds the first working slot mapped to it, or -1
    // when none is. Mapped ids {1, 1, 0} give slotOfCali[0] = 2 and slotOfCali[1] = 0, because the
    // second slot on id 1 is ignored.
    int8_t slotOfCali[kCaliMaxFreqs];
    std::memset(slotOfCali, -1, sizeof slotOfCali);
    int8_t ids[kMaxFreqs];
    CALI_MapFrequencies(&out->stCommon, v.fModFreqsMHZ, ids);
    for (int s = 0; s < v.ucModFreqsNum; ++s) {
        if (ids[s] >= 0 && ids[s] < kCaliMaxFreqs && slotOfCali[int(ids[s])] < 0)
            slotOfCali[int(ids[s])] = static_cast<int8_t>(s);
    }
    const CALI_COMMON_PARAS& h = out->stCommon;
    const int M = h.ucParasModulesNum;
    // Fs keeps per-frequency block loops inside the calibration's frequency arrays even when the
    // header declares more frequencies.
    const int Fs = F < kCaliMaxFreqs ? F : kCaliMaxFreqs;
    for (int k = 0; k < CALI_BLOCK_END; ++k) {
        const auto kind = static_cast<CALI_BLOCK_KIND>(k);
        const int nf = perFreq(kind) ? Fs : 1;
        for (int f = 0; f < nf; ++f) {
            const int idx = CALI_BlockIndex(out->eVersion, kind, F, f);
            // Indexes outside the header's block count or the fixed block array produce no report
            // at all.
            if (idx < 0 || idx >= M || idx >= kCaliMaxBlocks)
                continue;
            CALI_BLOCK_REPORT r{};
            r.eKind = kind;
            r.iCaliFreqID = perFreq(kind) ? f : -1;
            r.usFreqMHz = perFreq(kind) ? h.usCaliModFreqMHZ[f] : 0;
            r.iIndex = idx;
            r.uiOffset = h.uiParasFirstByteId[idx];
            // A block runs to the next block's first byte, or to the declared total for the last
            // block. Offsets 100 and 160 give a length of 60, and a next offset not above this one
            // gives 0.
            const uint32_t next = idx + 1 < M ? h.uiParasFirstByteId[idx + 1] : h.uiTotalBytesLen;
            r.uiLength = next > r.uiOffset ? next - r.uiOffset : 0;
            r.ucValid = h.ucParasValidFlag[idx];
            r.bLoaderRan = true;
            int s = 0;
            if (perFreq(kind)) {
                // A calibrated frequency that no working slot uses was never loaded, so its block
                // is listed without load results.
                s = slotOfCali[f];
                if (s < 0) {
                    r.bLoaderRan = false;
                    r.strSummary = "frequency not in use";
                    out->vBlocks.push_back(r);
                    continue;
                }
            }
            // AE blocks are listed but never read by a loader.
            if (kind == CALI_BLOCK_AE) {
                r.bLoaderRan = false;
                r.strSummary = "not read";
            } else {
                describe(st.targets, kind, s, &r);
            }
            out->vBlocks.push_back(r);
        }
    }
}

// Runs a full inspection on the calibrated frequencies. The reason reads like "rejected (header
// rejected)", optionally followed by ": " and the first log line.
bool CALI_CheckBlob(const uint8_t* b, size_t n, std::string* why) {
    CALI_INSPECTION r{};
    CALI_Inspect(b, n, {}, &r);
    if (r.eVerdict == CALI_ACCEPTED)
        return true;
    if (why) {
        *why = std::string(r.eVerdict == CALI_UNREADABLE ? "unreadable" : "rejected") + " (" +
               r.strReason + ")";
        // The loaders' first word on it, when they said one.
        const size_t a = r.strLog.find_first_not_of(" \n");
        if (a != std::string::npos) {
            // When no newline follows, e stays npos and substr takes the rest of the log.
            const size_t e = r.strLog.find('\n', a);
            *why += ": " + r.strLog.substr(a, e == std::string::npos ? e : e - a);
        }
    }
    return false;
}

std::string CALI_InspectionText(const CALI_INSPECTION& x) {
    std::string o;
    // Indexed by eVerdict, so the order here has to follow the verdict enum's values.
    static const char* kVerdict[] = {"accepted", "rejected", "unreadable"};
    o += fmt("verdict: %s", kVerdict[x.eVerdict]);
    if (!x.strReason.empty())
        o += " (" + x.strReason + ")";
    o += "\n";
    // An unreadable blob never had its header loaded, so only the verdict line is written.
    if (x.eVerdict == CALI_UNREADABLE)
        return o;
    const CALI_COMMON_PARAS& h = x.stCommon;
    o += fmt("version: %s\n", x.eVersion == CALI_PARAS_V3_1 ? "3.1"
                              : x.eVersion == CALI_PARAS_V3 ? "3"
                                                            : "unknown");
    o += fmt("declared length: %u\nsensor: %s\nfrequencies (MHz):", h.uiTotalBytesLen,
             cstr(h.cSensorID, sizeof h.cSensorID).c_str());
    for (int i = 0; i < h.ucCaliModFreqsNum && i < kCaliMaxFreqs; ++i)
        o += fmt(" %u", h.usCaliModFreqMHZ[i]);
    o += fmt("\nblocks: %u\ncalibrated image: %u x %u of %u x %u from (%u, %u), binning %u\n",
             h.ucParasModulesNum, h.usCaliWidth, h.usCaliHeight, h.usPixelRawResoWidth,
             h.usPixelRawResoHeight, h.usPixelOutStartRawX, h.usPixelOutStartRawY,
             h.ucCaliBinningType);
    // Only version 3.1 headers carry the precision and base-frequency fields.
    if (x.eVersion == CALI_PARAS_V3_1)
        o += fmt("precision: %g mm\nbase frequency: %s\n", double(h.fErrPrecisionMM),
                 h.bHasMaxFreq ? fmt("%g MHz", double(h.fMaxFreqMHz)).c_str() : "absent");
    for (const CALI_BLOCK_REPORT& r : x.vBlocks) {
        o += fmt("  [%3d] %-10s", r.iIndex, CALI_BlockKindName(r.eKind));
        // Nine spaces match the width of " %4u MHz" (1 + 4 + 4 characters), so single-block kinds
        // line up with per-frequency ones.
        o += r.iCaliFreqID >= 0 ? fmt(" %4u MHz", r.usFreqMHz) : std::string(9, ' ');
        o += fmt(" offset %7u length %7u valid %u  ", r.uiOffset, r.uiLength, r.ucValid);
        // A dash marks a block no loader looked at. Otherwise the line shows loaded, or failed
        // with the raw flag and its bit names.
        if (!r.bLoaderRan)
            o += "-";
        else if (r.bLoaded)
            o += "loaded";
        else {
            o += fmt("failed 0x%X", r.uiLoadFlag);
            for (const std::string& n : r.vBitNames)
                o += " " + n;
        }
        if (!r.strSummary.empty())
            o += "  (" + r.strSummary + ")";
        o += "\n";
    }
    if (!x.strLog.empty())
        o += "log:\n" + x.strLog;
    return o;
}

// Carries the same content as the text form. An unreadable blob gets only verdict and reason, and
// bit names go out unescaped because they are macro names or hex values.
std::string CALI_InspectionJson(const CALI_INSPECTION& x) {
    static const char* kVerdict[] = {"accepted", "rejected", "unreadable"};
    const CALI_COMMON_PARAS& h = x.stCommon;
    std::string o = "{";
    o += fmt("\"verdict\":\"%s\",\"reason\":\"%s\"", kVerdict[x.eVerdict],
             jsonEscape(x.strReason).c_str());
    if (x.eVerdict != CALI_UNREADABLE) {
        o += fmt(",\"version\":\"%s\"", x.eVersion == CALI_PARAS_V3_1 ? "3.1"
                                        : x.eVersion == CALI_PARAS_V3 ? "3"
                                                                      : "unknown");
        o +=
            fmt(",\"header\":{\"uiTotalBytesLen\":%u,\"cSensorID\":\"%s\","
                "\"ucCaliModFreqsNum\":%u,\"ucParasModulesNum\":%u,\"usCaliWidth\":%u,"
                "\"usCaliHeight\":%u,\"usPixelRawResoWidth\":%u,\"usPixelRawResoHeight\":%u,"
                "\"usPixelOutStartRawX\":%u,\"usPixelOutStartRawY\":%u,\"ucCaliBinningType\":%u,"
                "\"usCaliModFreqMHZ\":[",
                h.uiTotalBytesLen, jsonEscape(cstr(h.cSensorID, sizeof h.cSensorID)).c_str(),
                h.ucCaliModFreqsNum, h.ucParasModulesNum, h.usCaliWidth, h.usCaliHeight,
                h.usPixelRawResoWidth, h.usPixelRawResoHeight, h.usPixelOutStartRawX,
                h.usPixelOutStartRawY, h.ucCaliBinningType);
        for (int i = 0; i < h.ucCaliModFreqsNum && i < kCaliMaxFreqs; ++i)
            o += fmt("%s%u", i ? "," : "", h.usCaliModFreqMHZ[i]);
        o += "]";
        if (x.eVersion == CALI_PARAS_V3_1) {
            o += fmt(",\"fErrPrecisionMM\":%g", double(h.fErrPrecisionMM));
            // A missing base frequency is written as JSON null rather than left out, so the key is
            // always present for version 3.1.
            o += h.bHasMaxFreq ? fmt(",\"fMaxFreqMHz\":%g", double(h.fMaxFreqMHz))
                               : std::string(",\"fMaxFreqMHz\":null");
        }
        o += "},\"workFreqsMHz\":[";
        for (size_t i = 0; i < x.vWorkFreqsMHz.size(); ++i)
            o += fmt("%s%g", i ? "," : "", double(x.vWorkFreqsMHz[i]));
        o += "],\"blocks\":[";
        for (size_t i = 0; i < x.vBlocks.size(); ++i) {
            const CALI_BLOCK_REPORT& r = x.vBlocks[i];
            o +=
                fmt("%s{\"index\":%d,\"kind\":\"%s\",\"freqMHz\":%u,\"offset\":%u,\"length\":%u,"
                    "\"valid\":%u,\"loaderRan\":%s,\"loaded\":%s,\"loadFlag\":%u,\"bits\":[",
                    i ? "," : "", r.iIndex, CALI_BlockKindName(r.eKind), r.usFreqMHz, r.uiOffset,
                    r.uiLength, r.ucValid, r.bLoaderRan ? "true" : "false",
                    r.bLoaded ? "true" : "false", r.uiLoadFlag);
            for (size_t k = 0; k < r.vBitNames.size(); ++k)
                o += fmt("%s\"%s\"", k ? "," : "", r.vBitNames[k].c_str());
            o += fmt("],\"summary\":\"%s\"}", jsonEscape(r.strSummary).c_str());
        }
        o += "]";
        o += fmt(",\"log\":\"%s\"", jsonEscape(x.strLog).c_str());
    }
    o += "}\n";
    return o;
}

// Writes the header in two lines, then one line per slot that holds a load result. Per-frequency
// kinds are scanned over all kMaxFreqs slots, because slots rather than calibration indexes hold
// the records.
void CALI_LogLoadSummary(const CALI_LOG* lg, const CALI_COMMON_PARAS* h,
                         const CALI_LOAD_TARGETS* t) {
    CALI_Log(lg, "\nCalibration parameters loaded:\n");
    CALI_Log(lg, "    version %s, %u bytes, sensor %s, %u frequencies, %u blocks\n",
             h->eVersion == CALI_PARAS_V3_1 ? "3.1" : "3", h->uiTotalBytesLen,
             cstr(h->cSensorID, sizeof h->cSensorID).c_str(), h->ucCaliModFreqsNum,
             h->ucParasModulesNum);
    CALI_Log(lg, "    calibrated image %u x %u of %u x %u from (%u, %u), binning %u\n",
             h->usCaliWidth, h->usCaliHeight, h->usPixelRawResoWidth, h->usPixelRawResoHeight,
             h->usPixelOutStartRawX, h->usPixelOutStartRawY, h->ucCaliBinningType);
    for (int k = 0; k < CALI_BLOCK_END; ++k) {
        const auto kind = static_cast<CALI_BLOCK_KIND>(k);
        if (kind == CALI_BLOCK_AE)
            continue;
        for (int s = 0; s < (perFreq(kind) ? kMaxFreqs : 1); ++s) {
            CALI_BLOCK_REPORT r{};
            r.bLoaderRan = true;
            describe(*t, kind, s, &r);
            // A slot that has neither a success nor any flag bit stays silent.
            if (!r.bLoaded && r.uiLoadFlag == 0)
                continue;  // slot without a loader run
            std::string bits;
            for (const std::string& n : r.vBitNames)
                bits += " " + n;
            CALI_Log(lg, "    %-10s slot %d: %s%s%s%s\n", CALI_BlockKindName(kind), s,
                     r.bLoaded ? "loaded" : "failed", bits.c_str(),
                     r.strSummary.empty() ? "" : ", ", r.strSummary.c_str());
        }
    }
}

}  // namespace NAMESPACE_CORR
