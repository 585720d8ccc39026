// Faster forms of per-pixel passes (tables, lanes) against the one-by-one forms that define
// their results, on the same inputs: every byte must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/image_ops.h"
#include "modules/cc/confidence.h"
#include "modules/crr_glue.h"
#include "qyaCommonImgProc.h"
#include "modules/dmb/dmb_process.h"
#include "modules/reg/reg_process.h"
#include "modules/mff/mff_pixel.h"
#include "modules/pdp/phase_diff.h"
#include "depth_reference.h"
#include "pipeline/sp_kernels.h"
#include "qyaSimdLanes.h"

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
                std::vector<uint8_t> want(static_cast<size_t>(N), 7),
                    got(static_cast<size_t>(N), 9);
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
            std::vector<int16_t> want(static_cast<size_t>(n) + 1, 5),
                got(static_cast<size_t>(n) + 1, 5);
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
    const int16_t edge[] = {-32768, -32767, -23170, -4096, -4095, -4094, -2048, -1,   0,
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
                SP_PIXEL_IMAGES im{d31.data(),
                                   d42.data(),
                                   n,
                                   1,
                                   dbin,
                                   r.depth.data(),
                                   r.amp.data(),
                                   reinterpret_cast<FLAG_PIXEL*>(r.flag.data())};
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

// Guards the motion marks' lanes: sums that wrap past 65535, halves read as int16, offsets at
// both int16 ends (the update saturates), thresholds of 0, negative and above 1, flag bits
// other than the mark kept, lengths with a tail.
TEST(MotionMarkLanes, MatchOneByOne) {
    std::mt19937 rng(9);
    for (float t : {0.008f, 0.0f, -0.5f, 1.5f}) {
        for (int n : {7, 8, 9, 4099}) {
            std::vector<uint16_t> ph[4];
            for (auto& p : ph) {
                p = randomU16(rng, n, 65536u);
                for (int i = 0; i < n; i += 3)
                    p[size_t(i)] = uint16_t(2000 + rng() % 200);  // near the usual sums
            }
            std::vector<int16_t> o0(static_cast<size_t>(n));
            std::vector<uint8_t> f0(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                const uint32_t r = rng();
                o0[size_t(i)] =
                    int16_t(r % 5 == 0 ? (r & 8 ? 32767 : -32768) : int(r % 2001) - 1000);
                f0[size_t(i)] = uint8_t(rng());
            }
            const uint16_t* q[4] = {ph[0].data(), ph[1].data(), ph[2].data(), ph[3].data()};
            std::vector<int16_t> oa = o0, ob = o0;
            std::vector<uint8_t> fa = f0, fb = f0;
            DMB_MarkRange(q, oa.data(), fa.data(), 0, n, 1.0f + t, 1.0f - t, true);
            DMB_MarkRange(q, ob.data(), fb.data(), 0, n, 1.0f + t, 1.0f - t, false);
            ASSERT_EQ(oa, ob) << t << " " << n;
            ASSERT_EQ(fa, fb) << t << " " << n;
        }
    }
}

// The float and byte operations of the four-lane sets that the registration's loops use, on
// values at the edges of each (NaN, signed zeros, infinities, subnormals, bytes past 255 and
// below 0, the int32 ends): the native set must give the scalar set's bits in every lane.
template <class L>
std::vector<uint32_t> floatLaneOps(const float* fa, const float* fb, const int32_t* ia,
                                   const int32_t* ib, const uint8_t* b8, const uint16_t* u16) {
    typename L::vf a, b;
    typename L::vi m, n;
    std::memcpy(&a, fa, 16);
    std::memcpy(&b, fb, 16);
    std::memcpy(&m, ia, 16);
    std::memcpy(&n, ib, 16);
    std::vector<uint32_t> out;
    auto put = [&](const auto& v) {
        uint32_t w[4];
        static_assert(sizeof v == sizeof w, "four 32-bit lanes");
        std::memcpy(w, &v, sizeof w);
        out.insert(out.end(), w, w + 4);
    };
    const typename L::vi mask = L::cmpgt(m, n);
    put(L::subf(a, b));
    put(L::cmpltf(a, b));
    put(L::cmpgtf(a, b));
    put(L::cmpordf(a));
    put(L::selectf(mask, a, b));
    put(L::maskf(mask, a));
    put(L::absf(a));
    put(L::clampf(a, -1.0f, 255.0f));
    put(L::clampf(b, 0.0f, 65536.0f));
    put(L::andnot(m, n));
    put(L::load_u16(u16));
    put(L::load_u8(b8));
    put(L::dup_even(m));
    put(L::dup_odd(m));
    out.push_back(L::pack_u8_sat(m));
    out.push_back(L::pack_u8_sat(n));
    return out;
}

TEST(FloatLanes, NativeMatchesScalarBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float fv[] = {0.0f,   -0.0f,   1.0f,   -1.0f,  nan,    -nan,  inf,   -inf,   1e-40f,
                        -1e-40f, 255.0f, 255.5f, 256.0f, -0.5f, 65535.99f, 65536.0f, 3e9f, -3e9f,
                        0.49999997f, 1e-4f};
    const int32_t iv[] = {0, -1, 1, 127, 128, 255, 256, -256, 32767, -32768, 65535, 65536,
                          INT32_MAX, INT32_MIN, 0x7F800000, 0x7FC00000};
    std::mt19937 rng(14);
    const int nf = int(sizeof fv / sizeof fv[0]), ni = int(sizeof iv / sizeof iv[0]);
    for (int k = 0; k < 400; ++k) {
        float fa[4], fb[4];
        int32_t ia[4], ib[4];
        uint8_t b8[4];
        uint16_t u16[4];
        for (int j = 0; j < 4; ++j) {
            // The first pass walks every value through every lane, then random pairs.
            fa[j] = fv[(k + j) % nf];
            fb[j] = fv[k < nf ? (k + 2 * j + 1) % nf : rng() % nf];
            ia[j] = iv[(k + j) % ni];
            ib[j] = iv[k < ni ? (k + 3 * j + 1) % ni : rng() % ni];
            b8[j] = uint8_t(rng());
            u16[j] = uint16_t(k == 0 ? 65535 - j : rng());
        }
        ASSERT_EQ((floatLaneOps<QY_LanesV4_Native>(fa, fb, ia, ib, b8, u16)),
                  (floatLaneOps<QY_LanesV4_Scalar>(fa, fb, ia, ib, b8, u16)))
            << k;
    }
}

// Guards the NV12 conversion's lanes: every luma and chroma byte value, both signs of each
// matrix entry, results clamped at 0 and 255, odd widths.
TEST(Nv12Lanes, MatchOneByOne) {
    std::mt19937 rng(10);
    const float mats[][9] = {{1.0f, 0.0f, 1.402f, 1.0f, -0.344136f, -0.714136f, 1.0f, 1.772f, 0.0f},
                             {2.5f, -3.0f, 3.0f, -1.0f, 2.0f, -2.0f, 0.5f, 7.0f, -7.0f}};
    for (const auto& m : mats) {
        for (int W : {1, 4, 7, 640}) {
            std::vector<uint8_t> luma(size_t(W) + 4), chroma(size_t(W) + 5);
            for (auto& b : luma)
                b = uint8_t(rng());
            for (auto& b : chroma)
                b = uint8_t(rng());
            std::vector<uint8_t> a(size_t(W) * 3, 1), b(size_t(W) * 3, 2);
            REG_NV12RowToRGB888(luma.data(), chroma.data(), W, m, a.data(), true);
            REG_NV12RowToRGB888(luma.data(), chroma.data(), W, m, b.data(), false);
            ASSERT_EQ(a, b) << W;
        }
    }
}

// Guards the projection's lanes: depth 0, points behind the camera, colour pixels at and past
// each border (-1 < c < 0 kept, c = width refused), a singular-looking plane (S2 = 0) and
// random depths with mirrored intrinsics.
TEST(ProjectionLanes, MatchOneByOne) {
    std::mt19937 rng(12);
    const float Kinv[9] = {1.0f / 520.0f, 0.0f,          -320.0f / 520.0f,
                           0.0f,          1.0f / 520.0f, -240.0f / 520.0f,
                           0.0f,          0.0f,          1.0f};
    const float rots[][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                             {0.999f, -0.03f, 0.02f, 0.03f, 0.999f, -0.01f, -0.02f, 0.01f, 0.999f},
                             {1, 0, 0, 0, 1, 0, 0, 0, -1}};
    const float Ts[][3] = {{25.0f, 0.0f, 0.0f}, {-40.0f, 3.0f, 1200.0f}};
    const float Krgb[][9] = {{600.0f, 0.0f, 320.0f, 0.0f, 600.0f, 240.0f, 0.0f, 0.0f, 1.0f},
                             {-600.0f, 0.0f, 320.0f, 0.0f, -600.0f, 240.0f, 0.0f, 0.0f, 1.0f}};
    constexpr int W = 640;
    std::vector<int32_t> xmap(W);
    for (int x = 0; x < W; ++x)
        xmap[size_t(x)] = x;
    for (const auto& R : rots)
        for (const auto& T : Ts)
            for (const auto& K : Krgb)
                for (int y : {0, 239, 479}) {
                    const std::vector<uint16_t> row = [&] {
                        std::vector<uint16_t> r = randomU16(rng, W, 8000u);
                        for (int x = 0; x < W; x += 7)
                            r[size_t(x)] = uint16_t(rng() % 4 == 0   ? 0
                                                    : rng() % 4 == 0 ? 65535
                                                                     : 1);
                        return r;
                    }();
                    std::vector<int32_t> a(W, 5), b(W, 6);
                    for (int n : {W, 13}) {
                        REG_ProjectRow(row.data(), xmap.data(), n, float(y), Kinv, R, T, K, 640,
                                       480, a.data(), true);
                        REG_ProjectRow(row.data(), xmap.data(), n, float(y), Kinv, R, T, K, 640,
                                       480, b.data(), false);
                        ASSERT_EQ(a, b) << y << " " << n;
                    }
                }
}

// Guards the whole-image passes that run in vector lanes against their rules written out per
// pixel, over lengths with a tail and values at both ends: the gray background subtraction in
// both orders, the zero-value removal (zero values at 0, 65535 and outside the 16-bit range)
// and the fused depth's clamp to 0..65535.
TEST(ImagePassLanes, MatchRules) {
    std::mt19937 rng(13);
    for (int n : {1, 7, 8, 9, 1001}) {
        std::vector<uint16_t> g = randomU16(rng, n, 65536u), b = randomU16(rng, n, 65536u);
        for (int i = 0; i < n; i += 4)
            b[size_t(i)] = g[size_t(i)];
        for (CORR_PIXEL_GRAYBG_MODE m :
             {CORR_PIXEL_GRAYBG_MODE_NORMAL, CORR_PIXEL_GRAYBG_MODE_2048DOWN}) {
            std::vector<uint16_t> got = g;
            CRR_CorrectGray_SubBg(got.data(), b.data(), n, m);
            for (int i = 0; i < n; ++i) {
                const int d = m == CORR_PIXEL_GRAYBG_MODE_2048DOWN ? b[size_t(i)] - g[size_t(i)]
                                                                   : g[size_t(i)] - b[size_t(i)];
                ASSERT_EQ(got[size_t(i)], d > 0 ? d : 0) << n << " " << i;
            }
        }
        for (int z : {0, 1, 2048, 65535, 70000, -5}) {
            std::vector<uint16_t> got = g;
            PRE_MinusZeroValue(got.data(), n, z, 0);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(got[size_t(i)], uint16_t(std::max(int(g[size_t(i)]) - z, 0))) << z;
        }
        std::vector<int32_t> src(static_cast<size_t>(n));
        const int32_t ends[] = {INT32_MIN, -1, 0, 1, 32767, 32768, 65535, 65536, INT32_MAX};
        for (int i = 0; i < n; ++i)
            src[size_t(i)] = i < 9 ? ends[i] : int32_t(rng() % 140000) - 5000;
        std::vector<uint16_t> depth(static_cast<size_t>(n));
        CRR_ConvertFusionDepth_INT2US(src.data(), depth.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(depth[size_t(i)], uint16_t(std::min(std::max(src[size_t(i)], 0), 65535)))
                << i;
    }
}

// Guards the one-pass amplitude mean and maximum against the toolkit's two passes, with a sum
// beyond 32 bits (a full image at 65535), the maximum in the tail and lengths with a tail.
TEST(ConfidenceTables, AmpMeanMaxMatchToolkit) {
    std::mt19937 rng(14);
    for (int n : {1, 7, 8, 9, 70001, 307200}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint16_t> a = kind == 0
                                          ? std::vector<uint16_t>(static_cast<size_t>(n), 65535)
                                          : randomU16(rng, n, kind == 1 ? 65536u : 300u);
            if (kind == 2)
                a.back() = 60000;
            float m = -1.0f;
            uint16_t M = 1;
            CC_AmpMeanMax(a.data(), n, &m, &M);
            ASSERT_EQ(m, IP_CalcMeanOfImage(a.data(), n)) << n << " " << kind;
            ASSERT_EQ(M, IP_FindMaxOfImage(a.data(), n)) << n << " " << kind;
        }
    }
}
