// SPDX-License-Identifier: BSD-2-Clause
// The solver's own sin, cos, atan and pow against MPFR: the largest error in
// ulps over seeded samples of the arguments the model and the barrier rules
// pass and of the whole double range, the arguments that are hardest to
// reduce, the special values, and the generated tables.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "platform/portable.h"
#include "platform/portable_math.h"
#include "platform/portable_math_tables.h"
#include "tests/math/mpfr_reference.h"

namespace {

using namespace quolex3;
using quolex3_math_test::fn;
using quolex3_math_test::ulp_error;

double call(fn f, double x, double y) {
    switch (f) {
        case fn::sin: return portable_sin(x);
        case fn::cos: return portable_cos(x);
        case fn::atan: return portable_atan(x);
        case fn::pow: return portable_pow(x, y);
    }
    return 0.0;
}

const char* name(fn f) {
    switch (f) {
        case fn::sin: return "sin";
        case fn::cos: return "cos";
        case fn::atan: return "atan";
        case fn::pow: return "pow";
    }
    return "";
}

std::uint64_t bits(double x) { return bit_cast<std::uint64_t>(x); }
double from_bits(std::uint64_t b) { return bit_cast<double>(b); }

// A double with uniformly random bits, finite.
double any_finite(std::mt19937_64& g) {
    for (;;) {
        const double x = from_bits(g());
        if (std::isfinite(x)) return x;
    }
}

// sign * 10^u, u uniform in [lo, hi].
double log_uniform(std::mt19937_64& g, double lo, double hi, bool both_signs) {
    const double v = std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(g));
    return both_signs && (g() & 1u) ? -v : v;
}

struct worst {
    double ulps = 0.0, x = 0.0, y = 0.0;
};

// Samples n arguments from draw(g, x, y) and returns the largest error.
template <class Draw>
worst largest_error(fn f, std::uint64_t seed, int n, Draw draw) {
    std::mt19937_64 g(seed);
    worst w;
    for (int i = 0; i < n; ++i) {
        double x = 0.0, y = 0.0;
        draw(g, x, y);
        const double e = ulp_error(f, x, y, call(f, x, y));
        if (e > w.ulps) w = {e, x, y};
    }
    std::printf("%-5s largest error %.4f ulp at x = %a, y = %a\n", name(f), w.ulps, w.x, w.y);
    return w;
}

constexpr int samples = 200000;

// The model's arguments: sin and cos of steering and sideslip angles and of
// C atan(g) (|C atan g| < 3); atan of tyre-curve and kinematic ratios up to
// large magnitudes; pow of the barrier parameter and residuals.
TEST(PortableMath, WithinOneUlpOverTheModelsRanges) {
    const auto angles = [](std::mt19937_64& g, double& x, double&) {
        x = std::uniform_real_distribution<double>(-4.0, 4.0)(g);
    };
    EXPECT_LE(largest_error(fn::sin, 1, samples, angles).ulps, 1.0);
    EXPECT_LE(largest_error(fn::cos, 2, samples, angles).ulps, 1.0);
    EXPECT_LE(largest_error(fn::atan, 3, samples,
                            [](std::mt19937_64& g, double& x, double&) {
                                x = log_uniform(g, -12.0, 8.0, true);
                            }).ulps,
              1.0);
    EXPECT_LE(largest_error(fn::pow, 4, samples,
                            [](std::mt19937_64& g, double& x, double& y) {
                                const int kind = static_cast<int>(g() % 3);
                                if (kind == 2) {
                                    x = static_cast<double>(1 + g() % 500);  // it + 1
                                    y = 1.0 / 3.0;
                                } else {
                                    x = log_uniform(g, -20.0, 4.0, false);  // mu, residuals
                                    y = kind == 0 ? 1.5 : 0.8;
                                }
                            }).ulps,
              1.0);
}

TEST(PortableMath, WithinOneUlpOverTheWholeRange) {
    const auto any = [](std::mt19937_64& g, double& x, double&) { x = any_finite(g); };
    const auto moderate = [](std::mt19937_64& g, double& x, double&) {
        x = log_uniform(g, -3.0, 7.0, true);  // all three argument reductions
    };
    EXPECT_LE(largest_error(fn::sin, 11, samples, any).ulps, 1.0);
    EXPECT_LE(largest_error(fn::cos, 12, samples, any).ulps, 1.0);
    EXPECT_LE(largest_error(fn::sin, 13, samples, moderate).ulps, 1.0);
    EXPECT_LE(largest_error(fn::cos, 14, samples, moderate).ulps, 1.0);
    EXPECT_LE(largest_error(fn::atan, 15, samples, any).ulps, 1.0);
    // pow: any x > 0 with a y that keeps x^y within the double range
    // (subnormal results included), any y for x near 1, and x < 0 with
    // integer y.
    EXPECT_LE(largest_error(fn::pow, 16, samples,
                            [](std::mt19937_64& g, double& x, double& y) {
                                const int kind = static_cast<int>(g() % 3);
                                if (kind == 0) {
                                    x = std::fabs(any_finite(g));
                                    const double l = std::log2(x);
                                    const double t = std::uniform_real_distribution<double>(
                                        -1074.0, 1024.0)(g);
                                    y = l == 0.0 ? t : t / l;
                                } else if (kind == 1) {
                                    x = 1.0 + log_uniform(g, -16.0, -1.0, true);
                                    y = log_uniform(g, -3.0, 12.0, true);
                                } else {
                                    x = -log_uniform(g, -3.0, 3.0, false);
                                    y = static_cast<double>(static_cast<int>(g() % 201) - 100);
                                }
                            }).ulps,
              1.0);
}

// Arguments that come closest to multiples of pi/2, where reduction
// cancels the most, and other reduction edges.
TEST(PortableMath, HardestArgumentsToReduce) {
    const double cases[] = {
        0x1.6ac5b262ca1ffp+849,  // 6381956970095103 * 2^797, closest to a multiple of pi/2
        0x1.921fb54442d18p+0,    // pi/2 rounded
        0x1.921fb54442d18p+1,    // pi
        0x1.2d97c7f3321d2p+1,    // 3pi/4
        0x1.921fb54442d18p+20,   // near the end of the medium reduction
        0x1.921fb54442d19p+20,
        0x1.921fb4p+20,
        1e22, 1e300, std::numeric_limits<double>::max(), 0x1p1023, 0x1.0p+54,
        3.0 * 0x1.921fb54442d18p+0, 355.0, 103993.0, 1.5707963267948966e6,
    };
    for (double c : cases) {
        for (double x : {c, -c}) {
            EXPECT_LE(ulp_error(fn::sin, x, 0.0, portable_sin(x)), 1.0) << "sin " << x;
            EXPECT_LE(ulp_error(fn::cos, x, 0.0, portable_cos(x)), 1.0) << "cos " << x;
        }
    }
}

struct special_case {
    fn f;
    double x, y, expected;  // expected NaN: any NaN
};

TEST(PortableMath, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double sub = 0x1.8p-1030;
    const special_case cases[] = {
        {fn::sin, 0.0, 0, 0.0}, {fn::sin, -0.0, 0, -0.0}, {fn::sin, tiny, 0, tiny},
        {fn::sin, -sub, 0, -sub}, {fn::sin, inf, 0, nan}, {fn::sin, -inf, 0, nan},
        {fn::sin, nan, 0, nan},
        {fn::cos, 0.0, 0, 1.0}, {fn::cos, -0.0, 0, 1.0}, {fn::cos, tiny, 0, 1.0},
        {fn::cos, inf, 0, nan}, {fn::cos, -inf, 0, nan}, {fn::cos, nan, 0, nan},
        {fn::atan, 0.0, 0, 0.0}, {fn::atan, -0.0, 0, -0.0}, {fn::atan, -sub, 0, -sub},
        {fn::atan, inf, 0, 0x1.921fb54442d18p+0}, {fn::atan, -inf, 0, -0x1.921fb54442d18p+0},
        {fn::atan, 1e300, 0, 0x1.921fb54442d18p+0}, {fn::atan, 1.0, 0, 0x1.921fb54442d18p-1},
        {fn::atan, nan, 0, nan},
        // pow: C's special cases.
        {fn::pow, nan, 0.0, 1.0}, {fn::pow, nan, -0.0, 1.0}, {fn::pow, 1.0, nan, 1.0},
        {fn::pow, 1.0, inf, 1.0}, {fn::pow, -1.0, inf, 1.0}, {fn::pow, -1.0, -inf, 1.0},
        {fn::pow, nan, 1.5, nan}, {fn::pow, 2.0, nan, nan},
        {fn::pow, 0.0, 1.5, 0.0}, {fn::pow, -0.0, 3.0, -0.0}, {fn::pow, -0.0, 2.0, 0.0},
        {fn::pow, -0.0, 0.8, 0.0}, {fn::pow, 0.0, -1.5, inf}, {fn::pow, -0.0, -3.0, -inf},
        {fn::pow, -0.0, -2.0, inf}, {fn::pow, 0.0, -inf, inf}, {fn::pow, 0.0, inf, 0.0},
        {fn::pow, 0.5, inf, 0.0}, {fn::pow, 0.5, -inf, inf}, {fn::pow, 2.0, inf, inf},
        {fn::pow, 2.0, -inf, 0.0}, {fn::pow, -2.0, inf, inf},
        {fn::pow, inf, 0.8, inf}, {fn::pow, inf, -0.8, 0.0}, {fn::pow, -inf, 3.0, -inf},
        {fn::pow, -inf, 2.0, inf}, {fn::pow, -inf, -3.0, -0.0}, {fn::pow, -inf, -0.5, 0.0},
        {fn::pow, -8.0, 1.0 / 3.0, nan}, {fn::pow, -2.0, 0.8, nan}, {fn::pow, -2.0, 3.0, -8.0},
        {fn::pow, -2.0, -2.0, 0.25}, {fn::pow, -0x1p-1074, 1.0, -0x1p-1074},
        {fn::pow, 10.0, 400.0, inf}, {fn::pow, -10.0, 401.0, -inf}, {fn::pow, 10.0, -400.0, 0.0},
        {fn::pow, -10.0, -401.0, -0.0}, {fn::pow, 2.0, -1074.0, tiny}, {fn::pow, 2.0, -1075.0, 0.0},
        {fn::pow, 2.0, 1023.0, 0x1p1023}, {fn::pow, 2.0, 1024.0, inf},
        {fn::pow, 4.0, 1.5, 8.0}, {fn::pow, 0x1p-1072, 0.5, 0x1p-536},
        {fn::pow, 0x1p-1074, 1.5, 0.0}, {fn::pow, 1e300, 1.5, inf}, {fn::pow, 27.0, 1.0 / 3.0, 3.0},
    };
    for (const special_case& c : cases) {
        const double r = call(c.f, c.x, c.y);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(r)) << name(c.f) << "(" << c.x << ", " << c.y << ") = " << r;
        } else {
            EXPECT_EQ(bits(r), bits(c.expected))
                << name(c.f) << "(" << c.x << ", " << c.y << ") = " << r;
        }
    }
}

// Every table entry recomputed with MPFR: 2/pi's bits, the pi/2 pieces,
// the logarithm rows and the powers of two.
TEST(PortableMath, TablesMatchMultiplePrecision) {
    namespace tb = pmath_tables;
    mpfr_t v, w;
    mpfr_inits2(2048, v, w, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_ui_div(v, 2, v, MPFR_RNDN);
    EXPECT_EQ(tb::two_over_pi[0], 0u);
    for (std::size_t k = 1; k < tb::two_over_pi.size(); ++k) {
        // 32 bits at a time: mpfr_get_ui may be 32-bit.
        std::uint64_t word = 0;
        for (int half = 0; half < 2; ++half) {
            mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
            mpfr_floor(w, v);
            word = (word << 32) | mpfr_get_ui(w, MPFR_RNDZ);
            mpfr_sub(v, v, w, MPFR_RNDN);
        }
        EXPECT_EQ(tb::two_over_pi[k], word) << "word " << k;
    }
    // pi/2 = pio2_1 + pio2_2 + pio2_3 + rest, each piece 33 bits.
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_div_2ui(v, v, 1, MPFR_RNDN);
    mpfr_sub_d(v, v, tb::pio2_1, MPFR_RNDN);
    EXPECT_EQ(mpfr_get_d(v, MPFR_RNDN), tb::pio2_1t);
    mpfr_sub_d(v, v, tb::pio2_2, MPFR_RNDN);
    EXPECT_EQ(mpfr_get_d(v, MPFR_RNDN), tb::pio2_2t);
    mpfr_sub_d(v, v, tb::pio2_3, MPFR_RNDN);
    EXPECT_EQ(mpfr_get_d(v, MPFR_RNDN), tb::pio2_3t);
    EXPECT_LT(std::fabs(mpfr_get_d(v, MPFR_RNDN)), 0x1p-99);
    for (double piece : {tb::pio2_1, tb::pio2_2, tb::pio2_3}) EXPECT_EQ(bits(piece) & 0xfffffu, 0u);
    for (std::size_t i = 0; i < tb::log_table.size(); ++i) {
        const tb::log_row& r = tb::log_table[i];
        const double c = tb::log_c[i];
        // c near 1/(1 + i/128), short enough for an exact product with 27 bits.
        EXPECT_LT(std::fabs(c * (1.0 + static_cast<double>(i) / 128.0) - 1.0), 0x1p-20) << i;
        EXPECT_EQ(bits(c) & 0x1fffffffu, 0u) << i;
        EXPECT_EQ(std::fmod(r.log_hi, 0x1p-42), 0.0) << i;  // e ln2_hi + log_hi exact
        mpfr_set_d(v, c, MPFR_RNDN);
        mpfr_log(v, v, MPFR_RNDN);
        mpfr_neg(v, v, MPFR_RNDN);
        mpfr_sub_d(v, v, r.log_hi, MPFR_RNDN);
        mpfr_sub_d(v, v, r.log_lo, MPFR_RNDN);
        EXPECT_LT(std::fabs(mpfr_get_d(v, MPFR_RNDN)), 0x1p-95) << i;
    }
    for (std::size_t j = 0; j < tb::exp2_table.size(); ++j) {
        mpfr_set_ui(v, static_cast<unsigned long>(j), MPFR_RNDN);
        mpfr_div_ui(v, v, 128, MPFR_RNDN);
        mpfr_ui_pow(v, 2, v, MPFR_RNDN);
        mpfr_sub_d(v, v, tb::exp2_table[j].hi, MPFR_RNDN);
        mpfr_sub_d(v, v, tb::exp2_table[j].lo, MPFR_RNDN);
        EXPECT_LT(std::fabs(mpfr_get_d(v, MPFR_RNDN)), 0x1p-106) << "exp row " << j;
    }
    mpfr_clears(v, w, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
