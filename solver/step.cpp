// Fraction-to-the-boundary step lengths and the update of the iterate.
#include "solver/workspace.h"

#include "model/model.h"
#include "solver/settings.h"
#include "solver/linalg/column_ops.h"

namespace quolex3 {

namespace {

enum class side { upper, lower };

inline double_pair abs_of(double_pair x) {
    const double_pair zero = {0.0, 0.0};
    return select(x < zero, -x, x);
}

// One primal group of N members: values v, directions dv, bounds b. Lowers
// alpha to the largest step that keeps each gap a fraction tau open. The
// relative direction size eta is a maximum (order-free) and is taken two
// members at a time; the ratios are formed two at a time and folded into
// alpha one by one in increasing i.
template <int N, side sd>
void limit_group(const double* v, const double* dv, const double* b, double tau, double& alpha) {
    const double_pair one = {1.0, 1.0};
    double_pair eta2 = {0.0, 0.0};
    int i = 0;
    for (; i + 2 <= N; i += 2) {
        const double_pair x = abs_of(load_pair(dv + i)) / (abs_of(load_pair(v + i)) + one);
        eta2 = select(x > eta2, x, eta2);
    }
    double eta = eta2[0] > eta2[1] ? eta2[0] : eta2[1];
    if (i < N) {
        const double av = v[i] < 0 ? -v[i] : v[i];
        const double adv = dv[i] < 0 ? -dv[i] : dv[i];
        eta = fold_abs_max(eta, adv / (av + 1.0));
    }
    if (eta > 0.0 && eta < min_relative_step) return;

    const double_pair t2 = {tau, tau};
    const double_pair zero = {0.0, 0.0};
    for (i = 0; i + 2 <= N; i += 2) {
        const double_pair vi = load_pair(v + i), dvi = load_pair(dv + i), bi = load_pair(b + i);
        const mask_pair moves = abs_of(dvi) > zero;
        // A member that does not move divides by 1 instead of its zero (or
        // NaN) direction: its ratio is not used, and no division by zero
        // is raised that the member-by-member form would not raise.
        const double_pair div = select(moves, dvi, one);
        const double_pair ratio = sd == side::upper ? (bi - vi) * t2 / div : (vi - bi) * (-t2) / div;
        for (int l = 0; l < 2; ++l) {
            if (moves[l] && ratio[l] >= 0.0 && ratio[l] < alpha) alpha = ratio[l];
        }
    }
    if (i < N) {
        const double adv = dv[i] < 0 ? -dv[i] : dv[i];
        if (!(adv > 0.0)) return;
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
    limit_group<nh, side::upper>(s, ds, ineq_ub.data(), w.tau, alpha);
    limit_group<nh, side::lower>(s, ds, ineq_lb.data(), w.tau, alpha);
    limit_group<N, side::upper>(w.z.data() + zo, w.dz.data() + zo, stage_ub.data(), w.tau, alpha);
    limit_group<N, side::lower>(w.z.data() + zo, w.dz.data() + zo, stage_lb.data(), w.tau, alpha);
}

// The ratios are formed two at a time and folded into alpha one by one in
// increasing i.
template <int N>
void limit_dual(const std::array<double, N>& lam, const std::array<double, N>& dlam, double tau,
                double& alpha) {
    static_assert(N % 2 == 0, "groups of pairs");
    const double_pair minus_tau = {-tau, -tau};
    const double_pair lo = {-min_dual_direction, -min_dual_direction};
    const double_pair hi = {min_dual_direction, min_dual_direction};
    const double_pair one = {1.0, 1.0};
    for (int i = 0; i < N; i += 2) {
        const double_pair dl = load_pair(dlam.data() + i);
        const mask_pair skipped = (lo < dl) & (dl < hi);
        // Skipped members divide by 1: their ratios are not used, and no
        // division by a zero or tiny direction is raised.
        const double_pair ratio = minus_tau * load_pair(lam.data() + i) / select(skipped, one, dl);
        for (int l = 0; l < 2; ++l) {
            if (skipped[l]) continue;
            if (ratio[l] >= 0.0 && ratio[l] < alpha) alpha = ratio[l];
        }
    }
}

template <int N>
void axpy(std::array<double, N>& x, double a, const std::array<double, N>& dx) {
    for (int i = 0; i < N; ++i) x[i] = x[i] + a * dx[i];
}
}  // namespace

double primal_step_length(const workspace& w) {
    double alpha = 1.0;
    limit_stage<nx0>(w, 0, alpha);
    for (int k = 1; k < n_stages; ++k) limit_stage<nx>(w, k, alpha);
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

phase_status step_and_update(workspace& w) {
    w.alpha_p = primal_step_length(w);
    if (w.alpha_p < min_primal_step) return phase_status::no_progress;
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
    return phase_status::in_progress;
}

}  // namespace quolex3
