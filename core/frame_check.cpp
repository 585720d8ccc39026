/*
 * Validates the embedded-data records of a raw frame's sub-images before correction. Each
 * sub-image's information line is decoded into a record. The records are then compared with the
 * configured read-out window, and with sub-image 0 for base frequency and frame number. Last, the
 * phase images of each modulation frequency are checked against that frequency's first phase
 * image. The first mismatch ends the check, with its message passed out through Fail.
 */
#include "frame_check.h"

#include <cstring>

#include "preprocess/embedded_data.h"

namespace QySdk {

namespace {

using NAMESPACE_CORR::EMBEDDED_DATA_t;

// Stores the message only when the caller gave a place for it and always returns false, so every
// failing check is a single return of Fail.
bool Fail(std::string* why, std::string s) {
    if (why != nullptr)
        *why = std::move(s);
    return false;
}

// The step as the correction takes it: 0 stands for 32.
uint32_t Step(uint8_t s) {
    // For example, a record x_step of 0 compares equal to a configured xStep of 32.
    return s == 0 ? 32 : s;
}

}  // namespace

bool CheckFrameRecords(const CORR_INDATAS& in, const FrameExpectation& e, std::string* why) {
    const uint32_t n = qytcorrGetUsecaseImagesCnt(e.usecase, e.depthPhaseNum);
    // Zero means the usecase has no sub-images to check; more than 18 is refused because the
    // records are read into an array of 18.
    if (n == 0 || n > 18)
        return Fail(why, "usecase " + std::to_string(e.usecase) + " has no frame layout");
    // Each record byte occupies one 16-bit sample, so a line shorter than twice kEbdRecordBytes
    // cannot hold a whole record.
    if (e.ebdBytes < 2 * NAMESPACE_CORR::kEbdRecordBytes)
        return Fail(why, "information line of " + std::to_string(e.ebdBytes) +
                             " bytes cannot hold a record");
    EMBEDDED_DATA_t rec[18];
    for (uint32_t k = 0; k < n; ++k) {
        if (in.pcInEbds[k] == nullptr)
            return Fail(why, "sub-image " + std::to_string(k) + " has no information line");
        // Without byte swapping the reader leaves the block as it is.
        NAMESPACE_CORR::PRE_GetThisEbdStruct_7391(in.pcInEbds[k], e.ebdBytes,
                                                  CORR_ADDINFO_AFTER_IMG, 0, 0, &rec[k]);
    }
    // Sub-image 0's base frequency is the reference for every other sub-image and is passed to the
    // modulation frequency decoding below.
    const int32_t base = NAMESPACE_CORR::PRE_GetMaxFreqFromEbd(rec[0]);
    for (uint32_t k = 0; k < n; ++k) {
        const EMBEDDED_DATA_t& r = rec[k];
        // Built only on a failure: a good frame allocates nothing here.
        auto sub = [k] { return "sub-image " + std::to_string(k) + ": "; };
        if (r.x_start != e.xStart || r.y_start != e.yStart || Step(r.x_step) != e.xStep ||
            Step(r.y_step) != e.yStep)
            return Fail(why, sub() + "read-out window from (" + std::to_string(r.x_start) + ", " +
                                 std::to_string(r.y_start) + ") step " +
                                 std::to_string(Step(r.x_step)) + "x" +
                                 std::to_string(Step(r.y_step)) + ", configured (" +
                                 std::to_string(e.xStart) + ", " + std::to_string(e.yStart) +
                                 ") step " + std::to_string(e.xStep) + "x" +
                                 std::to_string(e.yStep));
        const int32_t f = NAMESPACE_CORR::PRE_GetMaxFreqFromEbd(r);
        if (f != base)
            return Fail(why, sub() + "base frequency " + std::to_string(f) + " MHz, sub-image 0 " +
                                 std::to_string(base) + " MHz");
        if (r.depth_map_cnt != rec[0].depth_map_cnt)
            return Fail(why, sub() + "frame number " + std::to_string(r.depth_map_cnt) +
                                 ", sub-image 0 " + std::to_string(rec[0].depth_map_cnt));
    }
    const uint32_t freqs = qytcorrGetUsecaseModFreqsCnt(e.usecase);
    // At most four frequencies are checked, whatever count the usecase reports.
    for (uint32_t i = 0; i < freqs && i < 4; ++i) {
        const int first =
            qytcorrGetUsecaseThisFreq1stPhIdx(e.usecase, e.depthPhaseNum, static_cast<int32_t>(i));
        // A negative first index skips this frequency.
        if (first < 0)
            continue;
        for (uint32_t j = 0; j < e.depthPhaseNum; ++j) {
            const uint32_t k = static_cast<uint32_t>(first) + j;
            // Stops at the last record read, so a phase run reaching past n never indexes an
            // unread record.
            if (k >= n)
                break;
            const EMBEDDED_DATA_t& r = rec[k];
            const float mhz = NAMESPACE_CORR::PRE_GetModFreqFromEbd(r, base);
            // Written as a negation so that a NaN frequency fails as well as zero or a negative
            // value.
            if (!(mhz > 0.0f))
                return Fail(why, "phase image " + std::to_string(k) + " of frequency " +
                                     std::to_string(i) + " is not modulated");
            // Only the first byte of SeqCtrl2 is compared, between each phase image and the first
            // phase image of its frequency; for j = 0 the record is compared with itself.
            if (std::memcmp(&r.SeqCtrl2, &rec[first].SeqCtrl2, 1) != 0)
                return Fail(why, "phase image " + std::to_string(k) + " of frequency " +
                                     std::to_string(i) +
                                     " has another modulation frequency than its first");
        }
    }
    return true;
}

}  // namespace QySdk
