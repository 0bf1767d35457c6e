// Random stage data of the condensed Newton system and the same system built
// as one dense 218 x 218 matrix, for checking the stage-wise elimination
// against an independent dense solve. Shared by the tests and the benchmark.
#pragma once

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "model/model.h"
#include "solver/layout.h"
#include "solver/linalg/kkt.h"
#include "solver/stage_products.h"

namespace quolex3::testing {

constexpr int n_kkt = n_z + n_nu;  // 218

// Positions in the interleaved order dz_0, dnu_0, dz_1, ..., dnu_8, dz_9.
constexpr int z_pos(int k) { return k == 0 ? 0 : 23 * k - 6; }
constexpr int nu_pos(int k) { return z_pos(k) + stage_size(k); }

struct stage_data {
    std::array<packed_block, n_stages> B;
    std::array<double, n_z> sigma_z;
    std::array<double, n_s> sigma_s;
    std::array<ineq_jacobian, n_stages> G;
    std::array<dyn_jacobian, n_dyn_stages> C;
    std::array<double, n_z> g;
    std::array<double, n_nu> c;
    double delta_p = 1e-6;
    double delta_d = 1e-6;
    bool estimate = false;  // W_k = I + G_k^T G_k instead of the iteration block
};

// Entries that take no part (stage 0 beyond its 11 free variables) are NaN,
// so that reading them would show in every result.
inline std::unique_ptr<stage_data> random_stage_data(unsigned seed) {
    auto d = std::make_unique<stage_data>();
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> positive(0.1, 10.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < n_stages; ++k) {
        const int n = stage_size(k);
        // B_k = A^T A / n + 0.5 I, positive definite.
        Eigen::MatrixXd A(n, n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) A(i, j) = normal(gen);
        const Eigen::MatrixXd Bk = A.transpose() * A / n + 0.5 * Eigen::MatrixXd::Identity(n, n);
        d->B[k].fill(nan);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) d->B[k][upper_packed_index(i, j)] = Bk(i, j);
        for (double& x : d->G[k]) x = normal(gen);
        if (k < n_dyn_stages)
            for (double& x : d->C[k]) x = normal(gen);
    }
    // Columns 11 ... 16 of the stage-0 Jacobians belong to xinit.
    for (int i = nh * nx0; i < nh * nx; ++i) d->G[0][i] = nan;
    for (int i = ns * nx0; i < ns * nx; ++i) d->C[0][i] = nan;
    for (double& x : d->sigma_z) x = positive(gen);
    for (double& x : d->sigma_s) x = positive(gen);
    for (double& x : d->g) x = normal(gen);
    for (double& x : d->c) x = normal(gen);
    return d;
}

// Keeps only the entries of C_k and G_k inside the model's Jacobian patterns
// (structural zeros as the stage evaluation leaves them).
inline void apply_model_patterns(stage_data& d) {
    auto keep = [](const int32_t* pattern, double* dense) {
        const int32_t nrow = pattern[0], ncol = pattern[1];
        const int32_t* colptr = pattern + 2;
        const int32_t* rowidx = colptr + ncol + 1;
        for (int32_t j = 0; j < ncol; ++j) {
            for (int32_t i = 0; i < nrow; ++i) {
                bool in = false;
                for (int32_t q = colptr[j]; q < colptr[j + 1]; ++q) in = in || rowidx[q] == i;
                if (!in && !std::isnan(dense[nrow * j + i])) dense[nrow * j + i] = 0.0;
            }
        }
    };
    for (auto& G : d.G) keep(stage_inequalities_sparsity(1), G.data());
    for (auto& C : d.C) keep(stage_dynamics_sparsity(1), C.data());
}

// The stage block W_k of stage k as a dense matrix.
inline Eigen::MatrixXd dense_stage_block(const stage_data& d, int k) {
    const int n = stage_size(k);
    Eigen::MatrixXd W(n, n);
    Eigen::MatrixXd G(nh, n);
    for (int j = 0; j < n; ++j)
        for (int r = 0; r < nh; ++r) G(r, j) = d.G[k][nh * j + r];
    Eigen::VectorXd w(nh);
    for (int r = 0; r < nh; ++r) w(r) = d.estimate ? 1.0 : d.sigma_s[ineq_offset(k) + r];
    if (d.estimate) {
        W.setIdentity();
    } else {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) W(i, j) = W(j, i) = d.B[k][upper_packed_index(i, j)];
        for (int i = 0; i < n; ++i) W(i, i) += d.sigma_z[stage_offset(k) + i];
    }
    return W + G.transpose() * w.asDiagonal() * G;
}

inline Eigen::MatrixXd dense_newton_matrix(const stage_data& d) {
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n_kkt, n_kkt);
    for (int k = 0; k < n_stages; ++k) {
        const int n = stage_size(k);
        const int z = z_pos(k);
        K.block(z, z, n, n) = dense_stage_block(d, k) + d.delta_p * Eigen::MatrixXd::Identity(n, n);
        if (k >= n_dyn_stages) continue;
        const int nu = nu_pos(k);
        K.block(nu, nu, ns, ns) = -d.delta_d * Eigen::MatrixXd::Identity(ns, ns);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < ns; ++i) K(nu + i, z + j) = K(z + j, nu + i) = d.C[k][ns * j + i];
        const int next_states = z_pos(k + 1) + nx - ns;
        for (int i = 0; i < ns; ++i) K(nu + i, next_states + i) = K(next_states + i, nu + i) = -1.0;
    }
    return K;
}

inline Eigen::VectorXd dense_rhs(const stage_data& d) {
    Eigen::VectorXd b(n_kkt);
    for (int k = 0; k < n_stages; ++k) {
        for (int j = 0; j < stage_size(k); ++j) b(z_pos(k) + j) = -d.g[stage_offset(k) + j];
        if (k < n_dyn_stages)
            for (int i = 0; i < ns; ++i) b(nu_pos(k) + i) = -d.c[dyn_offset(k) + i];
    }
    return b;
}

// The stage-wise result in the interleaved order of the dense system.
inline Eigen::VectorXd interleave(const std::array<double, n_z>& dz,
                                  const std::array<double, n_nu>& dnu) {
    Eigen::VectorXd x(n_kkt);
    for (int k = 0; k < n_stages; ++k) {
        for (int j = 0; j < stage_size(k); ++j) x(z_pos(k) + j) = dz[stage_offset(k) + j];
        if (k < n_dyn_stages)
            for (int i = 0; i < ns; ++i) x(nu_pos(k) + i) = dnu[dyn_offset(k) + i];
    }
    return x;
}

// The solver's assembly of an iteration: the G-terms over the model's
// pattern for the blocks that the scan of their evaluation marked.
inline void solver_assemble(kkt_system& kkt, const stage_data& d, const pattern_flags& flags) {
    kkt_assemble_working(kkt, d.B, d.sigma_z);
    assemble_gterms(kkt, d.G, flags, d.sigma_s.data());
}

// Assembly, elimination and both sweeps; false when the factorisation fails.
inline bool stagewise_solve(kkt_system& kkt, const stage_data& d, std::array<double, n_z>& dz,
                            std::array<double, n_nu>& dnu) {
    if (d.estimate) {
        kkt_assemble_estimate(kkt, d.G);
    } else {
        kkt_assemble(kkt, d.B, d.sigma_z, d.sigma_s, d.G);
    }
    if (!kkt_factor(kkt, d.C, d.delta_p, d.delta_d)) return false;
    kkt_forward(kkt, d.g, d.c);
    kkt_backward(kkt, dz, dnu);
    return true;
}

}  // namespace quolex3::testing
