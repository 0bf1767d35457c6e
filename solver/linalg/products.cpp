// Dense products that form Schur complements and inequality terms in the
// assembly layout.
#include "solver/linalg/ldl.h"

#include <array>
#include <cmath>
#include <utility>

#include "model/stage_patterns.h"
#include "solver/layout.h"
#include "solver/linalg/column_ops.h"

namespace quolex3 {

namespace {

// Six result columns (the Schur blocks of the dynamics multipliers): the six
// sums of a column are three pairs held in registers.
template <int R>
void sym_product_upper_6(const double* M, const double* Y, double* P) {
    std::array<double, R * ns> rows;  // rows[r * 6 + i] = Y(r, i)
    for (int r = 0; r < R; ++r) {
        QUOLEX3_UNROLL(6)
        for (int i = 0; i < ns; ++i) rows[r * ns + i] = Y[i * R + r];
    }
    for (int j = 0; j < ns; ++j) {
        const double* mj = M + j * R;
        double_pair a0 = {0.0, 0.0}, a1 = {0.0, 0.0}, a2 = {0.0, 0.0};
        for (int r = 0; r < R; ++r) {
            const double* yr = rows.data() + r * ns;
            const double_pair m = {mj[r], mj[r]};
            a0 = a0 + load_pair(yr) * m;
            a1 = a1 + load_pair(yr + 2) * m;
            a2 = a2 + load_pair(yr + 4) * m;
        }
        std::array<double, ns> acc;
        store_pair(acc.data(), a0);
        store_pair(acc.data() + 2, a1);
        store_pair(acc.data() + 4, a2);
        double* pj = P + upper_packed_index(0, j);
        QUOLEX3_UNROLL(6)
        for (int i = 0; i <= j; ++i) pj[i] = acc[i];
    }
}

}  // namespace

// For each column j the Q sums Y(:, i) . M(:, j) run side by side over r, each
// in increasing r from 0.0, over a fixed number of columns (the compiler can
// pair them); only those with i <= j are stored.
template <int R, int Q>
void sym_product_upper(const double* M, const double* Y, double* P) {
    if constexpr (Q == ns) {
        sym_product_upper_6<R>(M, Y, P);
        return;
    }
    std::array<double, R * Q> rows;  // Y row by row: rows[r * Q + i] = Y(r, i)
    for (int i = 0; i < Q; ++i)
        for (int r = 0; r < R; ++r) rows[r * Q + i] = Y[i * R + r];
    for (int j = 0; j < Q; ++j) {
        const double* mj = M + j * R;
        std::array<double, Q> acc;
        for (int i = 0; i < Q; ++i) acc[i] = 0.0;
        for (int r = 0; r < R; ++r) {
            const double* yr = rows.data() + r * Q;
            const double mrj = mj[r];
            for (int i = 0; i < Q; ++i) acc[i] = acc[i] + yr[i] * mrj;
        }
        double* pj = P + upper_packed_index(0, j);
        for (int i = 0; i <= j; ++i) pj[i] = acc[i];
    }
}

namespace {

// Literal form: every pair (i, j), i <= j, summed over all 16 rows. Column j
// of the result is contiguous in the assembly layout; its j + 1 sums run side
// by side over r, each in increasing r from 0.0.
template <int Q>
void jtwj_upper_dense(const double* J, const double* w, double* P) {
    std::array<double, nh * Q> rows;  // rows[r * Q + i] = J(r, i)
    for (int i = 0; i < Q; ++i)
        for (int r = 0; r < nh; ++r) rows[r * Q + i] = J[i * nh + r];
    for (int j = 0; j < Q; ++j) {
        double* pj = P + upper_packed_index(0, j);
        for (int i = 0; i <= j; ++i) pj[i] = 0.0;
        for (int r = 0; r < nh; ++r) {
            const double* jr = rows.data() + r * Q;
            const double jrj = jr[j];
            const double wr = w[r];
            for (int i = 0; i <= j; ++i) pj[i] = pj[i] + jr[i] * jrj * wr;
        }
    }
}

// Rows of the stage inequality Jacobian that the model can make non-zero,
// per stage column (bit r: row r).
constexpr std::array<unsigned, nx> ineq_rows_of = [] {
    std::array<unsigned, nx> rows{};
    const int32_t* colptr = inequalities_jacobian_pattern + 2;
    const int32_t* rowidx = colptr + nx + 1;
    for (int j = 0; j < nx; ++j) {
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) rows[j] |= 1u << rowidx[k];
    }
    return rows;
}();
static_assert(inequalities_jacobian_pattern[0] == nh && inequalities_jacobian_pattern[1] == nx);

// For every pair (i, j), i <= j, in assembly order (upper_packed_index(i, j)):
// the rows where both columns can be non-zero, increasing.
template <int Q>
struct pair_rows {
    std::array<int, packed_size(Q)> col_i{}, col_j{}, first{}, count{};
    std::array<int, packed_size(Q) * nh> row{};
};

template <int Q>
constexpr pair_rows<Q> make_pair_rows() {
    pair_rows<Q> t{};
    int p = 0, n = 0;
    for (int j = 0; j < Q; ++j) {
        for (int i = 0; i <= j; ++i, ++p) {
            t.col_i[p] = i;
            t.col_j[p] = j;
            t.first[p] = n;
            for (int r = 0; r < nh; ++r) {
                if ((ineq_rows_of[i] & ineq_rows_of[j]) >> r & 1u) t.row[n++] = r;
            }
            t.count[p] = n - t.first[p];
        }
    }
    return t;
}

template <int Q>
constexpr pair_rows<Q> pair_rows_table = make_pair_rows<Q>();

// One sum of the pair p over its rows, in increasing r from 0.0, written out.
template <int Q, int p, std::size_t... t>
inline double pair_sum(const double* J, const double* w, std::index_sequence<t...>) {
    constexpr int i = pair_rows_table<Q>.col_i[p];
    constexpr int j = pair_rows_table<Q>.col_j[p];
    constexpr int first = pair_rows_table<Q>.first[p];
    (void)J;  // unused by pairs without common rows
    (void)w;
    double s = 0.0;
    ((s = s + J[i * nh + pair_rows_table<Q>.row[first + t]] *
                  J[j * nh + pair_rows_table<Q>.row[first + t]] *
                  w[pair_rows_table<Q>.row[first + t]]),
     ...);
    return s;
}

template <int Q, std::size_t... p>
inline void jtwj_upper_pattern(const double* J, const double* w, double* P,
                               std::index_sequence<p...>) {
    ((P[p] = pair_sum<Q, int(p)>(
          J, w, std::make_index_sequence<std::size_t(pair_rows_table<Q>.count[p])>{})),
     ...);
}

}  // namespace

// An inequality Jacobian row touches few stage variables. With finite J and w
// a term with a zero factor J(r, i) is a signed zero, which leaves every sum
// that starts from 0.0 unchanged; so each sum runs over the rows where both
// columns are non-zero only, still in increasing r, and gives the number of
// the full sum. Any non-finite entry takes the full sums (0 * inf is NaN).
template <int Q>
void jtwj_upper(const double* J, const double* w, double* P) {
    // x * 0 is NaN exactly for a non-finite x; the probes add those up.
    const double_pair zero = {0.0, 0.0};
    double_pair probe0 = zero, probe1 = zero;
    for (int r = 0; r < nh; r += 4) {
        probe0 = probe0 + load_pair(w + r) * zero;
        probe1 = probe1 + load_pair(w + r + 2) * zero;
    }
    std::array<unsigned, Q> rows_of;  // bit r: J(r, i) != 0
    unsigned outside = 0;             // non-zeros outside the model's pattern
    for (int i = 0; i < Q; ++i) {
        const double* ji = J + i * nh;
        unsigned rows = 0;
        QUOLEX3_UNROLL(4)
        for (int r = 0; r < nh; r += 4) {
            const double_pair x0 = load_pair(ji + r), x1 = load_pair(ji + r + 2);
            probe0 = probe0 + x0 * zero;
            probe1 = probe1 + x1 * zero;
            rows |= nonzero_bits_pair(x0) << r | nonzero_bits_pair(x1) << (r + 2);
        }
        rows_of[i] = rows;
        outside |= rows & ~ineq_rows_of[i];
    }
    const double_pair probe = probe0 + probe1;
    if (std::isnan(probe[0]) || std::isnan(probe[1])) {
        jtwj_upper_dense<Q>(J, w, P);
        return;
    }
    // Non-zeros inside the model's pattern: the sums over the pattern rows,
    // written out (the extra terms are signed zeros).
    if (outside == 0) {
        jtwj_upper_pattern<Q>(J, w, P, std::make_index_sequence<packed_size(Q)>{});
        return;
    }
    for (int j = 0; j < Q; ++j) {
        const double* jj = J + j * nh;
        double* pj = P + upper_packed_index(0, j);
        for (int i = 0; i <= j; ++i) {
            const double* ji = J + i * nh;
            double s = 0.0;
            for (unsigned both = rows_of[i] & rows_of[j]; both != 0; both &= both - 1) {
                const int r = lowest_set_bit(both);
                s = s + ji[r] * jj[r] * w[r];
            }
            pj[i] = s;
        }
    }
}

#define QUOLEX3_SYM_PRODUCT(N, Q) template void sym_product_upper<N, Q>(const double*, const double*, double*);
#define QUOLEX3_JTWJ(N) template void jtwj_upper<N>(const double*, const double*, double*);
QUOLEX3_LDL_SHAPES(QUOLEX3_SYM_PRODUCT)
QUOLEX3_STAGE_ORDERS(QUOLEX3_JTWJ)
#undef QUOLEX3_SYM_PRODUCT
#undef QUOLEX3_JTWJ

}  // namespace quolex3
