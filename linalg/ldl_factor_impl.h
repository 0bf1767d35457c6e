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

// Chooses the pivot of column k and makes the interchanges. Returns the block
// size (1 or 2), or 0 when the rook search has not settled after N steps.
template <int N>
int choose_pivot(ldl_block<N>& f, int k) {
    const factor_view<N> a{f.a.data()};
    const double colmax = abs_max_or_nan<N>(a.col(k), k);
    if (colmax == 0.0 || std::fabs(a(k, k)) > ldl_alpha * colmax) return 1;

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
            if (imax != k) ldl_interchange(f, k, imax);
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

// The 1x1 test of choose_pivot for column k: taken without interchange.
template <int N>
QUOLEX3_FORCE_INLINE bool diagonal_pivot(const ldl_block<N>& f, int k) {
    const factor_view<N> a{const_cast<double*>(f.a.data())};
    const double colmax = abs_max_or_nan<N, true>(a.col(k), k);
    return colmax == 0.0 || std::fabs(a(k, k)) > ldl_alpha * colmax;
}

// Records the 1x1 pivot of column k, scales L(:, k) and forms w = L(:, k) d.
template <int N>
QUOLEX3_FORCE_INLINE bool scale_1x1(ldl_block<N>& f, int k, int& nd, double* w) {
    const factor_view<N> a{f.a.data()};
    const double d = a(k, k);
    f.d[nd++] = d;
    f.block_size[f.nblocks++] = 1;
    if (!usable_pivot(d)) return false;
    double* lk = a.col(k);
    divide_by<N>(lk, d, k + 1);
    scaled_copy<N>(w, lk, d, k + 1);
    return true;
}

// 1x1 pivot on column k. Column k+1 is updated first; when it then passes
// the 1x1 test of choose_pivot as it stands (no interchange), its pivot is
// taken at once and the trailing columns receive both rank-one updates in
// one sweep, entry by entry in the order of two separate sweeps. Returns
// the number of pivots taken (1 or 2), 0 on an unusable pivot. Instantiated
// for every column k: the column offsets and loop bounds are constants.
template <int N, int k>
int pivot_1x1_at(ldl_block<N>& f, int& nd) {
    const factor_view<N> a{f.a.data()};
    std::array<double, N> w;  // L(j, k) d
    if (!scale_1x1(f, k, nd, w.data())) return 0;
    const double* lk = a.col(k);
    sub_scaled<N>(a.col(k + 1), w.data(), lk[k + 1], k + 1);
    if (k + 2 < N && diagonal_pivot(f, k + 1)) {
        std::array<double, N> w2;  // L(j, k+1) d_{k+1}
        if (!scale_1x1(f, k + 1, nd, w2.data())) {
            QUOLEX3_UNROLL(17)
            for (int m = k + 2; m < N; ++m) sub_scaled<N>(a.col(m), w.data(), lk[m], m);
            return 0;
        }
        const double* l2 = a.col(k + 1);
        QUOLEX3_UNROLL(17)
        for (int m = k + 2; m < N; ++m) {
            sub_scaled_twice<N>(a.col(m), w.data(), lk[m], w2.data(), l2[m], m);
        }
        return 2;
    }
    QUOLEX3_UNROLL(17)
    for (int m = k + 2; m < N; ++m) sub_scaled<N>(a.col(m), w.data(), lk[m], m);
    return 1;
}

template <int N, std::size_t... k>
constexpr std::array<int (*)(ldl_block<N>&, int&), N - 1> pivot_1x1_table(
    std::index_sequence<k...>) {
    return {&pivot_1x1_at<N, int(k)>...};
}

template <int N>
int pivot_1x1(ldl_block<N>& f, int k, int& nd) {
    static constexpr auto table = pivot_1x1_table<N>(std::make_index_sequence<N - 1>{});
    return table[k](f, nd);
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

}  // namespace

template <int N>
void ldl_interchange(ldl_block<N>& f, int i, int j) {
    if (i == j) return;
    if (i > j) std::swap(i, j);
    const factor_view<N> a{f.a.data()};
    for (int c = 0; c < N; ++c) {
        if (c != i && c != j) std::swap(a(i, c), a(j, c));
    }
    std::swap(a(i, i), a(j, j));
    std::swap(f.perm[i], f.perm[j]);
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
        const int s = choose_pivot(f, k);
        if (s == 0) return false;
        const int taken = s == 1 ? pivot_1x1(f, k, nd) : (pivot_2x2(f, k, nd) ? 2 : 0);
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
