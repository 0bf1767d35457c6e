// SPDX-License-Identifier: BSD-2-Clause
// The solver's own elementary functions: sin, cos, atan and pow in plain
// double arithmetic, in a fixed order, the same bits on every platform.
// The sine, cosine and arctangent kernels use fdlibm's minimax coefficients
// (k_sin.c, k_cos.c, s_atan.c), its reduction thresholds and its three-piece
// reduction by pi/2 (e_rem_pio2.c); fdlibm's notice is kept in NOTICE.
#include "platform/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/portable.h"
#include "platform/portable_math_tables.h"

namespace quolex3 {

namespace {

namespace tb = pmath_tables;

std::uint64_t bits(double x) { return bit_cast<std::uint64_t>(x); }
double from_bits(std::uint64_t b) { return bit_cast<double>(b); }

// |x|'s upper 32 bits: sign dropped, exponent and top 20 mantissa bits.
std::uint32_t high_word(double x) {
    return static_cast<std::uint32_t>(bits(x) >> 32) & 0x7fffffffu;
}

// 2^k for -1022 <= k <= 1023.
double power_of_two(int k) { return from_bits(static_cast<std::uint64_t>(k + 1023) << 52); }

// x * 2^k, rounded once, for any k the callers produce (-2200 < k < 2100).
double scale(double x, int k) {
    if (k > 1023) {
        x *= power_of_two(1023);
        k -= 1023;
        if (k > 1023) k = 1023;
    } else if (k < -1022) {
        // Two steps, the first exact: the rounding happens once, at the end.
        x *= power_of_two(-1022 + 53 + 1);
        k += 1022 - 53 - 1;
        if (k < -1022) {
            x *= power_of_two(-1022);
            k += 1022;
            if (k < -1022) k = -1022;
        }
    }
    return x * power_of_two(k);
}

// Error-free transformations (exact under round-to-nearest, no overflow).
struct dd {
    double hi, lo;
};

QUOLEX3_FORCE_INLINE dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

QUOLEX3_FORCE_INLINE dd fast_two_sum(double a, double b) {  // |a| >= |b| or a == 0
    const double s = a + b;
    return {s, b - (s - a)};
}

QUOLEX3_FORCE_INLINE dd split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// The error of a product is exact, so a fused multiply-add, where the
// target has a fast one, gives the same bits as Dekker's product.
QUOLEX3_FORCE_INLINE dd two_prod(double a, double b) {
    const double p = a * b;
#ifdef FP_FAST_FMA
    return {p, std::fma(a, b, -p)};
#else
    const dd as = split(a), bs = split(b);
    return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
#endif
}

// ---- Argument reduction by pi/2 ---------------------------------------------

struct reduced {
    double hi, lo;  // x - n pi/2 = hi + lo, |hi + lo| <= pi/4 (slightly more)
    unsigned n;     // quadrant, mod 4
};

// Cody-Waite in 33-bit pieces of pi/2, for |x| < 2^20 pi/2 (n fits 20 bits,
// so n times a piece is exact); a second and third piece only when the
// first result has cancelled.
reduced reduce_medium(double x) {
    const double shift = 0x1.8p52;
    const double fn = (x * tb::invpio2 + shift) - shift;
    const int n = static_cast<int>(fn);
    double r = x - fn * tb::pio2_1;
    double w = fn * tb::pio2_1t;
    double y0 = r - w;
    const int ex = static_cast<int>(high_word(x) >> 20);
    if (ex - static_cast<int>(high_word(y0) >> 20) > 16) {
        double t = r;
        w = fn * tb::pio2_2;
        r = t - w;
        w = fn * tb::pio2_2t - ((t - r) - w);
        y0 = r - w;
        if (ex - static_cast<int>(high_word(y0) >> 20) > 49) {
            t = r;
            w = fn * tb::pio2_3;
            r = t - w;
            w = fn * tb::pio2_3t - ((t - r) - w);
            y0 = r - w;
        }
    }
    return {y0, (r - y0) - w, static_cast<unsigned>(n)};
}

struct u128 {
    std::uint64_t hi, lo;
};

u128 mul_64x64(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
}

// Bits g .. g+63 of the zero-padded 2/pi table (bit 1 is the top bit of
// word 0).
std::uint64_t two_over_pi_window(int g) {
    const auto w = static_cast<std::size_t>(g - 1) / 64;
    const int s = (g - 1) % 64;
    const std::uint64_t a = tb::two_over_pi[w];
    return s == 0 ? a : (a << s) | (tb::two_over_pi[w + 1] >> (64 - s));
}

int leading_zeros(std::uint64_t v) {  // v != 0
    int n = 0;
    for (int step = 32; step > 0; step /= 2) {
        if ((v >> (64 - step)) == 0) {
            n += step;
            v <<= step;
        }
    }
    return n;
}

// Payne-Hanek in integers, for |x| >= 2^20 pi/2: with |x| = m 2^e (m < 2^53),
// the bits of 2/pi from 2^(1-e) on, times m, give x 2/pi mod 4 to 190 bits.
reduced reduce_huge(double x) {
    const std::uint64_t b = bits(x);
    const int e = static_cast<int>((b >> 52) & 0x7ff) - 1075;
    const std::uint64_t m = (b & 0xfffffffffffffu) | (std::uint64_t{1} << 52);
    const int g = e + 63;
    const std::uint64_t w2 = two_over_pi_window(g), w1 = two_over_pi_window(g + 64),
                        w0 = two_over_pi_window(g + 128);
    const u128 q0 = mul_64x64(m, w0), q1 = mul_64x64(m, w1);
    const std::uint64_t p0 = q0.lo;
    const std::uint64_t p1 = q0.hi + q1.lo;
    const std::uint64_t p2 = q1.hi + (p1 < q0.hi ? 1u : 0u) + m * w2;
    unsigned n = static_cast<unsigned>(p2 >> 62);
    // The fraction F / 2^190 in [0, 1); above one half, take F - 2^190.
    std::uint64_t f2 = p2 & 0x3fffffffffffffffu, f1 = p1, f0 = p0;
    bool negative = false;
    if (f2 >> 61) {
        ++n;
        negative = true;
        f0 = ~f0 + 1;
        f1 = ~f1 + (f0 == 0 ? 1u : 0u);
        f2 = (~f2 + (f0 == 0 && f1 == 0 ? 1u : 0u)) & 0x3fffffffffffffffu;
    }
    // Normalise to a set top bit; the exponent goes along in `shift`.
    int shift = 0;
    while (f2 == 0) {
        f2 = f1, f1 = f0, f0 = 0;
        shift += 64;
        if (shift > 192) return {0.0, 0.0, n};  // no double comes this close
    }
    const int z = leading_zeros(f2);
    if (z > 0) {
        f2 = (f2 << z) | (f1 >> (64 - z));
        f1 = (f1 << z) | (f0 >> (64 - z));
    }
    shift += z;
    // F 2^shift = f2 2^128 + f1 2^64 (+ less), so F / 2^190 = that 2^(-190-shift).
    const double hi = static_cast<double>(f2 >> 11) * scale(1.0, 139 - 190 - shift);
    const double mid = static_cast<double>(((f2 & 0x7ffu) << 42) | (f1 >> 22)) *
                       scale(1.0, 86 - 190 - shift);
    const dd p = two_prod(hi, tb::pio2_hi);
    const double t = p.lo + (hi * tb::pio2_lo + mid * tb::pio2_hi);
    const dd y = fast_two_sum(p.hi, t);
    const bool x_negative = (b >> 63) != 0;
    const double sign = negative != x_negative ? -1.0 : 1.0;
    return {sign * y.hi, sign * y.lo, x_negative ? 0u - n : n};
}

reduced reduce(double x) {
    if (high_word(x) < 0x413921fbu) return reduce_medium(x);
    return reduce_huge(x);
}

// ---- Kernels on [-pi/4, pi/4], the argument as hi + lo ----------------------

constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                 s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                 s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                 c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                 c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;

double sin_kernel(double x, double y) {
    const double z = x * x;
    const double v = z * x;
    const double r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
    return x - ((z * (0.5 * y - v * r) - y) - v * s1);
}

double sin_kernel(double x) {
    const double z = x * x;
    const double v = z * x;
    const double r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
    return x + v * (s1 + z * r);
}

double cos_kernel(double x, double y) {
    const double z = x * x;
    const double r = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
    const std::uint32_t ix = high_word(x);
    if (ix < 0x3fd33333u) return 1.0 - (0.5 * z - (z * r - x * y));  // |x| < 0.3
    // 1 - x^2/2 as (1 - q) - (x^2/2 - q), q near x^2/4 with a short mantissa.
    const double q =
        ix > 0x3fe90000u ? 0.28125 : from_bits(static_cast<std::uint64_t>(ix - 0x00200000u) << 32);
    const double hz = 0.5 * z - q;
    const double a = 1.0 - q;
    return a - (hz - (z * r - x * y));
}

}  // namespace

double portable_sin(double x) {
    const std::uint32_t ix = high_word(x);
    if (ix <= 0x3fe921fbu) {
        if (ix < 0x3e500000u) return x;  // |x| < 2^-26: sin x = x to the last bit
        return sin_kernel(x);
    }
    if (ix >= 0x7ff00000u) return x - x;  // NaN for +-Inf and NaN
    const reduced r = reduce(x);
    switch (r.n & 3u) {
        case 0: return sin_kernel(r.hi, r.lo);
        case 1: return cos_kernel(r.hi, r.lo);
        case 2: return -sin_kernel(r.hi, r.lo);
        default: return -cos_kernel(r.hi, r.lo);
    }
}

double portable_cos(double x) {
    const std::uint32_t ix = high_word(x);
    if (ix <= 0x3fe921fbu) {
        if (ix < 0x3e46a09eu) return 1.0;  // |x| < 2^-26.5: cos x rounds to 1
        return cos_kernel(x, 0.0);
    }
    if (ix >= 0x7ff00000u) return x - x;
    const reduced r = reduce(x);
    switch (r.n & 3u) {
        case 0: return cos_kernel(r.hi, r.lo);
        case 1: return -sin_kernel(r.hi, r.lo);
        case 2: return -cos_kernel(r.hi, r.lo);
        default: return sin_kernel(r.hi, r.lo);
    }
}

// ---- Arctangent ---------------------------------------------------------------

double portable_atan(double x) {
    constexpr double at[11] = {3.33333333333329318027e-01, -1.99999999998764832476e-01,
                               1.42857142725034663711e-01, -1.11111104054623557880e-01,
                               9.09088713343650656196e-02, -7.69187620504482999495e-02,
                               6.66107313738753120669e-02, -5.83357013379057348645e-02,
                               4.97687799461593236017e-02, -3.65315727442169155270e-02,
                               1.62858201153657823623e-02};
    const std::uint32_t ix = high_word(x);
    const bool negative = (bits(x) >> 63) != 0;
    if (ix >= 0x44100000u) {  // |x| >= 2^66, Inf, NaN
        if (ix > 0x7ff00000u || (ix == 0x7ff00000u && (bits(x) & 0xffffffffu) != 0)) return x + x;
        return negative ? -(tb::atan_hi[3] + tb::atan_lo[3]) : tb::atan_hi[3] + tb::atan_lo[3];
    }
    int id;
    if (ix < 0x3fdc0000u) {             // |x| < 7/16
        if (ix < 0x3e400000u) return x;  // |x| < 2^-27
        id = -1;
    } else {
        x = std::fabs(x);
        if (ix < 0x3ff30000u) {    // |x| < 19/16
            if (ix < 0x3fe60000u) {  // 7/16 <= |x| < 11/16
                id = 0;
                x = (2.0 * x - 1.0) / (2.0 + x);
            } else {  // 11/16 <= |x| < 19/16
                id = 1;
                x = (x - 1.0) / (x + 1.0);
            }
        } else if (ix < 0x40038000u) {  // |x| < 39/16
            id = 2;
            x = (x - 1.5) / (1.0 + 1.5 * x);
        } else {
            id = 3;
            x = -1.0 / x;
        }
    }
    const double z = x * x;
    const double w = z * z;
    const double odd =
        z * (at[0] + w * (at[2] + w * (at[4] + w * (at[6] + w * (at[8] + w * at[10])))));
    const double even = w * (at[1] + w * (at[3] + w * (at[5] + w * (at[7] + w * at[9]))));
    if (id < 0) return x - x * (odd + even);
    const auto k = static_cast<std::size_t>(id);
    const double r = tb::atan_hi[k] - ((x * (odd + even) - tb::atan_lo[k]) - x);
    return negative ? -r : r;
}

// ---- Power ----------------------------------------------------------------------

namespace {

// log x as a double-double for finite x > 0, relative error about 2^-68.
dd log_dd(double x) {
    std::uint64_t b = bits(x);
    int e = static_cast<int>(b >> 52) - 1023;
    if ((b >> 52) == 0) {  // subnormal
        b = bits(x * 0x1p52);
        e = static_cast<int>(b >> 52) - 1023 - 52;
    }
    // Mantissa m in [1, 2); row i is the interval around 1 + i/128.
    const unsigned i = static_cast<unsigned>(((b >> 44) & 0xffu) + 1u) >> 1;
    const tb::log_row& row = tb::log_table[i];
    const std::uint64_t mb = (b & 0xfffffffffffffu) | 0x3ff0000000000000u;
    const double m = from_bits(mb);
    const double m_hi = from_bits(mb & 0xfffffffffc000000u);  // 27 bits: m_hi c is exact
    const double m_lo = m - m_hi;
    const double c = tb::log_c[i];
    const double r_hi = m_hi * c - 1.0;
    const double r_lo = m_lo * c;
    // r = m c - 1 = R + rho, normalised.
    const dd r = two_sum(r_hi, r_lo);
    // log(1 + r) = r - r^2/2 + r^3 P(r), r^2 = R^2 + 2 R rho with R^2 exact.
    const dd sq = two_prod(r.hi, r.hi);
    const double half_sq_hi = -0.5 * sq.hi;
    const double half_sq_lo = -(0.5 * sq.lo + r.hi * r.lo);
    // P in pairs (Estrin): a short dependency chain.
    const double R = r.hi;
    const double R2 = R * R;
    const double p01 = 1.0 / 3 + R * -0.25, p23 = 0.2 + R * (-1.0 / 6), p45 = 1.0 / 7 + R * -0.125;
    const double p = (R2 * R) * (p01 + R2 * (p23 + R2 * p45));
    const double ed = static_cast<double>(e);
    const double s1 = ed * tb::ln2_hi + row.log_hi;  // exact: multiples of 2^-42 below 2^11
    const dd s2 = two_sum(s1, R);
    const dd s3 = two_sum(s2.hi, half_sq_hi);
    const double lo = (ed * tb::ln2_lo + row.log_lo) + s2.lo + s3.lo + r.lo + half_sq_lo + p;
    return fast_two_sum(s3.hi, lo);
}

// exp(t.hi + t.lo) for |t.hi| <= 746, with |t.lo| tiny next to t.hi.
double exp_dd(dd t) {
    if (t.hi > 709.8) return scale(0x1p1000, 1000);  // +Inf
    if (t.hi < -745.2) return 0.0;
    const double shift = 0x1.8p52;
    const double kd_shifted = t.hi * tb::inv_ln2_128 + shift;
    const std::int64_t k = static_cast<std::int64_t>(bits(kd_shifted) & 0xfffffffffffffu) -
                           static_cast<std::int64_t>(std::uint64_t{1} << 51);
    const double kd = kd_shifted - shift;
    const double r = (t.hi - kd * tb::ln2_128_hi) + (t.lo - kd * tb::ln2_128_lo);
    const double r2 = r * r;
    const double q01 = 0.5 + r * (1.0 / 6), q23 = 1.0 / 24 + r * (1.0 / 120);
    const double p = r + r2 * (q01 + r2 * (q23 + r2 * (1.0 / 720)));
    const std::int64_t j = k & 127;
    const tb::exp_row& row = tb::exp2_table[static_cast<std::size_t>(j)];
    const double s = row.hi + (row.hi * p + (row.lo + row.lo * p));
    return scale(s, static_cast<int>((k - j) / 128));
}

// 0: not an integer, 1: odd integer, 2: even integer.
int integer_kind(double y) {
    const std::uint64_t b = bits(y);
    const int e = static_cast<int>((b >> 52) & 0x7ff) - 1023;
    if (e < 0) return y == 0.0 ? 2 : 0;
    if (e >= 53) return 2;
    const std::uint64_t frac = b & ((std::uint64_t{1} << (52 - e)) - 1);
    if (frac != 0) return 0;
    if (e == 0) return 1;
    return ((b >> (52 - e)) & 1u) ? 1 : 2;
}

// x^1.5 = x sqrt(x), compensated, for normal x > 0: with x = f 4^k and
// f in [1, 4), f sqrt(f) 8^k.
double pow_1_5(double x) {
    const std::uint64_t bx = bits(x);
    const int e = static_cast<int>(bx >> 52) - 1023;
    const int k = (e >= 0 ? e : e - 1) / 2;
    const double f = from_bits((bx & 0xfffffffffffffu) |
                               (static_cast<std::uint64_t>(e - 2 * k + 1023) << 52));
    const double s = std::sqrt(f);
    const dd sq = two_prod(s, s);
    const double s_lo = ((f - sq.hi) - sq.lo) / (2.0 * s);  // sqrt(f) = s + s_lo
    const dd p = two_prod(f, s);
    return scale(p.hi + (p.lo + f * s_lo), 3 * k);
}

// x^y = exp(y log x) for finite x > 0 and finite y.
double pow_positive(double x, double y) {
    const dd l = log_dd(x);
    // |y log x| beyond the exponent range: Inf or 0 without overflow below.
    if (std::fabs(l.hi) * std::fabs(y) > 800.0)
        return (l.hi > 0) != (y < 0) ? from_bits(0x7ff0000000000000u) : 0.0;
    const dd t0 = two_prod(y, l.hi);
    return exp_dd(fast_two_sum(t0.hi, t0.lo + y * l.lo));
}

}  // namespace

double portable_pow(double x, double y) {
    const std::uint64_t bx = bits(x), by = bits(y);
    const std::uint64_t ax = bx & 0x7fffffffffffffffu, ay = by & 0x7fffffffffffffffu;
    // The common case first: x positive and normal, 2^-64 <= |y| < 2^64.
    if (bx - 0x0010000000000000u < 0x7fe0000000000000u &&
        ay - 0x3bf0000000000000u < 0x0800000000000000u)
        return y == 1.5 ? pow_1_5(x) : pow_positive(x, y);
    constexpr std::uint64_t inf_bits = 0x7ff0000000000000u;
    if (ay == 0) return 1.0;
    if (x == 1.0) return 1.0;
    if (ax > inf_bits || ay > inf_bits) return x + y;  // NaN
    const bool y_negative = (by >> 63) != 0;
    if (ay == inf_bits) {
        if (x == -1.0) return 1.0;
        const bool big = ax > 0x3ff0000000000000u;
        return big != y_negative ? from_bits(inf_bits) : 0.0;
    }
    const int kind = integer_kind(y);
    const bool odd_negative = (bx >> 63) != 0 && kind == 1;
    if (ax == 0 || ax == inf_bits) {
        // +-0 and +-Inf: the magnitude is 0 or Inf, the sign that of x for odd y.
        const bool infinite = (ax == 0) == y_negative;
        const double mag = infinite ? from_bits(inf_bits) : 0.0;
        return odd_negative ? -mag : mag;
    }
    if ((bx >> 63) != 0 && kind == 0) return (x - x) / (x - x);  // NaN
    const double v = pow_positive(from_bits(ax), y);
    return odd_negative ? -v : v;
}

}  // namespace quolex3
