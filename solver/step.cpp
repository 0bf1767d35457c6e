// Fraction-to-the-boundary step lengths and the update of the iterate.
#include "solver/workspace.h"

#include "model/model.h"

namespace quolex3 {

namespace {

constexpr double min_relative_step = 2.220446049250313e-15;
constexpr double min_primal_step = 1e-10;
constexpr double min_dual_direction = 1e-10;

enum class side { upper, lower };

// One primal group: values v, directions dv, bounds b, n members. Lowers
// alpha to the largest step that keeps each gap a fraction tau open.
void limit_group(const double* v, const double* dv, const double* b, int n, side sd, double tau,
                 double& alpha) {
    double eta = 0.0;
    for (int i = 0; i < n; ++i) {
        const double av = v[i] < 0 ? -v[i] : v[i];
        const double adv = dv[i] < 0 ? -dv[i] : dv[i];
        eta = fold_abs_max(eta, adv / (av + 1.0));
    }
    if (eta > 0.0 && eta < min_relative_step) return;
    for (int i = 0; i < n; ++i) {
        const double adv = dv[i] < 0 ? -dv[i] : dv[i];
        if (!(adv > 0.0)) continue;
        const double ratio = sd == side::upper ? (b[i] - v[i]) * tau / dv[i]
                                               : (v[i] - b[i]) * (-tau) / dv[i];
        if (ratio >= 0.0 && ratio < alpha) alpha = ratio;
    }
}

template <int N>
void limit_dual(const std::array<double, N>& lam, const std::array<double, N>& dlam, double tau,
                double& alpha) {
    for (int i = 0; i < N; ++i) {
        if (-min_dual_direction < dlam[i] && dlam[i] < min_dual_direction) continue;
        const double ratio = -tau * lam[i] / dlam[i];
        if (ratio >= 0.0 && ratio < alpha) alpha = ratio;
    }
}

template <int N>
void axpy(std::array<double, N>& x, double a, const std::array<double, N>& dx) {
    for (int i = 0; i < N; ++i) x[i] = x[i] + a * dx[i];
}

}  // namespace

double primal_step_length(const workspace& w) {
    double alpha = 1.0;
    for (int k = 0; k < n_stages; ++k) {
        const int so = ineq_offset(k);
        const int zo = stage_offset(k);
        const int n = stage_size(k);
        const double* lb = k == 0 ? stage0_lb.data() : stage_lb.data();
        const double* ub = k == 0 ? stage0_ub.data() : stage_ub.data();
        limit_group(w.s.data() + so, w.ds.data() + so, ineq_ub.data(), nh, side::upper, w.tau, alpha);
        limit_group(w.s.data() + so, w.ds.data() + so, ineq_lb.data(), nh, side::lower, w.tau, alpha);
        limit_group(w.z.data() + zo, w.dz.data() + zo, ub, n, side::upper, w.tau, alpha);
        limit_group(w.z.data() + zo, w.dz.data() + zo, lb, n, side::lower, w.tau, alpha);
    }
    return alpha;
}

double dual_step_length(const workspace& w) {
    double alpha = 1.0;
    limit_dual<n_s>(w.lam.hl, w.dlam.hl, w.tau, alpha);
    limit_dual<n_s>(w.lam.hu, w.dlam.hu, w.tau, alpha);
    limit_dual<n_z>(w.lam.lb, w.dlam.lb, w.tau, alpha);
    limit_dual<n_z>(w.lam.ub, w.dlam.ub, w.tau, alpha);
    return alpha;
}

int step_and_update(workspace& w) {
    w.alpha_p = primal_step_length(w);
    if (w.alpha_p < min_primal_step) return SOLVER_QUOLEX3_NO_PROGRESS;
    w.alpha_d = dual_step_length(w);

    // Equality multipliers move with the primal step, bound multipliers with the dual.
    axpy<n_z>(w.z, w.alpha_p, w.dz);
    axpy<n_s>(w.s, w.alpha_p, w.ds);
    axpy<n_s>(w.y, w.alpha_p, w.dy);
    axpy<n_nu>(w.nu, w.alpha_p, w.dnu);
    axpy<n_z>(w.lam.lb, w.alpha_d, w.dlam.lb);
    axpy<n_z>(w.lam.ub, w.alpha_d, w.dlam.ub);
    axpy<n_s>(w.lam.hl, w.alpha_d, w.dlam.hl);
    axpy<n_s>(w.lam.hu, w.alpha_d, w.dlam.hu);
    return phase_continue;
}

}  // namespace quolex3
