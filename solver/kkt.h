// SPDX-License-Identifier: BSD-2-Clause
// Condensed Newton system of 218 unknowns (dz_0, dnu_0, dz_1, ..., dnu_8, dz_9):
// assembly, stage-wise block LDL^T elimination and substitution.
#pragma once

#include <array>

#include "solver/layout.h"
#include "solver/kernels.h"

namespace quolex3 {

struct kkt_system {
    // Inputs of kkt_factor, assembly layout (stage 0 uses the leading 66):
    // the working blocks B_k + diag(Sigma_z,k), read where B_k and Sigma_z
    // are (no copy; null hessian: the identity), and the G-terms.
    const std::array<packed_block, n_stages>* hessian;
    const double* sigma_z;
    std::array<packed_block, n_stages> gterm;  // G_k^T diag(Sigma_s,k) G_k
    // Written by kkt_factor.
    ldl_block<n_free_stage0> F0;                                // stage 0 pivot block
    std::array<ldl_block<n_var_stage>, n_dyn_stages> F;        // F[k - 1] is stage k
    std::array<ldl_block<n_states>, n_dyn_stages> S;        // dual pivot blocks
    std::array<std::array<double, n_var_stage * n_states>, n_dyn_stages> Z;  // n_k x 6, col-major
    std::array<std::array<double, n_states * n_var_stage>, n_dyn_stages> X;  // 6 x 17, col-major
    // Written by kkt_forward, read by kkt_backward.
    std::array<std::array<double, n_var_stage>, n_stages> v, u;
    std::array<std::array<double, n_states>, n_dyn_stages> vd, ud;
};

// working = B_k + diag(Sigma_z,k) (gterm is left to the caller): B and
// sigma_z are read by kkt_factor where they are, so they must stay until then.
void kkt_assemble_working(kkt_system& kkt, const std::array<packed_block, n_stages>& B,
                          const std::array<double, n_var>& sigma_z);

// working = I (gterm is left to the caller).
void kkt_assemble_identity(kkt_system& kkt);

// Entry (i, j), i <= j, of the working block of stage k, as kkt_factor reads it.
double kkt_working(const kkt_system& kkt, int k, int i, int j);

// Elimination sweep; false when any of the 19 block factorisations fails.
bool kkt_factor(kkt_system& kkt, const std::array<dyn_jacobian, n_dyn_stages>& C,
                double delta_p, double delta_d);

// Forward sweep of the right-hand side (g: z-rows, c: dynamics rows).
void kkt_forward(kkt_system& kkt, const std::array<double, n_var>& g,
                 const std::array<double, n_dyn>& c);

// Back substitution: the stage steps dz and the dynamics-multiplier steps dnu.
void kkt_backward(kkt_system& kkt, std::array<double, n_var>& dz,
                  std::array<double, n_dyn>& dnu);

}  // namespace quolex3
