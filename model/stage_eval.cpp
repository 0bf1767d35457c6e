// SPDX-License-Identifier: BSD-2-Clause
// The stage callback: evaluates the three stage functions and expands their
// compressed-column results into the caller's dense column-major buffers.
#include <array>
#include <cstdint>

#include "solver_QUOLEX3.h"
#include "model/model.h"
#include "model/stage_patterns.h"
#include "platform/portable.h"

namespace quolex3 {

namespace {

// Expands src with the given pattern into dst, unless dst is null: the
// positions j * nrow + rowidx[k] of the pattern entries are constants.
template <const auto& pattern>
constexpr int pattern_nnz = pattern[2 + pattern[1]];

template <const auto& pattern>
constexpr std::array<int32_t, pattern_nnz<pattern>> dense_positions = [] {
    std::array<int32_t, pattern_nnz<pattern>> pos{};
    const int32_t nrow = pattern[0], ncol = pattern[1];
    const int32_t* colptr = pattern + 2;
    const int32_t* rowidx = colptr + ncol + 1;
    for (int32_t j = 0; j < ncol; ++j) {
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) pos[k] = j * nrow + rowidx[k];
    }
    return pos;
}();

template <const auto& pattern>
void expand(const double* src, double* dst) {
    if (!dst) return;
    constexpr auto& pos = dense_positions<pattern>;
    QUOLEX3_UNROLL(64)
    for (int k = 0; k < pattern_nnz<pattern>; ++k) dst[pos[k]] = src[k];
}

}  // namespace

}  // namespace quolex3

extern "C" void solver_QUOLEX3_stage_eval(
    const double* z, const double* spare_a, const double* spare_b,
    const double* p, double* objective, double* gradient,
    double* dynamics, double* dynamics_jacobian,
    double* inequalities, double* inequalities_jacobian,
    double* hessian, int32_t stage, int32_t iteration, int32_t spare) {
    using namespace quolex3;
    (void)hessian;
    (void)iteration;
    (void)spare;
    const uint32_t k = static_cast<uint32_t>(stage);
    if (k > 9) return;

    const double* in[4] = {z, p, spare_b, spare_a};

    double cost = 0;
    double cost_gradient[10];
    {
        double* out[2] = {&cost, cost_gradient};
        stage_cost(in, out);
        expand<cost_gradient_pattern>(cost_gradient, gradient);
    }

    // The kinematics once, for the dynamics and the inequalities.
    const double* zv = stage_vector_input(in);
    const double* pv = stage_parameter_input(in);
    stage_kinematics kin;
    compute_stage_kinematics(zv, kin);

    if (k < 9) {
        double phi[6];
        double phi_jacobian[29];
        double* out[2] = {phi, phi_jacobian};
        stage_dynamics_from(zv, pv, kin, out);
        expand<dynamics_value_pattern>(phi, dynamics);
        expand<dynamics_jacobian_pattern>(phi_jacobian, dynamics_jacobian);
    }

    {
        double h[16];
        double h_jacobian[56];
        double* out[2] = {h, h_jacobian};
        stage_inequalities_from(zv, pv, kin, out);
        expand<inequalities_value_pattern>(h, inequalities);
        expand<inequalities_jacobian_pattern>(h_jacobian, inequalities_jacobian);
    }

    if (objective) *objective += cost;
}
