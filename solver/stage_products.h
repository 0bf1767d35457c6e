// SPDX-License-Identifier: BSD-2-Clause
// Products with the stage Jacobians of one evaluation, summed over the
// model's sparsity patterns where that gives the numbers of the full
// products: the scan of an evaluation that checks its Jacobians for NaN and
// marks the blocks that keep to the patterns, the products G^T v, G dz and
// C^T nu, and the G-terms of the Newton system.
#pragma once

#include <array>

#include "solver/kkt.h"
#include "solver/layout.h"

namespace quolex3 {

// Per stage block, from the scan of its evaluation: true when the block is
// finite and zero outside the model's pattern (and the sums of its entries
// do not overflow, which only huge entries make them do). Such a block takes the
// pattern products with finite vectors; any other block or vector, the full
// products (linalg/pattern_products.h says why both agree).
struct pattern_flags {
    std::array<bool, n_dyn_stages> C;
    std::array<bool, n_stages> G;
};

// One pass over the Jacobians (stage 0 over its 11 columns): true when one
// holds a NaN; sets every flag.
bool scan_jacobians(const std::array<dyn_jacobian, n_dyn_stages>& C,
                    const std::array<ineq_jacobian, n_stages>& G, pattern_flags& flags);

// G_k^T v_k added to out, stage by stage (stage 0 with its 11 columns).
void add_gt_times(const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
                  const std::array<double, n_ineq>& v, std::array<double, n_var>& out);

// out_k = G_k dz_k (16 entries per stage; stage 0 with its 11 columns).
void g_times(const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
             const std::array<double, n_var>& dz, std::array<double, n_ineq>& out);

// out_k = C_k^T nu_k for the stages 0 ... 8 (stage 0 with its 11 columns);
// the entries of stage 9 are not written.
void ct_times(const std::array<dyn_jacobian, n_dyn_stages>& C, const pattern_flags& flags,
              const std::array<double, n_dyn>& nu, std::array<double, n_var>& out);

// The weights of the estimate's G-terms, G_k^T G_k.
inline constexpr std::array<double, n_ineq_stage> unit_weights = [] {
    std::array<double, n_ineq_stage> u{};
    for (double& x : u) x = 1.0;
    return u;
}();

// kkt.gterm[k] = G_k^T diag(w_k) G_k for every stage; w null: unit weights.
void assemble_gterms(kkt_system& kkt, const std::array<ineq_jacobian, n_stages>& G,
                     const pattern_flags& flags, const double* w);

}  // namespace quolex3
