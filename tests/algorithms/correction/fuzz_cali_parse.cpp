// Random calibration blobs through the header parser, every block loader and the table builds
// of the depth corrections. The first four bytes choose the working frequencies, the depth
// phases and the output size; the rest is the blob, its declared length set to the true one
// and held at exactly that size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cali_store.h"
#include "modules/fppn/fppn_correct.h"
#include "modules/wig/wig_correct.h"

using namespace NAMESPACE_CORR;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    static const float kFreqs[] = {100.0f, 99.6f, 80.0f, 60.0f, 20.0f, 100.2f, 0.0f, 120.0f};
    const int nf = data[0] % 5;
    GLB_FIXVAR v{};
    for (int i = 0; i < nf; ++i)
        v.fModFreqsMHZ[i] = kFreqs[(data[1] >> (2 * i)) & 7];
    v.ucModFreqsNum = static_cast<uint8_t>(nf);
    v.ucDepthPhaseNum = data[2] & 1 ? 4 : 0;
    const int ow = 1 + data[3] % 64, oh = 1 + (data[3] >> 2) % 48;
    std::vector<uint8_t> blob(data + 4, data + size);
    const uint32_t len = static_cast<uint32_t>(blob.size());
    std::memcpy(blob.data(), &len, 4);  // little-endian hosts only, like the library's callers
    CaliStore s;
    ::NAMESPACE_CORR::CALI_LoadCaliParas(reinterpret_cast<const char*>(blob.data()), nullptr,
                                         nullptr, &s.targets, &v, nullptr);
    std::vector<int32_t> lut(kWigLUTLen);
    std::vector<int32_t> t(size_t(ow) * oh), tf(t.size());
    std::vector<int32_t> sq(kMaxWidth + 1), cu(sq.size()), sq2(sq.size()), cu2(sq.size());
    for (int f = 0; f < kMaxFreqs; ++f) {
        if (s.wig.rec[f])
            WIG_CalcLUT(s.wig.rec[f], 0.0625f, kWigLUTStartMM, kWigLUTLen, lut.data());
        if (s.fppn.rec[f]) {
            FPPN_BUILD_IN in{s.fppn.rec[f],
                             v.stCaliSensorStatus.usCaliWidth,
                             v.stCaliSensorStatus.usCaliHeight,
                             CALI_CORR_FULL_OFF,
                             nullptr,
                             ow,
                             oh,
                             0.0625f,
                             nullptr,
                             sq.data(),
                             cu.data(),
                             sq2.data(),
                             cu2.data()};
            FPPN_CalcErrImage(&in, t.data(), tf.data(), nullptr);
        }
    }
    return 0;
}
