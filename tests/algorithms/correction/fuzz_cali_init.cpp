// Random calibration blobs through qytcorrInit: the loaders, the module records, the
// precalculation of every depth correction and the release. The first four bytes choose the
// usecase, the working frequencies and the window; the rest is the blob, its declared length set
// to the true one and held at exactly that size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "corr_test_util.h"

using namespace corrtest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    static const float kFreqs[] = {100.0f, 99.6f, 80.0f, 60.0f, 20.0f, 100.2f, 0.0f, 120.0f};
    static const CORR_USECASE_ID kUsecases[] = {CORR_USECASE_ID_SF, CORR_USECASE_ID_DF};
    const uint16_t w = static_cast<uint16_t>(8 * (1 + data[3] % 8));
    const uint16_t h = static_cast<uint16_t>(8 * (1 + (data[3] >> 3) % 6));
    CORR_FIXPARA p = defaultFixParas(kUsecases[data[0] & 1], w, h);
    CORR_FRMPARA_FIX frm{};
    for (int i = 0; i < 4; ++i)
        frm.fModFreqMHZ[i] = kFreqs[(data[1] >> (2 * i)) & 7];
    frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
    p.ucEnableFixFrmPara = data[2] & 1;
    p.pstFixFrmPara = &frm;
    p.ucDepthPhaseNum = data[2] & 2 ? 2 : 4;
    std::vector<uint8_t> blob(data + 4, data + size);
    const uint32_t len = static_cast<uint32_t>(blob.size());
    std::memcpy(blob.data(), &len, 4);  // little-endian hosts only, like the library's callers
    p.pcInCaliParas = reinterpret_cast<char*>(blob.data());
    uint32_t succ = 0, abn = 0;
    void* hnd = qytcorrInit(&p, &succ, &abn, 0, 0);
    if (hnd)
        qytcorrRelease(&hnd, 0);
    return 0;
}
