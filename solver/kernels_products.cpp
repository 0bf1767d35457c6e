// SPDX-License-Identifier: BSD-2-Clause
// The dense products of linalg/ for the shapes of kernels.h.
#include "linalg/products_impl.h"
#include "solver/kernels.h"

namespace quolex3 {

// Upper triangle of the Q by Q product of two N by Q blocks; eliminate_dual passes X_k and -D X_k
// to get the corner of U_{k+1}.
#define QUOLEX3_SYM_PRODUCT(N, Q) \
    template void sym_product_upper<N, Q>(const double*, const double*, double*);
#define QUOLEX3_JTWJ(M, Q) template void jtwj_upper<M, Q>(const double*, const double*, double*);
// The shape list must be the one kernels.h declares from; the other two kernels of each shape are
// defined in kernels_apply.cpp.
QUOLEX3_LDL_SHAPES(QUOLEX3_SYM_PRODUCT)
QUOLEX3_JTWJ_SHAPES(QUOLEX3_JTWJ)
#define QUOLEX3_DUAL_PRODUCT(R) \
    template void sym_product_rows6<R, true>(const double*, const double*, int, double, double*);
QUOLEX3_DUAL_ROWS(QUOLEX3_DUAL_PRODUCT)
#undef QUOLEX3_DUAL_PRODUCT
template void sym_product_rows6<n_states, false>(const double*, const double*, int, double,
                                                 double*);
#undef QUOLEX3_SYM_PRODUCT
#undef QUOLEX3_JTWJ

}  // namespace quolex3
