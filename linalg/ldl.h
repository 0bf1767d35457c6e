// SPDX-License-Identifier: BSD-2-Clause
// Dense symmetric indefinite LDL^T kernels over packed storage, for orders
// and shapes given as template parameters. The definitions are in the
// implementation headers (ldl_factor_impl.h, ldl_apply_impl.h,
// products_impl.h); the solver instantiates them once for the sizes it uses
// (solver/kernels.h).
//
// Symmetric matrices are packed (linalg/packed.h): the assembly layout
// in and out of the products, the factor layout inside a pivot block.
// Dense non-symmetric blocks are column-major. Vectors and blocks are passed
// as pointers to exactly the fixed number of doubles the template names.
#pragma once

#include <array>

#include "linalg/packed.h"

namespace quolex3 {

// Bound of the rook pivoting rule, (1 + sqrt(17)) / 8.
constexpr double ldl_alpha = 0.6403882032022076;

// One factored pivot block. a: factor layout (packed lower triangle by
// columns); on exit it holds L below the diagonal and the pivot entries.
// P A P^T = L D L^T with (P x)_i = x[perm[i]].
template <int N>
struct ldl_block {
    std::array<double, packed_size(N)> a;
    std::array<int, N> perm;
    std::array<int, N> block_size;
    int nblocks;
    std::array<double, 4 * ((N + 1) / 2)> d;  // 1 value per 1x1, 4 per 2x2 block
};

// ---- Factorisation ------------------------------------------------------

// Factors f.a (factor layout) in place with bounded rook pivoting and 1x1 or
// 2x2 pivot blocks. False when the rook search does not settle within N steps
// (a NaN in its way), when a 2x2 pivot block has a zero determinant, or when
// a pivot is zero or NaN (1x1 value or determinant of the final 2x2 block).
template <int N>
bool ldl_factor(ldl_block<N>& f);

// Symmetric interchange of rows and columns i and j, including the rows of L
// already formed to the left; perm follows.
template <int N>
void ldl_interchange(ldl_block<N>& f, int i, int j);

// ---- Applying the factors ----------------------------------------------

// v = L^-1 P b (b and v distinct, N doubles each).
template <int N>
void ldl_forward(const ldl_block<N>& f, const double* b, double* v);

// V = L^-1 P B for Q columns. B(r, c) is read at B[r * RS + c * CS] (the
// default is a column-major N x Q block; RS = rows of C, CS = 1 reads the
// transpose of a column-major C). V is column-major N x Q, distinct from B.
template <int N, int Q, int RS = 1, int CS = N>
void ldl_forward_multi(const ldl_block<N>& f, const double* B, double* V);

// y = D^-1 v (y may be v).
template <int N>
void ldl_diag_solve(const ldl_block<N>& f, const double* v, double* y);

// V := D^-1 V, column by column, in place (column-major N x Q).
template <int N, int Q>
void ldl_diag_solve_multi(const ldl_block<N>& f, double* V);

// M = -D Y, column by column (column-major N x Q, M distinct from Y).
template <int N, int Q>
void ldl_diag_mul_neg(const ldl_block<N>& f, const double* Y, double* M);

// Z = D^-1 L^-1 P B for six columns, B given by rows (B(r, c) at B[6 r + c]),
// into Z column-major (N x 6), with the numbers of ldl_forward_multi and
// ldl_diag_solve_multi. Returns the first row r0 of a pivot block from which
// on the rows of M = -D Z (ldl_diag_mul_neg's numbers) are also written row
// by row (6 doubles each) into Mr: the rows above r0 are zero in Z and M, so
// that in a sum from 0.0 over all rows of products of their entries they
// change nothing. Lead (even, a power of two): leading rows of B that are
// zero in the common case, checked and then passed over at once.
template <int N, int Lead>
int ldl_forward_diag6(const ldl_block<N>& f, const double* B, double* Z, double* Mr);

// X = D^-1 L^-1 P (-I) (column-major N x N) and the rows of M = -D X (row
// r at Mr[N r]), with the numbers of ldl_forward_multi on -I,
// ldl_diag_solve_multi and ldl_diag_mul_neg, for a factor of 1x1 pivot
// blocks. False (nothing written) for other factors and in the small build.
template <int N>
bool ldl_minus_inverse_rows(const ldl_block<N>& f, double* X, double* Mr);

// x = P^T L^-T y (x may be y).
template <int N>
void ldl_backward(const ldl_block<N>& f, const double* y, double* x);

// ---- Dense products and layout conversion -------------------------------

// Upper triangle of Y^T M in assembly layout (Q x Q), for M and Y column-major
// R x Q: P(i, j) = sum over r of Y(r, i) M(r, j), summed from 0.0 upwards.
template <int R, int Q>
void sym_product_upper(const double* M, const double* Y, double* P);

// The 6 x 6 product Y^T M for Y given by rows (6 doubles each) and M
// column-major R x 6, summed over rows r0 ... R-1 only: P(i, j) = sum over r
// of Y(r, i) M(r, j), from 0.0 upwards. Lower: the lower triangle minus
// shift I in factor layout; else the upper triangle in assembly layout. The
// caller makes sure that the rows above r0 give zero terms (which leave such
// sums unchanged).
template <int R, bool Lower>
void sym_product_rows6(const double* Y, const double* M, int r0, double shift, double* P);

// Upper triangle of J^T diag(w) J in assembly layout (Q x Q) for the leading
// Q columns of a column-major M-row J (M a multiple of 4, at most 32):
// P(i, j) = sum over r of J(r, i) J(r, j) w_r, summed from 0.0 upwards.
template <int M, int Q>
void jtwj_upper(const double* J, const double* w, double* P);

// Copies a symmetric matrix from the assembly into the factor layout.
template <int N>
void packed_upper_to_lower(const double* upper, double* lower);

}  // namespace quolex3
