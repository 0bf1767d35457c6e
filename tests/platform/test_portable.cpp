// SPDX-License-Identifier: BSD-2-Clause
// The lane types of the kernels against plain scalar double arithmetic: each
// lane must give the bits of the scalar operation, comparisons a full or an
// empty mask, for both widths and for the special values. The build with
// QUOLEX3_GENERIC_KERNELS runs the same test on the plain C++ lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/portable.h"

namespace {

using namespace quolex3;

uint64_t bits(double x) { return bit_cast<uint64_t>(x); }
double from_bits(uint64_t b) { return bit_cast<double>(b); }

// The NaN search of the kernels: x != x sets the lanes that hold a NaN.
bool any_nan(const double_pair& x) { return any_lane(x != x); }
bool any_nan(const double_quad& x) { return any_lane(x != x); }

// Equal bits, or both NaN (the sign and payload of a produced NaN are the
// hardware's choice).
bool same(double a, double b) { return bits(a) == bits(b) || (a != a && b != b); }

const double inf = std::numeric_limits<double>::infinity();
const double values[] = {0.0,
                         -0.0,
                         1.0,
                         -1.5,
                         3.0,
                         1.0 / 3.0,
                         std::numeric_limits<double>::denorm_min(),
                         -std::numeric_limits<double>::min(),
                         1e308,
                         -1e-300,
                         inf,
                         -inf,
                         std::numeric_limits<double>::quiet_NaN(),
                         from_bits(0xfff8000000000123u)};  // negative NaN with a payload
constexpr int n_values = sizeof values / sizeof values[0];

template <class V>
struct width;
template <>
struct width<double_pair> {
    static constexpr int value = 2;
    static double_pair load(const double* p) { return load_pair(p); }
    static void store(double* p, double_pair v) { store_pair(p, v); }
};
template <>
struct width<double_quad> {
    static constexpr int value = 4;
    static double_quad load(const double* p) { return load_quad(p); }
    static void store(double* p, double_quad v) { store_quad(p, v); }
};

// Every ordered combination of the special values, W at a time: lane l of
// operand a takes values[(i + l) % n], of operand b values[(j + 3 l) % n].
template <class V>
void for_each_operand_pair(void (*check)(const double*, const double*)) {
    constexpr int W = width<V>::value;
    for (int i = 0; i < n_values; ++i) {
        for (int j = 0; j < n_values; ++j) {
            double a[W], b[W];
            for (int l = 0; l < W; ++l) {
                a[l] = values[(i + l) % n_values];
                b[l] = values[(j + 3 * l) % n_values];
            }
            check(a, b);
        }
    }
}

template <class V>
void check_arithmetic(const double* a, const double* b) {
    constexpr int W = width<V>::value;
    const V x = width<V>::load(a), y = width<V>::load(b);
    const V results[] = {x + y, x - y, x * y, x / y, -x};
    for (int l = 0; l < W; ++l) {
        const double expected[] = {a[l] + b[l], a[l] - b[l], a[l] * b[l], a[l] / b[l], -a[l]};
        for (int op = 0; op < 5; ++op) {
            EXPECT_TRUE(same(results[op][l], expected[op]))
                << "operation " << op << " lane " << l << " of " << a[l] << ", " << b[l];
        }
    }
}

template <class V>
void check_comparisons(const double* a, const double* b) {
    constexpr int W = width<V>::value;
    const V x = width<V>::load(a), y = width<V>::load(b);
    const auto masks = {x < y, x > y, x <= y, x >= y, x == y, x != y};
    int op = 0;
    for (const auto& m : masks) {
        for (int l = 0; l < W; ++l) {
            const bool expected[] = {a[l] < b[l],  a[l] > b[l],  a[l] <= b[l],
                                     a[l] >= b[l], a[l] == b[l], a[l] != b[l]};
            EXPECT_EQ(int64_t(m[l]), expected[op] ? -1 : 0)
                << "comparison " << op << " lane " << l << " of " << a[l] << ", " << b[l];
        }
        ++op;
    }
    // select takes lane l of x where the mask is set, of y elsewhere; masks
    // combine lane-wise.
    double picked[W];
    width<V>::store(picked, select((x < y) | (x != x), x, y));
    const auto both = (x <= y) & ~(x == y);
    for (int l = 0; l < W; ++l) {
        const bool take_x = a[l] < b[l] || a[l] != a[l];
        EXPECT_EQ(bits(picked[l]), bits(take_x ? a[l] : b[l])) << "select lane " << l;
        EXPECT_EQ(int64_t(both[l]), a[l] < b[l] ? -1 : 0) << "and-not lane " << l;
    }
}

TEST(LaneTypes, ArithmeticGivesTheScalarBitsInEveryLane) {
    for_each_operand_pair<double_pair>(check_arithmetic<double_pair>);
    for_each_operand_pair<double_quad>(check_arithmetic<double_quad>);
}

TEST(LaneTypes, ComparisonsGiveFullOrEmptyLanesAndSelectFollowsThem) {
    for_each_operand_pair<double_pair>(check_comparisons<double_pair>);
    for_each_operand_pair<double_quad>(check_comparisons<double_quad>);
}

TEST(LaneTypes, BraceInitialisationAndLaneAccess) {
    double_pair p = {1.0, -2.0};
    p[1] = 5.0;
    const double_quad q = {1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 5.0);
    EXPECT_EQ(q[0] + q[1] + q[2] + q[3], 10.0);
    double out[4];
    store_quad(out, q * q);
    EXPECT_EQ(out[3], 16.0);
}

TEST(LaneHelpers, AbsoluteValueClearsOnlyTheSignBit) {
    for (int i = 0; i < n_values; ++i) {
        const double_pair v = {values[i], -values[i]};
        const double_pair r = lane_fabs(v);
        for (int l = 0; l < 2; ++l) {
            EXPECT_EQ(bits(r[l]), bits(v[l]) & ~(uint64_t(1) << 63)) << values[i] << " lane " << l;
        }
    }
}

TEST(LaneHelpers, MasksAndNaNSearch) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct pair_case {
        double a, b;
        unsigned nonzero_bits, nan_bits;
    };
    const pair_case cases[] = {
        {0.0, 0.0, 0u, 0u},   {-0.0, 0.0, 0u, 0u}, {1.0, 0.0, 1u, 0u},
        {0.0, -inf, 2u, 0u},  {nan, 0.0, 1u, 1u},  {0.0, -nan, 2u, 2u},
        {nan, nan, 3u, 3u},   {1e-320, 2.0, 3u, 0u},
    };
    const double_pair zero = {0.0, 0.0};
    for (const pair_case& c : cases) {
        const double_pair v = {c.a, c.b};
        EXPECT_EQ(lane_bits(v != zero), c.nonzero_bits) << c.a << ", " << c.b;
        EXPECT_EQ(any_lane(v != zero), c.nonzero_bits != 0) << c.a << ", " << c.b;
        EXPECT_EQ(any_nan(v), c.nan_bits != 0) << c.a << ", " << c.b;
        // The unordered comparison: the NaN lanes of either argument.
        const double_pair w = {c.b, c.a};
        const unsigned swapped = (c.nan_bits & 1u) << 1 | (c.nan_bits >> 1);
        EXPECT_EQ(lane_bits(unordered(v, zero)), c.nan_bits) << c.a << ", " << c.b;
        EXPECT_EQ(lane_bits(unordered(zero, v)), c.nan_bits) << c.a << ", " << c.b;
        EXPECT_EQ(lane_bits(unordered(v, w)), c.nan_bits | swapped) << c.a << ", " << c.b;
    }
    for (int l = 0; l < 4; ++l) {
        double_quad q = {1.0, -0.0, inf, 2.0};
        EXPECT_FALSE(any_nan(q));
        q[l] = nan;
        EXPECT_TRUE(any_nan(q)) << "NaN in lane " << l;
    }
}

TEST(BitHelpers, LowestSetBit) {
    for (int b = 0; b < 32; ++b) {
        const unsigned one = 1u << b;
        EXPECT_EQ(lowest_set_bit(one), b);
        EXPECT_EQ(lowest_set_bit(one | 0x80000000u), b);
        EXPECT_EQ(lowest_set_bit(~0u << b), b);
    }
    // The walk over the set bits of a row pattern, lowest first.
    std::vector<int> seen;
    for (unsigned m = 0xa005u; m != 0; m &= m - 1) seen.push_back(lowest_set_bit(m));
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 13, 15}));
}

}  // namespace
