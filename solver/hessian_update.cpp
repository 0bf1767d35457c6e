// SPDX-License-Identifier: BSD-2-Clause
// Per-stage BFGS approximations of the Lagrangian Hessian: set-up, the
// update from the step and the gradient change with skips and resets, and
// the save of the iterate and derivatives for the next update.
#include "solver/workspace.h"

#include "linalg/column_ops.h"
#include "solver/settings.h"

namespace quolex3 {

namespace {

// B is packed in the assembly layout: row i of its lower triangle,
// B(i, 0 ... i), is contiguous from assembly_index(0, i).

template <int N>
void set_initial(packed_block& B) {
    B.fill(0.0);
    for (int i = 0; i < N; ++i) B[assembly_index(i, i)] = initial_hessian_diagonal[i];
}

template <int N>
void update_stage(workspace& w, int k) {
    const int o = stage_offset(k);
    std::array<double, N> e, gamma;
    for (int i = 0; i < N; ++i) {
        e[i] = w.z[o + i] - w.z_prev[o + i];
        gamma[i] = w.r_z0[o + i] - w.r_z_prev[o + i];
    }
    bfgs_stage<N>(w.B[k], w.skip[k], e.data(), gamma.data());
}

}  // namespace

template <int N>
void bfgs_stage(packed_block& B, int32_t& skip, const double* e, const double* gamma) {
    double rho = 0.0;
    for (int i = 0; i < N; ++i) rho += gamma[i] * e[i];
    if (!(rho > 0.0)) {
        ++skip;
        if (skip > max_skips) {
            set_initial<N>(B);
            skip = 0;
        }
        return;
    }
    // v = B e, two neighbouring rows i, i+1 side by side, each v_i summed
    // over j = 0, 1, ... from 0.0. Row j of the packed lower triangle holds
    // B(j, 0 ... j): for j > i the pair (B(i, j), B(i+1, j)) is entries i, i+1
    // of row j; for j <= i it comes from rows i and i+1.
    std::array<double_pair, N> ee;
    for (int j = 0; j < N; ++j) ee[j] = double_pair{e[j], e[j]};
    std::array<double, N> v;
    QUOLEX3_UNROLL(9)
    for (int i = 0; i + 2 <= N; i += 2) {
        const double* r0 = B.data() + assembly_index(0, i);
        const double* r1 = B.data() + assembly_index(0, i + 1);
        double_pair acc = {0.0, 0.0};
        for (int j = 0; j <= i; ++j) acc = acc + double_pair{r0[j], r1[j]} * ee[j];
        for (int j = i + 1; j < N; ++j)
            acc = acc + load_pair(B.data() + assembly_index(i, j)) * ee[j];
        store_pair(v.data() + i, acc);
    }
    if (N % 2 != 0) {
        const double* r = B.data() + assembly_index(0, N - 1);
        double t = 0.0;
        for (int j = 0; j < N; ++j) t += r[j] * e[j];
        v[N - 1] = t;
    }
    double sigma = 0.0;
    for (int i = 0; i < N; ++i) sigma += e[i] * v[i];
    // Both rank-one terms in one sweep over the rows of the lower triangle,
    // four (quad_lanes) or two entries at a time: each entry becomes (B[i,j] - v[j] v[i] / sigma) + gamma[j] gamma[i] / rho.
    QUOLEX3_UNROLL(17)
    for (int i = 0; i < N; ++i) {
        double* bi = B.data() + assembly_index(0, i);
        const double_pair vi = {v[i], v[i]}, gi = {gamma[i], gamma[i]};
        const double_pair sg = {sigma, sigma}, rh = {rho, rho};
        int j = 0;
        if constexpr (quad_lanes) {
            const double_quad vq = {v[i], v[i], v[i], v[i]};
            const double_quad gq = {gamma[i], gamma[i], gamma[i], gamma[i]};
            const double_quad sq = {sigma, sigma, sigma, sigma}, rq = {rho, rho, rho, rho};
            for (; j + 4 <= i + 1; j += 4) {
                const double_quad b = load_quad(bi + j) - load_quad(v.data() + j) * vq / sq;
                store_quad(bi + j, b + load_quad(gamma + j) * gq / rq);
            }
        }
        for (; j + 2 <= i + 1; j += 2) {
            const double_pair b = load_pair(bi + j) - load_pair(v.data() + j) * vi / sg;
            store_pair(bi + j, b + load_pair(gamma + j) * gi / rh);
        }
        if (j <= i) {
            const double b = bi[j] - v[j] * v[i] / sigma;
            bi[j] = b + gamma[j] * gamma[i] / rho;
        }
    }
    skip = 0;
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
