// SPDX-License-Identifier: BSD-2-Clause
// The solver's whole state: a workspace of fixed-size arrays. The phases of
// the interior-point iteration that read and write it are declared in
// iteration.h.
//
// Stage layout: z-sized vectors (164) hold stage 0's 11 free variables, then
// 17 per stage; s-sized vectors (160) 16 per stage; nu-sized vectors (54) 6
// per stage k = 0 ... 8. Jacobians use the uniform 17-column storage of
// layout.h (stage 0 in its first 11 columns).
//
// A solve owns its workspace; the entry points (driver.cpp) hold it in the
// caller's solver_QUOLEX3_workspace, or in one static instance.
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "solver/kkt.h"
#include "solver/layout.h"
#include "solver/settings.h"
#include "solver/stage_products.h"
#include "solver_QUOLEX3.h"

namespace quolex3 {

using zvec = std::array<double, n_var>;
using svec = std::array<double, n_ineq>;
using nuvec = std::array<double, n_dyn>;

// The four groups of complementarity pairs, walked in the order lb, ub, hl, hu.
struct pair_groups {
    zvec lb, ub;
    svec hl, hu;
};

struct best_record {
    double res_eq, res_ineq, rcompnorm, rsnorm;
};

struct workspace {
    // Iterate.
    zvec z;
    svec s, y;
    nuvec nu;
    pair_groups lam;

    // Evaluated stage data.
    std::array<double, n_var_stage> eval0;  // stage-0 evaluation vector: z_0 then xinit
    svec h;
    zvec grad;
    nuvec c;
    // Two sets of Jacobians: the current one (jac_cur) and the one saved for
    // the BFGS update (jac_prev); saving flips an index instead of copying.
    std::array<std::array<dyn_jacobian, n_dyn_stages>, 2> C_set;  // C[0]: first 66 entries
    std::array<std::array<ineq_jacobian, n_stages>, 2> G_set;     // G[0]: first 176 entries
    int jac_cur, jac_prev;
    pattern_flags flags;                       // of C and G, from their scan
    std::array<double, n_var_stage> grad0_buf;  // stage-0 callback gradient

    // Residuals and measures.
    svec r_h, r_s;
    zvec r_z, r_z0;
    pair_groups d;   // bound gaps
    pair_groups q;   // products d * lambda, kept for the centring
    pair_groups rc;  // centred products q - mu
    double theta;
    best_record best;

    // Barrier, filter, regularisation, condensed system.
    double mu, tau;
    std::array<double, filter_capacity> filter_theta, filter_psi;
    int filter_count;
    double delta_p, delta_d;
    zvec sigma_z, rz_mod, g;
    svec sigma_s, rs_mod,
        slack_rhs;  // slack_rhs = Sigma_s r_h + rs_mod: the slack terms of g and dy
    kkt_system kkt;

    // Direction.
    zvec dz;
    nuvec dnu;
    svec gdz, ds, dy;
    pair_groups dlam;

    // Step.
    double alpha_p, alpha_d;

    // Hessian approximations and the saved iterate and derivatives.
    std::array<packed_block, n_stages> B;
    std::array<int32_t, n_stages> skip;
    zvec z_prev, grad_prev, r_z_prev;
    pattern_flags flags_prev;

    // Driver: timers and budget.
    timer solve_timer, budget_timer, eval_timer;
    bool budget_set;
    double remaining_budget, longest_iteration, iteration_estimate;
};

}  // namespace quolex3
