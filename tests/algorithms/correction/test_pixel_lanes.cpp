// Faster forms of per-pixel passes (tables, lanes) against the one-by-one forms that define
// their results, on the same inputs: every byte must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "modules/cc/confidence.h"
#include "modules/mff/mff_pixel.h"
#include "modules/pdp/phase_diff.h"
#include "depth_reference.h"
#include "pipeline/sp_kernels.h"

using namespace NAMESPACE_CORR;

namespace {

std::vector<uint16_t> randomU16(std::mt19937& rng, int n, uint32_t mod) {
    std::vector<uint16_t> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = uint16_t(rng() % mod);
    return v;
}

}  // namespace

// Guards the confidence tables (amplitude classes, the nine flag classes, the depth factor's
// clamp at 512 and a factor at or below 0) against the per-pixel form with no depth slope, over
// every flag byte, amplitudes beyond the table and both abnormal-depth shifts.
TEST(ConfidenceTables, MatchOneByOne) {
    std::mt19937 rng(3);
    constexpr int N = 9001;  // not a whole number of groups
    for (int Bd : {307, 563, 512, 0, -40}) {
        for (int L : {1, 3}) {
            for (float mean : {5.0f, 80.0f, 400.0f}) {
                SCOPED_TRACE(::testing::Message() << Bd << " " << L << " " << mean);
                std::vector<int32_t> lut(kCcAmpLutLen);
                CC_CalcAmpCoefLUT(lut.data(), mean, uint16_t(mean * 3));
                const std::vector<uint16_t> A = randomU16(rng, N, rng() % 2 ? 700u : 65536u);
                const std::vector<uint16_t> D = randomU16(rng, N, 65536u);
                std::vector<uint8_t> Fl(static_cast<size_t>(N));
                for (int i = 0; i < N; ++i)
                    Fl[size_t(i)] = uint8_t(i < 256 ? i : rng());
                std::vector<uint8_t> want(static_cast<size_t>(N), 7), got(static_cast<size_t>(N), 9);
                CC_ConfidencePixels(D.data(), A.data(), Fl.data(), N, 0, Bd, lut.data(), L,
                                    want.data());
                CC_ConfidenceByTables(A.data(), Fl.data(), N, Bd, lut.data(), L, got.data());
                ASSERT_EQ(got, want);
            }
        }
    }
}

// Guards the phase-difference lanes: both saturation ends (-32767, not -32768), inputs at odd
// byte addresses and lengths that leave a tail.
TEST(PhaseDiffLanes, MatchOneByOne) {
    std::mt19937 rng(4);
    for (int n : {0, 1, 7, 8, 9, 1003}) {
        for (size_t off : {size_t(0), size_t(1)}) {
            std::vector<uint8_t> bx(size_t(n) * 2 + 2), by(size_t(n) * 2 + 2);
            for (auto& b : bx)
                b = uint8_t(rng() % 4 == 0 ? 0xFF : rng() % 4 == 0 ? 0 : rng());
            for (auto& b : by)
                b = uint8_t(rng() % 4 == 0 ? 0xFF : rng() % 4 == 0 ? 0 : rng());
            const auto* x = reinterpret_cast<const uint16_t*>(bx.data() + off);
            const auto* y = reinterpret_cast<const uint16_t*>(by.data() + off);
            std::vector<int16_t> want(static_cast<size_t>(n) + 1, 5), got(static_cast<size_t>(n) + 1, 5);
            PDP_SubSat16(x, y, n, want.data(), false);
            PDP_SubSat16(x, y, n, got.data(), true);
            ASSERT_EQ(got, want) << n << " " << off;
        }
    }
}

// Guards the fused amplitude (sums saturating at 65535 before each halving) and the flag OR of
// two to four slots against the one-by-one form.
TEST(FusionAmpFlagLanes, MatchOneByOne) {
    std::mt19937 rng(6);
    constexpr int N = 64;
    for (int F = 2; F <= 4; ++F) {
        std::vector<std::vector<uint16_t>> amp;
        std::vector<std::vector<uint8_t>> fl;
        const uint16_t* ap[4] = {};
        const uint8_t* fp[4] = {};
        for (int k = 0; k < F; ++k) {
            amp.push_back(randomU16(rng, N, 65536u));
            for (int i = 0; i < N; i += 5)
                amp.back()[size_t(i)] = 65535;
            fl.emplace_back(static_cast<size_t>(N));
            for (auto& f : fl.back())
                f = uint8_t(1u << (rng() % 8));
        }
        for (int k = 0; k < F; ++k) {
            ap[k] = amp[size_t(k)].data();
            fp[k] = fl[size_t(k)].data();
        }
        std::vector<uint16_t> A(static_cast<size_t>(N));
        std::vector<uint8_t> Fl(static_cast<size_t>(N));
        for (int i = 0; i < N; i += 8)
            MFF_FuseAmpEight(ap, F, i, A.data());
        for (int i = 0; i < N; i += 16)
            MFF_OrFlagsSixteen(fp, F, i, Fl.data());
        for (int i = 0; i < N; ++i) {
            ASSERT_EQ(A[size_t(i)], MFF_FuseAmpOne(ap, F, i)) << F << " " << i;
            uint8_t f = 0;
            for (int k = 0; k < F; ++k)
                f |= fl[size_t(k)][size_t(i)];
            ASSERT_EQ(Fl[size_t(i)], f) << F << " " << i;
        }
    }
}

// Guards the eight-lane pixel pass against the four scalar lanes on the same pixels: amplitude,
// distance (index corrections at the octant edges, the int16 ends), wiggling index clamps,
// wraps below zero, the recorded distance and error, and the flags, in both input layouts.
TEST(PixelPassLanes, WideMatchScalarLanes) {
    if (!SP_HasWideLanes())
        GTEST_SKIP() << "no eight-lane kernel on this processor";
    const int16_t edge[] = {-32768, -32767, -23170, -4096, -4095, -4094, -2048, -1, 0,
                            1,      2048,   4094,   4095,  4096,  23170, 32766, 32767};
    std::mt19937 rng(8);
    std::vector<int16_t> d31, d42;
    for (int16_t a : edge)
        for (int16_t b : edge) {
            d31.push_back(a);
            d42.push_back(b);
        }
    while (d31.size() < 8192) {
        d31.push_back(int16_t(rng()));
        d42.push_back(int16_t(rng() % 3 == 0 ? rng() : rng() % 8191 - 4095));
    }
    const std::vector<int32_t> lut = depth_ref::lutTable();
    std::vector<int32_t> wig(700), fppn(d31.size());
    for (auto& w : wig)
        w = int32_t(rng() % 801) - 400;
    for (auto& p : fppn)
        p = int32_t(rng() % 40001) - 20000;
    for (bool dbin : {false, true}) {
        for (bool rec : {false, true}) {
            const int n = int(d31.size()) / (dbin ? 2 : 1);
            struct Run {
                std::vector<int32_t> depth, dist, err;
                std::vector<uint16_t> amp;
                std::vector<uint8_t> flag;
            } a, b;
            for (Run* r : {&a, &b}) {
                r->depth.assign(size_t(n), 7);
                r->dist.assign(size_t(n), 7);
                r->err.assign(size_t(n), 7);
                r->amp.assign(size_t(n), 7);
                r->flag.assign(size_t(n), 0x41);
            }
            auto runWith = [&](Run& r, bool wide) {
                SP_PIXEL_TERMS t{};
                t.piAtan2LUT = lut.data();
                t.piLUTErrLSB = wig.data();
                t.iLUTErrLSBLen = int32_t(wig.size());
                t.iLUTDistLSB_Start = 200;
                t.piFPPNErrImageLSB = fppn.data();
                t.iTOffsetLSB = 57;
                t.iManualOffsetLSB = -9;
                t.fUnitOfDepth = 0.041666668f;
                t.iThPhSubLow31 = rec ? 10 : 0;
                t.piBaseFreqDepthLSBBeforeWigCorr = rec ? r.dist.data() : nullptr;
                t.piWigCorrErrImageLSB = rec ? r.err.data() : nullptr;
                SP_PIXEL_IMAGES im{d31.data(), d42.data(), n, 1, dbin, r.depth.data(),
                                   r.amp.data(), reinterpret_cast<FLAG_PIXEL*>(r.flag.data())};
                return wide ? SP_RunPixelsWide(t, im, 0, n) : SP_RunPixelsSIMD(t, im, 0, n, true);
            };
            ASSERT_EQ(runWith(a, true), n / 8 * 8);
            ASSERT_EQ(runWith(b, false), n / 4 * 4);
            ASSERT_EQ(a.amp, b.amp) << dbin << rec;
            ASSERT_EQ(a.depth, b.depth) << dbin << rec;
            ASSERT_EQ(a.flag, b.flag) << dbin << rec;
            ASSERT_EQ(a.dist, b.dist) << dbin << rec;
            ASSERT_EQ(a.err, b.err) << dbin << rec;
        }
    }
}
