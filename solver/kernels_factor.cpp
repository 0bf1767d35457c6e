// SPDX-License-Identifier: BSD-2-Clause
// The factorisation kernels of linalg/ for the orders of kernels.h.
#include "linalg/ldl_factor_impl.h"
#include "solver/kernels.h"

namespace quolex3 {

#define QUOLEX3_LDL_ORDER(N)                                   \
    template bool ldl_factor<N>(ldl_block<N>&);                 \
    template void ldl_interchange<N>(ldl_block<N>&, int, int);  \
    template void packed_upper_to_lower<N>(const double*, double*);
QUOLEX3_LDL_ORDERS(QUOLEX3_LDL_ORDER)
#undef QUOLEX3_LDL_ORDER

}  // namespace quolex3
