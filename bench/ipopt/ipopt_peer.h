// SPDX-License-Identifier: BSD-2-Clause
// The same nonlinear program solved by IPOPT, as a reference for the
// generated solver: variables z (164, the solver's stage layout), the 54
// dynamics equalities phi_k(z_k) - x_{k+1} = 0, the 160 inequalities
// hl <= h_k(z_k) <= hu and the variable bounds, all evaluated through the
// project's stage callback. Starts from the raw x0 of the params (IPOPT moves
// it inside the bounds by its own rule).
#pragma once

#include <array>

#include <solver_QUOLEX3.h>

namespace quolex3 {

enum class ipopt_hessian {
    limited_memory,  // hessian_approximation limited-memory
    exact,           // Lagrangian Hessian by central differences of the analytic gradients
};

using stage_vectors = std::array<double, SOLVER_QUOLEX3_X0_SIZE>;  // stage k at 17k

struct ipopt_result {
    int status = -100;        // IPOPT's ApplicationReturnStatus
    bool converged = false;   // Solve_Succeeded or Solved_To_Acceptable_Level
    int iterations = 0;
    double seconds = 0;       // wall clock of the optimisation call
    double objective = 0;     // sum of the stage costs at the answer
    double max_violation = 0; // constraint_violation at the answer
    double dual_infeasibility = 0;  // IPOPT's unscaled stationarity measure (max norm)
    double complementarity = 0;     // IPOPT's unscaled complementarity (max norm)
    stage_vectors solution{}; // stage 0 carries xinit in entries 11 ... 16
};

struct ipopt_settings {
    double tol = 1e-8;
    double constr_viol_tol = 1e-8;
    double compl_inf_tol = 1e-8;
    double dual_inf_tol = 1e-6;
    int max_iter = 3000;
    double bound_push = 1e-2;  // IPOPT's defaults; tiny values keep a start near its bounds
    double bound_frac = 1e-2;
};

ipopt_result ipopt_solve(const solver_QUOLEX3_params& params, ipopt_hessian mode,
                         const ipopt_settings& settings = {});

// Largest violation at the stage vectors v (stage 0's states taken from
// xinit): |dynamics residual|, distance outside [hl, hu] and outside the
// variable bounds.
double constraint_violation(const solver_QUOLEX3_params& params, const stage_vectors& v);

// Sum of the stage costs at v (stage 0's states taken from xinit).
double objective_value(const solver_QUOLEX3_params& params, const stage_vectors& v);

// Lower triangle of the exact-mode Hessian of the stage-k Lagrangian
// sigma f_k + lambda_dyn' phi_k + lambda_ineq' h_k at z (17 entries), by
// central differences of the analytic gradients; dense 17 x 17 column-major,
// symmetrised. lambda_dyn is read only for k <= 8.
// True where the exact-mode Hessian of stage k may be nonzero (either
// triangle): the diagonal of slacks 0 ... 4 and 7, and the block over the
// entries that enter the model nonlinearly (10, 12 ... 16; stage 0: 10).
bool hessian_structural(int k, int row, int col);

std::array<double, 17 * 17> stage_lagrangian_hessian(int k, const double* z, const double* p,
                                                     double sigma, const double* lambda_dyn,
                                                     const double* lambda_ineq);

}  // namespace quolex3
