// SPDX-License-Identifier: BSD-2-Clause
// Products of a stage Jacobian block with vectors, and its G-term, summed
// over a sparsity pattern known at compile time: the rows that each column
// may have non-zero, passed in by the caller as a constant table.
//
// Why the numbers are those of the full products: every sum starts from 0.0
// and adds its terms in increasing index, and a sum that starts from +0.0 is
// never -0.0; a term A(i, j) x with A(i, j) = 0 and a finite x is a signed
// zero and leaves such a sum unchanged. So for a block that is finite and
// zero outside the pattern, and a finite vector, the terms outside the
// pattern can be left out, and as well put in: the forms below take a row
// pair (rows 2m, 2m + 1) whole where that lets two products or two sums share
// one pair of lanes. Callers check both and take the full product otherwise
// (0 * inf is NaN).
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "linalg/packed.h"
#include "platform/portable.h"

namespace quolex3 {

// Rows of a block of C columns that may be non-zero, per column (bit r: row
// r). The templates below take such a table as `const auto& rows` and use
// its leading N columns.
template <int C>
using column_rows = std::array<unsigned, C>;

namespace pattern_detail {

// Row pairs (bit m: rows 2m, 2m + 1) that hold a row of rows.
constexpr unsigned row_pairs(unsigned rows) {
    unsigned m = 0;
    for (int b = 0; b < 32; b += 2) m |= ((rows >> b) & 3u) != 0 ? 1u << (b / 2) : 0u;
    return m;
}

// A pair of a block or vector; Aligned: at a multiple of 16 bytes.
template <bool Aligned>
QUOLEX3_FORCE_INLINE double_pair pair_at(const double* p) {
    if constexpr (Aligned) {
        return load_pair_aligned(p);
    } else {
        return load_pair(p);
    }
}

constexpr int bit_count(unsigned m) {
    int n = 0;
    for (; m != 0; m &= m - 1) ++n;
    return n;
}

// Index of the t-th set bit of m (t from 0).
constexpr int nth_bit(unsigned m, int t) {
    for (int b = 0;; ++b) {
        if (m >> b & 1u) {
            if (t == 0) return b;
            --t;
        }
    }
}

template <unsigned m, int t>
constexpr int nth = nth_bit(m, t);

// A pattern of at least N columns over at most 32 rows.
template <int M, int N, const auto& rows>
constexpr bool fits = int(rows.size()) >= N&& M <= 32;

// Columns j < N whose pattern holds row i (bit j: column j).
template <int N, const auto& rows>
constexpr unsigned columns_of_row(int i) {
    unsigned c = 0;
    for (int j = 0; j < N; ++j) c |= (rows[j] >> i & 1u) << j;
    return c;
}

// sum over the pattern rows r of column j of A(r, j) v_r (M-row block).
template <int M, unsigned col_rows, int j, std::size_t... t>
QUOLEX3_FORCE_INLINE double column_dot(const double* A, const double* v,
                                       std::index_sequence<t...>) {
    (void)A;
    (void)v;
    double s = 0.0;
    ((s = s + A[j * M + nth<col_rows, int(t)>] * v[nth<col_rows, int(t)>]), ...);
    return s;
}

// The term or terms of row pair m (rows 2m, 2m + 1) in column j of
// column_sum below: both rows as one pair product where the pattern holds
// both, else the one it holds.
template <int M, unsigned col_rows, int j, bool Aligned, int m>
QUOLEX3_FORCE_INLINE void row_pair_terms(const double* A, const double* v, double& s) {
    constexpr unsigned two = col_rows >> (2 * m) & 3u;
    const double* a = A + j * M + 2 * m;
    if constexpr (two == 3u) {
        const double_pair t = pair_at<Aligned>(a) * load_pair(v + 2 * m);
        s = s + t[0];
        s = s + t[1];
    } else if constexpr (two == 1u) {
        s = s + a[0] * v[2 * m];
    } else {
        s = s + a[1] * v[2 * m + 1];
    }
}

// The sum of column_dot with the products of rows 2m, 2m + 1 taken two at a
// time (M even; Aligned: A at a multiple of 16 bytes).
template <int M, unsigned col_rows, int j, bool Aligned, std::size_t... t>
QUOLEX3_FORCE_INLINE double column_pair_dot(const double* A, const double* v,
                                            std::index_sequence<t...>) {
    (void)A;
    (void)v;
    [[maybe_unused]] constexpr unsigned pairs = row_pairs(col_rows);
    double s = 0.0;
    (row_pair_terms<M, col_rows, j, Aligned, nth<pairs, int(t)>>(A, v, s), ...);
    return s;
}

template <int M, unsigned col_rows, int j, bool Aligned>
QUOLEX3_FORCE_INLINE double column_sum(const double* A, const double* v) {
    if constexpr (M % 2 == 0) {
        return column_pair_dot<M, col_rows, j, Aligned>(
            A, v, std::make_index_sequence<bit_count(row_pairs(col_rows))>{});
    } else {
        return column_dot<M, col_rows, j>(A, v, std::make_index_sequence<bit_count(col_rows)>{});
    }
}

// Columns j and j + 1 side by side: lane 0 the sum of column_sum for column
// j, lane 1 for column j + 1, each over its row pairs in step (as many for
// both; a row of a pair that the pattern lacks adds its signed zero).
template <int M, unsigned rows_a, unsigned rows_b, int j, bool Aligned, std::size_t... t>
QUOLEX3_FORCE_INLINE double_pair column_pair_sums(const double* A, const double* v,
                                                  std::index_sequence<t...>) {
    (void)A;
    (void)v;
    constexpr unsigned ma = row_pairs(rows_a), mb = row_pairs(rows_b);
    double_pair s = {0.0, 0.0}, x, y;
    ((x = pair_at<Aligned>(A + j * M + 2 * nth<ma, int(t)>) * load_pair(v + 2 * nth<ma, int(t)>),
      y = pair_at<Aligned>(A + (j + 1) * M + 2 * nth<mb, int(t)>) *
          load_pair(v + 2 * nth<mb, int(t)>),
      s = s + double_pair{x[0], y[0]}, s = s + double_pair{x[1], y[1]}),
     ...);
    return s;
}

// True when columns j and j + 1 of an M-row block go side by side: M even,
// both in the leading N columns, with the same number of row pairs (not none).
template <int M, int N, const auto& rows>
constexpr bool side_by_side(int j) {
    return M % 2 == 0 && j + 1 < N && rows[j] != 0 &&
           bit_count(row_pairs(rows[j])) == bit_count(row_pairs(rows[j + 1]));
}

template <int M, const auto& rows, int j, bool Aligned>
QUOLEX3_FORCE_INLINE double_pair column_pair_sum(const double* A, const double* v) {
    return column_pair_sums<M, rows[j], rows[j + 1], j, Aligned>(
        A, v, std::make_index_sequence<bit_count(row_pairs(rows[j]))>{});
}

// sum over the pattern columns c of row i of A(i, c) d_c (M-row block).
template <int M, unsigned row_cols, int i, std::size_t... t>
QUOLEX3_FORCE_INLINE double row_dot(const double* A, const double* d, std::index_sequence<t...>) {
    (void)A;
    (void)d;
    double s = 0.0;
    ((s = s + A[nth<row_cols, int(t)> * M + i] * d[nth<row_cols, int(t)>]), ...);
    return s;
}

// Rows 2p and 2p + 1 side by side: sum over the columns c that the pattern
// allows in either row of A(2p, c) d_c and A(2p + 1, c) d_c (a column the
// other row lacks adds its signed zero).
template <int M, unsigned pair_cols, int p, bool Aligned, std::size_t... t>
QUOLEX3_FORCE_INLINE double_pair row_pair_dot(const double* A, const double* d,
                                              std::index_sequence<t...>) {
    (void)A;
    (void)d;
    double_pair s = {0.0, 0.0};
    ((s = s + pair_at<Aligned>(A + nth<pair_cols, int(t)> * M + 2 * p) *
                  double_pair{d[nth<pair_cols, int(t)>], d[nth<pair_cols, int(t)>]}),
     ...);
    return s;
}

template <int N, const auto& rows>
constexpr unsigned columns_of_row_pair(int p) {
    return columns_of_row<N, rows>(2 * p) | columns_of_row<N, rows>(2 * p + 1);
}

// All sums before the first store, so that nothing stored can change d and
// each d_j is read (and put in both lanes) once.
template <int M, int N, const auto& rows, bool Aligned, std::size_t... p>
QUOLEX3_FORCE_INLINE double straight_pairs(const double* A, const double* d, double* out,
                                           std::index_sequence<p...>) {
    const double_pair s[] = {row_pair_dot<M, columns_of_row_pair<N, rows>(int(p)), int(p), Aligned>(
        A, d, std::make_index_sequence<bit_count(columns_of_row_pair<N, rows>(int(p)))>{})...};
    (store_pair(out + 2 * p, s[p]), ...);
    double_pair total = {0.0, 0.0};
    ((total = total + s[p]), ...);
    return total[0] + total[1];
}

// Columns j, j + 1, ... (two side by side where they can).
template <int M, int N, const auto& rows, bool Accumulate, bool Aligned, int j>
QUOLEX3_FORCE_INLINE void transposed(const double* A, const double* v, double* out) {
    if constexpr (j < N && side_by_side<M, N, rows>(j)) {
        const double_pair s = column_pair_sum<M, rows, j, Aligned>(A, v);
        store_pair(out + j, Accumulate ? load_pair(out + j) + s : s);
        transposed<M, N, rows, Accumulate, Aligned, j + 2>(A, v, out);
    } else if constexpr (j < N) {
        const double s = column_sum<M, rows[j], j, Aligned>(A, v);
        out[j] = Accumulate ? out[j] + s : s;
        transposed<M, N, rows, Accumulate, Aligned, j + 1>(A, v, out);
    }
}

template <int M, int N, const auto& rows, std::size_t... i>
QUOLEX3_FORCE_INLINE void straight(const double* A, const double* d, double* out,
                                   std::index_sequence<i...>) {
    ((out[i] = row_dot<M, columns_of_row<N, rows>(int(i)), int(i)>(
          A, d, std::make_index_sequence<bit_count(columns_of_row<N, rows>(int(i)))>{})),
     ...);
}

// For every pair (i, j), i <= j, of the first Q columns in assembly order:
// the rows where both columns may be non-zero.
template <int Q, const auto& rows>
struct pair_rows {
    static constexpr std::array<unsigned, packed_size(Q)> both = [] {
        std::array<unsigned, packed_size(Q)> b{};
        for (int j = 0; j < Q; ++j)
            for (int i = 0; i <= j; ++i) b[assembly_index(i, j)] = rows[i] & rows[j];
        return b;
    }();
    static constexpr std::array<int, packed_size(Q)> col_i = [] {
        std::array<int, packed_size(Q)> c{};
        for (int j = 0; j < Q; ++j)
            for (int i = 0; i <= j; ++i) c[assembly_index(i, j)] = i;
        return c;
    }();
    static constexpr std::array<int, packed_size(Q)> col_j = [] {
        std::array<int, packed_size(Q)> c{};
        for (int j = 0; j < Q; ++j)
            for (int i = 0; i <= j; ++i) c[assembly_index(i, j)] = j;
        return c;
    }();
};

template <int M, int ci, int cj, unsigned both, std::size_t... t>
QUOLEX3_FORCE_INLINE double pair_sum(const double* J, const double* w, std::index_sequence<t...>) {
    (void)J;
    (void)w;
    double s = 0.0;
    ((s = s + J[ci * M + nth<both, int(t)>] * J[cj * M + nth<both, int(t)>] * w[nth<both, int(t)>]),
     ...);
    return s;
}

// The G-term entry by entry in jobs: runs of entries that no row holds
// (zeros, stored two at a time), two entries over the same number of row
// pairs (rows 2m, 2m + 1: their products two at a time, the two sums side by
// side), and an entry left alone over its row pairs. A row pair stands for
// the rows of it that the pattern holds; a row it adds is a signed zero term.
struct gterm_job {
    int kind;     // zero_run, two_sums or one_sum
    int p, q;     // entries (q: the second sum; zero_run: one past the run)
    int ci, cj;   // columns of p
    int di, dj;   // columns of q
    unsigned mp;  // row pairs of p (bit m: rows 2m, 2m + 1)
    unsigned mq;  // row pairs of q
};
constexpr int zero_run = 0, two_sums = 1, one_sum = 2;

template <int Q, const auto& rows>
struct gterm_plan {
    using tab = pair_rows<Q, rows>;
    static constexpr int n = packed_size(Q);
    static constexpr gterm_job sum_job(int kind, int p, int q) {
        return gterm_job{kind,
                         p,
                         q,
                         tab::col_i[p],
                         tab::col_j[p],
                         tab::col_i[q],
                         tab::col_j[q],
                         row_pairs(tab::both[p]),
                         row_pairs(tab::both[q])};
    }
    // The jobs in assembly order of their first entry, an entry waiting for
    // the next one of its number of row pairs; counted first.
    static constexpr int plan(gterm_job* out) {
        int count = 0;
        int pending[17] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        for (int p = 0; p < n;) {
            const int c = bit_count(row_pairs(tab::both[p]));
            if (c == 0) {
                int e = p;
                while (e < n && tab::both[e] == 0) ++e;
                if (out) out[count] = gterm_job{zero_run, p, e, 0, 0, 0, 0, 0u, 0u};
                ++count;
                p = e;
                continue;
            }
            if (pending[c] < 0) {
                pending[c] = p;
            } else {
                if (out) out[count] = sum_job(two_sums, pending[c], p);
                ++count;
                pending[c] = -1;
            }
            ++p;
        }
        for (int c = 0; c < 17; ++c) {
            if (pending[c] < 0) continue;
            if (out) out[count] = sum_job(one_sum, pending[c], pending[c]);
            ++count;
        }
        return count;
    }
    static constexpr int n_jobs = plan(nullptr);
    static constexpr std::array<gterm_job, n_jobs> jobs = [] {
        std::array<gterm_job, n_jobs> a{};
        plan(a.data());
        return a;
    }();
};

// The weights of rows 2m, 2m + 1: from the weights in place (where any
// operand may be in memory, as with AVX) or from their copy as pairs (which
// the stores to the G-term cannot touch, so it need not be loaded again).
template <int m>
QUOLEX3_FORCE_INLINE double_pair weight_pair(const double* w) {
    return load_pair(w + 2 * m);
}
template <int m>
QUOLEX3_FORCE_INLINE double_pair weight_pair(const double_pair* w) {
    return w[m];
}

// (J(r, ci) J(r, cj)) w_r for the rows r = 2m, 2m + 1.
template <int M, int ci, int cj, int m, bool Aligned, class W>
QUOLEX3_FORCE_INLINE double_pair pair_terms(const double* J, const W* w) {
    return pair_at<Aligned>(J + ci * M + 2 * m) * pair_at<Aligned>(J + cj * M + 2 * m) *
           weight_pair<m>(w);
}

template <int M, const gterm_job& job, bool Aligned, class W, std::size_t... t>
QUOLEX3_FORCE_INLINE double one_pair_sum(const double* J, const W* w, std::index_sequence<t...>) {
    (void)J;
    (void)w;
    double s = 0.0;
    double_pair v;
    ((v = pair_terms<M, job.ci, job.cj, nth<job.mp, int(t)>, Aligned>(J, w), s = s + v[0],
      s = s + v[1]),
     ...);
    return s;
}

// The sums of p and q side by side: lane 0 takes the rows of p, lane 1 those
// of q, in step.
template <int M, const gterm_job& job, bool Aligned, class W, std::size_t... t>
QUOLEX3_FORCE_INLINE double_pair two_pair_sums(const double* J, const W* w,
                                               std::index_sequence<t...>) {
    (void)J;
    (void)w;
    double_pair s = {0.0, 0.0}, a, b;
    ((a = pair_terms<M, job.ci, job.cj, nth<job.mp, int(t)>, Aligned>(J, w),
      b = pair_terms<M, job.di, job.dj, nth<job.mq, int(t)>, Aligned>(J, w),
      s = s + double_pair{a[0], b[0]}, s = s + double_pair{a[1], b[1]}),
     ...);
    return s;
}

template <class plan, int k>
struct gterm_job_of {
    static constexpr gterm_job job = plan::jobs[k];
};

template <int M, class plan, bool Aligned, int k, class W>
QUOLEX3_FORCE_INLINE void gterm_job_run(const double* J, const W* w, double* P) {
    constexpr const gterm_job& job = gterm_job_of<plan, k>::job;
    constexpr auto steps = std::make_index_sequence<bit_count(job.mp)>{};
    if constexpr (job.kind == zero_run) {
        int p = job.p;
        for (; p + 2 <= job.q; p += 2) store_pair(P + p, double_pair{0.0, 0.0});
        if (p < job.q) P[p] = 0.0;
    } else if constexpr (job.kind == two_sums) {
        const double_pair s = two_pair_sums<M, job, Aligned>(J, w, steps);
        P[job.p] = s[0];
        P[job.q] = s[1];
    } else {
        P[job.p] = one_pair_sum<M, job, Aligned>(J, w, steps);
    }
}

template <int M, int Q, const auto& rows, bool Aligned, std::size_t... k>
QUOLEX3_FORCE_INLINE void jtwj(const double* J, const double* w, double* P,
                               std::index_sequence<k...>) {
    using plan = gterm_plan<Q, rows>;
    if constexpr (quad_lanes) {
        (gterm_job_run<M, plan, Aligned, int(k)>(J, w, P), ...);
    } else {
        std::array<double_pair, M / 2> wp;
        for (int m = 0; m < M / 2; ++m) wp[m] = load_pair(w + 2 * m);
        (gterm_job_run<M, plan, Aligned, int(k)>(J, wp.data(), P), ...);
    }
}

}  // namespace pattern_detail

// out_j (+)= sum over i of A(i, j) v_i for the N columns of the M-row block A
// (column-major), over the rows of the pattern, in increasing i from 0.0;
// Accumulate adds the sum to out_j. For M even the products of a row pair
// that the pattern holds whole go two at a time (Aligned: A at a multiple of
// 16 bytes).
template <int M, int N, const auto& rows, bool Accumulate, bool Aligned = false>
void transposed_times_pattern(const double* A, const double* v, double* out) {
    static_assert(pattern_detail::fits<M, N, rows>, "pattern and block sizes");
    pattern_detail::transposed<M, N, rows, Accumulate, Aligned, 0>(A, v, out);
}

// out_i = sum over j of A(i, j) d_j for the M rows of the M x N block A, over
// the columns of the pattern, in increasing j from 0.0.
// The rows go in pairs, two sums side by side, each over the columns of
// both rows of its pair (an extra term is a signed zero, as above). Aligned:
// A at a multiple of 16 bytes (M even). Returns the sum of the results (in
// no fixed order: for a test of their finiteness).
template <int M, int N, const auto& rows, bool Aligned = false>
double times_pattern(const double* A, const double* d, double* out) {
    static_assert(pattern_detail::fits<M, N, rows>, "pattern and block sizes");
    if constexpr (M % 2 == 0) {
        return pattern_detail::straight_pairs<M, N, rows, Aligned>(
            A, d, out, std::make_index_sequence<M / 2>{});
    } else {
        pattern_detail::straight<M, N, rows>(A, d, out, std::make_index_sequence<M>{});
        double total = 0.0;
        for (int i = 0; i < M; ++i) total = total + out[i];
        return total;
    }
}

// Upper triangle of J^T diag(w) J (assembly layout, Q x Q) for the leading Q
// columns of the M-row J, each sum over the rows both columns may have, in
// increasing r from 0.0. Aligned: J at a multiple of 16 bytes.
template <int M, int Q, const auto& rows, bool Aligned = false>
void jtwj_upper_pattern(const double* J, const double* w, double* P) {
    static_assert(pattern_detail::fits<M, Q, rows> && M % 2 == 0, "pattern and block sizes");
    pattern_detail::jtwj<M, Q, rows, Aligned>(
        J, w, P, std::make_index_sequence<pattern_detail::gterm_plan<Q, rows>::n_jobs>{});
}

// The sums of transposed_times_pattern as loops over the pattern (rows: the
// rows of each column), for size-optimised builds.
template <int M, int N, bool Accumulate>
void transposed_times_rows(const double* A, const double* v, const unsigned* rows, double* out) {
    for (int j = 0; j < N; ++j) {
        const double* aj = A + j * M;
        double s = 0.0;
        for (unsigned b = rows[j]; b != 0; b &= b - 1) {
            const int r = lowest_set_bit(b);
            s = s + aj[r] * v[r];
        }
        out[j] = Accumulate ? out[j] + s : s;
    }
}

// The sums of times_pattern as loops over the pattern (cols: the columns of
// each row), for size-optimised builds.
template <int M, int N>
void times_rows(const double* A, const double* d, const unsigned* cols, double* out) {
    for (int i = 0; i < M; ++i) {
        double s = 0.0;
        for (unsigned b = cols[i]; b != 0; b &= b - 1) {
            const int j = lowest_set_bit(b);
            s = s + A[j * M + i] * d[j];
        }
        out[i] = s;
    }
}

// The sums of jtwj_upper_pattern as loops over the rows both columns may have
// (rows: the pattern, per column), for size-optimised builds.
template <int M, int Q>
void jtwj_upper_rows(const double* J, const double* w, const unsigned* rows, double* P) {
    for (int j = 0; j < Q; ++j) {
        const double* jj = J + j * M;
        for (int i = 0; i <= j; ++i) {
            const double* ji = J + i * M;
            double s = 0.0;
            for (unsigned both = rows[i] & rows[j]; both != 0; both &= both - 1) {
                const int r = lowest_set_bit(both);
                s = s + ji[r] * jj[r] * w[r];
            }
            *P++ = s;
        }
    }
}

}  // namespace quolex3
