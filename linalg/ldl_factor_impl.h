// SPDX-License-Identifier: BSD-2-Clause
// Symmetric indefinite LDL^T factorisation with bounded rook pivoting: the
// definitions of the templates of linalg/ldl.h that factor and convert a
// block. Included by the one source that instantiates the kernels for the
// sizes in use (solver/kernels_factor.cpp); its helpers stay local to it.
#pragma once

#include <cmath>
#include <utility>

#include "linalg/column_ops.h"
#include "linalg/ldl.h"

namespace quolex3 {
namespace {

// Largest absolute value so far; NaN as soon as one folded value is NaN.
inline void fold_max(double& m, double x) {
    const double v = std::fabs(x);
    if (std::isnan(v) || v > m) m = v;
}

// A pivot (1x1 value or 2x2 determinant) that is zero or NaN is reported as a
// failure: its inverse would turn the whole Newton step into NaN, so the
// solver stops with its factorisation-failure exit instead of taking a NaN
// step. Every other pivot is used as it is, without any threshold.
inline bool usable_pivot(double x) { return std::fabs(x) > 0.0; }

// No instruction, but the compiler takes it as reading and writing all of
// memory: at the end of each column of a sweep it makes the next column read
// the w columns from memory again. Carried in registers from one column to
// the next instead, they crowd out the column's own values and the sweep
// spills more than it saves.
QUOLEX3_ALWAYS_INLINE void column_fence() { compiler_memory_fence(); }

template <int N>
struct factor_view {
    double* a;
    QUOLEX3_ALWAYS_INLINE double& operator()(int i, int j) const {
        return a[packed_index<N>::factor[i * N + j]];
    }
    // Column j of the lower triangle: col(j)[i] is (i, j) for i >= j.
    QUOLEX3_ALWAYS_INLINE double* col(int j) const {
        return a + packed_index<N>::factor[j * N + j] - j;
    }
};

// The 1x1 test of bounded rook pivoting for column k: its pivot is taken
// without interchange. colmax: the largest |entry| of the column (diagonal
// included), NaN when one is NaN.
template <int N>
QUOLEX3_FORCE_INLINE bool diagonal_pivot(const ldl_block<N>& f, int k, double& colmax) {
    const factor_view<N> a{const_cast<double*>(f.a.data())};
    colmax = abs_max_or_nan<N, !small_build>(a.col(k), k);
    return colmax == 0.0 || std::fabs(a(k, k)) > ldl_alpha * colmax;
}

template <int N>
QUOLEX3_FORCE_INLINE bool diagonal_pivot(const ldl_block<N>& f, int k) {
    double colmax;
    return diagonal_pivot(f, k, colmax);
}

// The symmetric interchange of rows and columns i < j, walking the packed
// columns by their starts (column c + 1 starts N - c - 1 entries after
// column c, counted as col(c)): the entries of rows i and j left of column
// i, those between the two columns (a row of one, a column of the other),
// the two runs below row j and the two diagonal entries. Inlined where i is
// a constant, the walk left of column i is written out.
template <int N>
QUOLEX3_ALWAYS_INLINE void interchange_rows(ldl_block<N>& f, int i, int j) {
    double* col = f.a.data();  // col(c)[r] is (r, c), r >= c
    QUOLEX3_UNROLL(17)
    for (int c = 0; c < i; ++c) {
        std::swap(col[i], col[j]);
        col += N - 1 - c;
    }
    double* ci = col;  // column i
    col += N - 1 - i;
    for (int c = i + 1; c < j; ++c) {
        std::swap(ci[c], col[j]);
        col += N - 1 - c;
    }
    for (int r = j + 1; r < N; ++r) std::swap(ci[r], col[r]);  // col: column j
    std::swap(ci[i], col[j]);
    std::swap(f.perm[i], f.perm[j]);
}

// The rook search is rare: written into the step of each column only where
// the lanes are registers (its interchange then has constant offsets),
// called elsewhere, where it would add much code for little.
#if !QUOLEX3_PAIR_REGISTER
#define QUOLEX3_ROOK_CALL QUOLEX3_NOINLINE
#else
#define QUOLEX3_ROOK_CALL
#endif

// The rook search of column k after its 1x1 test has failed (colmax from
// that test), with its interchanges. Returns the block size (1 or 2), or 0
// when the search has not settled after N steps.
template <int N>
QUOLEX3_ROOK_CALL int rook_pivot(ldl_block<N>& f, int k, double colmax) {
    const factor_view<N> a{f.a.data()};
    int p = k;
    double cmax = colmax;
    for (int step = 1; step <= N; ++step) {
        // Largest entry of row p; ties keep the lowest index.
        int imax = k;
        double best = std::fabs(a(p, k));
        for (int j = k + 1; j < N; ++j) {
            const double v = std::fabs(a(p, j));
            if (v > best) {
                best = v;
                imax = j;
            }
        }
        double rowmax = 0.0;
        for (int j = k; j < N; ++j) {
            if (j != imax) fold_max(rowmax, a(imax, j));
        }
        if (std::fabs(a(imax, imax)) >= ldl_alpha * rowmax) {
            if (imax != k) interchange_rows(f, k, imax);
            return 1;
        }
        // 2x2 pivot on (p, imax), brought to rows k and k+1. imax = p happens
        // only when a NaN candidate at j = k blocks the scan; that pair is no
        // pivot and the search goes on (and fails after N steps).
        if (rowmax == cmax && imax != p) {
            if (p != k) {
                ldl_interchange(f, k, p);
                if (imax == k) imax = p;  // row k has just moved to p
            }
            if (imax != k + 1) ldl_interchange(f, k + 1, imax);
            return 2;
        }
        p = imax;
        cmax = rowmax;
    }
    return 0;
}

// Records the 1x1 pivot of column k as pivot value q of block b, scales
// L(:, k) and forms w = L(:, k) d. The caller counts the blocks of the pivots
// it takes; an unusable pivot is counted here.
template <int N>
QUOLEX3_FORCE_INLINE bool scale_1x1(ldl_block<N>& f, int k, int q, int b, double* w) {
    const factor_view<N> a{f.a.data()};
    const double d = a(k, k);
    f.d[q] = d;
    f.block_size[b] = 1;
    if (!usable_pivot(d)) {
        f.nblocks = b + 1;
        return false;
    }
    double* lk = a.col(k);
    divide_by<N>(lk, d, k + 1);
    scaled_copy<N>(w, lk, d, k + 1);
    return true;
}

// One step for every column with its constants written out (below), except
// in the small build; runs of four 1x1 pivots in one sweep of the trailing
// columns where a pair of lanes is one register, pairs elsewhere (Cortex-M7:
// four cost much code for little there) and in the small build.
constexpr bool per_column_steps = !small_build;
constexpr int run_max = per_column_steps && QUOLEX3_PAIR_REGISTER ? 4 : 2;

// Columns m = m0 ... m1-1 receive the rank-one updates of the pivots
// k ... k+R-1 (w: their L(:, k+r) d, N apart) in one sweep, each entry in
// the order of R separate sweeps.
template <int N, int R>
QUOLEX3_ALWAYS_INLINE void update_columns(const factor_view<N>& a, const double* w, int k, int m0,
                                          int m1) {
    QUOLEX3_UNROLL(17)
    for (int m = m0; m < m1; ++m) {
        double s[R];
        for (int r = 0; r < R; ++r) s[r] = a.col(k + r)[m];
        sub_scaled_times<N, R>(a.col(m), w, s, m);
        column_fence();
    }
}

// After an unusable pivot k+R: the trailing columns receive the updates of
// the pivots k ... k+R-1 taken before it, one sweep each.
template <int N>
void update_columns_after(const factor_view<N>& a, const double* w, int k, int R) {
    for (int r = 0; r < R; ++r) {
        const double* l = a.col(k + r);
        for (int m = k + R + 1; m < N; ++m) sub_scaled<N>(a.col(m), w + r * N, l[m], m);
    }
}

// Pivots k ... k+r-1 of a run are taken (w + r' N: their L(:, k+r') d) and
// column k+r has their updates and passes the 1x1 test: its pivot is taken
// too. The next column then receives the updates of the run first; when it
// passes the 1x1 test as it stands (no interchange), is not the last column
// (ldl_factor records that one) and the run is not at its longest, its pivot
// joins the run. The trailing columns receive the updates of the whole run
// in one sweep. The pivots of the run are pivot values q, q + 1, ... and
// blocks b, b + 1, ... Returns the number of pivots taken, 0 on an unusable
// pivot.
template <int N, int r>
QUOLEX3_FORCE_INLINE int pivot_run(ldl_block<N>& f, int k, int q, int b, double* w) {
    const factor_view<N> a{f.a.data()};
    const int c = k + r;
    if (!scale_1x1(f, c, q + r, b + r, w + r * N)) {
        if (r > 0) update_columns_after(a, w, k, r);
        return 0;
    }
    if constexpr (r + 1 < run_max) {
        if (c + 2 < N) {
            update_columns<N, r + 1>(a, w, k, c + 1, c + 2);
            if (diagonal_pivot(f, c + 1)) return pivot_run<N, r + 1>(f, k, q, b, w);
            update_columns<N, r + 1>(a, w, k, c + 2, N);
            return r + 1;
        }
    }
    update_columns<N, r + 1>(a, w, k, c + 1, N);
    return r + 1;
}

template <int N>
bool pivot_2x2(ldl_block<N>& f, int k, int& nd) {
    const factor_view<N> a{f.a.data()};
    const double d11 = a(k, k);
    const double d21 = a(k + 1, k);
    const double d22 = a(k + 1, k + 1);
    const double det = d22 * d11 - d21 * d21;
    f.d[nd++] = d11;
    f.d[nd++] = d21;
    f.d[nd++] = d22;
    f.d[nd++] = det;
    f.block_size[f.nblocks++] = 2;
    if (!usable_pivot(det)) return false;
    if (k + 2 > N - 1) return true;
    double* l1 = a.col(k);
    double* l2 = a.col(k + 1);
    for (int i = k + 2; i < N; ++i) {
        const double x = l1[i];
        const double y = l2[i];
        l1[i] = (x * d22 - d21 * y) / det;
        l2[i] = (y * d11 - x * d21) / det;
    }
    std::array<double, N> w1, w2;  // rows of (L D) for the two pivot columns
    for (int j = k + 2; j < N; ++j) {
        w1[j] = d11 * l1[j] + d21 * l2[j];
        w2[j] = d21 * l1[j] + d22 * l2[j];
    }
    for (int m = k + 2; m < N; ++m) {
        double* cm = a.col(m);
        const double lm1 = l1[m];
        const double lm2 = l2[m];
        for (int j = m; j < N; ++j) cm[j] = cm[j] - lm1 * w1[j] - lm2 * w2[j];
    }
    return true;
}

// The pivot step at column k: its pivot block chosen by bounded rook
// pivoting, the interchanges and the elimination. Returns the number of
// columns eliminated, 0 on failure.
template <int N>
QUOLEX3_ALWAYS_INLINE int pivot_step_from(ldl_block<N>& f, int k, int& nd) {
    double colmax;
    if (!diagonal_pivot(f, k, colmax)) {
        const int s = rook_pivot(f, k, colmax);
        if (s == 0) return 0;
        if (s == 2) return pivot_2x2(f, k, nd) ? 2 : 0;
    }
    std::array<double, run_max * N> w;  // L(j, k+r) d_{k+r} at w[r N + j]
    const int taken = pivot_run<N, 0>(f, k, nd, f.nblocks, w.data());
    nd += taken;
    f.nblocks += taken;
    return taken;
}

// Instantiated for every column k (per_column_steps), the column offsets and
// loop bounds of a run of 1x1 pivots become constants.
template <int N, int k>
int pivot_step_at(ldl_block<N>& f, int& nd) {
    return pivot_step_from(f, k, nd);
}

template <int N, std::size_t... k>
constexpr std::array<int (*)(ldl_block<N>&, int&), N - 1> pivot_step_table(
    std::index_sequence<k...>) {
    return {&pivot_step_at<N, int(k)>...};
}

template <int N>
int pivot_step(ldl_block<N>& f, int k, int& nd) {
    if constexpr (!per_column_steps) {
        return pivot_step_from(f, k, nd);
    } else {
        static constexpr auto table = pivot_step_table<N>(std::make_index_sequence<N - 1>{});
        return table[k](f, nd);
    }
}

}  // namespace

template <int N>
void ldl_interchange(ldl_block<N>& f, int i, int j) {
    if (i == j) return;
    if (i > j) std::swap(i, j);
    interchange_rows(f, i, j);
}

// Zero pivots: a 1x1 pivot that is zero or NaN (an all-zero column and the
// last row included) and a 2x2 block whose determinant is zero or NaN (the
// last block included) make the factorisation fail; see usable_pivot.
template <int N>
bool ldl_factor(ldl_block<N>& f) {
    for (int i = 0; i < N; ++i) f.perm[i] = i;
    f.nblocks = 0;
    int nd = 0;
    int k = 0;
    while (k < N - 1) {
        const int taken = pivot_step(f, k, nd);
        if (taken == 0) return false;
        k += taken;
    }
    if (k == N - 1) {
        const double d = f.a[factor_index<N>(N - 1, N - 1)];
        f.d[nd++] = d;
        f.block_size[f.nblocks++] = 1;
        if (!usable_pivot(d)) return false;
    }
    return true;
}

// Fully unrolled: the table positions become constants.
template <int N>
void packed_upper_to_lower(const double* upper, double* lower) {
    QUOLEX3_UNROLL(17)
    for (int j = 0; j < N; ++j) {
        QUOLEX3_UNROLL(17)
        for (int i = j; i < N; ++i) {
            lower[factor_index<N>(i, j)] = upper[assembly_index(j, i)];
        }
    }
}

}  // namespace quolex3
