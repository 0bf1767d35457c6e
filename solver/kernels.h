// SPDX-License-Identifier: BSD-2-Clause
// The one list of the kernel sizes in use, written from the stage layout. The
// kernels of linalg/ are instantiated for these sizes once, one source per
// family (kernels_factor.cpp, kernels_apply.cpp, kernels_products.cpp: in one
// translation unit the compiler inlines fewer of their steps); the
// declarations below keep every other file from instantiating them again.
#pragma once

#include "linalg/ldl.h"
#include "solver/layout.h"

namespace quolex3 {

// Orders of the pivot blocks: stage 0 (its free variables), stages 1 ... 9,
// dual blocks.
#define QUOLEX3_LDL_ORDERS(X) X(n_free_stage0) X(n_var_stage) X(n_states)

// (N, Q): a block of order N applied to Q columns.
//   (n_free_stage0, n_states), (n_var_stage, n_states): transposed dynamics
//                        Jacobian of stage 0 and of stages 1 ... 8;
//   (n_states, n_var_stage):            dual block times the coupling -E;
//   (n_states, n_states):            its non-zero columns, those of the states.
#define QUOLEX3_LDL_SHAPES(X)  \
    X(n_free_stage0, n_states) \
    X(n_var_stage, n_states) X(n_states, n_var_stage) X(n_states, n_states)

// (N, Q, RS, CS) of ldl_forward_multi: the column-major blocks of the shapes
// above, and the transpose of a dynamics Jacobian (RS = n_states, CS = 1).
#define QUOLEX3_LDL_FORWARD_SHAPES(X)                                              \
    X(n_free_stage0, n_states, 1, n_free_stage0)                                   \
    X(n_var_stage, n_states, 1, n_var_stage) X(n_states, n_var_stage, 1, n_states) \
        X(n_states, n_states, 1, n_states) X(n_free_stage0, n_states, n_states, 1) \
            X(n_var_stage, n_states, n_states, 1)

// R of ldl_forward_diag6 and sym_product_rows6 (lower): the stage blocks
// before the dual blocks, of stage 0 and of stages 1 ... 8; with the 8
// leading stage variables that no dynamics equation depends on
// (dyn_free_rows, solver/kkt.cpp).
#define QUOLEX3_DUAL_ROWS(X) X(n_free_stage0) X(n_var_stage)
#define QUOLEX3_DYN_FREE_ROWS 8

// (M, Q) of jtwj_upper: the inequality Jacobian of stage 0 (its free
// variables) and of stages 1 ... 9.
#define QUOLEX3_JTWJ_SHAPES(X) X(n_ineq_stage, n_free_stage0) X(n_ineq_stage, n_var_stage)

#define QUOLEX3_LDL_ORDER_DECL(N)                                                       \
    extern template bool ldl_factor<N>(ldl_block<N>&);                                   \
    extern template void ldl_interchange<N>(ldl_block<N>&, int, int);                    \
    extern template void ldl_forward<N>(const ldl_block<N>&, const double*, double*);    \
    extern template void ldl_diag_solve<N>(const ldl_block<N>&, const double*, double*); \
    extern template void ldl_backward<N>(const ldl_block<N>&, const double*, double*);   \
    extern template void packed_upper_to_lower<N>(const double*, double*);
#define QUOLEX3_LDL_SHAPE_DECL(N, Q)                                                         \
    extern template void ldl_diag_solve_multi<N, Q>(const ldl_block<N>&, double*);            \
    extern template void ldl_diag_mul_neg<N, Q>(const ldl_block<N>&, const double*, double*); \
    extern template void sym_product_upper<N, Q>(const double*, const double*, double*);
#define QUOLEX3_LDL_FORWARD_DECL(N, Q, RS, CS)                                         \
    extern template void ldl_forward_multi<N, Q, RS, CS>(const ldl_block<N>&, const double*, \
                                                         double*);
#define QUOLEX3_JTWJ_DECL(M, Q) \
    extern template void jtwj_upper<M, Q>(const double*, const double*, double*);

QUOLEX3_LDL_ORDERS(QUOLEX3_LDL_ORDER_DECL)
QUOLEX3_LDL_SHAPES(QUOLEX3_LDL_SHAPE_DECL)
QUOLEX3_LDL_FORWARD_SHAPES(QUOLEX3_LDL_FORWARD_DECL)
QUOLEX3_JTWJ_SHAPES(QUOLEX3_JTWJ_DECL)
#define QUOLEX3_DUAL_ROWS_DECL(R)                                                              \
    extern template int ldl_forward_diag6<R, QUOLEX3_DYN_FREE_ROWS>(                           \
        const ldl_block<R>&, const double*, double*, double*);                                 \
    extern template void sym_product_rows6<R, true>(const double*, const double*, int, double, \
                                                    double*);
QUOLEX3_DUAL_ROWS(QUOLEX3_DUAL_ROWS_DECL)
#undef QUOLEX3_DUAL_ROWS_DECL
// The Schur term of a dual block: its X_k and U_{k+1}.
extern template bool ldl_minus_inverse_rows<n_states>(const ldl_block<n_states>&, double*, double*);
extern template void sym_product_rows6<n_states, false>(const double*, const double*, int, double,
                                                        double*);

#undef QUOLEX3_LDL_ORDER_DECL
#undef QUOLEX3_LDL_SHAPE_DECL
#undef QUOLEX3_LDL_FORWARD_DECL
#undef QUOLEX3_JTWJ_DECL

}  // namespace quolex3
