// Random slot depths, frequencies, base frequencies, presets and thresholds through the depth
// fusion, and random depths, amplitudes and units through the de-aliasing, over a few frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/mff/mff_fusion.h"
#include "modules/sda/sda_dealiasing.h"
#include "modules/mff/mod_mff.h"

using namespace NAMESPACE_CORR;

namespace {

// Reads the input front to back; zeros once it runs out.
struct Reader {
    // Cursor over the input still unread; get advances it and counts n down.
    const uint8_t* p;
    size_t n;
    template <class T>
    T get() {
        T v{};
        // Copies only what is left, so the tail of v stays zero. With 3 bytes left, get<int32_t>()
        // fills 3 bytes, n becomes 0, and every later get returns 0.
        const size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

void fuse(Reader& r) {
    // F is 2 to 4 frequencies and W is 1 to 13 pixels. The image is one row (iHeight 1), so the
    // pixel count N equals W.
    const int F = 2 + r.get<uint8_t>() % 3;
    const int W = 1 + r.get<uint8_t>() % 13, N = W;
    std::vector<float> slot(static_cast<size_t>(F)), sorted;
    std::vector<int32_t> ids;
    for (float& f : slot)
        f = r.get<float>();
    sorted = slot;
    // ids starts as the identity and is swapped along with sorted, so after sorting ids[i] names
    // the slot whose frequency is sorted[i].
    for (int k = 0; k < F; ++k)
        ids.push_back(k);
    for (int i = 0; i < F; ++i)  // ascending; NaN stays where it is
        for (int j = i + 1; j < F; ++j)
            if (sorted[size_t(j)] < sorted[size_t(i)]) {
                std::swap(sorted[size_t(i)], sorted[size_t(j)]);
                std::swap(ids[size_t(i)], ids[size_t(j)]);
            }
    std::vector<std::vector<int32_t>> d(static_cast<size_t>(F), std::vector<int32_t>(static_cast<size_t>(N)));
    std::vector<std::vector<uint16_t>> a(static_cast<size_t>(F), std::vector<uint16_t>(static_cast<size_t>(N)));
    std::vector<std::vector<FLAG_PIXEL>> fl(static_cast<size_t>(F), std::vector<FLAG_PIXEL>(static_cast<size_t>(N)));
    std::vector<float> lut(kMffNormLutLen);
    std::vector<int32_t> out(static_cast<size_t>(N)), expand(static_cast<size_t>(N));
    std::vector<uint16_t> oa(static_cast<size_t>(N));
    std::vector<FLAG_PIXEL> of(static_cast<size_t>(N));
    MFF_GLBVAR v{};
    v.bEnableInitOnce = 1;
    v.usPresetMaxDist = r.get<uint16_t>();
    v.fFusionErrorExpandMinTsh = r.get<float>();
    // lut and expand are this function's vectors and live through every call below that reaches
    // them through b.
    MFF_GLB_BUFFERS b{0, 0, &v, lut.data(), expand.data()};
    MFF_INPARAS in{};
    in.pThisGlbBuffer = &b;
    in.iWidth = W;
    in.iHeight = 1;
    in.ucWorkFreqsNum = uint8_t(F);
    in.iMaxFreqMHz = r.get<int32_t>();
    for (int k = 0; k < F; ++k) {
        for (int i = 0; i < N; ++i) {
            d[size_t(k)][size_t(i)] = r.get<int32_t>();
            a[size_t(k)][size_t(i)] = r.get<uint16_t>();
            fl[size_t(k)][size_t(i)].ucFlagValue = r.get<uint8_t>();
        }
        in.piDepth[k] = d[size_t(k)].data();
        in.pusAmp[k] = a[size_t(k)].data();
        in.pucFlag[k] = fl[size_t(k)].data();
        in.fFreqsMHZ[k] = slot[size_t(k)];
        in.fUnitOfDepthMM[k] = 1.0f;
    }
    in.pfSortedModFreqsRealMHz = sorted.data();
    in.piSortedModFreqsIDArray = ids.data();
    // The base is the slot of the last sorted frequency. For slot {80, 100, 60}, sorted becomes
    // {60, 80, 100} and ids {2, 0, 1}, so the base is slot 1.
    in.ucFusionBaseFreqID = uint8_t(ids.back());
    in.fFusionErrorExpandMinTsh = v.fFusionErrorExpandMinTsh;
    // Runs once before the frame loop, so both frames share the state left in v, b and in.
    MFF_InitOnce_Depth(&in);
    for (int frame = 0; frame < 2; ++frame) {
        MFF_OUTPARAS o{};
        o.piDepth = out.data();
        o.pusAmp = oa.data();
        o.pucFlag = of.data();
        MFF_MultiFreqsFusion(&in, &o, nullptr);
        // The output is checked only when the fusion reports its depth valid. Any fused value
        // outside 0..65535 then stops the run with a trap.
        if (o.bIsDepthValid)
            for (int32_t x : out)
                if (x < 0 || x > 65535)
                    __builtin_trap();
    }
}

void deAlias(Reader& r) {
    const int W = 1 + r.get<uint8_t>() % 24, H = 1 + r.get<uint8_t>() % 16, N = W * H;
    // order is sized by the width W, the curves and histograms by kSdaBins.
    std::vector<uint16_t> curve(kSdaBins), curveF(kSdaBins), order(static_cast<size_t>(W));
    std::vector<int32_t> curveS(kSdaBins), hist(kSdaBins), histS(kSdaBins);
    SDA_GLBVAR v{};
    v.bEnableCorrSingleDepth = 1;
    v.bEnableInitOnce = 1;
    SDA_GLB_BUFFERS b{
        0,           0, &v, curve.data(), curveS.data(), curveF.data(), hist.data(), histS.data(),
        order.data()};
    // One unit u serves all three frames; only the depths and amplitudes change between them.
    const float u = r.get<float>();
    std::vector<uint16_t> D(static_cast<size_t>(N)), A(static_cast<size_t>(N));
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < N; ++i) {
            D[size_t(i)] = r.get<uint16_t>();
            A[size_t(i)] = r.get<uint16_t>();
        }
        SDA_INPARAS in{&b, D.data(), A.data(), W, H, u, kSdaMaxDistLSB, 0};
        SDA_OUTPARAS out{};
        SDA_SFDepthDeAliasing(&in, &out, nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the target and the rest feeds it. A one-byte input runs that target on
    // all-zero values.
    if (size < 1)
        return 0;
    Reader r{data + 1, size - 1};
    if (data[0] & 1)
        fuse(r);
    else
        deAlias(r);
    return 0;
}
