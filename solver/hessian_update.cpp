// SPDX-License-Identifier: BSD-2-Clause
// Per-stage BFGS approximations of the Lagrangian Hessian: set-up, the
// update from the step and the gradient change with skips and resets, and
// the save of the iterate and derivatives for the next update.
#include "solver/iteration.h"

#include "linalg/packed_ops.h"
#include "solver/settings.h"

namespace quolex3 {

namespace {

template <int N>
void set_initial(packed_block& B) {
    B.fill(0.0);
    for (int i = 0; i < N; ++i) B[assembly_index(i, i)] = initial_hessian_diagonal[i];
}

// The BFGS step of one stage after rho = gamma^T e: skip or update.
template <int N>
QUOLEX3_FORCE_INLINE void bfgs_step(packed_block& B, int32_t& skip, const double* e,
                                    const double* gamma, double rho) {
    if (!(rho > 0.0)) {
        ++skip;
        if (skip > max_skips) {
            set_initial<N>(B);
            skip = 0;
        }
        return;
    }
    // B := B - (B e)(B e)^T / (e^T B e) + gamma gamma^T / rho.
    std::array<double, N> v;
    packed_times<N>(B.data(), e, v.data());
    double sigma = 0.0;
    for (int i = 0; i < N; ++i) sigma += e[i] * v[i];
    packed_rank_two_update<N>(B.data(), v.data(), sigma, gamma, rho);
    skip = 0;
}

// e, gamma and rho in one pass over the stage's variables, then the step.
template <int N>
void update_stage(workspace& w, int k) {
    const int o = stage_offset(k);
    std::array<double, N> e, gamma;
    double rho = 0.0;
    for (int i = 0; i < N; ++i) {
        e[i] = w.z[o + i] - w.z_prev[o + i];
        gamma[i] = w.r_z0[o + i] - w.r_z_prev[o + i];
        rho += gamma[i] * e[i];
    }
    bfgs_step<N>(w.B[k], w.skip[k], e.data(), gamma.data(), rho);
}

}  // namespace

template <int N>
void bfgs_stage(packed_block& B, int32_t& skip, const double* e, const double* gamma) {
    double rho = 0.0;
    for (int i = 0; i < N; ++i) rho += gamma[i] * e[i];
    bfgs_step<N>(B, skip, e, gamma, rho);
}

template void bfgs_stage<n_free_stage0>(packed_block&, int32_t&, const double*, const double*);
template void bfgs_stage<n_var_stage>(packed_block&, int32_t&, const double*, const double*);

void hessian_setup(workspace& w) {
    set_initial<n_free_stage0>(w.B[0]);
    for (int k = 1; k < n_stages; ++k) set_initial<n_var_stage>(w.B[k]);
    w.skip.fill(0);
}

void hessian_previous_gradient(workspace& w) {
    lagrangian_gradient(w.C_set[w.jac_prev], w.G_set[w.jac_prev], w.flags_prev, w.grad_prev, w.nu,
                        w.y, w.r_z_prev);
}

void hessian_update(workspace& w) {
    update_stage<n_free_stage0>(w, 0);
    for (int k = 1; k < n_stages; ++k) update_stage<n_var_stage>(w, k);
}

void hessian_save(workspace& w) {
    w.z_prev = w.z;
    w.grad_prev = w.grad;
    // The current Jacobians become the saved ones; the next evaluation
    // writes into the other set.
    w.jac_prev = w.jac_cur;
    w.flags_prev = w.flags;
}

}  // namespace quolex3
