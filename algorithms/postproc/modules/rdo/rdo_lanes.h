// Flying-pixel detection of the outlier removal over vector lanes: eight unsigned 16-bit lanes
// on SSE2 and NEON (rdo.cpp), sixteen on x86-64 processors with AVX2 (rdo_avx2.cpp, the only
// unit built for AVX2). Every lane gives the bits of the one-pixel rule in rdo.cpp: the count
// of window positions differing by at least T, and for windows of radius 2 the plane test
// (window on one least-squares plane through the centre), all in exact integer arithmetic.
//
// The plane test of the one-pixel rule, for centre depth d, window depths n(dx, dy) with
// dx, dy in -2..2, q = 50 (= 5 x (4 + 1 + 0 + 1 + 4)) and the threshold T:
//   sx = sum dx n, sy = sum dy n (the window's centred sums; d cancels as sum dx = 0),
//   on the plane when |q n - (q d + sx dx + sy dy)| < q T at every position.
// Every term stays below 2^24 in magnitude (q n <= 3.3e6, |sx|, |sy| <= 15 x 65535), so 32-bit
// lanes hold them exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NAMESPACE_PP {

constexpr int kRdoPlaneQ = 50;  // q of the radius-2 plane test

// One row span of the detection: the pixels pusRow[0 .. iCount - 1] of the working depth.
struct RDO_DetectLanesJob {
    const uint16_t* pusRow;  // working depth at the span's first pixel
    ptrdiff_t iStride;       // working row length in pixels
    int iRadius;             // r: 1 or 2 (the plane test runs for 2)
    uint16_t usCapT;         // T = min(d >> 4, usCapT)
    int iCntTsh;             // positions differing by T or more that make a candidate
};

#if defined(__GNUC__)
#define RDO_UNROLL _Pragma("GCC unroll 128")
#else
#define RDO_UNROLL
#endif

// The lanes of the traits V (see rdo.cpp and rdo_avx2.cpp for their operations) over the
// pixels [0, done) of the span, done a multiple of V::kLanes, for the radius R.
template <class V, int R>
int RDO_DetectLanesR(const RDO_DetectLanesJob& j, int iCount, uint8_t* pucFlag) {
    using u16 = typename V::u16;
    using i32 = typename V::i32;
    const int done = iCount - iCount % V::kLanes;
    const u16 cap = V::set1(j.usCapT);
    const ptrdiff_t s = j.iStride;
    const typename V::q qv = V::makeQ();
    for (int i = 0; i < done; i += V::kLanes) {
        const uint16_t* p = j.pusRow + i;
        const u16 d = V::load(p);
        const u16 t = V::thresh(d, cap);
        u16 c = V::zero();
        for (int dy = -R; dy <= R; ++dy) {
            RDO_UNROLL
            for (int dx = -R; dx <= R; ++dx)
                c = V::countAtLeast(c, V::absdiff(d, V::load(p + dy * s + dx)), t);
        }
        u16 fly = V::atLeast(c, j.iCntTsh);
        if (R == 2 && V::any(fly)) {
            // Centred sums: per row 2 (n(2) - n(-2)) + n(1) - n(-1), per column likewise.
            i32 sxL = V::zero32(), sxH = V::zero32(), syL = V::zero32(), syH = V::zero32();
            RDO_UNROLL
            for (int e = -2; e <= 2; ++e) {
                const uint16_t* r = p + e * s;
                V::addTerm(&sxL, &sxH, V::load(r + 2), V::load(r - 2), V::load(r + 1),
                           V::load(r - 1));
                V::addTerm(&syL, &syH, V::load(p + 2 * s + e), V::load(p - 2 * s + e),
                           V::load(p + s + e), V::load(p - s + e));
            }
            i32 qdL, qdH, limL, limH;
            V::mulQ(d, qv, &qdL, &qdH);
            V::mulQ(t, qv, &limL, &limH);
            const i32 sx2L = V::add(sxL, sxL), sx2H = V::add(sxH, sxH);
            // Base of row dy: q d + dy sy, from dy = -2 up.
            i32 rowL = V::sub(qdL, V::add(syL, syL)), rowH = V::sub(qdH, V::add(syH, syH));
            i32 accL = V::zero32(), accH = V::zero32();
            const i32 lm1L = V::limMinus1(limL), lm1H = V::limMinus1(limH);
            const i32 nlL = V::oneMinusLim(limL), nlH = V::oneMinusLim(limH);
            for (int dy = -2; dy <= 2; ++dy) {
                const uint16_t* r = p + dy * s;
                i32 bL = V::sub(rowL, sx2L), bH = V::sub(rowH, sx2H);  // dx = -2
                RDO_UNROLL
                for (int dx = -2; dx <= 2; ++dx) {
                    i32 nL, nH;
                    V::mulQ(V::load(r + dx), qv, &nL, &nH);
                    accL = V::accum(accL, nL, bL, lm1L, nlL);
                    accH = V::accum(accH, nH, bH, lm1H, nlH);
                    if (dx < 2) {
                        bL = V::add(bL, sxL);
                        bH = V::add(bH, sxH);
                    }
                }
                if (dy < 2) {
                    rowL = V::add(rowL, syL);
                    rowH = V::add(rowH, syH);
                }
            }
            fly = V::andNot(V::within(accL, accH, limL, limH), fly);
        }
        V::writeFlags(pucFlag + i, fly);
    }
    return done;
}

// The detection of lanes traits V on the largest multiple of V::kLanes pixels not above iCount
// for radius 1 or 2 (0 pixels for other radii): each pixel's flag byte (pucFlag[i]) loses bits
// 3, 4 and 6 and gains bit 6 when it is flying. Returns the number of pixels done.
template <class V>
int RDO_DetectLanes(const RDO_DetectLanesJob& j, int iCount, uint8_t* pucFlag) {
    if (j.iRadius == 2)
        return RDO_DetectLanesR<V, 2>(j, iCount, pucFlag);
    if (j.iRadius == 1)
        return RDO_DetectLanesR<V, 1>(j, iCount, pucFlag);
    return 0;
}

// Comparators (i, j) of Batcher's odd-even merge sort on 25 values (of 32, the missing ones
// standing for the largest value, which makes their comparators no-ops), kept where they feed
// positions 12 and 13: after them, positions 12 and 13 hold the 13th and 14th smallest value.
struct RDO_Comparator {
    uint8_t i, j;
};
constexpr RDO_Comparator kRdoMedian25Net[] = {
    {0, 1},   {2, 3},   {0, 2},   {1, 3},   {1, 2},   {4, 5},   {6, 7},   {4, 6},   {5, 7},
    {5, 6},   {0, 4},   {2, 6},   {2, 4},   {1, 5},   {3, 7},   {3, 5},   {1, 2},   {3, 4},
    {5, 6},   {8, 9},   {10, 11}, {8, 10},  {9, 11},  {9, 10},  {12, 13}, {14, 15}, {12, 14},
    {13, 15}, {13, 14}, {8, 12},  {10, 14}, {10, 12}, {9, 13},  {11, 15}, {11, 13}, {9, 10},
    {11, 12}, {13, 14}, {0, 8},   {4, 12},  {4, 8},   {2, 10},  {6, 14},  {6, 10},  {2, 4},
    {6, 8},   {10, 12}, {1, 9},   {5, 13},  {5, 9},   {3, 11},  {7, 15},  {7, 11},  {3, 5},
    {7, 9},   {11, 13}, {1, 2},   {3, 4},   {5, 6},   {7, 8},   {9, 10},  {11, 12}, {13, 14},
    {16, 17}, {18, 19}, {16, 18}, {17, 19}, {17, 18}, {20, 21}, {22, 23}, {20, 22}, {21, 23},
    {21, 22}, {16, 20}, {18, 22}, {18, 20}, {17, 21}, {19, 23}, {19, 21}, {17, 18}, {19, 20},
    {21, 22}, {16, 24}, {20, 24}, {18, 20}, {22, 24}, {19, 21}, {17, 18}, {19, 20}, {21, 22},
    {23, 24}, {0, 16},  {8, 24},  {8, 16},  {4, 20},  {12, 20}, {12, 16}, {2, 18},  {10, 18},
    {6, 22},  {14, 22}, {6, 10},  {14, 18}, {10, 12}, {14, 16}, {1, 17},  {9, 17},  {5, 21},
    {13, 21}, {13, 17}, {3, 19},  {11, 19}, {7, 23},  {7, 11},  {11, 13}, {11, 12}, {13, 14}};

// The repair of the radius-2 window on lanes V for the pixels [0, done) of a row span, done a
// multiple of V::kLanes: pusDepth and pucFlag point at the span's first working pixel,
// pusOut at the caller's depth of the same pixel. Each pixel whose working flag has bit 3 and
// whose window holds n > 0 usable depths (flags without bits 3, 4 and 6) takes the (n >> 1)-th
// smallest of them. The unusable values are replaced by 0 and 65535 in turn, starting with 0:
// for odd n as many of each, for even n one 0 more, so the wanted value is the 13th smallest
// of the 25 for odd n and the 14th for even n. Only the repaired pixels are written.
template <class V>
int RDO_RepairLanes5(const uint16_t* pusDepth, const uint8_t* pucFlag, ptrdiff_t s, int iCount,
                     uint16_t* pusOut) {
    using u16 = typename V::u16;
    const int done = iCount - iCount % V::kLanes;
    const u16 zero = V::zero(), one = V::set1(1);
    for (int i = 0; i < done; i += V::kLanes) {
        const u16 bit3 = V::flagHas(pucFlag + i, 0x08);
        if (!V::any(bit3))
            continue;
        u16 v[25];
        u16 next = zero;  // the value the next unusable position takes: 0, then 65535, ...
        u16 cnt = zero;
        int k = 0;
        RDO_UNROLL
        for (int dy = -2; dy <= 2; ++dy) {
            RDO_UNROLL
            for (int dx = -2; dx <= 2; ++dx, ++k) {
                const ptrdiff_t o = i + dy * s + dx;
                const u16 usable = V::flagFree(pucFlag + o, 0x08 | 0x10 | 0x40);
                v[k] = V::select(usable, V::load(pusDepth + o), next);
                next = V::xorNot(next, usable);
                cnt = V::sub16(cnt, usable);
            }
        }
        RDO_UNROLL
        for (const RDO_Comparator& c : kRdoMedian25Net) {
            const u16 a = v[c.i], b = v[c.j];
            v[c.i] = V::min(a, b);
            v[c.j] = V::max(a, b);
        }
        const u16 odd = V::eq16(V::and16(cnt, one), one);
        const u16 med = V::select(odd, v[12], v[13]);
        uint16_t res[V::kLanes];
        V::store(res, med);
        unsigned bits = V::laneBits(V::andNot(V::eq16(cnt, zero), bit3));
        while (bits) {
            const int l = __builtin_ctz(bits);
            pusOut[i + l] = res[l];
            bits &= bits - 1;
        }
    }
    return done;
}

// The detection on sixteen AVX2 lanes (see RDO_DetectLanes); 0 in builds without the unit.
int RDO_DetectRowAvx2(const RDO_DetectLanesJob& j, int iCount, uint8_t* pucFlag);

// The repair on sixteen AVX2 lanes (see RDO_RepairLanes5); 0 in builds without the unit.
int RDO_RepairRowAvx2(const uint16_t* pusDepth, const uint8_t* pucFlag, ptrdiff_t iStride,
                      int iCount, uint16_t* pusOut);

// Whether this build has the AVX2 unit and the processor runs it.
bool RDO_HasAvx2Lanes();

}  // namespace NAMESPACE_PP
