// SPDX-License-Identifier: BSD-2-Clause
// The public math functions are the ones the library computes with: the
// platform's by default, the portable ones with QUOLEX3_PORTABLE_MATH (this
// test is built against both cores).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/portable_math.h"
#include "solver_QUOLEX3_math.h"

namespace {

std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

#ifdef QUOLEX3_PORTABLE_MATH
constexpr int expected_flag = 1;
double sin_ref(double x) { return quolex3::portable_sin(x); }
double cos_ref(double x) { return quolex3::portable_cos(x); }
double atan_ref(double x) { return quolex3::portable_atan(x); }
double pow_ref(double x, double y) { return quolex3::portable_pow(x, y); }
#else
constexpr int expected_flag = 0;
double sin_ref(double x) { return std::sin(x); }
double cos_ref(double x) { return std::cos(x); }
double atan_ref(double x) { return std::atan(x); }
double pow_ref(double x, double y) { return std::pow(x, y); }
#endif

TEST(PublicMath, FollowsTheLibrarysOption) {
    EXPECT_EQ(solver_QUOLEX3_portable_math(), expected_flag);
    // Arguments where glibc and the portable functions differ in the last bit
    // (found by the accuracy tests) as well as ordinary ones.
    const double xs[] = {0.1, -0.7, 2.5, 1e6, 1e300, -0x1.a639995c8e23cp-1, 0x1.607368951d0d3p-1};
    for (double x : xs) {
        EXPECT_EQ(bits(solver_QUOLEX3_sin(x)), bits(sin_ref(x))) << x;
        EXPECT_EQ(bits(solver_QUOLEX3_cos(x)), bits(cos_ref(x))) << x;
        EXPECT_EQ(bits(solver_QUOLEX3_atan(x)), bits(atan_ref(x))) << x;
        for (double y : {1.5, 0.8, 1.0 / 3.0, -2.0})
            EXPECT_EQ(bits(solver_QUOLEX3_pow(std::fabs(x), y)), bits(pow_ref(std::fabs(x), y))) << x;
    }
}

}  // namespace
