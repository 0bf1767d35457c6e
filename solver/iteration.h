// SPDX-License-Identifier: BSD-2-Clause
// The phases of the interior-point iteration over the workspace, declared in
// the order in which a solve runs them (driver.cpp): the initial point, then
// per iteration the residuals with the Hessian update, the convergence test,
// the barrier and the direction, the step, and the evaluation at the new
// iterate.
#pragma once

#include <array>
#include <cstdint>

#include "solver/workspace.h"
#include "solver_QUOLEX3.h"

namespace quolex3 {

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

// ---- Initial point ----------------------------------------------------------

// Moves each of the n entries of v strictly inside [l_i, u_i] by the margin
// interior_margin max(1, |bound|), capped at interior_width_fraction of the
// width. NaN entries stay.
void project_interior(double* v, int n, const double* l, const double* u);

// Builds the iterate of the first iteration from params: in_progress, or
// invalid_number / kkt_failure.
phase_status set_initial_point(workspace& w, const solver_QUOLEX3_params& params,
                               solver_QUOLEX3_info& info, solver_QUOLEX3_stage_eval_fn stage_eval);

// Every B_k to the initial diagonal table, every skip counter to 0.
void hessian_setup(workspace& w);

// ---- Stage evaluation and output -----------------------------------------

// Evaluates all stages at the iterate through the callback, tests the data
// (and, when check_hessian, every B_k) for NaN, forms c and charges the time
// to fevalstime. False on a NaN (no time charged).
bool evaluate_stages(workspace& w, const solver_QUOLEX3_params& params,
                     solver_QUOLEX3_info& info, solver_QUOLEX3_stage_eval_fn stage_eval,
                     bool check_hessian);

// Writes z (stage 0 followed by xinit, then stages 1 ... 9) into the output record.
void write_output(const workspace& w, const solver_QUOLEX3_params& params,
                  solver_QUOLEX3_output& output);

// ---- Residuals, measures and Hessian approximations ----------------------

// r_z_prev from the saved derivatives and the current multipliers.
void hessian_previous_gradient(workspace& w);

// Stationarity-type sum C^T nu - E^T nu_prev + grad + G^T y of every stage
// (flags: those of the evaluation of C and G).
void lagrangian_gradient(const std::array<dyn_jacobian, n_dyn_stages>& C,
                         const std::array<ineq_jacobian, n_stages>& G, const pattern_flags& flags,
                         const zvec& grad, const nuvec& nu, const svec& y, zvec& out);

// res_eq, r_h, res_ineq, theta, r_z, r_z0, r_s and rsnorm.
void compute_residuals(workspace& w, solver_QUOLEX3_info& info);

// BFGS update of every stage from the step and the gradient change.
void hessian_update(workspace& w);

// One stage's BFGS update of B (order N, packed) with the step e and the
// gradient change gamma; counts a skip and resets after the third in a row.
template <int N>
void bfgs_stage(packed_block& B, int32_t& skip, const double* e, const double* gamma);

// Saves z, the gradient and the Jacobians for the next update.
void hessian_save(workspace& w);

// ---- Convergence test -----------------------------------------------------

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
// rcompnorm, from theta, the products q and the measures; in the same pass
// over r_c the barrier terms, the modified residuals and the slack terms.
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

// Step lengths and update: in_progress, or no_progress.
phase_status step_and_update(workspace& w);

// Fraction-to-the-boundary primal step over the 40 primal groups.
double primal_step_length(const workspace& w);

// Fraction-to-the-boundary dual step over the four multiplier groups.
double dual_step_length(const workspace& w);

}  // namespace quolex3
