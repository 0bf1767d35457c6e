// SPDX-License-Identifier: BSD-2-Clause
// The solver's whole state: a workspace of fixed-size arrays, and
// the operations of the interior-point iteration that read and write it.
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

#include "solver_QUOLEX3.h"
#include "platform/clock.h"
#include "solver/layout.h"
#include "linalg/column_ops.h"
#include "solver/kkt.h"
#include "solver/settings.h"
#include "solver/stage_products.h"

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
    std::array<double, n_var_stage> grad0_buf;          // stage-0 callback buffers
    dyn_jacobian C0_buf;
    ineq_jacobian G0_buf;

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

// Outcome of a phase of the iteration: go on with the next phase, or leave
// the loop with the exit of the same name; exit_flag gives its public value.
enum class phase_status : int {
    in_progress = 100,  // the value of no exit flag
    optimal = SOLVER_QUOLEX3_OPTIMAL,
    max_iterations_reached = SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED,
    kkt_failure = SOLVER_QUOLEX3_KKT_FAILURE,
    invalid_number = SOLVER_QUOLEX3_INVALID_NUMBER,
    no_progress = SOLVER_QUOLEX3_NO_PROGRESS,
};

constexpr int exit_flag(phase_status s) { return static_cast<int>(s); }

// ---- Initial point --------------------------------------------------------

// Moves each of the n entries of v strictly inside [l_i, u_i] by the margin
// interior_margin max(1, |bound|), capped at interior_width_fraction of the
// width. NaN entries stay.
void project_interior(double* v, int n, const double* l, const double* u);

// Builds the iterate of the first iteration from params: in_progress, or
// invalid_number / kkt_failure.
phase_status set_initial_point(workspace& w, const solver_QUOLEX3_params& params,
                               solver_QUOLEX3_info& info, solver_QUOLEX3_stage_eval_fn stage_eval);

// Evaluates all stages at the iterate through the callback, tests the data
// (and, when check_hessian, every B_k) for NaN, forms c and charges the time
// to fevalstime. False on a NaN (no time charged).
bool evaluate_stages(workspace& w, const solver_QUOLEX3_params& params,
                     solver_QUOLEX3_info& info, solver_QUOLEX3_stage_eval_fn stage_eval,
                     bool check_hessian);

// Writes z (stage 0 followed by xinit, then stages 1 ... 9) into the output record.
void write_output(const workspace& w, const solver_QUOLEX3_params& params,
                  solver_QUOLEX3_output& output);

// ---- Residuals and measures ----------------------------------------------

// Stationarity-type sum C^T nu - E^T nu_prev + grad + G^T y of every stage
// (flags: those of the evaluation of C and G).
void lagrangian_gradient(const std::array<dyn_jacobian, n_dyn_stages>& C,
                         const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
                         const zvec& grad, const nuvec& nu, const svec& y, zvec& out);

// res_eq, r_h, res_ineq, theta, r_z, r_z0, r_s and rsnorm.
void compute_residuals(workspace& w, solver_QUOLEX3_info& info);

// Gaps, products, rcompnorm, the objective test, the convergence test, the
// best iterate and the iteration limit: in_progress, optimal, no_progress or
// max_iterations_reached.
phase_status test_convergence(workspace& w, const solver_QUOLEX3_params& params,
                              solver_QUOLEX3_info& info, solver_QUOLEX3_output& output);

// ---- Barrier, regularisation and direction -------------------------------

// Sets mu, tau, rcompnorm (centred), the regularisations and the direction.
// in_progress, or kkt_failure. Its four parts, in this order, are the
// phases below (the phase benchmark calls them one by one).
phase_status barrier_and_direction(workspace& w, solver_QUOLEX3_info& info);

// update_barrier, the regularisations, the barrier terms and the modified residuals.
void barrier_and_regularisation(workspace& w, solver_QUOLEX3_info& info);

// The stage blocks of the condensed system and its right-hand side g.
void assemble_newton_system(workspace& w);

// The stage-wise elimination; false when a pivot block cannot be factored.
bool factor_newton_system(workspace& w);

// Both sweeps and the slack, slack-multiplier and bound-multiplier steps.
void solve_newton_system(workspace& w);

// Rule choice (filter), mu, tau and the centred residual r_c with its
// rcompnorm, from theta, the products q and the measures.
void update_barrier(workspace& w, solver_QUOLEX3_info& info);

// Filter test: true when an entry dominates (theta, pobj) with margin beta.
bool filter_dominates(const workspace& w, double theta, double pobj, double beta);

// Centring-rule barrier value for the given group minimum and average product.
double centring_mu(double min_product, double average);

// Applies the floor mu_floor to mu and returns tau.
double floor_mu(double& mu);

// The regularisation of the Newton system for res_eq, mu and it (settings.h).
double regularisation(double res_eq, double mu, int it);

// ---- Step -------------------------------------------------------------------

// Fraction-to-the-boundary primal step over the 40 primal groups.
double primal_step_length(const workspace& w);

// Fraction-to-the-boundary dual step over the four multiplier groups.
double dual_step_length(const workspace& w);

// Step lengths and update: in_progress, or no_progress.
phase_status step_and_update(workspace& w);

// ---- Hessian approximations ---------------------------------------------

// Every B_k to the initial diagonal table, every skip counter to 0.
void hessian_setup(workspace& w);

// r_z_prev from the saved derivatives and the current multipliers.
void hessian_previous_gradient(workspace& w);

// BFGS update of every stage from the step and the gradient change.
void hessian_update(workspace& w);

// Saves z, the gradient and the Jacobians for the next update.
void hessian_save(workspace& w);

// One stage's BFGS update of B (order N, packed) with the step e and the
// gradient change gamma; counts a skip and resets after the third in a row.
template <int N>
void bfgs_stage(packed_block& B, int32_t& skip, const double* e, const double* gamma);

}  // namespace quolex3
