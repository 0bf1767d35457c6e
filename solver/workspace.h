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
#include "solver/clock.h"
#include "solver/layout.h"
#include "solver/linalg/column_ops.h"
#include "solver/linalg/kkt.h"
#include "solver/stage_products.h"

namespace quolex3 {

constexpr int max_iterations = 500;
constexpr int filter_capacity = 500;

using zvec = std::array<double, n_z>;
using svec = std::array<double, n_s>;
using nuvec = std::array<double, n_nu>;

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
    std::array<double, nx> eval0;  // stage-0 evaluation vector: z_0 then xinit
    svec h;
    zvec grad;
    nuvec c;
    std::array<dyn_jacobian, n_dyn_stages> C;  // C[0]: first 66 entries
    std::array<ineq_jacobian, n_stages> G;     // G[0]: first 176 entries
    pattern_flags flags;                       // of C and G, from their scan
    std::array<double, nx> grad0_buf;          // stage-0 callback buffers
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
    svec sigma_s, rs_mod, w;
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
    std::array<dyn_jacobian, n_dyn_stages> C_prev;
    std::array<ineq_jacobian, n_stages> G_prev;
    pattern_flags flags_prev;

    // Driver: timers and budget.
    timer solve_timer, budget_timer, eval_timer;
    bool budget_set;
    double remaining_budget, longest_iteration, iteration_estimate;
};

// Status of a phase: carry on, or stop with the exit flag held in the value.
constexpr int phase_continue = 100;

// Largest absolute value folded into m; a NaN v leaves m unchanged.
inline double fold_abs_max(double m, double v) {
    if (v > m) m = v;
    if (-v > m) m = -v;
    return m;
}

// fold_abs_max on each lane of a pair. The fold is a maximum of the non-NaN
// |v| (a -0.0 or NaN never changes m), so it does not depend on the order of
// the entries: two lanes take alternate entries and fold_lanes joins them.
inline double_pair fold_abs_max(double_pair m, double_pair v) {
    m = select(v > m, v, m);
    const double_pair nv = -v;
    return select(nv > m, nv, m);
}

inline double fold_lanes(double m, double_pair m2) {
    return fold_abs_max(fold_abs_max(m, m2[0]), m2[1]);
}

template <int N>
double abs_max(const std::array<double, N>& v) {
    double_pair m2 = {0.0, 0.0};
    int i = 0;
    for (; i + 2 <= N; i += 2) m2 = fold_abs_max(m2, load_pair(v.data() + i));
    double m = fold_lanes(0.0, m2);
    if (i < N) m = fold_abs_max(m, v[i]);
    return m;
}

// ---- Initial point --------------------------------------------------------

// Moves each of the n entries of v strictly inside [l_i, u_i] by the margin
// 0.01 max(1, |bound|), capped at 1 % of the width. NaN entries stay.
void project_interior(double* v, int n, const double* l, const double* u);

// Builds the iterate of the first iteration from params. Returns
// phase_continue, or SOLVER_QUOLEX3_INVALID_NUMBER / SOLVER_QUOLEX3_KKT_FAILURE.
int set_initial_point(workspace& w, const solver_QUOLEX3_params& params,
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
// best iterate and the iteration limit. Returns phase_continue or an exit flag.
int test_convergence(workspace& w, const solver_QUOLEX3_params& params,
                     solver_QUOLEX3_info& info, solver_QUOLEX3_output& output);

// ---- Barrier, regularisation and direction -------------------------------

// Sets mu, tau, rcompnorm (centred), the regularisations and the direction.
// Returns phase_continue or SOLVER_QUOLEX3_KKT_FAILURE. Its four parts, in
// this order, are the phases below (the phase benchmark calls them one by one).
int barrier_and_direction(workspace& w, solver_QUOLEX3_info& info);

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

// Applies the floor 2e-7 to mu and returns tau.
double floor_mu(double& mu);

// Regularisation 1e-4 min(res_eq, mu)^0.8 / (it + 1)^(1/3) + 1e-9.
double regularisation(double res_eq, double mu, int it);

// ---- Step -------------------------------------------------------------------

// Fraction-to-the-boundary primal step over the 40 primal groups.
double primal_step_length(const workspace& w);

// Fraction-to-the-boundary dual step over the four multiplier groups.
double dual_step_length(const workspace& w);

// Step lengths and update. Returns phase_continue or SOLVER_QUOLEX3_NO_PROGRESS.
int step_and_update(workspace& w);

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

// The initial Hessian diagonal (stage 0 uses the first 11 entries).
extern const std::array<double, nx> initial_hessian_diagonal;

}  // namespace quolex3
