// SPDX-License-Identifier: BSD-2-Clause
// Every constant of the interior-point algorithm, with its meaning, in the
// order of the phases that use it. The solver is generated for one problem,
// so these are fixed at build time; each is exact, and changing one changes
// the results.
#pragma once

#include <array>

#include "solver_QUOLEX3.h"
#include "solver/layout.h"

namespace quolex3 {

// ---- Driver: iteration limit and time budget -----------------------------

// Iterations before the iteration-limit exit.
constexpr int max_iterations = SOLVER_QUOLEX3_MAX_ITERATIONS;
// A solver_timeout below this (0 and negative values included) sets no budget.
constexpr double no_budget_below = 1e-15;
// The budget test stops when this many times the longest iteration so far no
// longer fits into the remaining budget.
constexpr double budget_safety = 1.2;

// ---- Initial point ----------------------------------------------------------

// Distance kept from each bound: this fraction of max(1, |bound|) ...
constexpr double interior_margin = 0.01;
// ... but never more than this fraction of the interval's width.
constexpr double interior_width_fraction = 0.01;
// Value of every bound multiplier at the start.
constexpr double initial_bound_multiplier = 1.0;
// Barrier parameter at the start.
constexpr double initial_mu = 0.1;
// Regularisation of the initial multiplier estimate: the rule of the barrier
// update at it = 0 with min(res_eq, mu) = 0.1.
constexpr double estimate_regularisation = 0.000015849931924611133;
// An estimated multiplier vector (nu, or y) with an entry above this in
// magnitude is set to 0.
constexpr double multiplier_cap = 1000.0;
// The filter's first entry (theta, pobj).
constexpr double filter_initial_entry = 1e11;
// Residual measures of the best iterate before any iterate is recorded.
constexpr double best_initial_measure = 1000.0;

// ---- Convergence test ----------------------------------------------------

constexpr double tol_eq = 1e-6;    // res_eq: largest dynamics residual
constexpr double tol_ineq = 1e-6;  // res_ineq: largest |h(z) - s|
constexpr double tol_comp = 1e-6;  // rcompnorm: largest complementarity product
constexpr double tol_stat = 1e-5;  // rsnorm: largest stationarity residual

// ---- Barrier update --------------------------------------------------------

// Filter entries kept; an acceptable iterate beyond them adds none.
constexpr int filter_capacity = 500;
// Filter margin beta = this times min(filter_margin_cap, theta^2 + rsnorm^2 +
// rcompnorm^2).
constexpr double filter_margin_factor = 1e-5;
constexpr double filter_margin_cap = 1.0;
// An accepted iterate adds the entry (this times theta, pobj - filter_psi_shift
// times theta).
constexpr double filter_theta_factor = 0.99999;
constexpr double filter_psi_shift = 1e-5;
// Start of each group's running minimum of the products.
constexpr double product_min_start = 1e12;
// Centring rule: sigma = centring_sigma_factor min(centring_scale (1 - xi) / xi,
// centring_cap)^3 for xi = smallest / average product; mu = sigma times the average.
constexpr double centring_scale = 0.050000000000000044;
constexpr double centring_cap = 2.0;
constexpr double centring_sigma_factor = 0.1;
// Monotone rule: mu = monotone_factor times the average product; when the
// largest measure is below monotone_near_factor mu, mu is lowered to
// min(monotone_lowering mu, mu^monotone_power).
constexpr double monotone_factor = 0.8;
constexpr double monotone_near_factor = 10.0;
constexpr double monotone_lowering = 0.2;
constexpr double monotone_power = 1.5;
// Floor of mu, and the fraction-to-the-boundary factor tau there; above the
// floor tau = max(tau_min, 1 - mu).
constexpr double mu_floor = 2e-7;
constexpr double tau_at_floor = 0.9999998;
constexpr double tau_min = 0.99;
// Regularisations delta_p = delta_d = regularisation_scale min(res_eq,
// mu)^regularisation_power / (it + 1)^regularisation_decay + regularisation_min.
constexpr double regularisation_scale = 1e-4;
constexpr double regularisation_power = 0.8;
constexpr double regularisation_decay = 1.0 / 3.0;
constexpr double regularisation_min = 1e-9;

// ---- Step length -----------------------------------------------------------

// A primal group whose largest relative direction |dv| / (|v| + 1) is
// positive and below this does not limit the step.
constexpr double min_relative_step = 2.220446049250313e-15;
// A primal step length below this is the no-progress exit.
constexpr double min_primal_step = 1e-10;
// Multiplier directions of magnitude below this do not limit the dual step.
constexpr double min_dual_direction = 1e-10;

// ---- Hessian approximations ----------------------------------------------

// BFGS updates skipped in a row (curvature not positive) before the stage's
// block is reset to the initial diagonal.
constexpr int max_skips = 2;
// Initial diagonal of every B_k (stage 0 uses the first 11 entries).
constexpr std::array<double, n_var_stage> initial_hessian_diagonal = {
    5000.0001, 10000.0001, 10000.0001, 200.0001, 200.0001, 0.0001, 0.0001, 500.0001, 0.0001,
    0.0001,    0.0001,     0.0001,     0.0001,   0.0001,   1.0001, 0.0001, 1.0001};

}  // namespace quolex3
