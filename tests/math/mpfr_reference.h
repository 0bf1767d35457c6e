// SPDX-License-Identifier: BSD-2-Clause
// Errors in ulps against values computed with MPFR at 256 bits.
#pragma once

#include <mpfr.h>

#include <cmath>
#include <limits>

namespace quolex3_math_test {

enum class fn { sin, cos, atan, pow };

// |computed - exact| in units of the last place of the exact value (the
// subnormal spacing below the normal range). Special results (NaN, Inf,
// exact zeros) count 0 when they match the exactly rounded value bit for
// bit in class, and infinity otherwise.
inline double ulp_error(fn f, double x, double y, double computed) {
    mpfr_t a, b, r, d;
    mpfr_inits2(256, a, b, r, d, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    switch (f) {
        case fn::sin: mpfr_sin(r, a, MPFR_RNDN); break;
        case fn::cos: mpfr_cos(r, a, MPFR_RNDN); break;
        case fn::atan: mpfr_atan(r, a, MPFR_RNDN); break;
        case fn::pow: mpfr_pow(r, a, b, MPFR_RNDN); break;
    }
    double err;
    const double rounded = mpfr_get_d(r, MPFR_RNDN);
    if (std::isnan(computed) || std::isinf(computed) || std::isnan(rounded) ||
        std::isinf(rounded)) {
        const bool same = (std::isnan(computed) && std::isnan(rounded)) || computed == rounded;
        err = same ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (mpfr_zero_p(r)) {
        err = computed == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    } else {
        // ulp of the exact value: 2^(exponent - 53) with MPFR's exponent
        // convention (mantissa in [1/2, 1)), at least 2^-1074.
        long e = mpfr_get_exp(r) - 53;
        if (e < -1074) e = -1074;
        mpfr_set_d(d, computed, MPFR_RNDN);
        mpfr_sub(d, d, r, MPFR_RNDN);
        mpfr_abs(d, d, MPFR_RNDN);
        mpfr_mul_2si(d, d, -e, MPFR_RNDN);
        err = mpfr_get_d(d, MPFR_RNDN);
    }
    mpfr_clears(a, b, r, d, static_cast<mpfr_ptr>(nullptr));
    return err;
}

}  // namespace quolex3_math_test
