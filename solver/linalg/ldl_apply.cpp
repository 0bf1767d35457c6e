// Application of a factored pivot block: triangular solves with L, the
// block-diagonal solve and product with D, the permutation.
#include "solver/linalg/ldl.h"

#include "solver/linalg/column_ops.h"

#include <utility>

namespace quolex3 {
namespace {

// Position of L(i, j), i >= j, in the factor layout.
template <int N>
constexpr int lower_at(int i, int j) { return packed_index<N>::lower[i * N + j]; }

// The sweep v_i := v_i - s x_i from the constant row lo on: one instance per lo.
template <int N, int lo>
void sub_scaled_from(double* v, const double* x, double s) {
    sub_scaled<N>(v, x, s, lo);
}

template <int N, std::size_t... lo>
constexpr std::array<void (*)(double*, const double*, double), N + 1> sub_scaled_table(
    std::index_sequence<lo...>) {
    return {&sub_scaled_from<N, int(lo)>...};
}

// v := L^-1 v for one permuted column v (N doubles).
template <int N>
void eliminate_column(const ldl_block<N>& f, double* v) {
    static constexpr auto sweep = sub_scaled_table<N>(std::make_index_sequence<N + 1>{});
    const double* a = f.a.data();
    int t = 0;
    for (int b = 0; b < f.nblocks; ++b) {
        const int s = f.block_size[b];
        for (int q = t; q < t + s; ++q) {
            const double* lq = a + lower_at<N>(q, q) - q;  // lq[i] = L(i, q)
            sweep[t + s](v, lq, v[q]);
        }
        t += s;
    }
}

// y := D^-1 v for one column; y may be v.
template <int N>
void diag_solve_column(const ldl_block<N>& f, const double* v, double* y) {
    int t = 0;
    int q = 0;
    for (int b = 0; b < f.nblocks; ++b) {
        if (f.block_size[b] == 1) {
            y[t] = v[t] / f.d[q];
            t += 1;
            q += 1;
        } else {
            const double d11 = f.d[q], d21 = f.d[q + 1], d22 = f.d[q + 2], det = f.d[q + 3];
            const double v0 = v[t], v1 = v[t + 1];
            y[t] = (d22 * v0 - d21 * v1) / det;
            y[t + 1] = (d11 * v1 - v0 * d21) / det;
            t += 2;
            q += 4;
        }
    }
}

// w_c := w_c - L(r, c) s for c = 0 ... n-1 (row r of L, n <= r). The
// entries are independent; two of them are formed at a time.
template <int N>
QUOLEX3_FORCE_INLINE void sub_row_scaled(const ldl_block<N>& f, int r, double s, int n,
                                                  double* w) {
    const double* a = f.a.data();
    const int* at = packed_index<N>::lower.data() + r * N;  // at[c]: position of L(r, c)
    const double_pair sv = {s, s};
    int c = 0;
    QUOLEX3_UNROLL(8)
    for (; c + 2 <= n; c += 2) {
        const double_pair l = {a[at[c]], a[at[c + 1]]};
        store_pair(w + c, load_pair(w + c) - l * sv);
    }
    if (c < n) w[c] = w[c] - a[at[c]] * s;
}

// One elimination step of column q applied to the Q columns of V, the
// sweeps from the constant row lo on: one instance per lo.
template <int N, int Q, int lo>
void eliminate_step(double* V, const double* lq, int q) {
    QUOLEX3_UNROLL(17)
    for (int c = 0; c < Q; ++c) {
        double* v = V + c * N;
        // A zero v_q would subtract signed zeros only (L is finite).
        if (v[q] != 0.0) sub_scaled<N>(v, lq, v[q], lo);
    }
}

template <int N, int Q, std::size_t... lo>
constexpr std::array<void (*)(double*, const double*, int), N + 1> eliminate_step_table(
    std::index_sequence<lo...>) {
    return {&eliminate_step<N, Q, int(lo)>...};
}

// sub_row_scaled for constant r and n = r - back (back = 0 or 1): the
// positions of L(r, c) are constants.
template <int N, int r, int back>
void sub_row_scaled_at(const ldl_block<N>& f, double s, double* w) {
    if constexpr (r - back >= 0) sub_row_scaled<N>(f, r, s, r - back, w);
}

template <int N, int back, std::size_t... r>
constexpr std::array<void (*)(const ldl_block<N>&, double, double*), N> sub_row_table(
    std::index_sequence<r...>) {
    return {&sub_row_scaled_at<N, int(r), back>...};
}

}  // namespace

template <int N>
void ldl_forward(const ldl_block<N>& f, const double* b, double* v) {
    QUOLEX3_UNROLL(17)
    for (int i = 0; i < N; ++i) v[i] = b[f.perm[i]];
    eliminate_column<N>(f, v);
}

// The columns are independent: each elimination step is applied to all of
// them before the next step, so that their work overlaps.
template <int N, int Q, int RS, int CS>
void ldl_forward_multi(const ldl_block<N>& f, const double* B, double* V) {
    for (int i = 0; i < N; ++i) {
        const double* bi = B + f.perm[i] * RS;
        QUOLEX3_UNROLL(17)
        for (int c = 0; c < Q; ++c) V[c * N + i] = bi[c * CS];
    }
    static constexpr auto step = eliminate_step_table<N, Q>(std::make_index_sequence<N + 1>{});
    const double* a = f.a.data();
    int t = 0;
    for (int b = 0; b < f.nblocks; ++b) {
        const int s = f.block_size[b];
        for (int q = t; q < t + s; ++q) {
            const double* lq = a + lower_at<N>(q, q) - q;  // lq[i] = L(i, q)
            step[t + s](V, lq, q);
        }
        t += s;
    }
}

template <int N>
void ldl_diag_solve(const ldl_block<N>& f, const double* v, double* y) {
    diag_solve_column(f, v, y);
}

// The pivot blocks are walked once; each block is applied to all Q columns.
template <int N, int Q>
void ldl_diag_solve_multi(const ldl_block<N>& f, double* V) {
    int t = 0;
    int q = 0;
    for (int b = 0; b < f.nblocks; ++b) {
        if (f.block_size[b] == 1) {
            const double d = f.d[q];
            QUOLEX3_UNROLL(17)
            for (int c = 0; c < Q; ++c) V[c * N + t] = V[c * N + t] / d;
            t += 1;
            q += 1;
        } else {
            const double d11 = f.d[q], d21 = f.d[q + 1], d22 = f.d[q + 2], det = f.d[q + 3];
            for (int c = 0; c < Q; ++c) {
                double* y = V + c * N + t;
                const double v0 = y[0], v1 = y[1];
                y[0] = (d22 * v0 - d21 * v1) / det;
                y[1] = (d11 * v1 - v0 * d21) / det;
            }
            t += 2;
            q += 4;
        }
    }
}

template <int N, int Q>
void ldl_diag_mul_neg(const ldl_block<N>& f, const double* Y, double* M) {
    int t = 0;
    int q = 0;
    for (int b = 0; b < f.nblocks; ++b) {
        if (f.block_size[b] == 1) {
            const double d = f.d[q];
            QUOLEX3_UNROLL(17)
            for (int c = 0; c < Q; ++c) M[c * N + t] = -(d * Y[c * N + t]);
            t += 1;
            q += 1;
        } else {
            const double d11 = f.d[q], d21 = f.d[q + 1], d22 = f.d[q + 2];
            for (int c = 0; c < Q; ++c) {
                const double* y = Y + c * N + t;
                double* m = M + c * N + t;
                m[0] = -(d11 * y[0] + d21 * y[1]);
                m[1] = -(d21 * y[0] + d22 * y[1]);
            }
            t += 2;
            q += 4;
        }
    }
}

template <int N>
void ldl_backward(const ldl_block<N>& f, const double* y, double* x) {
    std::array<double, N> w;
    std::array<int, N> start;  // first row of each block
    for (int i = 0; i < N; ++i) w[i] = y[i];
    int t = 0;
    for (int b = 0; b < f.nblocks; ++b) {
        start[b] = t;
        t += f.block_size[b];
    }
    static constexpr auto row_of_1x1 = sub_row_table<N, 0>(std::make_index_sequence<N>{});
    static constexpr auto row_of_2x2 = sub_row_table<N, 1>(std::make_index_sequence<N>{});
    for (int b = f.nblocks - 1; b >= 0; --b) {
        const int t0 = start[b];
        const int last = t0 + f.block_size[b] - 1;
        if (last == t0) {
            row_of_1x1[t0](f, w[t0], w.data());
        } else {
            row_of_2x2[last](f, w[last], w.data());  // columns 0 ... t0 - 1
            row_of_1x1[t0](f, w[t0], w.data());
        }
    }
    for (int i = 0; i < N; ++i) x[f.perm[i]] = w[i];
}

#define QUOLEX3_LDL_ORDER(N)                                                  \
    template void ldl_forward<N>(const ldl_block<N>&, const double*, double*); \
    template void ldl_diag_solve<N>(const ldl_block<N>&, const double*,       \
                                    double*);                                 \
    template void ldl_backward<N>(const ldl_block<N>&, const double*, double*);
QUOLEX3_LDL_ORDER(6)
QUOLEX3_LDL_ORDER(11)
QUOLEX3_LDL_ORDER(17)
#undef QUOLEX3_LDL_ORDER

#define QUOLEX3_LDL_SHAPE(N, Q)                                               \
    template void ldl_diag_solve_multi<N, Q>(const ldl_block<N>&, double*);   \
    template void ldl_diag_mul_neg<N, Q>(const ldl_block<N>&, const double*,  \
                                         double*);
QUOLEX3_LDL_SHAPE(11, 6)
QUOLEX3_LDL_SHAPE(17, 6)
QUOLEX3_LDL_SHAPE(6, 17)
QUOLEX3_LDL_SHAPE(6, 6)
#undef QUOLEX3_LDL_SHAPE

template void ldl_forward_multi<11, 6, 1, 11>(const ldl_block<11>&, const double*, double*);
template void ldl_forward_multi<17, 6, 1, 17>(const ldl_block<17>&, const double*, double*);
template void ldl_forward_multi<6, 17, 1, 6>(const ldl_block<6>&, const double*, double*);
template void ldl_forward_multi<6, 6, 1, 6>(const ldl_block<6>&, const double*, double*);
template void ldl_forward_multi<11, 6, 6, 1>(const ldl_block<11>&, const double*, double*);
template void ldl_forward_multi<17, 6, 6, 1>(const ldl_block<17>&, const double*, double*);

}  // namespace quolex3
