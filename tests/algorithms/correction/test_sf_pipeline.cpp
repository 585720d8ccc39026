// The per-pixel pipeline (eight variants, every correction term, wraps), the phase differences
// and the edge-aware mean against naive references; frames from the phase synthesiser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "modules/cd/calc_depth.h"
#include "depth_reference.h"
#include "phase_synth.h"
#include "modules/pdp/phase_diff.h"
#include "pipeline/sp_kernels.h"
#include "qyaToolkitExec.h"

using namespace NAMESPACE_CORR;

namespace {

using depth_ref::lutTable;
using depth_ref::naiveDist;

enum Mirror { kNone, kUD, kLR, kUDLR };

// Holds one frame's inputs and the buffers that terms points into (piLUTErrLSB, piFPPNErrImageLSB,
// piAtan2LUT, piOut2PhaseCoorMap). The Frame must be moved, not copied, while terms is in use, so
// that those pointers keep naming this Frame's vectors.
struct Frame {
    int w = 0, h = 0;
    bool dbin = false;
    // With dbin set, each input row is 2 * w samples wide and only the even columns are read.
    std::vector<int16_t> d31, d42;  // input geometry
    std::vector<int32_t> wig, fppn, map;
    SP_PIXEL_TERMS terms{};
    std::vector<int32_t> lut;
};

// Results of one pass. recDist and recErr stay empty unless rec is set, so the equality also
// checks that both sides agree on recording.
struct Out {
    std::vector<int32_t> depth, recDist, recErr;
    std::vector<uint16_t> amp;
    std::vector<uint8_t> flag;
    bool operator==(const Out& o) const {
        return depth == o.depth && amp == o.amp && flag == o.flag && recDist == o.recDist &&
               recErr == o.recErr;
    }
};

// Flags start with a pattern in every bit, so a path that clears or sets a bit it does not own
// shows up.
uint8_t initialFlag(int i) {
    // Mask 0xE7 leaves bits 3 and 4 clear, where the wrap-period count is OR-ed in. For example, i
    // = 1 gives 0x25.
    return static_cast<uint8_t>((i * 37) & 0xE7);
}

// Reference per output pixel: it picks the source sample, takes the amplitude and the LUT
// distance, looks up the wiggling error, subtracts every correction term, then folds negative
// depths up by whole 30000-LSB periods.
Out naive(const Frame& f, bool rec) {
    const int n = f.w * f.h, wi = f.dbin ? 2 * f.w : f.w;
    Out o;
    o.depth.resize(n);
    o.amp.resize(n);
    o.flag.resize(n);
    if (rec) {
        o.recDist.resize(n);
        o.recErr.resize(n);
    }
    const SP_PIXEL_TERMS& t = f.terms;
    for (int i = 0; i < n; ++i) {
        const int x = i % f.w, y = i / f.w;
        // A mirror map gives the source index directly. Without one, the index is row y at input
        // width wi, with the column doubled under dbin. For example, with dbin and w = 21, pixel
        // (3, 1) reads 1 * 42 + 6 = 48.
        const size_t s = !f.map.empty() ? static_cast<size_t>(f.map[i])
                                        : static_cast<size_t>(y) * wi + (f.dbin ? 2 * x : x);
        const int32_t X = f.d31[s], Y = f.d42[s];
        o.amp[i] = static_cast<uint16_t>(depth_ref::naiveAmp(X, Y));
        const int32_t d = naiveDist(X, Y, f.lut);
        // The wiggling index is d * fUnitOfDepth + 0.5, computed by fma with one rounding and then
        // truncated, minus the table start.
        int32_t k = static_cast<int32_t>(std::fma(static_cast<float>(d), t.fUnitOfDepth, 0.5f)) -
                    t.iLUTDistLSB_Start;
        // Indices outside the table clamp to its first or last entry, as WigTableClamps checks on
        // SP_CalcWigIndex.
        k = std::min(std::max(k, 0), t.iLUTErrLSBLen - 1);
        const int32_t e = t.piLUTErrLSB[k];
        // The recorded values are the raw distance and the wiggling error, taken before FPPN and
        // offsets are applied.
        if (rec) {
            o.recDist[i] = d;
            o.recErr[i] = e;
        }
        // The subtraction is done in 64 bits so large FPPN or offset values cannot overflow the
        // sum.
        int64_t c = static_cast<int64_t>(d) - e - t.piFPPNErrImageLSB[i] - t.iTOffsetLSB -
                    t.iManualOffsetLSB;
        // Below zero: floor(-c / 30000) + 1 periods, so an exact multiple such as -30000
        // lands on 30000, not 0.
        int64_t periods = 0;
        if (c < 0) {
            // Worked example: c = -100000 gives 100000 / 30000 + 1 = 4 periods and depth 20000; c
            // = -1 gives 1 period and depth 29999.
            periods = -c / 30000 + 1;
            c += 30000 * periods;
        }
        o.depth[i] = static_cast<int32_t>(c);
        // The period count saturates at 3 so it fits in bits 3 and 4; four periods also set 0x18.
        o.flag[i] = static_cast<uint8_t>(initialFlag(i) | (std::min<int64_t>(periods, 3) << 3));
        // With the threshold at zero, bit 0 keeps its initial pattern.
        if (t.iThPhSubLow31 > 0)  // low phase difference: set or cleared by |d31| alone
            o.flag[i] = static_cast<uint8_t>((o.flag[i] & 0xFE) | (std::abs(X) < t.iThPhSubLow31));
    }
    return o;
}

// Runs SP_RunPixels once with the requested thread count, lane width and vector switch. The scope
// object lives until run returns, so it covers the call.
Out run(Frame& f, bool rec, int threads, bool scalar, bool vector, bool narrow = false) {
    const int n = f.w * f.h;
    Out o;
    // Sentinels in every output mean that a pixel the pass never writes cannot match the
    // reference.
    o.depth.assign(n, 0x5A5A5A5A);
    o.amp.assign(n, 0xEEEE);
    o.flag.resize(n);
    for (int i = 0; i < n; ++i)
        o.flag[i] = initialFlag(i);
    if (rec) {
        o.recDist.assign(n, -7);
        o.recErr.assign(n, -7);
    }
    SP_PIXEL_TERMS t = f.terms;
    // The record pointers aim at this Out's vectors. When rec is false they are null and both Out
    // record vectors stay empty, matching naive.
    t.piBaseFreqDepthLSBBeforeWigCorr = rec ? o.recDist.data() : nullptr;
    t.piWigCorrErrImageLSB = rec ? o.recErr.data() : nullptr;
    // The aggregate order is: phase-difference inputs, w, h, dbin, then the depth, amplitude and
    // flag outputs. The flag bytes are reinterpreted as FLAG_PIXEL.
    SP_PIXEL_IMAGES im{
        f.d31.data(), f.d42.data(),   f.w,          f.h,
        f.dbin,       o.depth.data(), o.amp.data(), reinterpret_cast<FLAG_PIXEL*>(o.flag.data())};
    IF_ExecOptions opt;
    opt.iThreadNum = threads;
    opt.bScalarLanes = scalar;
    opt.bNarrowLanes = narrow;
    IF_ScopedExecOptions scope(opt);
    SP_RunPixels(t, im, vector);
    return o;
}

// Builds the output-to-source index for a flip. For example, with w = 16 and kLR, x = 0 reads
// column 15. kNone returns an empty map, which both naive and makeFrame treat as "no map".
std::vector<int32_t> mirrorMap(int w, int h, bool dbin, Mirror m) {
    std::vector<int32_t> map;
    if (m == kNone)
        return map;
    const int wi = dbin ? 2 * w : w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sy = (m == kUD || m == kUDLR) ? h - 1 - y : y;
            const int sx = (m == kLR || m == kUDLR) ? w - 1 - x : x;
            map.push_back(sy * wi + (dbin ? 2 * sx : sx));
        }
    return map;
}

struct Case {
    const char* name;
    int w, h;
    bool dbin;
    Mirror mirror;
    bool rec;
    bool wig;        // random wiggling table with start and clamps (else the neutral table)
    bool fppn;       // random FPPN image (else zero)
    int32_t tf;      // temperature offset
    float manualMM;  // manual offset in millimetres (unit u)
    bool saturated;  // differences across the whole int16 range
};

// Builds a frame determined entirely by the seed. Differences stay within ±4095 unless saturated,
// in which case every third d31 and every fifth d42 sample spans the whole int16 range.
Frame makeFrame(const Case& c, uint32_t seed) {
    Frame f;
    f.w = c.w;
    f.h = c.h;
    f.dbin = c.dbin;
    f.lut = lutTable();
    const int wi = c.dbin ? 2 * c.w : c.w, n = c.w * c.h;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> small(-4095, 4095), any(-32768, 32767);
    for (int i = 0; i < wi * c.h; ++i) {
        f.d31.push_back(static_cast<int16_t>(c.saturated && i % 3 == 0 ? any(rng) : small(rng)));
        f.d42.push_back(static_cast<int16_t>(c.saturated && i % 5 == 0 ? any(rng) : small(rng)));
    }
    // Depth unit in millimetres per LSB: the 120 MHz range divided into 30000 steps.
    const float unit = static_cast<float>(Korvane::phaseSynthRangeMM(120.0) / 30000.0);
    if (c.wig) {
        std::uniform_int_distribution<int32_t> err(-400, 400);
        for (int i = 0; i < 700; ++i)  // covers 200..899 mm of the 0..1250 mm range
            f.wig.push_back(err(rng));
        f.terms.iLUTDistLSB_Start = 200;
    } else {
        // The neutral table is ten zeros starting at 0, so the wiggling error is always 0.
        f.wig.assign(10, 0);
        f.terms.iLUTDistLSB_Start = 0;
    }
    f.terms.piLUTErrLSB = f.wig.data();
    f.terms.iLUTErrLSBLen = static_cast<int32_t>(f.wig.size());
    f.fppn.assign(n, 0);
    if (c.fppn) {
        std::uniform_int_distribution<int32_t> err(-3000, 3000);
        for (int32_t& v : f.fppn)
            v = err(rng);
    }
    f.terms.piFPPNErrImageLSB = f.fppn.data();
    f.terms.iTOffsetLSB = c.tf;
    // The manual offset is given in millimetres and converted to LSB through the same unit.
    f.terms.iManualOffsetLSB = SP_CalcManualOffsetLSB(c.manualMM * unit, unit);
    f.terms.fUnitOfDepth = unit;
    f.terms.piAtan2LUT = f.lut.data();
    f.map = mirrorMap(c.w, c.h, c.dbin, c.mirror);
    // A null pointer when unmirrored matches naive's test for an empty map.
    f.terms.piOut2PhaseCoorMap = f.map.empty() ? nullptr : f.map.data();
    return f;
}

// Every path against the reference: vector on native (eight AVX2 lanes where the processor has
// them, and four) and scalar lanes, one by one, 1/2/4 threads.
void checkAllPaths(Frame& f, const Case& c) {
    // The reference is computed once and compared against all 24 combinations of threads, lane
    // mode, vector switch and lane width.
    const Out want = naive(f, c.rec);
    for (int threads : {1, 2, 4})
        for (bool scalar : {false, true})
            for (bool vector : {true, false})
                for (bool narrow : {false, true}) {
                    // Each run starts from fresh sentinels, so nothing carries over between
                    // combinations.
                    const Out got = run(f, c.rec, threads, scalar, vector, narrow);
                    ASSERT_EQ(got.amp, want.amp)
                        << c.name << " threads " << threads << " scalar " << scalar;
                    ASSERT_EQ(got.depth, want.depth)
                        << c.name << " threads " << threads << " scalar " << scalar << " vector "
                        << vector << " narrow " << narrow;
                    ASSERT_EQ(got.flag, want.flag) << c.name << " threads " << threads;
                    ASSERT_EQ(got.recDist, want.recDist) << c.name;
                    ASSERT_EQ(got.recErr, want.recErr) << c.name;
                }
}

}  // namespace

TEST(SFPipeline, VariantsAndTermsMatchReference) {
    // Cases combine dbin, each mirror, recording, every correction term, saturation, and
    // one-pixel, one-column and one-row frames.
    const Case cases[] = {
        {"plain", 37, 9, false, kNone, false, false, false, 0, 0.0f, false},
        {"plain all terms", 64, 8, false, kNone, false, true, true, 57, 2.4f, false},
        {"mirror UD", 33, 7, false, kUD, false, true, true, -12, 2.6f, false},
        {"mirror LR", 16, 5, false, kLR, false, true, false, 0, -2.6f, false},
        {"mirror UDLR", 15, 6, false, kUDLR, false, false, true, 3, 0.0f, true},
        {"base freq", 41, 6, false, kNone, true, true, true, 9, 2.4f, false},
        {"base freq mirror", 20, 4, false, kUDLR, true, true, true, -3, -2.6f, false},
        {"dbinning", 21, 5, true, kNone, false, true, true, 11, 2.6f, false},
        {"dbinning mirror", 22, 4, true, kLR, false, true, false, 0, 0.0f, false},
        {"dbinning base freq", 35, 3, true, kNone, true, true, true, 4, -2.6f, true},
        {"dbinning base freq mirror", 9, 9, true, kUD, true, true, true, -40, 2.4f, false},
        {"saturated differences", 64, 16, false, kNone, false, true, true, 0, 0.0f, true},
        {"one pixel", 1, 1, false, kNone, true, true, true, 5, 0.0f, false},
        {"one column", 1, 13, true, kNone, false, true, true, 5, 0.0f, true},
        {"one row", 3, 1, false, kNone, false, false, false, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        // The seed depends on the size; for "plain" it is 1234 + 37 * 131 + 9 = 6090.
        Frame f = makeFrame(c, 1234u + static_cast<uint32_t>(c.w * 131 + c.h));
        checkAllPaths(f, c);
        // With the low-phase-difference threshold on, every path sets bit 0 exactly where
        // |d31| < 10 (differences around the threshold planted) and clears it elsewhere.
        f.terms.iThPhSubLow31 = 10;
        // Every third d31 sample cycles through -12..12 via i % 25 (i = 0 gives -12, i = 3 gives
        // -9), so values fall on both sides of 10.
        for (size_t i = 0; i < f.d31.size(); i += 3)
            f.d31[i] = static_cast<int16_t>(static_cast<int>(i % 25) - 12);
        checkAllPaths(f, c);
    }
}

// Wraps of -1, -30000, -100000, 0 and 30500 through the whole pass (FPPN image chosen per pixel
// so the corrected depth lands on each value).
TEST(SFPipeline, WrapsThroughThePass) {
    // The neutral wiggling table makes the wiggling error 0, and FPPN is on only so that its image
    // can be overwritten below.
    const Case c{"wraps", 8, 2, false, kNone, false, false, true, 7, 2.4f, false};
    Frame f = makeFrame(c, 99);
    const int32_t targets[] = {-1, -30000, -100000, 0, 30500, 29999, -29999, 1};
    // Expected period bits per target: -1 and -29999 take one period (0x08), -30000 takes two
    // (0x10), -100000 takes three (0x18). Zero and positive values, including 30500, get none.
    const uint8_t added[] = {0x08, 0x10, 0x18, 0, 0, 0, 0x08, 0};
    for (int i = 0; i < 16; ++i) {
        const int32_t d = naiveDist(f.d31[i], f.d42[i], f.lut);
        // With the wiggling error at 0, this FPPN makes d - fppn - tOffset - manual equal the
        // target exactly.
        f.fppn[i] = d - targets[i % 8] - f.terms.iTOffsetLSB - f.terms.iManualOffsetLSB;
    }
    checkAllPaths(f, c);
    // The depths are also checked here against fixed values, not only against the reference.
    const Out o = run(f, false, 1, false, true);
    const int32_t wrapped[] = {29999, 30000, 20000, 0, 30500, 29999, 1, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(o.depth[i], wrapped[i % 8]) << i;
        // iThPhSubLow31 is zero here, as terms is value-initialised, so bit 0 keeps its initial
        // pattern.
        EXPECT_EQ(o.flag[i], initialFlag(i) | added[i % 8]) << i;
    }
}

// Wiggling table ends: a raw distance below the table start uses entry 0, above it the last.
TEST(SFPipeline, WigTableClamps) {
    const float unit = 1.0f;  // 1 mm per unit: the index is the distance minus the start
    // Arguments are distance, unit, table start and table length; 99 lies below the start of 100.
    EXPECT_EQ(SP_CalcWigIndex(99, unit, 100, 50), 0);
    EXPECT_EQ(SP_CalcWigIndex(100, unit, 100, 50), 0);
    // 149 - 100 = 49 is the last valid entry; 30000 clamps to it as well.
    EXPECT_EQ(SP_CalcWigIndex(149, unit, 100, 50), 49);
    EXPECT_EQ(SP_CalcWigIndex(30000, unit, 100, 50), 49);
    // The neutral table: every distance lands in 0..9.
    for (int32_t d = 0; d <= 30000; d += 977)
        EXPECT_LE(SP_CalcWigIndex(d, 1250.0f / 30000.0f, 0, 10), 9);
}

namespace {

// Four uint16 images in one byte block starting at offset 1, so every sample is misaligned and
// must be read or written through memcpy.
struct PhaseImages {
    std::vector<unsigned char> bytes;  // one block, images at odd byte addresses
    uint16_t* img[4];
};

PhaseImages oddPhases(int n, int p, uint32_t seed) {
    PhaseImages pi;
    // 16 spare bytes keep the offset-by-one images inside the block.
    pi.bytes.resize(static_cast<size_t>(4) * n * 2 + 16);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(0, 65535);
    for (int k = 0; k < 4; ++k) {
        pi.img[k] =
            reinterpret_cast<uint16_t*>(pi.bytes.data() + 1 + static_cast<size_t>(k) * n * 2);
        // Only the first p images are filled; the rest stay zero.
        for (int i = 0; i < n && k < p; ++i) {
            // Every eleventh sample is extreme, 65535 when i % 22 == 0 and otherwise 0, producing
            // differences of ±65535.
            const uint16_t s =
                static_cast<uint16_t>(i % 11 == 0 ? (i % 22 == 0 ? 65535 : 0) : v(rng));
            std::memcpy(reinterpret_cast<unsigned char*>(pi.img[k]) + 2 * i, &s, 2);
        }
    }
    return pi;
}

uint16_t at(const uint16_t* p, int i) {
    uint16_t s;
    std::memcpy(&s, reinterpret_cast<const unsigned char*>(p) + 2 * i, 2);
    return s;
}

// Clamps symmetrically to ±32767; -32768 is never produced.
int16_t sat(int32_t v) {
    return static_cast<int16_t>(std::min(32767, std::max(-32767, v)));
}

}  // namespace

// Four phases, two phases against 2048 and against a reference image; samples at odd byte
// addresses; differences of +-65535 saturate at +-32767.
TEST(PhaseDiff, DifferencesMatchReference) {
    // Sizes include a single sample, odd counts, and counts on and just past 256.
    for (int n : {1, 7, 256, 257, 640 * 3 + 5}) {
        for (int p : {4, 2}) {
            for (bool withRef : {false, true}) {
                // Four phases with a reference image are not exercised.
                if (p == 4 && withRef)
                    continue;
                PhaseImages pi = oddPhases(n, p, static_cast<uint32_t>(n + p));
                std::vector<uint16_t> ref(n);
                for (int i = 0; i < n; ++i)
                    ref[i] = static_cast<uint16_t>(2000 + i % 97);
                std::vector<int16_t> w31(n), w42(n);
                for (int i = 0; i < n; ++i) {
                    if (p == 4) {
                        // With four phases, d31 = img0 - img2 and d42 = img3 - img1.
                        w31[i] = sat(at(pi.img[0], i) - at(pi.img[2], i));
                        w42[i] = sat(at(pi.img[3], i) - at(pi.img[1], i));
                    } else {
                        // With two phases, the reference is either the image or the constant 2048,
                        // and d42 has the opposite sign: r - img1.
                        const int r = withRef ? ref[i] : 2048;
                        w31[i] = sat(at(pi.img[0], i) - r);
                        w42[i] = sat(r - at(pi.img[1], i));
                    }
                }
                for (int threads : {1, 2, 4}) {
                    IF_ExecOptions opt;
                    opt.iThreadNum = threads;
                    IF_ScopedExecOptions scope(opt);
                    // Outputs start at 1, so any sample left unwritten fails the comparison.
                    std::vector<int16_t> g31(n, 1), g42(n, 1);
                    PDP_CalcPhaseDiff(pi.img, p, withRef ? ref.data() : nullptr, n, g31.data(),
                                      g42.data());
                    ASSERT_EQ(g31, w31) << n << " phases " << p << " threads " << threads;
                    ASSERT_EQ(g42, w42) << n << " phases " << p << " threads " << threads;
                }
            }
        }
    }
}

// Columns mapping to calibration columns 38, 39, 40, 41 cross the block edge between 39 and
// 40: flag 1 (right neighbour across) at 39, 2 (left across) at 40; a 2x2 calibration doubles
// the map first.
TEST(PhaseDiff, EdgeFlags) {
    const int32_t map[] = {36, 37, 38, 39, 40, 41, 42, 79, 80};
    int16_t flags[9];
    PDP_BuildPhaseEdgeFlag(map, false, 9, flags);
    // The last entry is expected to be 0 even though its mapped column 80 follows 79.
    const int16_t want[] = {0, 0, 0, 1, 2, 0, 0, 1, 0};
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(flags[x], want[x]) << x;
    const int32_t map2[] = {18, 19, 20, 21};  // doubled: 36, 38, 40, 42
    PDP_BuildPhaseEdgeFlag(map2, true, 4, flags);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 2);
    int16_t one = 5;
    // With width one the single pixel expects 0, overwriting the 5.
    PDP_BuildPhaseEdgeFlag(map, false, 1, &one);
    EXPECT_EQ(one, 0);
}

// The running-sum mean against a plain 3 x 3 window with replicated borders and the edge
// substitution, on degenerate sizes and extreme values.
TEST(PhaseDiff, EdgeAwareMeanMatchesReference) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {1, 6}, {6, 1}, {9, 4}, {640, 3}};
    for (const Size& s : sizes) {
        std::mt19937 rng(static_cast<uint32_t>(s.w * 7 + s.h));
        std::uniform_int_distribution<int> v(-32767, 32767), e(0, 3);
        std::vector<int16_t> img(s.w * s.h), flags(s.w, 0);
        for (int16_t& p : img)
            p = static_cast<int16_t>(s.w == 640 ? 32767 : v(rng));
        // Edge flags are only random inside the row; the first and last columns keep 0.
        for (int x = 1; x + 1 < s.w; ++x)
            flags[x] = static_cast<int16_t>(e(rng));
        std::vector<int16_t> want(img.size());
        auto px = [&](int x, int y) {
            x = std::min(std::max(x, 0), s.w - 1);
            y = std::min(std::max(y, 0), s.h - 1);
            return static_cast<int32_t>(img[y * s.w + x]);
        };
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                int32_t sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int cx = dx;
                        // Flag bit 2 replaces the left neighbour with the centre column and bit 1
                        // replaces the right, in every row of the window.
                        if ((dx == -1 && (flags[x] & 2)) || (dx == 1 && (flags[x] & 1)))
                            cx = 0;
                        sum += px(x + cx, y + dy);
                    }
                // The mean is the sum times 0.11111111f, truncated toward zero rather than divided
                // by 9.
                want[y * s.w + x] = static_cast<int16_t>(
                    static_cast<int32_t>(static_cast<float>(sum) * 0.11111111f));
            }
        // Scratch space is a padded (w + 2) x (h + 2) image and w + 2 column sums; the filter
        // writes its result back into img.
        std::vector<int16_t> expand((s.w + 2) * (s.h + 2));
        std::vector<int32_t> colSum(s.w + 2);
        PDP_ImgMeanFilter(img.data(), s.w, s.h, flags.data(), expand.data(), colSum.data());
        EXPECT_EQ(img, want) << s.w << "x" << s.h;
    }
}

// Noise-free synthesised 120 MHz frames (four and two phases), amplitude >= 200: the
// uncorrected depth is the truth within 1 mm modulo the range.
TEST(SFPipeline, SynthesisedFrameGivesTruth) {
    const int w = 160, h = 30, n = w * h;
    const double range = Korvane::phaseSynthRangeMM(120.0);
    std::vector<float> dist(n), amp(n), offs(n, 1800.0f);
    for (int i = 0; i < n; ++i) {
        // Distances step by 0.2731 mm and wrap at twice the range, so the second period appears
        // too.
        dist[i] = static_cast<float>(std::fmod(i * 0.2731, 2 * range));
        // Amplitudes cycle over 200..800.
        amp[i] = static_cast<float>(200 + (i % 7) * 100);
    }
    for (int p : {4, 2}) {
        std::vector<uint16_t> ph[4];
        uint16_t* pp[4];
        for (int k = 0; k < 4; ++k) {
            ph[k].resize(n);
            pp[k] = ph[k].data();
        }
        Korvane::PhaseSynthParams sp;
        sp.iPhaseNum = p;
        ASSERT_TRUE(Korvane::synthesizePhases(dist.data(), amp.data(), offs.data(), w, h, sp, pp));
        Frame f;
        f.w = w;
        f.h = h;
        f.d31.resize(n);
        f.d42.resize(n);
        const uint16_t* cp[4] = {pp[0], pp[1], pp[2], pp[3]};
        PDP_CalcPhaseDiff(cp, p, nullptr, n, f.d31.data(), f.d42.data());
        f.lut = lutTable();
        f.wig.assign(10, 0);
        f.fppn.assign(n, 0);
        f.terms.piAtan2LUT = f.lut.data();
        f.terms.piLUTErrLSB = f.wig.data();
        f.terms.iLUTErrLSBLen = 10;
        f.terms.piFPPNErrImageLSB = f.fppn.data();
        // Only the unit is set; offsets, the temperature term and the threshold stay zero from
        // value-initialisation.
        f.terms.fUnitOfDepth = static_cast<float>(range / 30000.0);
        const Out o = run(f, false, 2, false, true);
        for (int i = 0; i < n; ++i) {
            const double got = o.depth[i] * range / 30000.0;
            // Adding 10 * range keeps the fmod argument positive; the error is then folded into
            // (-range/2, range/2].
            double err = std::fmod(got - dist[i] + 10 * range, range);
            if (err > range / 2)
                err -= range;
            ASSERT_LE(std::fabs(err), 1.0)
                << "phases " << p << " pixel " << i << " truth " << dist[i];
        }
    }
}
