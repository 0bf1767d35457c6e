// SPDX-License-Identifier: BSD-2-Clause
// Element-wise operations on a range [lo, N) of a fixed-size column, four
// entries at a time where quad_lanes (then two), and the largest-magnitude
// folds: abs_max_or_nan reports a NaN (the pivot search), abs_max_skip_nan
// and fold_abs_max skip it (the residual measures). Every entry is computed
// exactly as in the plain scalar loop (no contraction, no reordering), so the
// results are those of the loop.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/portable.h"

namespace quolex3 {

// Bits 0, 1 set where x_0, x_1 != 0.0 (NaN included).
inline unsigned nonzero_bits_pair(double_pair x) {
    const double_pair zero = {0.0, 0.0};
    return lane_bits(x != zero);
}

// y_j := y_j - s x_j.
template <int N>
inline void sub_scaled(double* y, const double* x, double s, int lo) {
    int j = lo;
    if constexpr (quad_lanes) {
        const double_quad sq = {s, s, s, s};
        for (; j + 4 <= N; j += 4) store_quad(y + j, load_quad(y + j) - sq * load_quad(x + j));
    }
    const double_pair sv = {s, s};
    for (; j + 2 <= N; j += 2) store_pair(y + j, load_pair(y + j) - sv * load_pair(x + j));
    if (j < N) y[j] = y[j] - s * x[j];
}

// y_j := (...((y_j - s_0 x_0j) - s_1 x_1j) ...) - s_{R-1} x_{R-1,j} with
// x_r = x + r N: R rank-one steps in one sweep, each entry in the order of R
// sub_scaled calls (the steps written out, in the small build too).
template <int N, std::size_t... r>
QUOLEX3_ALWAYS_INLINE void sub_scaled_steps(double* y, const double* x, const double* s, int lo,
                                            std::index_sequence<r...>) {
    int j = lo;
    if constexpr (quad_lanes) {
        const double_quad sq[] = {double_quad{s[r], s[r], s[r], s[r]}...};
        for (; j + 4 <= N; j += 4) {
            double_quad t = load_quad(y + j);
            ((t = t - sq[r] * load_quad(x + int(r) * N + j)), ...);
            store_quad(y + j, t);
        }
    }
    const double_pair sv[] = {double_pair{s[r], s[r]}...};
    for (; j + 2 <= N; j += 2) {
        double_pair t = load_pair(y + j);
        ((t = t - sv[r] * load_pair(x + int(r) * N + j)), ...);
        store_pair(y + j, t);
    }
    if (j < N) {
        double t = y[j];
        ((t = t - s[r] * x[int(r) * N + j]), ...);
        y[j] = t;
    }
}

template <int N, int R>
QUOLEX3_ALWAYS_INLINE void sub_scaled_times(double* y, const double* x, const double* s, int lo) {
    sub_scaled_steps<N>(y, x, s, lo, std::make_index_sequence<R>{});
}

// y_j := y_j / d.
template <int N>
QUOLEX3_FORCE_INLINE void divide_by(double* y, double d, int lo) {
    int j = lo;
    if constexpr (quad_lanes) {
        const double_quad dq = {d, d, d, d};
        for (; j + 4 <= N; j += 4) store_quad(y + j, load_quad(y + j) / dq);
    }
    const double_pair dv = {d, d};
    for (; j + 2 <= N; j += 2) store_pair(y + j, load_pair(y + j) / dv);
    if (j < N) y[j] = y[j] / d;
}

// y_j := v_j / d_j for j = 0 ... N-1 (y may be v).
template <int N>
QUOLEX3_FORCE_INLINE void divide_entries(double* y, const double* v, const double* d) {
    int j = 0;
    if constexpr (quad_lanes) {
        for (; j + 4 <= N; j += 4) store_quad(y + j, load_quad(v + j) / load_quad(d + j));
    }
    for (; j + 2 <= N; j += 2) store_pair(y + j, load_pair(v + j) / load_pair(d + j));
    if (j < N) y[j] = v[j] / d[j];
}

// m_j := -(d_j y_j) for j = 0 ... N-1.
template <int N>
QUOLEX3_FORCE_INLINE void negated_products(double* m, const double* d, const double* y) {
    int j = 0;
    if constexpr (quad_lanes) {
        for (; j + 4 <= N; j += 4) store_quad(m + j, -(load_quad(d + j) * load_quad(y + j)));
    }
    for (; j + 2 <= N; j += 2) store_pair(m + j, -(load_pair(d + j) * load_pair(y + j)));
    if (j < N) m[j] = -(d[j] * y[j]);
}

// y_j := x_j d.
template <int N>
QUOLEX3_FORCE_INLINE void scaled_copy(double* y, const double* x, double d, int lo) {
    int j = lo;
    if constexpr (quad_lanes) {
        const double_quad dq = {d, d, d, d};
        for (; j + 4 <= N; j += 4) store_quad(y + j, load_quad(x + j) * dq);
    }
    const double_pair dv = {d, d};
    for (; j + 2 <= N; j += 2) store_pair(y + j, load_pair(x + j) * dv);
    if (j < N) y[j] = x[j] * d;
}

// Largest |x_j| over j = lo ... N-1, starting from 0; NaN as soon as one x_j
// is NaN (the pivot search must see a NaN column).
// The maximum does not depend on the order in which the entries are seen, so
// running maxima take alternate pairs of entries and are combined at the
// end: one pair of them, or with Split two (no maximum waits for the one
// before; worth its few more instructions where lo is a constant). A NaN is
// found by the sum of the |x_j| beside them: no term is negative, so the sum
// is NaN exactly when one of them is (one addition a pair, no comparison).
template <int N, bool Split = false>
QUOLEX3_FORCE_INLINE double abs_max_or_nan(const double* x, int lo) {
    double_pair m0 = {0.0, 0.0}, m1 = m0, sum = m0;
    int j = lo;
    if constexpr (Split) {
        for (; j + 4 <= N; j += 4) {
            const double_pair v0 = lane_fabs(load_pair(x + j));  // |x_j|
            const double_pair v1 = lane_fabs(load_pair(x + j + 2));
            m0 = select(v0 > m0, v0, m0);
            m1 = select(v1 > m1, v1, m1);
            sum = sum + v0 + v1;
        }
    }
    for (; j + 2 <= N; j += 2) {
        const double_pair v = lane_fabs(load_pair(x + j));
        m0 = select(v > m0, v, m0);
        sum = sum + v;
    }
    if constexpr (Split) m0 = select(m1 > m0, m1, m0);
    double m = m0[0] > m0[1] ? m0[0] : m0[1];
    double total = sum[0] + sum[1];
    if (j < N) {
        const double v = std::fabs(x[j]);
        m = v > m ? v : m;
        total = total + v;
    }
    return total != total ? std::numeric_limits<double>::quiet_NaN() : m;
}

// Largest absolute value folded into m: max(-v, max(v, m)), so that a NaN v
// leaves m unchanged.
QUOLEX3_ALWAYS_INLINE double fold_abs_max(double m, double v) {
    if (v > m) m = v;
    if (-v > m) m = -v;
    return m;
}

// fold_abs_max on each lane of a pair, for a running maximum m that is never
// NaN nor below +0.0 (it starts from 0.0): max(-v, max(v, m)) is then
// max(|v|, m), one comparison on |v| (a NaN |v| never wins). The fold is a
// maximum of the non-NaN |v| (a zero or NaN never changes m), so it does not
// depend on the order of the entries: lanes take alternate entries and
// fold_lanes joins them.
QUOLEX3_ALWAYS_INLINE double_pair fold_abs_max(double_pair m, double_pair v) {
    const double_pair a = lane_fabs(v);
    return select(a > m, a, m);
}

QUOLEX3_ALWAYS_INLINE double fold_lanes(double m, double_pair m2) {
    return fold_abs_max(fold_abs_max(m, m2[0]), m2[1]);
}

// Independent running maxima of |v|: pair_at(i) gives entries i, i+1 of a
// group of N (even) and each of four accumulators takes every fourth pair,
// so that no fold waits for the one before (a dependent maximum costs up to
// four cycles on some cores). Returns the maximum folded into m. The small
// build keeps one accumulator.
template <int N, class PairAt>
QUOLEX3_ALWAYS_INLINE double fold_abs_max_lanes(double m, PairAt&& pair_at) {
    static_assert(N % 2 == 0, "groups of pairs");
    constexpr int lanes = small_build ? 1 : 4;
    double_pair acc[lanes];
    for (int l = 0; l < lanes; ++l) acc[l] = double_pair{0.0, 0.0};
    int i = 0;
    for (; i + 2 * lanes <= N; i += 2 * lanes) {
        QUOLEX3_UNROLL(4)
        for (int l = 0; l < lanes; ++l) acc[l] = fold_abs_max(acc[l], pair_at(i + 2 * l));
    }
    for (int l = 0; i + 2 <= N; i += 2, ++l) acc[l] = fold_abs_max(acc[l], pair_at(i));
    for (int l = 1; l < lanes; ++l) acc[0] = fold_abs_max(acc[0], acc[l]);
    return fold_lanes(m, acc[0]);
}

// Largest |v_i| over the N entries, starting from 0; NaN entries are skipped
// (an all-NaN or all-zero v gives 0).
template <int N>
double abs_max_skip_nan(const std::array<double, N>& v) {
    constexpr int even = N - N % 2;
    double m = fold_abs_max_lanes<even>(0.0, [&](int i) { return load_pair(v.data() + i); });
    if (even < N) m = fold_abs_max(m, v[N - 1]);
    return m;
}

}  // namespace quolex3
