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
#define RDO_UNROLL _Pragma("GCC unroll 32")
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

// The detection on sixteen AVX2 lanes (see RDO_DetectLanes); 0 in builds without the unit.
int RDO_DetectRowAvx2(const RDO_DetectLanesJob& j, int iCount, uint8_t* pucFlag);

// Whether this build has the AVX2 unit and the processor runs it.
bool RDO_HasAvx2Lanes();

}  // namespace NAMESPACE_PP
