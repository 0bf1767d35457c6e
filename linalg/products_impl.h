// SPDX-License-Identifier: BSD-2-Clause
// Dense products that form Schur complements and inequality terms in the
// assembly layout: the definitions of the product templates of linalg/ldl.h.
// Included by the one source that instantiates the kernels
// (solver/kernels_products.cpp).
#pragma once

#include <array>
#include <cmath>
#include <utility>

#include "linalg/column_ops.h"
#include "linalg/ldl.h"

namespace quolex3 {

namespace {

// Six result columns (the Schur blocks of the dynamics multipliers): the six
// sums of a column are three pairs held in registers. The sums run over rows
// R0 ... R-1; into the assembly layout, or (Lower) into the factor layout
// with shift subtracted from the diagonal.
template <int R, int R0, bool Lower>
void sym_product_6(const double* M, const double* Y, double shift, double* P) {
    (void)shift;
    constexpr int Q = 6;
    std::array<double, R * Q> rows;  // rows[r * 6 + i] = Y(r, i)
    for (int r = R0; r < R; ++r) {
        QUOLEX3_UNROLL(6)
        for (int i = 0; i < Q; ++i) rows[r * Q + i] = Y[i * R + r];
    }
    // Column j needs the sums i <= j only: two for j < 2, four for j < 4;
    // four lanes at a time where quad_lanes.
    QUOLEX3_UNROLL(6)
    for (int j = 0; j < Q; ++j) {
        const double* mj = M + j * R;
        std::array<double, 8> acc;
        if (j < 2) {
            double_pair a = {0.0, 0.0};
            for (int r = R0; r < R; ++r) {
                a = a + load_pair(rows.data() + r * Q) * double_pair{mj[r], mj[r]};
            }
            store_pair(acc.data(), a);
        } else if constexpr (quad_lanes) {
            double_quad a = {0.0, 0.0, 0.0, 0.0};
            double_pair b = {0.0, 0.0};
            for (int r = R0; r < R; ++r) {
                const double* yr = rows.data() + r * Q;
                a = a + load_quad(yr) * double_quad{mj[r], mj[r], mj[r], mj[r]};
                if (j >= 4) b = b + load_pair(yr + 4) * double_pair{mj[r], mj[r]};
            }
            store_quad(acc.data(), a);
            store_pair(acc.data() + 4, b);
        } else {
            double_pair a0 = {0.0, 0.0}, a1 = {0.0, 0.0}, a2 = {0.0, 0.0};
            for (int r = R0; r < R; ++r) {
                const double* yr = rows.data() + r * Q;
                const double_pair m = {mj[r], mj[r]};
                a0 = a0 + load_pair(yr) * m;
                a1 = a1 + load_pair(yr + 2) * m;
                if (j >= 4) a2 = a2 + load_pair(yr + 4) * m;
            }
            store_pair(acc.data(), a0);
            store_pair(acc.data() + 2, a1);
            store_pair(acc.data() + 4, a2);
        }
        if constexpr (Lower) {
            QUOLEX3_UNROLL(6)
            for (int i = 0; i < j; ++i) P[factor_index<Q>(j, i)] = acc[i];
            P[factor_index<Q>(j, j)] = acc[j] - shift;
        } else {
            double* pj = P + assembly_index(0, j);
            QUOLEX3_UNROLL(6)
            for (int i = 0; i <= j; ++i) pj[i] = acc[i];
        }
    }
}

}  // namespace

template <int R, int R0>
void sym_product_lower_shifted(const double* M, const double* Y, double shift, double* a) {
    sym_product_6<R, R0, true>(M, Y, shift, a);
}

// For each column j the Q sums Y(:, i) . M(:, j) run side by side over r, each
// in increasing r from 0.0, over a fixed number of columns (the compiler can
// pair them); only those with i <= j are stored.
template <int R, int Q>
void sym_product_upper(const double* M, const double* Y, double* P) {
    if constexpr (Q == 6) {
        sym_product_6<R, 0, false>(M, Y, 0.0, P);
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
        double* pj = P + assembly_index(0, j);
        for (int i = 0; i <= j; ++i) pj[i] = acc[i];
    }
}

namespace {

// Literal form: every pair (i, j), i <= j, summed over all M rows. Column j
// of the result is contiguous in the assembly layout; its j + 1 sums run side
// by side over r, each in increasing r from 0.0.
template <int M, int Q>
void jtwj_upper_dense(const double* J, const double* w, double* P) {
    std::array<double, M * Q> rows;  // rows[r * Q + i] = J(r, i)
    for (int i = 0; i < Q; ++i)
        for (int r = 0; r < M; ++r) rows[r * Q + i] = J[i * M + r];
    for (int j = 0; j < Q; ++j) {
        double* pj = P + assembly_index(0, j);
        for (int i = 0; i <= j; ++i) pj[i] = 0.0;
        for (int r = 0; r < M; ++r) {
            const double* jr = rows.data() + r * Q;
            const double jrj = jr[j];
            const double wr = w[r];
            for (int i = 0; i <= j; ++i) pj[i] = pj[i] + jr[i] * jrj * wr;
        }
    }
}

}  // namespace

// An inequality Jacobian row touches few stage variables. With finite J and w
// a term with a zero factor J(r, i) is a signed zero, which leaves every sum
// that starts from 0.0 unchanged; so each sum runs over the rows where both
// columns are non-zero only, still in increasing r, and gives the number of
// the full sum. Any non-finite entry takes the full sums (0 * inf is NaN).
// (When the non-zeros are known to lie in a fixed pattern, the written-out
// sums of jtwj_upper_pattern do the same without the scan.)
template <int M, int Q>
void jtwj_upper(const double* J, const double* w, double* P) {
    static_assert(M % 4 == 0 && M <= 32, "rows four at a time, one bit each");
    // x * 0 is NaN exactly for a non-finite x; the probes add those up.
    const double_pair zero = {0.0, 0.0};
    double_pair probe0 = zero, probe1 = zero;
    for (int r = 0; r < M; r += 4) {
        probe0 = probe0 + load_pair(w + r) * zero;
        probe1 = probe1 + load_pair(w + r + 2) * zero;
    }
    std::array<unsigned, Q> rows_of;  // bit r: J(r, i) != 0
    for (int i = 0; i < Q; ++i) {
        const double* ji = J + i * M;
        unsigned rows = 0;
        QUOLEX3_UNROLL(4)
        for (int r = 0; r < M; r += 4) {
            const double_pair x0 = load_pair(ji + r), x1 = load_pair(ji + r + 2);
            probe0 = probe0 + x0 * zero;
            probe1 = probe1 + x1 * zero;
            rows |= nonzero_bits_pair(x0) << r | nonzero_bits_pair(x1) << (r + 2);
        }
        rows_of[i] = rows;
    }
    const double_pair probe = probe0 + probe1;
    if (std::isnan(probe[0]) || std::isnan(probe[1])) {
        jtwj_upper_dense<M, Q>(J, w, P);
        return;
    }
    for (int j = 0; j < Q; ++j) {
        const double* jj = J + j * M;
        double* pj = P + assembly_index(0, j);
        for (int i = 0; i <= j; ++i) {
            const double* ji = J + i * M;
            double s = 0.0;
            for (unsigned both = rows_of[i] & rows_of[j]; both != 0; both &= both - 1) {
                const int r = lowest_set_bit(both);
                s = s + ji[r] * jj[r] * w[r];
            }
            pj[i] = s;
        }
    }
}

}  // namespace quolex3
