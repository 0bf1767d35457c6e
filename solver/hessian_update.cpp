// Per-stage BFGS approximations of the Lagrangian Hessian: set-up, the
// update from the step and the gradient change with skips and resets, and
// the save of the iterate and derivatives for the next update.
#include "solver/workspace.h"

namespace quolex3 {

const std::array<double, nx> initial_hessian_diagonal = {
    5000.0001, 10000.0001, 10000.0001, 200.0001, 200.0001, 0.0001, 0.0001, 500.0001, 0.0001,
    0.0001,    0.0001,     0.0001,     0.0001,   0.0001,   1.0001, 0.0001, 1.0001};

namespace {

constexpr int max_skips = 2;

// Packed position of (i, j), j <= i: lower triangle row by row.
constexpr int packed_at(int i, int j) { return i * (i + 1) / 2 + j; }

template <int N>
void set_initial(packed_block& B) {
    B.fill(0.0);
    for (int i = 0; i < N; ++i) B[packed_at(i, i)] = initial_hessian_diagonal[i];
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
    // v = B e from both triangles of the packed matrix.
    std::array<double, N> v;
    for (int i = 0; i < N; ++i) {
        double t = 0.0;
        for (int j = 0; j < N; ++j) {
            t += B[j <= i ? packed_at(i, j) : packed_at(j, i)] * e[j];
        }
        v[i] = t;
    }
    double sigma = 0.0;
    for (int i = 0; i < N; ++i) sigma += e[i] * v[i];
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j <= i; ++j) B[packed_at(i, j)] = B[packed_at(i, j)] - v[j] * v[i] / sigma;
    }
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j <= i; ++j) {
            B[packed_at(i, j)] = B[packed_at(i, j)] + gamma[j] * gamma[i] / rho;
        }
    }
    skip = 0;
}

template void bfgs_stage<nx0>(packed_block&, int32_t&, const double*, const double*);
template void bfgs_stage<nx>(packed_block&, int32_t&, const double*, const double*);

void hessian_setup(workspace& w) {
    set_initial<nx0>(w.B[0]);
    for (int k = 1; k < n_stages; ++k) set_initial<nx>(w.B[k]);
    w.skip.fill(0);
}

void hessian_previous_gradient(workspace& w) {
    lagrangian_gradient(w.C_prev, w.G_prev, w.grad_prev, w.nu, w.y, w.r_z_prev);
}

void hessian_update(workspace& w) {
    update_stage<nx0>(w, 0);
    for (int k = 1; k < n_stages; ++k) update_stage<nx>(w, k);
}

void hessian_save(workspace& w) {
    w.z_prev = w.z;
    w.grad_prev = w.grad;
    // Stage 0 keeps its first 11 columns; the rest of its storage stays zero.
    for (int i = 0; i < ns * nx0; ++i) w.C_prev[0][i] = w.C[0][i];
    for (int i = 0; i < nh * nx0; ++i) w.G_prev[0][i] = w.G[0][i];
    for (int k = 1; k < n_dyn_stages; ++k) w.C_prev[k] = w.C[k];
    for (int k = 1; k < n_stages; ++k) w.G_prev[k] = w.G[k];
}

}  // namespace quolex3
