// SPDX-License-Identifier: BSD-2-Clause
// The NaN scan of the iteration's vectors: every length class of the
// four-at-a-time loop and its pair and single tails, a NaN of either sign in
// every position, and the special values that are not NaN.
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "linalg/vector_ops.h"

namespace {

using quolex3::has_nan;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

template <int N>
void expect_nan_found_everywhere() {
    SCOPED_TRACE(N);
    std::array<double, N> v;
    const double fill[] = {0.0, -0.0, inf, -inf, 1e-320, -2.5};
    for (int i = 0; i < N; ++i) v[i] = fill[i % 6];
    EXPECT_FALSE(has_nan<N>(v.data()));
    for (int i = 0; i < N; ++i) {
        for (double x : {nan, -nan}) {
            const double kept = v[i];
            v[i] = x;
            EXPECT_TRUE(has_nan<N>(v.data())) << "NaN at " << i;
            v[i] = kept;
        }
    }
}

TEST(NaNScan, EveryPositionOfEveryLengthClass) {
    expect_nan_found_everywhere<1>();
    expect_nan_found_everywhere<2>();
    expect_nan_found_everywhere<3>();
    expect_nan_found_everywhere<4>();
    expect_nan_found_everywhere<5>();
    expect_nan_found_everywhere<6>();
    expect_nan_found_everywhere<7>();
    expect_nan_found_everywhere<66>();   // stage 0's packed block
    expect_nan_found_everywhere<153>();  // a stage's packed block
}

}  // namespace
