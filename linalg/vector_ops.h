// SPDX-License-Identifier: BSD-2-Clause
// Element-wise operations on fixed-size vectors of the iteration, two entries
// at a time in lanes: the NaN scan, group products and differences with their
// largest magnitude, the relative step size and the ratio folds of the
// fraction-to-the-boundary rule. Every entry is the IEEE operation of the
// plain scalar loop, and every fold gives the number of the loop in order
// (comments say why where the lanes see the entries in another order).
#pragma once

#include <array>

#include "linalg/column_ops.h"
#include "platform/portable.h"

namespace quolex3 {

// ---- NaN scan ----------------------------------------------------------------

// True when one of the N entries of v is NaN. Two entries at a time, without
// an early exit: the blocks are small and NaN-free in the normal case.
template <int N>
bool has_nan(const double* v) {
    mask_pair seen = {0, 0};
    int i = 0;
    QUOLEX3_UNROLL(4)
    for (; i + 2 <= N; i += 2) {
        const double_pair p = load_pair(v + i);
        seen = seen | (p != p);
    }
    bool nan = any_lane(seen);
    if (i < N) nan = nan || v[i] != v[i];
    return nan;
}

// True when one of the N entries of v is negative.
template <int N>
bool any_negative(const std::array<double, N>& v) {
    static_assert(N % 2 == 0, "groups of pairs");
    const double_pair zero = {0.0, 0.0};
    mask_pair seen = {0, 0};
    for (int i = 0; i < N; i += 2) seen = seen | (load_pair(v.data() + i) < zero);
    return any_lane(seen);
}

// ---- Group results with their largest magnitude -----------------------------
// Each stores one result per entry and returns the running maximum m folded
// with the non-NaN |result| (fold_abs_max: order-free, so two lanes take
// alternate entries).

// out_i = a_i b_i.
template <int N>
double product_abs_max(const std::array<double, N>& a, const std::array<double, N>& b,
                       std::array<double, N>& out, double m) {
    static_assert(N % 2 == 0, "groups of pairs");
    double_pair m2 = {0.0, 0.0};
    for (int i = 0; i < N; i += 2) {
        const double_pair qi = load_pair(a.data() + i) * load_pair(b.data() + i);
        store_pair(out.data() + i, qi);
        m2 = fold_abs_max(m2, qi);
    }
    return fold_lanes(m, m2);
}

// out_i = a_i - b_i.
template <int N>
double difference_abs_max(const std::array<double, N>& a, const std::array<double, N>& b,
                          std::array<double, N>& out, double m) {
    static_assert(N % 2 == 0, "groups of pairs");
    double_pair m2 = {0.0, 0.0};
    for (int i = 0; i < N; i += 2) {
        const double_pair r = load_pair(a.data() + i) - load_pair(b.data() + i);
        store_pair(out.data() + i, r);
        m2 = fold_abs_max(m2, r);
    }
    return fold_lanes(m, m2);
}

// out_i = a_i - s (the centring of the products).
template <int N>
double shift_abs_max(const std::array<double, N>& a, double s, std::array<double, N>& out,
                     double m) {
    static_assert(N % 2 == 0, "groups of pairs");
    const double_pair s2 = {s, s};
    double_pair m2 = {0.0, 0.0};
    for (int i = 0; i < N; i += 2) {
        const double_pair r = load_pair(a.data() + i) - s2;
        store_pair(out.data() + i, r);
        m2 = fold_abs_max(m2, r);
    }
    return fold_lanes(m, m2);
}

// Largest |dv_i| / (|v_i| + 1) over the N entries, from 0 (a maximum: two
// entries at a time).
template <int N>
QUOLEX3_FORCE_INLINE double relative_size_max(const double* v, const double* dv) {
    const double_pair one = {1.0, 1.0};
    double_pair eta2 = {0.0, 0.0};
    int i = 0;
    for (; i + 2 <= N; i += 2) {
        const double_pair x = lane_fabs(load_pair(dv + i)) / (lane_fabs(load_pair(v + i)) + one);
        eta2 = select(x > eta2, x, eta2);
    }
    double eta = eta2[0] > eta2[1] ? eta2[0] : eta2[1];
    if (i < N) eta = fold_abs_max(eta, std::fabs(dv[i]) / (std::fabs(v[i]) + 1.0));
    return eta;
}

// ---- Ratio folds --------------------------------------------------------------
// The ratio folds keep the first smallest accepted ratio below alpha
// (a later equal one does not replace it). In lanes, each lane keeps the
// first smallest of its own members; the smallest of the lanes is then the
// member-by-member result, as a non-zero value has one set of bits. Only a
// zero is ambiguous (+0 and -0 compare equal, and the first one seen wins):
// then the group is folded again member by member.

inline double_pair fold_ratios(double_pair m, double_pair ratio, mask_pair accept) {
    const double_pair zero = {0.0, 0.0};
    return select(accept & (ratio >= zero) & (ratio < m), ratio, m);
}

// The smallest lane of m0 and m1 into alpha; false (alpha unchanged) when it
// is a zero.
inline bool smallest_lane(double_pair m0, double_pair m1, double& alpha) {
    const double_pair m = select(m1 < m0, m1, m0);
    const double r = m[1] < m[0] ? m[1] : m[0];
    if (r == 0.0) return false;
    alpha = r;
    return true;
}

// The two members of a pair in order.
QUOLEX3_ALWAYS_INLINE void fold_ratios_in_order(double_pair ratio, mask_pair accept,
                                                double& alpha) {
    for (int l = 0; l < 2; ++l) {
        if (accept[l] && ratio[l] >= 0.0 && ratio[l] < alpha) alpha = ratio[l];
    }
}

// alpha := the first smallest accepted ratio >= 0 below alpha among members
// 0 ... 2 floor(N / 2) - 1; ratios(i, accept) gives the ratios of members i
// and i + 1 and sets their accept mask. One pair of lanes.
template <int N, class Ratios>
QUOLEX3_FORCE_INLINE void fold_smallest_ratio(Ratios&& ratios, double& alpha) {
    double_pair m = {alpha, alpha};
    for (int i = 0; i + 2 <= N; i += 2) {
        mask_pair accept;
        const double_pair r = ratios(i, accept);
        m = fold_ratios(m, r, accept);
    }
    if (smallest_lane(m, m, alpha)) return;
    for (int i = 0; i + 2 <= N; i += 2) {
        mask_pair accept;
        const double_pair r = ratios(i, accept);
        fold_ratios_in_order(r, accept, alpha);
    }
}

// The same over N members in groups of four, two pairs of lanes.
template <int N, class Ratios>
QUOLEX3_FORCE_INLINE void fold_smallest_ratio_quads(Ratios&& ratios, double& alpha) {
    static_assert(N % 4 == 0, "groups of four");
    double_pair m0 = {alpha, alpha}, m1 = m0;
    for (int i = 0; i < N; i += 4) {
        mask_pair a0, a1;
        const double_pair r0 = ratios(i, a0), r1 = ratios(i + 2, a1);
        m0 = fold_ratios(m0, r0, a0);
        m1 = fold_ratios(m1, r1, a1);
    }
    if (smallest_lane(m0, m1, alpha)) return;
    for (int i = 0; i < N; i += 2) {
        mask_pair accept;
        const double_pair r = ratios(i, accept);
        fold_ratios_in_order(r, accept, alpha);
    }
}

}  // namespace quolex3
