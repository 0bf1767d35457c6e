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

// Six result columns: the six sums of a column are three pairs held in
// registers; into the assembly layout.
template <int R>
void sym_product_6(const double* M, const double* Y, double* P) {
    constexpr int Q = 6;
    std::array<double, R * Q> rows;  // rows[r * 6 + i] = Y(r, i)
    for (int r = 0; r < R; ++r) {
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
            for (int r = 0; r < R; ++r) {
                a = a + load_pair(rows.data() + r * Q) * double_pair{mj[r], mj[r]};
            }
            store_pair(acc.data(), a);
        } else if constexpr (quad_lanes) {
            double_quad a = {0.0, 0.0, 0.0, 0.0};
            double_pair b = {0.0, 0.0};
            for (int r = 0; r < R; ++r) {
                const double* yr = rows.data() + r * Q;
                a = a + load_quad(yr) * double_quad{mj[r], mj[r], mj[r], mj[r]};
                if (j >= 4) b = b + load_pair(yr + 4) * double_pair{mj[r], mj[r]};
            }
            store_quad(acc.data(), a);
            store_pair(acc.data() + 4, b);
        } else {
            double_pair a0 = {0.0, 0.0}, a1 = {0.0, 0.0}, a2 = {0.0, 0.0};
            for (int r = 0; r < R; ++r) {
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
        double* pj = P + assembly_index(0, j);
        QUOLEX3_UNROLL(6)
        for (int i = 0; i <= j; ++i) pj[i] = acc[i];
    }
}

}  // namespace

// Rows in turn, the 21 sums side by side: column j of the result takes the
// pairs (quads where quad_lanes) of i up to j from row r of Y, each a running
// sum from 0.0 in increasing r of Y(r, i) M(r, j), M(r, j) broadcast.
template <int R, bool Lower>
void sym_product_rows6(const double* Y, const double* M, int r0, double shift, double* P) {
    constexpr int Q = 6;
    // Entry (i, j), i <= j.
    const auto put = [&](int i, int j, double x) {
        if constexpr (Lower) {
            P[factor_index<Q>(j, i)] = i == j ? x - shift : x;
        } else {
            P[assembly_index(i, j)] = x;
        }
    };
    if constexpr (quad_lanes) {
        double_pair lo[2] = {{0.0, 0.0}, {0.0, 0.0}};  // j = 0, 1: i = 0, 1
        double_quad mid[4] = {};                       // j = 2 ... 5: i = 0 ... 3
        double_pair hi[2] = {{0.0, 0.0}, {0.0, 0.0}};  // j = 4, 5: i = 4, 5
        for (int r = r0; r < R; ++r) {
            const double* yr = Y + r * Q;
            const auto mr = [&](int j) { return M[j * R + r]; };
            const double_pair y01 = load_pair(yr), y45 = load_pair(yr + 4);
            const double_quad y03 = load_quad(yr);
            QUOLEX3_UNROLL(2)
            for (int j = 0; j < 2; ++j) lo[j] = lo[j] + y01 * double_pair{mr(j), mr(j)};
            QUOLEX3_UNROLL(4)
            for (int j = 2; j < Q; ++j) {
                mid[j - 2] = mid[j - 2] + y03 * double_quad{mr(j), mr(j), mr(j), mr(j)};
            }
            QUOLEX3_UNROLL(2)
            for (int j = 4; j < Q; ++j) hi[j - 4] = hi[j - 4] + y45 * double_pair{mr(j), mr(j)};
        }
        QUOLEX3_UNROLL(6)
        for (int j = 0; j < Q; ++j) {
            QUOLEX3_UNROLL(6)
            for (int i = 0; i <= j; ++i) {
                put(i, j, j < 2 ? lo[j][i] : i < 4 ? mid[j - 2][i] : hi[j - 4][i - 4]);
            }
        }
    } else {
        // a[j][k]: i = 2k, 2k + 1 of column j, k <= j / 2.
        double_pair a[Q][3];
        QUOLEX3_UNROLL(6)
        for (int j = 0; j < Q; ++j)
            for (int k = 0; k <= j / 2; ++k) a[j][k] = double_pair{0.0, 0.0};
        for (int r = r0; r < R; ++r) {
            const double* yr = Y + r * Q;
            const auto mr = [&](int j) { return M[j * R + r]; };
            const double_pair y[3] = {load_pair(yr), load_pair(yr + 2), load_pair(yr + 4)};
            QUOLEX3_UNROLL(6)
            for (int j = 0; j < Q; ++j) {
                const double_pair m = {mr(j), mr(j)};
                QUOLEX3_UNROLL(3)
                for (int k = 0; k <= j / 2; ++k) a[j][k] = a[j][k] + y[k] * m;
            }
        }
        QUOLEX3_UNROLL(6)
        for (int j = 0; j < Q; ++j) {
            QUOLEX3_UNROLL(6)
            for (int i = 0; i <= j; ++i) put(i, j, a[j][i / 2][i % 2]);
        }
    }
}

// For each column j the Q sums Y(:, i) . M(:, j) run side by side over r, each
// in increasing r from 0.0, over a fixed number of columns (the compiler can
// pair them); only those with i <= j are stored.
template <int R, int Q>
void sym_product_upper(const double* M, const double* Y, double* P) {
    if constexpr (Q == 6) {
        sym_product_6<R>(M, Y, P);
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
