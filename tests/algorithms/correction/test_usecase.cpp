// Usecase table and its queries, checked against the composition rules; work-mode choice.
#include <gtest/gtest.h>

#include <string>

#include "common/usecase.h"
#include "qytcorr/qytcorr.h"

using namespace NAMESPACE_CORR;

namespace {

// Arrival order of each usecase: P = next frequency's phases, Q = next frequency's background
// phases, G = gray, g = a second gray no step reads, K = background.
const char* const kOrder[33] = {"",      "G",      "K",     "GK",     "KG",    "P",     "PG",
                                "PK",    "PGK",    "PKG",   "KGKP",   "KPKG",  "GKPgK", "PQ",
                                "PQG",   "PP",     "PPG",   "PPK",    "PGPK",  "PKPG",  "PQPQ",
                                "PQPGQ", "PGQPKQ", "PPP",   "PPPG",   "PPPK",  "PPGPK", "PPKPG",
                                "PPPP",  "PPPPG",  "PPPPK", "PPPGPK", "PPPKPG"};

struct Derived {
    int images = 0, freqs = 0;
    int phase[4] = {-1, -1, -1, -1}, bgPhase[4] = {-1, -1, -1, -1}, gray = -1, bg[2] = {-1, -1};
};

Derived derive(int usecase, int phases) {
    Derived d;
    if (usecase < 1 || usecase > 32)
        return d;
    // Usecases 10 to 12 keep the four-phase indices whatever the phase count.
    const bool fixedLayout = usecase >= 10 && usecase <= 12;
    const int step = fixedLayout ? 4 : phases;
    int idx = 0, p = 0, q = 0, b = 0, grays = 0;
    for (char c : std::string(kOrder[usecase])) {
        switch (c) {
            case 'P':
                d.phase[p++] = idx;
                idx += step;
                break;
            case 'Q':
                d.bgPhase[q++] = idx;
                idx += step;
                break;
            case 'G':
                d.gray = idx++;
                ++grays;
                break;
            case 'g':
                ++idx;
                ++grays;
                break;
            default:
                d.bg[b++] = idx++;
                break;
        }
    }
    d.freqs = p;
    // Count rule: P x frequencies x (2 with background phases) + gray + backgrounds; the
    // second gray of usecase 12 is one image more.
    d.images = phases * p * (q > 0 ? 2 : 1) + grays + b;
    return d;
}

}  // namespace

// Guards against a wrong entry anywhere in the table, for both phase counts.
TEST(CorrUsecase, TableMatchesCompositionRules) {
    for (int phases : {4, 2}) {
        for (int u = 0; u <= 34; ++u) {
            SCOPED_TRACE("usecase " + std::to_string(u) + ", phases " + std::to_string(phases));
            const Derived d = derive(u, phases);
            const uint8_t id = static_cast<uint8_t>(u);
            EXPECT_EQ(qytcorrGetUsecaseImagesCnt(id, static_cast<uint8_t>(phases)), d.images);
            EXPECT_EQ(qytcorrGetUsecaseModFreqsCnt(id), d.freqs);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(qytcorrGetUsecaseThisFreq1stPhIdx(id, static_cast<uint8_t>(phases), i),
                          d.phase[i]);
                EXPECT_EQ(qytcorrGetUsecaseThisFreq1stBgPhIdx(id, static_cast<uint8_t>(phases), i),
                          d.bgPhase[i]);
            }
            EXPECT_EQ(qytcorrGetUsecaseGrayIdx(id, static_cast<uint8_t>(phases)), d.gray);
            for (int b = 0; b < 2; ++b) {
                EXPECT_EQ(qytcorrGetUsecaseBackgroundIdx(id, static_cast<uint8_t>(phases), b),
                          d.bg[b]);
            }
        }
    }
}

// Guards the documented query examples and out-of-range arguments (no read outside the table).
TEST(CorrUsecase, QueryExamplesAndOutOfRangeArguments) {
    EXPECT_EQ(qytcorrGetUsecaseImagesCnt(22, 4), 18);
    EXPECT_EQ(qytcorrGetUsecaseImagesCnt(22, 2), 10);
    EXPECT_EQ(qytcorrGetUsecaseGrayIdx(18, 4), 4);
    EXPECT_EQ(qytcorrGetUsecaseBackgroundIdx(18, 4, 0), 9);
    for (int32_t bad : {-1, 4, 1000, INT32_MIN}) {
        EXPECT_EQ(qytcorrGetUsecaseThisFreq1stPhIdx(28, 4, bad), -1);
        EXPECT_EQ(qytcorrGetUsecaseThisFreq1stBgPhIdx(20, 4, bad), -1);
    }
    EXPECT_EQ(qytcorrGetUsecaseBackgroundIdx(10, 4, 2), -1);
    EXPECT_EQ(qytcorrGetUsecaseBackgroundIdx(10, 4, -1), -1);
    EXPECT_EQ(qytcorrGetUsecaseImagesCnt(255, 4), 0);
    EXPECT_EQ(qytcorrGetUsecaseModFreqsCnt(255), 0);
    EXPECT_EQ(qytcorrGetUsecaseImagesCnt(15, 3), 0);  // phase count other than 2 and 4
    EXPECT_EQ(qytcorrGetUsecaseGrayIdx(33, 4), -1);
}

// Guards the reset of every output and the null-pointer guard of the internal query.
TEST(CorrUsecase, FrameModeResetsOutputsAndIgnoresNullPointers) {
    uint8_t n = 9, f = 9, p = 4, bgph = 9, bgn = 9;
    int8_t ph[4] = {7, 7, 7, 7}, bph[4] = {7, 7, 7, 7}, bg[2] = {7, 7}, gray = 7;
    GLB_GetThisUsecaseFrameMode(0, &n, &f, &p, &bgph, &bgn, ph, bph, bg, &gray);
    EXPECT_EQ(n + f + bgph + bgn, 0);
    EXPECT_EQ(gray, -1);
    EXPECT_EQ(ph[0], -1);
    EXPECT_EQ(bg[1], -1);
    EXPECT_EQ(p, 4);
    GLB_GetThisUsecaseFrameMode(5, nullptr, &f, &p, &bgph, &bgn, ph, bph, bg, &gray);  // no crash
}

// Guards the runner choice: frequencies decide first, then gray and backgrounds.
TEST(CorrUsecase, WorkModeFromComposition) {
    struct Case {
        uint8_t freqs, gray, bgs;
        ARITH_WORK_MODE mode;
    } cases[] = {{1, 1, 2, WORK_MODE_SFREQ},   {2, 0, 0, WORK_MODE_DFREQ},
                 {3, 1, 1, WORK_MODE_TFREQ},   {4, 0, 1, WORK_MODE_FFREQ},
                 {0, 1, 1, WORK_MODE_GRAY_BG}, {0, 1, 2, WORK_MODE_GRAY_BG},
                 {0, 1, 0, WORK_MODE_GRAY},    {0, 0, 1, WORK_MODE_BG},
                 {0, 0, 0, WORK_MODE_UNKNOWN}, {5, 0, 0, WORK_MODE_UNKNOWN}};
    for (const Case& c : cases) {
        EXPECT_EQ(GLB_SetArithWorkMode(c.freqs, c.gray, c.bgs), c.mode)
            << int(c.freqs) << " " << int(c.gray) << " " << int(c.bgs);
    }
}
