// SPDX-License-Identifier: BSD-2-Clause
// Application of a factored pivot block: triangular solves with L, the
// block-diagonal solve and product with D, the permutation. The definitions
// of the templates of linalg/ldl.h that apply a factor; included by the one
// source that instantiates them (solver/kernels_apply.cpp).
#pragma once

#include <type_traits>
#include <utility>

#include "linalg/column_ops.h"
#include "linalg/ldl.h"

namespace quolex3 {
namespace {

// Walks the pivot blocks in order: visit(t, s, d) for the block of size s
// (1 or 2) on rows t ... t + s - 1, with its values d: d[0] for a 1x1 block;
// d11, d21, d22 and the determinant for a 2x2 block.
template <int N, class Visit>
QUOLEX3_FORCE_INLINE void for_each_pivot_block(const ldl_block<N>& f, Visit&& visit) {
    int t = 0;
    const double* d = f.d.data();
    for (int b = 0; b < f.nblocks; ++b) {
        const int s = f.block_size[b];
        visit(t, s, d);
        t += s;
        d += s == 1 ? 1 : 4;
    }
}

// The values of a 2x2 pivot block and its determinant.
struct block_2x2 {
    double d11, d21, d22, det;
};

inline block_2x2 load_2x2(const double* d) { return {d[0], d[1], d[2], d[3]}; }

// y = D^-1 v on the two rows of a 2x2 block (y may be v).
inline void solve_2x2(const block_2x2& p, const double* v, double* y) {
    const double v0 = v[0], v1 = v[1];
    y[0] = (p.d22 * v0 - p.d21 * v1) / p.det;
    y[1] = (p.d11 * v1 - v0 * p.d21) / p.det;
}

// Column q of L: lq[i] = L(i, q) for i > q.
template <int N>
const double* l_column(const ldl_block<N>& f, int q) {
    return f.a.data() + packed_index<N>::factor[q * N + q] - q;
}

// A complete factor of N 1x1 pivot blocks holds its pivots in d[0 ... N-1],
// row by row: then D^-1 and D act entry by entry, on whole columns, and the
// sweeps with L run over the columns (rows) in order, written out with
// constant rows (no walk over the blocks, no call through a table; one
// column is held in registers throughout).
template <int N>
bool diagonal_pivots_only(const ldl_block<N>& f) {
    return f.nblocks == N;
}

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
    for_each_pivot_block(f, [&](int t, int s, const double*) {
        for (int q = t; q < t + s; ++q) sweep[t + s](v, l_column(f, q), v[q]);
    });
}

// y := D^-1 v for one column; y may be v.
template <int N>
void diag_solve_column(const ldl_block<N>& f, const double* v, double* y) {
    if (diagonal_pivots_only(f)) {
        divide_entries<N>(y, v, f.d.data());
        return;
    }
    for_each_pivot_block(f, [&](int t, int s, const double* d) {
        if (s == 1) {
            y[t] = v[t] / d[0];
        } else {
            solve_2x2(load_2x2(d), v + t, y + t);
        }
    });
}

// w_c := w_c - L(r, c) s for c = 0 ... n-1 (row r of L, n <= r). The
// entries are independent; two of them are formed at a time.
template <int N>
QUOLEX3_FORCE_INLINE void sub_row_scaled(const ldl_block<N>& f, int r, double s, int n,
                                                  double* w) {
    const double* a = f.a.data();
    const int* at = packed_index<N>::factor.data() + r * N;  // at[c]: position of L(r, c)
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

template <int N, int Q, std::size_t... q>
QUOLEX3_FORCE_INLINE void eliminate_columns_1x1(const ldl_block<N>& f, double* V,
                                                std::index_sequence<q...>) {
    ((eliminate_step<N, Q, int(q) + 1>(V, l_column(f, int(q)), int(q))), ...);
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

// Rows N-1 ... 0 of L applied in turn (1x1 blocks only).
template <int N, std::size_t... q>
QUOLEX3_FORCE_INLINE void back_substitute_1x1(const ldl_block<N>& f, double* w,
                                              std::index_sequence<q...>) {
    ((sub_row_scaled<N>(f, N - 1 - int(q), w[N - 1 - q], N - 1 - int(q), w)), ...);
}

template <int N, int back, std::size_t... r>
constexpr std::array<void (*)(const ldl_block<N>&, double, double*), N> sub_row_table(
    std::index_sequence<r...>) {
    return {&sub_row_scaled_at<N, int(r), back>...};
}

// ---- Six columns row by row -----------------------------------------------
// The six entries of a row in lanes: a quad and a pair where quad_lanes,
// else three pairs; with the lane-wise operations the row kernels use.
struct six_pairs {
    double_pair a, b, c;
};
struct six_quad {
    double_quad a;
    double_pair b;
};

// x & m: x where the mask m is set, +0.0 elsewhere.
template <class M, class V>
QUOLEX3_ALWAYS_INLINE V masked(M m, V x) {
    return bit_cast<V>(bit_cast<M>(x) & m);
}

template <class S>
struct six_lanes;

template <>
struct six_lanes<six_pairs> {
    struct mask {
        mask_pair a, b, c;
    };
    QUOLEX3_ALWAYS_INLINE static six_pairs load(const double* p) {
        return {load_pair(p), load_pair(p + 2), load_pair(p + 4)};
    }
    QUOLEX3_ALWAYS_INLINE static void store(double* p, six_pairs x) {
        store_pair(p, x.a);
        store_pair(p + 2, x.b);
        store_pair(p + 4, x.c);
    }
    // p[c * stride] = x_c.
    QUOLEX3_ALWAYS_INLINE static void scatter(double* p, int stride, six_pairs x) {
        p[0] = x.a[0];
        p[stride] = x.a[1];
        p[2 * stride] = x.b[0];
        p[3 * stride] = x.b[1];
        p[4 * stride] = x.c[0];
        p[5 * stride] = x.c[1];
    }
    QUOLEX3_ALWAYS_INLINE static six_pairs splat(double s) {
        const double_pair v = {s, s};
        return {v, v, v};
    }
    template <class F>
    QUOLEX3_ALWAYS_INLINE static six_pairs map(six_pairs x, six_pairs y, F f) {
        return {f(x.a, y.a), f(x.b, y.b), f(x.c, y.c)};
    }
    QUOLEX3_ALWAYS_INLINE static mask nonzero(six_pairs x) {
        const double_pair z = {0.0, 0.0};
        return {x.a != z, x.b != z, x.c != z};
    }
    QUOLEX3_ALWAYS_INLINE static bool any(mask m) { return lane_bits(m.a | m.b | m.c) != 0; }
    // True when the six entries are zero (either sign): their bits or-ed
    // together, less the sign, are those of +0.0.
    QUOLEX3_ALWAYS_INLINE static bool all_zero(six_pairs x) {
        const mask_pair bits =
            bit_cast<mask_pair>(x.a) | bit_cast<mask_pair>(x.b) | bit_cast<mask_pair>(x.c);
        return lane_bits(lane_fabs(bit_cast<double_pair>(bits)) != double_pair{0.0, 0.0}) == 0;
    }
    // x where m is set, +0.0 elsewhere (the bits of x and m).
    QUOLEX3_ALWAYS_INLINE static six_pairs kept(mask m, six_pairs x) {
        return {masked(m.a, x.a), masked(m.b, x.b), masked(m.c, x.c)};
    }
};

template <>
struct six_lanes<six_quad> {
    struct mask {
        mask_quad a;
        mask_pair b;
    };
    QUOLEX3_ALWAYS_INLINE static six_quad load(const double* p) {
        return {load_quad(p), load_pair(p + 4)};
    }
    QUOLEX3_ALWAYS_INLINE static void store(double* p, six_quad x) {
        store_quad(p, x.a);
        store_pair(p + 4, x.b);
    }
    QUOLEX3_ALWAYS_INLINE static void scatter(double* p, int stride, six_quad x) {
        for (int c = 0; c < 4; ++c) p[c * stride] = x.a[c];
        p[4 * stride] = x.b[0];
        p[5 * stride] = x.b[1];
    }
    QUOLEX3_ALWAYS_INLINE static six_quad splat(double s) {
        return {double_quad{s, s, s, s}, double_pair{s, s}};
    }
    template <class F>
    QUOLEX3_ALWAYS_INLINE static six_quad map(six_quad x, six_quad y, F f) {
        return {f(x.a, y.a), f(x.b, y.b)};
    }
    QUOLEX3_ALWAYS_INLINE static mask nonzero(six_quad x) {
        return {x.a != double_quad{0.0, 0.0, 0.0, 0.0}, x.b != double_pair{0.0, 0.0}};
    }
    QUOLEX3_ALWAYS_INLINE static bool any(mask m) {
        return lane_bits(m.b | mask_pair{m.a[0] | m.a[2], m.a[1] | m.a[3]}) != 0;
    }
    QUOLEX3_ALWAYS_INLINE static bool all_zero(six_quad x) {
        const mask_quad q = bit_cast<mask_quad>(x.a);
        const mask_pair bits = bit_cast<mask_pair>(x.b) | mask_pair{q[0] | q[2], q[1] | q[3]};
        return lane_bits(lane_fabs(bit_cast<double_pair>(bits)) != double_pair{0.0, 0.0}) == 0;
    }
    QUOLEX3_ALWAYS_INLINE static six_quad kept(mask m, six_quad x) {
        return {masked(m.a, x.a), masked(m.b, x.b)};
    }
};

using six = std::conditional_t<quad_lanes, six_quad, six_pairs>;
using six_ops = six_lanes<six>;

QUOLEX3_ALWAYS_INLINE six operator+(six x, six y) {
    return six_ops::map(x, y, [](auto u, auto v) { return u + v; });
}
QUOLEX3_ALWAYS_INLINE six operator-(six x, six y) {
    return six_ops::map(x, y, [](auto u, auto v) { return u - v; });
}
QUOLEX3_ALWAYS_INLINE six operator*(six x, six y) {
    return six_ops::map(x, y, [](auto u, auto v) { return u * v; });
}
QUOLEX3_ALWAYS_INLINE six operator/(six x, six y) {
    return six_ops::map(x, y, [](auto u, auto v) { return u / v; });
}
QUOLEX3_ALWAYS_INLINE six operator-(six x) {
    return six_ops::map(x, x, [](auto u, auto) { return -u; });
}

// True when the values of a pivot block (1 or 4 of them) are finite.
QUOLEX3_ALWAYS_INLINE bool pivot_values_finite(const double* d, int s) {
    double probe = d[0] * 0.0;  // x * 0 is NaN exactly for a non-finite x
    if (s == 2) probe = ((probe + d[1] * 0.0) + d[2] * 0.0) + d[3] * 0.0;
    return probe == 0.0;
}

// A finished row q of L^-1 P B with its non-zero entries and column q of
// L; the small build keeps the row alone and forms the others again where
// they are used (less stack, the same numbers).
struct finished_row_kept {
    six w;
    six_ops::mask nonzero;
    const double* l;  // l[i] = L(i, q)
};
struct finished_row_bare {
    six w;
};
using finished_row = std::conditional_t<small_build, finished_row_bare, finished_row_kept>;

QUOLEX3_ALWAYS_INLINE void finish(finished_row_kept& r, six w, const double* l) {
    r = {w, six_ops::nonzero(w), l};
}
QUOLEX3_ALWAYS_INLINE void finish(finished_row_bare& r, six w, const double*) { r = {w}; }
QUOLEX3_ALWAYS_INLINE six_ops::mask nonzero_of(const finished_row_kept& r) { return r.nonzero; }
QUOLEX3_ALWAYS_INLINE six_ops::mask nonzero_of(const finished_row_bare& r) {
    return six_ops::nonzero(r.w);
}
QUOLEX3_ALWAYS_INLINE const double* column_of(const finished_row_kept& r, const double*) {
    return r.l;
}
QUOLEX3_ALWAYS_INLINE const double* column_of(const finished_row_bare&, const double* l) {
    return l;
}

// w - L(i, q) w_q for the finished rows q = from ... to - 1 in turn, the
// entries where w_q is zero left out (their terms masked to +0.0, which
// leaves every value as it is, -0.0 included): the steps of
// ldl_forward_multi, which leaves out a step with a zero v_q.
template <int N>
QUOLEX3_ALWAYS_INLINE six eliminate_row(const ldl_block<N>& f, six w, const finished_row* rows,
                                        int from, int to, int i) {
    QUOLEX3_UNROLL(2)
    for (int q = from; q < to; ++q) {
        const finished_row& r = rows[q];
        const double l = column_of(r, l_column(f, q))[i];
        w = w - six_ops::kept(nonzero_of(r), six_ops::splat(l) * r.w);
    }
    return w;
}

// One column of N entries held in registers: the pairs (v_2k, v_2k+1) and,
// for odd N, the last entry alone.
template <int N>
struct register_column {
    std::array<double_pair, N / 2> p;
    double last;
};

// Entry i of a register column.
template <int N, int i>
QUOLEX3_ALWAYS_INLINE double entry(const register_column<N>& v) {
    if constexpr (i == N - 1 && N % 2 == 1) {
        return v.last;
    } else {
        return v.p[i / 2][i % 2];
    }
}

// v_i := v_i - v_q L(i, q) for the rows i > q (L column q of a factor of 1x1
// pivot blocks, its entries at lq[i - q]): row q + 1 alone when it shares
// its pair with v_q, then the pairs below, then the odd last row.
template <int N, int q, std::size_t... k>
QUOLEX3_ALWAYS_INLINE void eliminate_in_registers(const double* lq, register_column<N>& v,
                                                  std::index_sequence<k...>) {
    const double s = entry<N, q>(v);
    if constexpr (q % 2 == 0) v.p[q / 2][1] = v.p[q / 2][1] - s * lq[1];
    constexpr int first = q / 2 + 1;  // the first pair below row q + 1
    [[maybe_unused]] const double_pair sv = {s, s};
    ((v.p[first + k] = v.p[first + k] - sv * load_pair(lq + 2 * (first + int(k)) - q)), ...);
    if constexpr (N % 2 == 1) v.last = v.last - s * lq[N - 1 - q];
}

// v := L^-1 P b with 1x1 pivot blocks only, in registers.
template <int N, std::size_t... q>
QUOLEX3_FORCE_INLINE void forward_1x1(const ldl_block<N>& f, const double* b, double* v,
                                      std::index_sequence<q...>) {
    register_column<N> r;
    QUOLEX3_UNROLL(9)
    for (int k = 0; k < N / 2; ++k) r.p[k] = double_pair{b[f.perm[2 * k]], b[f.perm[2 * k + 1]]};
    if constexpr (N % 2 == 1) r.last = b[f.perm[N - 1]];
    const double* a = f.a.data();
    ((eliminate_in_registers<N, int(q)>(
         a + factor_index<N>(int(q), int(q)), r,
         std::make_index_sequence<N / 2 - (int(q) / 2 + 1)>{})),
     ...);
    QUOLEX3_UNROLL(9)
    for (int k = 0; k < N / 2; ++k) store_pair(v + 2 * k, r.p[k]);
    if constexpr (N % 2 == 1) v[N - 1] = r.last;
}

// v_c := v_c - L(r, c) v_r for the columns c < r (row r of L of a factor of
// 1x1 pivot blocks): the pairs left of row r, then column r - 1 alone when
// it shares its pair with v_r.
template <int N, int r, std::size_t... k>
QUOLEX3_ALWAYS_INLINE void back_substitute_in_registers(const double* a, register_column<N>& v,
                                                        std::index_sequence<k...>) {
    const double s = entry<N, r>(v);
    [[maybe_unused]] const double_pair sv = {s, s};
    ((v.p[k] = v.p[k] - double_pair{a[factor_index<N>(r, 2 * int(k))],
                                    a[factor_index<N>(r, 2 * int(k) + 1)]} * sv),
     ...);
    if constexpr (r % 2 == 1) v.p[r / 2][0] = v.p[r / 2][0] - a[factor_index<N>(r, r - 1)] * s;
}

// x := P^T L^-T y with 1x1 pivot blocks only, in registers: rows N-1 ... 1.
template <int N, std::size_t... q>
QUOLEX3_FORCE_INLINE void backward_1x1(const ldl_block<N>& f, const double* y, double* x,
                                       std::index_sequence<q...>) {
    register_column<N> r;
    QUOLEX3_UNROLL(9)
    for (int k = 0; k < N / 2; ++k) r.p[k] = load_pair(y + 2 * k);
    if constexpr (N % 2 == 1) r.last = y[N - 1];
    ((back_substitute_in_registers<N, N - 1 - int(q)>(
         f.a.data(), r, std::make_index_sequence<(N - 1 - int(q)) / 2>{})),
     ...);
    QUOLEX3_UNROLL(9)
    for (int k = 0; k < N / 2; ++k) {
        x[f.perm[2 * k]] = r.p[k][0];
        x[f.perm[2 * k + 1]] = r.p[k][1];
    }
    if constexpr (N % 2 == 1) x[f.perm[N - 1]] = r.last;
}

// Column k of L^-1 (-I) for a factor of 1x1 pivot blocks: -1 at k, +0.0
// elsewhere, then the steps q = k ... N-2 of ldl_forward_multi (v_k = -1 is
// not zero; a zero v_q of a later step is left out).
template <int N, int k, std::size_t... j>
QUOLEX3_ALWAYS_INLINE void minus_unit_column_1x1(const ldl_block<N>& f, double* v,
                                                 std::index_sequence<j...>) {
    for (int i = 0; i < N; ++i) v[i] = i == k ? -1.0 : 0.0;
    constexpr int q0 = k;
    ((j == 0 || v[q0 + int(j)] != 0.0
          ? sub_scaled<N>(v, l_column(f, q0 + int(j)), v[q0 + int(j)], q0 + int(j) + 1)
          : void()),
     ...);
}

// Column perm[k] of X = D^-1 L^-1 P (-I) is D^-1 times column k of L^-1 (-I)
// (the column of P (-I) is -e_k): into X, and -D times it into its column of
// the rows Mr.
template <int N, std::size_t... k>
QUOLEX3_FORCE_INLINE void minus_inverse_1x1(const ldl_block<N>& f, double* X, double* Mr,
                                            std::index_sequence<k...>) {
    const double* d = f.d.data();
    const auto column = [&](auto kc) {
        constexpr int kk = decltype(kc)::value;
        std::array<double, N> v;
        minus_unit_column_1x1<N, kk>(f, v.data(), std::make_index_sequence<N - 1 - kk>{});
        const int c = f.perm[kk];
        static_assert(N % 2 == 0, "pairs of rows");
        QUOLEX3_UNROLL(3)
        for (int i = 0; i < N; i += 2) {
            const double_pair di = load_pair(d + i);
            const double_pair x = load_pair(v.data() + i) / di;  // divide_entries
            const double_pair m = -(di * x);                     // negated_products
            store_pair(X + N * c + i, x);
            Mr[N * i + c] = m[0];
            Mr[N * (i + 1) + c] = m[1];
        }
    };
    (column(std::integral_constant<int, int(k)>{}), ...);
}

}  // namespace

template <int N>
void ldl_forward(const ldl_block<N>& f, const double* b, double* v) {
    if (!small_build && diagonal_pivots_only(f)) {
        forward_1x1<N>(f, b, v, std::make_index_sequence<N - 1>{});
        return;
    }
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
    if (diagonal_pivots_only(f)) {
        eliminate_columns_1x1<N, Q>(f, V, std::make_index_sequence<N>{});
        return;
    }
    static constexpr auto step = eliminate_step_table<N, Q>(std::make_index_sequence<N + 1>{});
    for_each_pivot_block(f, [&](int t, int s, const double*) {
        for (int q = t; q < t + s; ++q) step[t + s](V, l_column(f, q), q);
    });
}

// True when the factor keeps rows 0 ... Lead-1 among themselves, rows 0 ...
// Lead-1 of B are all +0.0 and the pivots on them positive and finite: then
// those rows of Z are +0.0 (+0.0 / d) and of -D Z zero.
template <int N, int Lead>
bool leading_rows_plus_zero(const ldl_block<N>& f, const double* B) {
    static_assert(Lead % 2 == 0 && (Lead & (Lead - 1)) == 0, "pairs; or-ed rows below Lead");
    int rows = 0;
    for (int i = 0; i < Lead; ++i) rows |= f.perm[i];
    if (rows >= Lead) return false;
    const double_pair zero = {0.0, 0.0}, inf = {std::numeric_limits<double>::infinity(),
                                                std::numeric_limits<double>::infinity()};
    mask_pair bits = {0, 0}, bad = {0, 0};
    QUOLEX3_UNROLL(24)
    for (int k = 0; k < 6 * Lead; k += 2) bits = bits | bit_cast<mask_pair>(load_pair(B + k));
    QUOLEX3_UNROLL(4)
    for (int k = 0; k < Lead; k += 2) {
        const double_pair dk = load_pair(f.d.data() + k);
        bad = bad | ~((dk > zero) & (dk < inf));
    }
    return lane_bits(bit_cast<double_pair>(bits) != zero) == 0 &&
           !std::signbit(bit_cast<double_pair>(bits)[0]) &&
           !std::signbit(bit_cast<double_pair>(bits)[1]) && !any_lane(bad);
}

// Row by row (left-looking): row i of L^-1 P B is B's row perm[i] less the
// steps of the finished rows before its pivot block. The pivot blocks above
// the first non-zero row are passed over (their rows stay zero); D^-1 and
// -D follow each block at once.
template <int N, int Lead>
int ldl_forward_diag6(const ldl_block<N>& f, const double* B, double* Z, double* Mr) {
    std::array<finished_row, N> rows;
    const double* d = f.d.data();
    if (!small_build && diagonal_pivots_only(f)) {  // the same numbers as the walk below
        int i = 0;
        if (leading_rows_plus_zero<N, Lead>(f, B)) {
            const double_pair zero = {0.0, 0.0};
            QUOLEX3_UNROLL(6)
            for (int c = 0; c < 6; ++c) {
                QUOLEX3_UNROLL(4)
                for (int r = 0; r < Lead; r += 2) store_pair(Z + c * N + r, zero);
            }
            i = Lead;
        }
        for (; i < N; ++i) {  // zero rows with finite pivots
            const six w = six_ops::load(B + 6 * f.perm[i]);
            if (!six_ops::all_zero(w) || !pivot_values_finite(d + i, 1)) break;
            six_ops::scatter(Z + i, N, w / six_ops::splat(d[i]));
        }
        const int from = i;
        for (; i < N; ++i) {
            const six w =
                eliminate_row(f, six_ops::load(B + 6 * f.perm[i]), rows.data(), from, i, i);
            finish(rows[i], w, l_column(f, i));
            const six z = w / six_ops::splat(d[i]);
            six_ops::scatter(Z + i, N, z);
            six_ops::store(Mr + 6 * i, six_ops::splat(-d[i]) * z);  // -(d z), bit for bit
        }
        return from;
    }
    int from = N;
    for (int b = 0, t = 0; b < f.nblocks; ++b) {
        const int s = f.block_size[b];
        for (int i = t; i < t + s; ++i) {
            const six w =
                eliminate_row(f, six_ops::load(B + 6 * f.perm[i]), rows.data(), from, t, i);
            finish(rows[i], w, l_column(f, i));
        }
        if (from == N) {
            const bool zero =
                six_ops::all_zero(rows[t].w) && (s == 1 || six_ops::all_zero(rows[t + 1].w));
            if (!zero || !pivot_values_finite(d, s)) from = t;
        }
        if (s == 1) {
            const six dv = six_ops::splat(d[0]);
            const six z = rows[t].w / dv;
            six_ops::scatter(Z + t, N, z);
            if (from <= t) six_ops::store(Mr + 6 * t, -(dv * z));
        } else {
            const six d11 = six_ops::splat(d[0]), d21 = six_ops::splat(d[1]);
            const six d22 = six_ops::splat(d[2]), det = six_ops::splat(d[3]);
            const six v0 = rows[t].w, v1 = rows[t + 1].w;
            const six y0 = (d22 * v0 - d21 * v1) / det;
            const six y1 = (d11 * v1 - v0 * d21) / det;
            six_ops::scatter(Z + t, N, y0);
            six_ops::scatter(Z + t + 1, N, y1);
            if (from <= t) {
                six_ops::store(Mr + 6 * t, -(d11 * y0 + d21 * y1));
                six_ops::store(Mr + 6 * (t + 1), -(d21 * y0 + d22 * y1));
            }
        }
        t += s;
        d += s == 1 ? 1 : 4;
    }
    return from;
}

// With 1x1 pivot blocks the columns of -I are eliminated in the order of
// the pivots, each from its -1 on: no copy of P (-I) and no test of the
// zeros above the -1.
template <int N>
bool ldl_minus_inverse_rows(const ldl_block<N>& f, double* X, double* Mr) {
    if (small_build || !diagonal_pivots_only(f)) return false;
    minus_inverse_1x1<N>(f, X, Mr, std::make_index_sequence<N>{});
    return true;
}

template <int N>
void ldl_diag_solve(const ldl_block<N>& f, const double* v, double* y) {
    diag_solve_column(f, v, y);
}

// The pivot blocks are walked once; each block is applied to all Q columns
// (with 1x1 blocks only, column by column).
template <int N, int Q>
void ldl_diag_solve_multi(const ldl_block<N>& f, double* V) {
    if (diagonal_pivots_only(f)) {
        QUOLEX3_UNROLL(17)
        for (int c = 0; c < Q; ++c) divide_entries<N>(V + c * N, V + c * N, f.d.data());
        return;
    }
    for_each_pivot_block(f, [&](int t, int s, const double* d) {
        if (s == 1) {
            const double d0 = d[0];
            QUOLEX3_UNROLL(17)
            for (int c = 0; c < Q; ++c) V[c * N + t] = V[c * N + t] / d0;
        } else {
            const block_2x2 p = load_2x2(d);
            for (int c = 0; c < Q; ++c) solve_2x2(p, V + c * N + t, V + c * N + t);
        }
    });
}

template <int N, int Q>
void ldl_diag_mul_neg(const ldl_block<N>& f, const double* Y, double* M) {
    if (diagonal_pivots_only(f)) {
        QUOLEX3_UNROLL(17)
        for (int c = 0; c < Q; ++c) negated_products<N>(M + c * N, f.d.data(), Y + c * N);
        return;
    }
    for_each_pivot_block(f, [&](int t, int s, const double* d) {
        if (s == 1) {
            const double d0 = d[0];
            QUOLEX3_UNROLL(17)
            for (int c = 0; c < Q; ++c) M[c * N + t] = -(d0 * Y[c * N + t]);
        } else {
            const block_2x2 p = load_2x2(d);
            for (int c = 0; c < Q; ++c) {
                const double* y = Y + c * N + t;
                double* m = M + c * N + t;
                m[0] = -(p.d11 * y[0] + p.d21 * y[1]);
                m[1] = -(p.d21 * y[0] + p.d22 * y[1]);
            }
        }
    });
}

template <int N>
void ldl_backward(const ldl_block<N>& f, const double* y, double* x) {
    if (!small_build && diagonal_pivots_only(f)) {
        backward_1x1<N>(f, y, x, std::make_index_sequence<N - 1>{});
        return;
    }
    std::array<double, N> w;
    std::array<int, N> start;  // first row of each block
    for (int i = 0; i < N; ++i) w[i] = y[i];
    if (diagonal_pivots_only(f)) {
        back_substitute_1x1<N>(f, w.data(), std::make_index_sequence<N>{});
        for (int i = 0; i < N; ++i) x[f.perm[i]] = w[i];
        return;
    }
    int nb = 0;
    for_each_pivot_block(f, [&](int t, int, const double*) { start[nb++] = t; });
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

}  // namespace quolex3
