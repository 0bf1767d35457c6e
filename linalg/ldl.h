// SPDX-License-Identifier: BSD-2-Clause
// Dense symmetric indefinite LDL^T kernels over packed storage, one
// instantiation per fixed order (6, 11, 17) and per shape in use.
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

// x = P^T L^-T y (x may be y).
template <int N>
void ldl_backward(const ldl_block<N>& f, const double* y, double* x);

// ---- Dense products and layout conversion -------------------------------

// Upper triangle of Y^T M in assembly layout (Q x Q), for M and Y column-major
// R x Q: P(i, j) = sum over r of Y(r, i) M(r, j), summed from 0.0 upwards.
template <int R, int Q>
void sym_product_upper(const double* M, const double* Y, double* P);

// Upper triangle of J^T diag(w) J in assembly layout (Q x Q) for the leading
// Q columns of a column-major 16-row J: P(i, j) = sum over r of
// J(r, i) J(r, j) w_r, summed from 0.0 upwards.
template <int Q>
void jtwj_upper(const double* J, const double* w, double* P);

// Copies a symmetric matrix from the assembly into the factor layout.
template <int N>
void packed_upper_to_lower(const double* upper, double* lower);

// ---- Instantiations ------------------------------------------------------
// The one list of the orders and shapes in use. Each source file that defines
// kernels instantiates its own from these lists; the declarations below keep
// every other file from instantiating them again.

// Orders of the pivot blocks: stage 0 (11 free variables), stages 1 ... 9,
// dual blocks.
#define QUOLEX3_LDL_ORDERS(X) X(6) X(11) X(17)

// (N, Q): a block of order N applied to Q columns.
//   (11, 6), (17, 6): transposed dynamics Jacobian of stage 0 and stages 1 ... 8;
//   (6, 17):          dual block times the coupling -E;
//   (6, 6):           its non-zero columns 11 ... 16.
#define QUOLEX3_LDL_SHAPES(X) X(11, 6) X(17, 6) X(6, 17) X(6, 6)

// (N, Q, RS, CS) of ldl_forward_multi: the column-major blocks of the shapes
// above, and the transpose of a 6-row dynamics Jacobian (RS = 6, CS = 1).
#define QUOLEX3_LDL_FORWARD_SHAPES(X) \
    X(11, 6, 1, 11) X(17, 6, 1, 17) X(6, 17, 1, 6) X(6, 6, 1, 6) X(11, 6, 6, 1) X(17, 6, 6, 1)

// Orders of the stage inequality terms: stage 0, stages 1 ... 9.
#define QUOLEX3_STAGE_ORDERS(X) X(11) X(17)

#define QUOLEX3_LDL_ORDER_DECL(N)                                                       \
    extern template bool ldl_factor<N>(ldl_block<N>&);                                   \
    extern template void ldl_interchange<N>(ldl_block<N>&, int, int);                    \
    extern template void ldl_forward<N>(const ldl_block<N>&, const double*, double*);    \
    extern template void ldl_diag_solve<N>(const ldl_block<N>&, const double*, double*); \
    extern template void ldl_backward<N>(const ldl_block<N>&, const double*, double*);   \
    extern template void packed_upper_to_lower<N>(const double*, double*);
#define QUOLEX3_LDL_SHAPE_DECL(N, Q)                                                       \
    extern template void ldl_diag_solve_multi<N, Q>(const ldl_block<N>&, double*);          \
    extern template void ldl_diag_mul_neg<N, Q>(const ldl_block<N>&, const double*, double*); \
    extern template void sym_product_upper<N, Q>(const double*, const double*, double*);
#define QUOLEX3_LDL_FORWARD_DECL(N, Q, RS, CS) \
    extern template void ldl_forward_multi<N, Q, RS, CS>(const ldl_block<N>&, const double*, double*);
#define QUOLEX3_STAGE_ORDER_DECL(N) \
    extern template void jtwj_upper<N>(const double*, const double*, double*);

QUOLEX3_LDL_ORDERS(QUOLEX3_LDL_ORDER_DECL)
QUOLEX3_LDL_SHAPES(QUOLEX3_LDL_SHAPE_DECL)
QUOLEX3_LDL_FORWARD_SHAPES(QUOLEX3_LDL_FORWARD_DECL)
QUOLEX3_STAGE_ORDERS(QUOLEX3_STAGE_ORDER_DECL)

#undef QUOLEX3_LDL_ORDER_DECL
#undef QUOLEX3_LDL_SHAPE_DECL
#undef QUOLEX3_LDL_FORWARD_DECL
#undef QUOLEX3_STAGE_ORDER_DECL

}  // namespace quolex3
