// SPDX-License-Identifier: BSD-2-Clause
// Fraction-to-the-boundary step lengths and the update of the iterate.
#include "solver/iteration.h"

#include <cmath>

#include "linalg/vector_ops.h"
#include "model/model.h"
#include "solver/settings.h"

namespace quolex3 {

namespace {

enum class side { upper, lower };

// One primal group of N members: values v, directions dv, bounds b. Lowers
// alpha to the largest step that keeps each gap a fraction tau open; a group
// whose relative direction size eta is positive but below min_relative_step
// does not limit the step.
template <int N, side sd>
void limit_group(const double* v, const double* dv, const double* b, double tau, double& alpha) {
    const double eta = relative_size_max<N>(v, dv);
    if (eta > 0.0 && eta < min_relative_step) return;

    const double_pair t2 = {tau, tau};
    const double_pair zero = {0.0, 0.0};
    const double_pair one = {1.0, 1.0};
    auto ratios = [&](int i, mask_pair& moves) {
        const double_pair vi = load_pair(v + i), dvi = load_pair(dv + i), bi = load_pair(b + i);
        moves = lane_fabs(dvi) > zero;
        // A member that does not move divides by 1 instead of its zero (or
        // NaN) direction: its ratio is not used, and no division by zero
        // is raised that the member-by-member form would not raise.
        const double_pair div = select(moves, dvi, one);
        return sd == side::upper ? (bi - vi) * t2 / div : (vi - bi) * (-t2) / div;
    };
    fold_smallest_ratio<N>(ratios, alpha);
    if constexpr (N % 2 != 0) {
        const int i = N - 1;
        if (!(std::fabs(dv[i]) > 0.0)) return;
        const double ratio = sd == side::upper ? (b[i] - v[i]) * tau / dv[i]
                                               : (v[i] - b[i]) * (-tau) / dv[i];
        if (ratio >= 0.0 && ratio < alpha) alpha = ratio;
    }
}

// The four groups of stage k (order N): slack limits, then stage bounds.
template <int N>
void limit_stage(const workspace& w, int k, double& alpha) {
    const int so = ineq_offset(k);
    const int zo = stage_offset(k);
    const double* s = w.s.data() + so;
    const double* ds = w.ds.data() + so;
    limit_group<n_ineq_stage, side::upper>(s, ds, ineq_ub.data(), w.tau, alpha);
    limit_group<n_ineq_stage, side::lower>(s, ds, ineq_lb.data(), w.tau, alpha);
    limit_group<N, side::upper>(w.z.data() + zo, w.dz.data() + zo, stage_ub.data(), w.tau, alpha);
    limit_group<N, side::lower>(w.z.data() + zo, w.dz.data() + zo, stage_lb.data(), w.tau, alpha);
}

// One multiplier group: members whose direction is within min_dual_direction
// of zero do not limit the step.
template <int N>
void limit_dual(const std::array<double, N>& lam, const std::array<double, N>& dlam, double tau,
                double& alpha) {
    const double_pair minus_tau = {-tau, -tau};
    const double_pair lo = {-min_dual_direction, -min_dual_direction};
    const double_pair hi = {min_dual_direction, min_dual_direction};
    const double_pair one = {1.0, 1.0};
    // Skipped members divide by 1: their ratios are not used, and no
    // division by a zero or tiny direction is raised.
    auto ratios = [&](int i, mask_pair& accept) {
        const double_pair dl = load_pair(dlam.data() + i);
        const mask_pair skipped = (lo < dl) & (dl < hi);
        accept = ~skipped;
        return minus_tau * load_pair(lam.data() + i) / select(skipped, one, dl);
    };
    fold_smallest_ratio_quads<N>(ratios, alpha);
}

template <int N>
void axpy(std::array<double, N>& x, double a, const std::array<double, N>& dx) {
    for (int i = 0; i < N; ++i) x[i] = x[i] + a * dx[i];
}
}  // namespace

double primal_step_length(const workspace& w) {
    double alpha = 1.0;
    limit_stage<n_free_stage0>(w, 0, alpha);
    for (int k = 1; k < n_stages; ++k) limit_stage<n_var_stage>(w, k, alpha);
    return alpha;
}

double dual_step_length(const workspace& w) {
    double alpha = 1.0;
    limit_dual<n_ineq>(w.lam.hl, w.dlam.hl, w.tau, alpha);
    limit_dual<n_ineq>(w.lam.hu, w.dlam.hu, w.tau, alpha);
    limit_dual<n_var>(w.lam.lb, w.dlam.lb, w.tau, alpha);
    limit_dual<n_var>(w.lam.ub, w.dlam.ub, w.tau, alpha);
    return alpha;
}

phase_status step_and_update(workspace& w) {
    w.alpha_p = primal_step_length(w);
    if (w.alpha_p < min_primal_step) return phase_status::no_progress;
    w.alpha_d = dual_step_length(w);

    // Equality multipliers move with the primal step, bound multipliers with the dual.
    axpy<n_var>(w.z, w.alpha_p, w.dz);
    axpy<n_ineq>(w.s, w.alpha_p, w.ds);
    axpy<n_ineq>(w.y, w.alpha_p, w.dy);
    axpy<n_dyn>(w.nu, w.alpha_p, w.dnu);
    axpy<n_var>(w.lam.lb, w.alpha_d, w.dlam.lb);
    axpy<n_var>(w.lam.ub, w.alpha_d, w.dlam.ub);
    axpy<n_ineq>(w.lam.hl, w.alpha_d, w.dlam.hl);
    axpy<n_ineq>(w.lam.hu, w.alpha_d, w.dlam.hu);
    return phase_status::in_progress;
}

}  // namespace quolex3
