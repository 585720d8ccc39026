/*
 * Describes the make-up of a frame for each usecase ID: how many sub-images it has, which image
 * each frequency's phases start at, and where the background-phase, background and gray images
 * sit. Each entry has one value for four phases per frequency and one for two. findRow checks the
 * ID and phase count. GLB_GetThisUsecaseFrameMode resets every output and then copies the chosen
 * row and column. The extern "C" queries run that same path through query() and return one field.
 * GLB_SetArithWorkMode picks the runner from the frequency count, gray and background counts.
 */
#include "common/usecase.h"

namespace NAMESPACE_CORR {

namespace {

// One row per usecase; [0] = four phases per frequency, [1] = two. -1 = absent.
struct UsecaseRow {
    // Number of modulation frequencies, the same in both columns.
    uint8_t ucFreqs;
    // Total sub-images per frame. For example, DF has 8 images with four phases and 4 with two.
    uint8_t ucImages[2];
    // Index of the first phase image of each frequency. DF gives 0 and 4 with four phases, and 0
    // and 2 with two.
    int8_t cPhase[2][4];
    // Index of the first background-phase image of each frequency.
    int8_t cBgPhase[2][4];
    // Index of the gray image.
    int8_t cGray[2];
    // Indices of up to two background images. BG_GRAY_BG_SF has backgrounds at 0 and 2 and gray at
    // 1, and its phases start at 3, so it has 3 + 4 = 7 images.
    int8_t cBg[2][2];
};

// clang-format off
#define N -1
// A row's position in the array is its usecase ID, so rows cannot be reordered or removed without
// renumbering the usecases.
constexpr UsecaseRow kUsecases[33] = {
    /* 0 UNKNOWN */ {0, {0, 0}, {{N, N, N, N}, {N, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{N, N}, {N, N}}},
    /* 1 GRAY */ {0, {1, 1}, {{N, N, N, N}, {N, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {0, 0}, {{N, N}, {N, N}}},
    /* 2 BG */ {0, {1, 1}, {{N, N, N, N}, {N, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{0, N}, {0, N}}},
    /* 3 GRAY_BG */ {0, {2, 2}, {{N, N, N, N}, {N, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {0, 0}, {{1, N}, {1, N}}},
    /* 4 BG_GRAY */ {0, {2, 2}, {{N, N, N, N}, {N, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {1, 1}, {{0, N}, {0, N}}},
    /* 5 SF */ {1, {4, 2}, {{0, N, N, N}, {0, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{N, N}, {N, N}}},
    /* 6 SF_GRAY */ {1, {5, 3}, {{0, N, N, N}, {0, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {4, 2}, {{N, N}, {N, N}}},
    /* 7 SF_BG */ {1, {5, 3}, {{0, N, N, N}, {0, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{4, N}, {2, N}}},
    /* 8 SF_GRAY_BG */ {1, {6, 4}, {{0, N, N, N}, {0, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {4, 2}, {{5, N}, {3, N}}},
    /* 9 SF_BG_GRAY */ {1, {6, 4}, {{0, N, N, N}, {0, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {5, 3}, {{4, N}, {2, N}}},
    /* 10 BG_GRAY_BG_SF */ {1, {7, 5}, {{3, N, N, N}, {3, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {1, 1}, {{0, 2}, {0, 2}}},
    /* 11 BG_SF_BG_GRAY */ {1, {7, 5}, {{1, N, N, N}, {1, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {6, 6}, {{0, 5}, {0, 5}}},
    /* 12 GRAY_BG_SF_GRAY_BG */ {1, {8, 6}, {{2, N, N, N}, {2, N, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {0, 0}, {{1, 7}, {1, 7}}},
    /* 13 SF_BGPH */ {1, {8, 4}, {{0, N, N, N}, {0, N, N, N}}, {{4, N, N, N}, {2, N, N, N}}, {N, N}, {{N, N}, {N, N}}},
    /* 14 SF_BGPH_GRAY */ {1, {9, 5}, {{0, N, N, N}, {0, N, N, N}}, {{4, N, N, N}, {2, N, N, N}}, {8, 4}, {{N, N}, {N, N}}},
    /* 15 DF */ {2, {8, 4}, {{0, 4, N, N}, {0, 2, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{N, N}, {N, N}}},
    /* 16 DF_GRAY */ {2, {9, 5}, {{0, 4, N, N}, {0, 2, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {8, 4}, {{N, N}, {N, N}}},
    /* 17 DF_BG */ {2, {9, 5}, {{0, 4, N, N}, {0, 2, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{8, N}, {4, N}}},
    /* 18 DF_GRAY_BG */ {2, {10, 6}, {{0, 5, N, N}, {0, 3, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {4, 2}, {{9, N}, {5, N}}},
    /* 19 DF_BG_GRAY */ {2, {10, 6}, {{0, 5, N, N}, {0, 3, N, N}}, {{N, N, N, N}, {N, N, N, N}}, {9, 5}, {{4, N}, {2, N}}},
    /* 20 DF_BGPH */ {2, {16, 8}, {{0, 8, N, N}, {0, 4, N, N}}, {{4, 12, N, N}, {2, 6, N, N}}, {N, N}, {{N, N}, {N, N}}},
    /* 21 DF_BGPH_GRAY */ {2, {17, 9}, {{0, 8, N, N}, {0, 4, N, N}}, {{4, 13, N, N}, {2, 7, N, N}}, {12, 6}, {{N, N}, {N, N}}},
    /* 22 DF_BGPH_BG_GRAY */ {2, {18, 10}, {{0, 9, N, N}, {0, 5, N, N}}, {{5, 14, N, N}, {3, 8, N, N}}, {4, 2}, {{13, N}, {7, N}}},
    /* 23 TF */ {3, {12, 6}, {{0, 4, 8, N}, {0, 2, 4, N}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{N, N}, {N, N}}},
    /* 24 TF_GRAY */ {3, {13, 7}, {{0, 4, 8, N}, {0, 2, 4, N}}, {{N, N, N, N}, {N, N, N, N}}, {12, 6}, {{N, N}, {N, N}}},
    /* 25 TF_BG */ {3, {13, 7}, {{0, 4, 8, N}, {0, 2, 4, N}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{12, N}, {6, N}}},
    /* 26 TF_GRAY_BG */ {3, {14, 8}, {{0, 4, 9, N}, {0, 2, 5, N}}, {{N, N, N, N}, {N, N, N, N}}, {8, 4}, {{13, N}, {7, N}}},
    /* 27 TF_BG_GRAY */ {3, {14, 8}, {{0, 4, 9, N}, {0, 2, 5, N}}, {{N, N, N, N}, {N, N, N, N}}, {13, 7}, {{8, N}, {4, N}}},
    /* 28 FF */ {4, {16, 8}, {{0, 4, 8, 12}, {0, 2, 4, 6}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{N, N}, {N, N}}},
    /* 29 FF_GRAY */ {4, {17, 9}, {{0, 4, 8, 12}, {0, 2, 4, 6}}, {{N, N, N, N}, {N, N, N, N}}, {16, 8}, {{N, N}, {N, N}}},
    /* 30 FF_BG */ {4, {17, 9}, {{0, 4, 8, 12}, {0, 2, 4, 6}}, {{N, N, N, N}, {N, N, N, N}}, {N, N}, {{16, N}, {8, N}}},
    /* 31 FF_GRAY_BG */ {4, {18, 10}, {{0, 4, 8, 13}, {0, 2, 4, 7}}, {{N, N, N, N}, {N, N, N, N}}, {12, 6}, {{17, N}, {9, N}}},
    /* 32 FF_BG_GRAY */ {4, {18, 10}, {{0, 4, 8, 13}, {0, 2, 4, 7}}, {{N, N, N, N}, {N, N, N, N}}, {17, 9}, {{12, N}, {6, N}}},
};
#undef N
// clang-format on

// Row of a usecase and column of a phase count, or null when either is outside the table.
const UsecaseRow* findRow(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum, int* piColumn) {
    // Row 0 exists but is never returned, so ID 0 is treated as an invalid ID.
    if (ucUsecaseID < 1 || ucUsecaseID > 32)
        return nullptr;
    if (ucDepthPhaseNum != 2 && ucDepthPhaseNum != 4)
        return nullptr;
    *piColumn = ucDepthPhaseNum == 4 ? 0 : 1;
    return &kUsecases[ucUsecaseID];
}

}  // namespace

void GLB_GetThisUsecaseFrameMode(uint8_t ucUsecaseID, uint8_t* pucSubFrmsNum,
                                 uint8_t* pucModFreqsNum, uint8_t* pucDepthPhaseNum,
                                 uint8_t* pucIsHasBgPhases, uint8_t* pucBgNum,
                                 int8_t c1stPhaseIdx[4], int8_t c1stBgPhaseIdx[4],
                                 int8_t pcBgIdx[2], int8_t* pcGrayIdx) {
    // The null check runs before the reset, so if any pointer is null nothing is written.
    if (!pucSubFrmsNum || !pucModFreqsNum || !pucDepthPhaseNum || !pucIsHasBgPhases || !pucBgNum ||
        !c1stPhaseIdx || !c1stBgPhaseIdx || !pcBgIdx || !pcGrayIdx) {
        return;
    }
    *pucSubFrmsNum = 0;
    *pucModFreqsNum = 0;
    *pucIsHasBgPhases = 0;
    *pucBgNum = 0;
    *pcGrayIdx = -1;
    for (int i = 0; i < 4; ++i)
        c1stPhaseIdx[i] = c1stBgPhaseIdx[i] = -1;
    pcBgIdx[0] = pcBgIdx[1] = -1;

    int col = 0;
    // The phase count is read from *pucDepthPhaseNum, which is an input here. This function never
    // writes it.
    const UsecaseRow* row = findRow(ucUsecaseID, *pucDepthPhaseNum, &col);
    if (!row)
        return;
    *pucSubFrmsNum = row->ucImages[col];
    *pucModFreqsNum = row->ucFreqs;
    *pucIsHasBgPhases = row->cBgPhase[col][0] >= 0 ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        c1stPhaseIdx[i] = row->cPhase[col][i];
        c1stBgPhaseIdx[i] = row->cBgPhase[col][i];
    }
    // The background count is the number of entries that are not negative. BG_GRAY_BG_SF gives 2,
    // and SF_BG gives 1.
    for (int b = 0; b < 2; ++b) {
        pcBgIdx[b] = row->cBg[col][b];
        if (pcBgIdx[b] >= 0)
            ++*pucBgNum;
    }
    *pcGrayIdx = row->cGray[col];
}

uint8_t GLB_GetThisUsecaseImagesNum(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum) {
    int col = 0;
    const UsecaseRow* row = findRow(ucUsecaseID, ucDepthPhaseNum, &col);
    return row ? row->ucImages[col] : 0;
}

uint8_t GLB_GetThisUsecaseModFreqsNum(uint8_t ucUsecaseID) {
    // No phase count is needed because the frequency count does not depend on the column.
    return ucUsecaseID >= 1 && ucUsecaseID <= 32 ? kUsecases[ucUsecaseID].ucFreqs : 0;
}

ARITH_WORK_MODE GLB_SetArithWorkMode(uint8_t ucModFreqsNum, uint8_t ucIsHasGray, uint8_t ucBgNum) {
    // A frequency count of 1 to 4 chooses the runner whether or not there is a gray or background
    // image.
    switch (ucModFreqsNum) {
        case 1:
            return WORK_MODE_SFREQ;
        case 2:
            return WORK_MODE_DFREQ;
        case 3:
            return WORK_MODE_TFREQ;
        case 4:
            return WORK_MODE_FFREQ;
        default:
            break;
    }
    // More than four frequencies has no runner.
    if (ucModFreqsNum != 0)
        return WORK_MODE_UNKNOWN;
    // With no frequencies, gray plus a background gives WORK_MODE_GRAY_BG, and gray alone gives
    // WORK_MODE_GRAY.
    if (ucIsHasGray && ucBgNum >= 1)
        return WORK_MODE_GRAY_BG;
    if (ucIsHasGray)
        return WORK_MODE_GRAY;
    if (ucBgNum >= 1)
        return WORK_MODE_BG;
    return WORK_MODE_UNKNOWN;
}

}  // namespace NAMESPACE_CORR

// ---- Public usecase queries ------------------------------------------------------------------

using namespace NAMESPACE_CORR;

namespace {
// The arrays start uninitialised, but every entry is filled by the reset in
// GLB_GetThisUsecaseFrameMode, because query passes no null pointers.
struct Composition {
    uint8_t ucImages = 0, ucFreqs = 0, ucPhases = 0, ucHasBgPh = 0, ucBgNum = 0;
    int8_t cPhase[4], cBgPhase[4], cBg[2], cGray = -1;
};
Composition query(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum) {
    Composition c;
    // The phase count must be stored before the call, because the callee reads it through the same
    // pointer.
    c.ucPhases = ucDepthPhaseNum;
    GLB_GetThisUsecaseFrameMode(ucUsecaseID, &c.ucImages, &c.ucFreqs, &c.ucPhases, &c.ucHasBgPh,
                                &c.ucBgNum, c.cPhase, c.cBgPhase, c.cBg, &c.cGray);
    return c;
}
}  // namespace

extern "C" uint8_t qytcorrGetUsecaseImagesCnt(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum) {
    return GLB_GetThisUsecaseImagesNum(ucUsecaseID, ucDepthPhaseNum);
}

extern "C" uint8_t qytcorrGetUsecaseModFreqsCnt(uint8_t ucUsecaseID) {
    return GLB_GetThisUsecaseModFreqsNum(ucUsecaseID);
}

extern "C" int8_t qytcorrGetUsecaseThisFreq1stPhIdx(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum,
                                                    int32_t iIndex) {
    // The cast to unsigned turns a negative index into a large value, so one comparison rejects
    // both ends of the range.
    if (static_cast<uint32_t>(iIndex) > 3)
        return -1;
    // An unknown usecase or phase count returns the reset value of -1.
    return query(ucUsecaseID, ucDepthPhaseNum).cPhase[iIndex];
}

extern "C" int8_t qytcorrGetUsecaseThisFreq1stBgPhIdx(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum,
                                                      int32_t iIndex) {
    if (static_cast<uint32_t>(iIndex) > 3)
        return -1;
    return query(ucUsecaseID, ucDepthPhaseNum).cBgPhase[iIndex];
}

extern "C" int8_t qytcorrGetUsecaseGrayIdx(uint8_t ucUsecaseID, uint8_t m_ucDepthPhaseNum) {
    // A usecase without gray, or an invalid query, returns -1.
    return query(ucUsecaseID, m_ucDepthPhaseNum).cGray;
}

extern "C" int8_t qytcorrGetUsecaseBackgroundIdx(uint8_t ucUsecaseID, uint8_t m_ucDepthPhaseNum,
                                                 int32_t iIndex) {
    // Guarded although callers keep iIndex within 0..1: any other index answers "absent".
    if (static_cast<uint32_t>(iIndex) > 1)
        return -1;
    return query(ucUsecaseID, m_ucDepthPhaseNum).cBg[iIndex];
}
