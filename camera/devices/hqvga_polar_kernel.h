#pragma once
// The double-precision arctangent and half magnitude over one lane set D (internal to
// hqvga_polar*.cpp). D provides: type, mask, kWidth, load, store, set, add, sub, mul, div, min,
// max, abs, sqrt, gt, lt, sel(mask, ifTrue, ifFalse). Each translation unit instantiates it
// with its own lane set, so a unit compiled for AVX2 shares no code with the others.

namespace Korvane {
namespace polar_detail {

// Coefficients c1 .. c8 of atan(u) = u + u s (c1 + c2 s + ... + c8 s^7), s = u^2, fitted for
// |u| <= tan(pi/8): relative error below 3e-14 (the rounding check allows 2^-38, 3.6e-12).
constexpr double kAtanC[8] = {
    -0.33333333331594384, 0.19999999672111785, -0.14285692966431704, 0.11110435730957803,
    -0.09078962605955693, 0.07567348533449482, -0.05886828911672117, 0.030833635936205955,
};
constexpr double kTanPi8 = 0.41421356237309503;
constexpr double kPi = 3.141592653589793;
constexpr double kPi2 = 1.5707963267948966;
constexpr double kPi4 = 0.7853981633974483;

// phase[i] = atan2(y[i], x[i]) and half[i] = 0.5 * sqrt(y^2 + x^2) for i < n, n a multiple of
// D::kWidth. y and x are integers (as doubles) of magnitude below 2^20.
template <class D>
inline void polarDoubles(const double* y, const double* x, int n, double* phase, double* half) {
    using V = typename D::type;
    const V zero = D::set(0.0), one = D::set(1.0), tanPi8 = D::set(kTanPi8);
    for (int i = 0; i < n; i += D::kWidth) {
        const V yv = D::load(y + i), xv = D::load(x + i);
        const V ax = D::abs(xv), ay = D::abs(yv);
        const V mx = D::max(ax, ay), mn = D::min(ax, ay);
        // Octant: t = mn / mx in [0, 1]; above tan(pi/8) use atan(t) = pi/4 + atan(u) with
        // u = (mn - mx) / (mn + mx), so |u| <= tan(pi/8) either way. mx = 0 only for (0, 0).
        const auto big = D::gt(mn, D::mul(tanPi8, mx));
        const V num = D::sel(big, D::sub(mn, mx), mn);
        const V den = D::max(D::sel(big, D::add(mn, mx), mx), one);
        const V u = D::div(num, den);
        const V s = D::mul(u, u);
        V q = D::set(kAtanC[7]);
        for (int k = 6; k >= 0; --k)
            q = D::add(D::mul(q, s), D::set(kAtanC[k]));
        V a = D::add(u, D::mul(D::mul(u, s), q));
        a = D::add(a, D::sel(big, D::set(kPi4), zero));
        a = D::sel(D::gt(ay, ax), D::sub(D::set(kPi2), a), a);
        a = D::sel(D::lt(xv, zero), D::sub(D::set(kPi), a), a);
        a = D::sel(D::lt(yv, zero), D::sub(zero, a), a);
        D::store(phase + i, a);
        const V m2 = D::add(D::mul(yv, yv), D::mul(xv, xv));
        D::store(half + i, D::mul(D::set(0.5), D::sqrt(m2)));
    }
}

}  // namespace polar_detail
}  // namespace Korvane
