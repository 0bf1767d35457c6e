// SPDX-License-Identifier: BSD-2-Clause
// Element-wise operations on fixed-size vectors of the iteration, two entries
// at a time in lanes (four in the passes of for_each_lanes where quad_lanes):
// the NaN and finiteness scans, group differences and shifts with their
// largest magnitude, and the ratio folds of the fraction-to-the-boundary rule. Every entry is the
// IEEE operation of the plain scalar loop, and every fold gives the number of the loop in order
// (comments say why where the lanes see the entries in another order).
#pragma once

#include <array>
#include <limits>

#include "linalg/column_ops.h"
#include "platform/portable.h"

namespace quolex3 {

// ---- Entry-wise passes in the widest lanes ----------------------------------

// Where the compiler splits a vector-extension pair into scalars (no pair
// register), a pass takes one entry at a time: the plain loop.
QUOLEX3_ALWAYS_INLINE double load_lanes(const double* p, double) { return *p; }
QUOLEX3_ALWAYS_INLINE void store_lanes(double* p, double v) { *p = v; }
QUOLEX3_ALWAYS_INLINE double broadcast(double x, double) { return x; }
QUOLEX3_ALWAYS_INLINE double_pair load_lanes(const double* p, double_pair) { return load_pair(p); }
QUOLEX3_ALWAYS_INLINE void store_lanes(double* p, double_pair v) { store_pair(p, v); }
QUOLEX3_ALWAYS_INLINE double_pair broadcast(double x, double_pair) { return double_pair{x, x}; }

#if QUOLEX3_VECTOR_EXTENSION && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
QUOLEX3_ALWAYS_INLINE double_quad load_lanes(const double* p, double_quad) { return load_quad(p); }
QUOLEX3_ALWAYS_INLINE void store_lanes(double* p, double_quad v) { store_quad(p, v); }
QUOLEX3_ALWAYS_INLINE double_quad broadcast(double x, double_quad) {
    return double_quad{x, x, x, x};
}
#if QUOLEX3_VECTOR_EXTENSION && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// body(i, V{}) for the entries i ... of a group of N (even), V the widest
// lane type: quads where quad_lanes, then pairs, or single doubles where a
// vector-extension pair is no register; two trips per loop pass. The
// body loads with load_lanes(p, V{}) and stores with store_lanes.
template <int N, class Body>
QUOLEX3_ALWAYS_INLINE void for_each_lanes(Body&& body) {
    static_assert(N % 2 == 0, "groups of pairs");
#if QUOLEX3_PAIR_REGISTER || !QUOLEX3_VECTOR_EXTENSION
    int i = 0;
    if constexpr (quad_lanes) {
        QUOLEX3_UNROLL(2)
        for (; i + 4 <= N; i += 4) body(i, double_quad{});
    }
    QUOLEX3_UNROLL(2)
    for (; i < N; i += 2) body(i, double_pair{});
#else
    QUOLEX3_UNROLL(2)
    for (int i = 0; i < N; ++i) body(i, 0.0);
#endif
}

// Running maxima of |v| (NaN skipped) for a pass of for_each_lanes: a pair
// of lanes, four where quad_lanes, one for single entries. A maximum does not depend on the
// order, so the lanes take the entries as they come.
struct lane_maxima {
    double one = 0.0;
    double_pair pair = {0.0, 0.0};
#if QUOLEX3_VECTOR_EXTENSION
    double_quad quad = {0.0, 0.0, 0.0, 0.0};
#endif
    QUOLEX3_ALWAYS_INLINE void fold(double v) { one = fold_abs_max(one, v); }
    QUOLEX3_ALWAYS_INLINE void fold(double_pair v) { pair = fold_abs_max(pair, v); }
#if QUOLEX3_VECTOR_EXTENSION && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#if QUOLEX3_VECTOR_EXTENSION
    QUOLEX3_ALWAYS_INLINE void fold(double_quad v) { quad = fold_abs_max(quad, v); }
#endif
#if QUOLEX3_VECTOR_EXTENSION && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // The maximum folded into m (never NaN nor below +0.0).
    QUOLEX3_ALWAYS_INLINE double join(double m) const {
        double_pair p = pair;
#if QUOLEX3_VECTOR_EXTENSION
        if constexpr (quad_lanes) {
            p = fold_abs_max(fold_abs_max(p, double_pair{quad[0], quad[1]}),
                             double_pair{quad[2], quad[3]});
        }
#endif
#if QUOLEX3_PAIR_REGISTER || !QUOLEX3_VECTOR_EXTENSION
        return fold_lanes(m, p);
#else
        return fold_abs_max(fold_lanes(m, p), one);
#endif
    }
};

// ---- NaN and finiteness scans -----------------------------------------------

// True when one of the N entries of v is NaN. Four entries at a time, without
// an early exit: the blocks are small and NaN-free in the normal case.
template <int N>
bool has_nan(const double* v) {
    mask_pair seen = {0, 0};
    int i = 0;
    QUOLEX3_UNROLL(4)
    for (; i + 4 <= N; i += 4) seen = seen | unordered(load_pair(v + i), load_pair(v + i + 2));
    if (i + 2 <= N) {
        const double_pair p = load_pair(v + i);
        seen = seen | (p != p);
        i += 2;
    }
    bool nan = any_lane(seen);
    if (i < N) nan = nan || v[i] != v[i];
    return nan;
}

// True when all N entries of v are finite (x * 0 is NaN exactly for an
// infinite or NaN x).
template <int N>
QUOLEX3_FORCE_INLINE bool all_finite(const double* v) {
    const double_pair zero = {0.0, 0.0};
    double_pair probe = zero;
    int i = 0;
    for (; i + 2 <= N; i += 2) probe = probe + load_pair(v + i) * zero;
    double p = probe[0] + probe[1];
    if (i < N) p = p + v[i] * 0.0;
    return p == 0.0;
}

// ---- Group results with their largest magnitude -----------------------------
// Each stores one result per entry and returns the running maximum m folded
// with the non-NaN |result| (fold_abs_max_lanes: order-free, so independent
// lanes take alternate pairs of entries).

// out_i = a_i - b_i (inlined: its one caller keeps the loop in place).
template <int N>
QUOLEX3_FORCE_INLINE double difference_abs_max(const std::array<double, N>& a,
                                               const std::array<double, N>& b,
                                               std::array<double, N>& out, double m) {
    return fold_abs_max_lanes<N>(m, [&](int i) {
        const double_pair r = load_pair(a.data() + i) - load_pair(b.data() + i);
        store_pair(out.data() + i, r);
        return r;
    });
}

// out_i = a_i - s (the centring of the products).
template <int N>
double shift_abs_max(const std::array<double, N>& a, double s, std::array<double, N>& out,
                     double m) {
    const double_pair s2 = {s, s};
    return fold_abs_max_lanes<N>(m, [&](int i) {
        const double_pair r = load_pair(a.data() + i) - s2;
        store_pair(out.data() + i, r);
        return r;
    });
}

// |dv_i| / (|v_i| + 1) of two members: the relative size of a direction.
// |x| clears the sign bit: it only feeds comparisons and the quotient, where
// the sign of a zero and the bits of a NaN do not matter.
QUOLEX3_ALWAYS_INLINE double_pair relative_sizes(double_pair v, double_pair dv) {
    const double_pair one = {1.0, 1.0};
    return lane_fabs(dv) / (lane_fabs(v) + one);
}

// ---- Ratio folds --------------------------------------------------------------
// The ratio folds keep the first smallest accepted ratio below alpha
// (a later equal one does not replace it). In lanes, each lane keeps the
// first smallest of its own members; the smallest of the lanes is then the
// member-by-member result, as a non-zero value has one set of bits. Only a
// zero is ambiguous (+0 and -0 compare equal, and the first one seen wins):
// then the group is folded again member by member.

// x with every bit set, a quiet NaN, in the lanes where m is set: one OR
// with the vector extension.
QUOLEX3_ALWAYS_INLINE double_pair nan_where(mask_pair m, double_pair x) {
#if QUOLEX3_VECTOR_EXTENSION
    return reinterpret_cast<double_pair>(reinterpret_cast<mask_pair>(x) | m);
#else
    const double_pair nan = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::quiet_NaN()};
    return select(m, nan, x);
#endif
}

// A ratio is accepted when it is not below zero (a NaN is not accepted): a
// negative ratio is made a NaN, and then m takes the ratio where it is
// below m, a comparison that no NaN passes (a minimum instruction where
// there is one).
QUOLEX3_ALWAYS_INLINE double_pair fold_ratios(double_pair m, double_pair ratio) {
    const double_pair zero = {0.0, 0.0};
    const double_pair r = nan_where(ratio < zero, ratio);
    return select(r < m, r, m);
}

// Divisor of a member's ratio: a quiet NaN for a member left out, which
// raises no flag (no division by a zero or tiny direction is raised that
// the member-by-member form would not raise) and gives a NaN ratio, which
// no fold accepts.
QUOLEX3_ALWAYS_INLINE double_pair divisor(mask_pair left_out, double_pair d) {
    return nan_where(left_out, d);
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

}  // namespace quolex3
