// SPDX-License-Identifier: BSD-2-Clause
// The kernels of linalg/ that apply a factor, for the orders and shapes of
// kernels.h.
#include "linalg/ldl_apply_impl.h"
#include "solver/kernels.h"

namespace quolex3 {

// Explicit instantiation definitions matching the extern template declarations of kernels.h, which
// keep other files from generating these bodies; a kernel dropped here can leave its callers
// unresolved at link time.
#define QUOLEX3_LDL_ORDER(N)                                                       \
    template void ldl_forward<N>(const ldl_block<N>&, const double*, double*);    \
    template void ldl_diag_solve<N>(const ldl_block<N>&, const double*, double*); \
    template void ldl_backward<N>(const ldl_block<N>&, const double*, double*);
// eliminate_dual runs these in this order: D^-1 is applied to the columns in place, then -D times
// the result feeds the Schur product.
#define QUOLEX3_LDL_SHAPE(N, Q)                                              \
    template void ldl_diag_solve_multi<N, Q>(const ldl_block<N>&, double*); \
    template void ldl_diag_mul_neg<N, Q>(const ldl_block<N>&, const double*, double*);
// RS and CS are the input's row and column strides: (1, N) reads a column-major block, (n_states,
// 1) reads C_k^T directly from C_k.
#define QUOLEX3_LDL_FORWARD(N, Q, RS, CS) \
    template void ldl_forward_multi<N, Q, RS, CS>(const ldl_block<N>&, const double*, double*);
QUOLEX3_LDL_ORDERS(QUOLEX3_LDL_ORDER)
QUOLEX3_LDL_SHAPES(QUOLEX3_LDL_SHAPE)
QUOLEX3_LDL_FORWARD_SHAPES(QUOLEX3_LDL_FORWARD)
#define QUOLEX3_DUAL_FORWARD(R)                                                                  \
    template int ldl_forward_diag6<R, QUOLEX3_DYN_FREE_ROWS>(const ldl_block<R>&, const double*, \
                                                             double*, double*);
QUOLEX3_DUAL_ROWS(QUOLEX3_DUAL_FORWARD)
#undef QUOLEX3_DUAL_FORWARD
template bool ldl_minus_inverse_rows<n_states>(const ldl_block<n_states>&, double*, double*);
#undef QUOLEX3_LDL_ORDER
#undef QUOLEX3_LDL_SHAPE
#undef QUOLEX3_LDL_FORWARD

}  // namespace quolex3
