// SPDX-License-Identifier: BSD-2-Clause
// Fraction-to-the-boundary step lengths and the update of the iterate.
#include "solver/workspace.h"

#include "model/model.h"
#include "solver/settings.h"
#include "linalg/column_ops.h"

namespace quolex3 {

namespace {

enum class side { upper, lower };

QUOLEX3_ALWAYS_INLINE double_pair abs_of(double_pair x) {
    const double_pair zero = {0.0, 0.0};
    return select(x < zero, -x, x);
}

// The ratio folds keep the first smallest accepted ratio below alpha
// (a later equal one does not replace it). In lanes, each lane keeps the
// first smallest of its own members; the smallest of the lanes is then the
// member-by-member result, as a non-zero value has one set of bits. Only a
// zero is ambiguous (+0 and -0 compare equal, and the first one seen wins):
// then the group is folded again member by member.
inline double_pair fold_ratios(double_pair m, double_pair ratio, mask_pair accept) {
    const double_pair zero = {0.0, 0.0};
    return select(accept & (ratio >= zero) & (ratio < m), ratio, m);
}

// The smallest lane of m0 and m1 into alpha; false (alpha unchanged) when it
// is a zero.
inline bool smallest_lane(double_pair m0, double_pair m1, double& alpha) {
    const double_pair m = select(m1 < m0, m1, m0);
    const double r = m[1] < m[0] ? m[1] : m[0];
    if (r == 0.0) return false;
    alpha = r;
    return true;
}

// One primal group of N members: values v, directions dv, bounds b. Lowers
// alpha to the largest step that keeps each gap a fraction tau open. The
// relative direction size eta is a maximum (order-free) and is taken two
// members at a time; the ratios are formed two at a time and folded in
// lanes, or one by one in increasing i when in_order.
template <int N, side sd>
void limit_group(const double* v, const double* dv, const double* b, double tau, double& alpha,
                 bool in_order = false) {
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
    double_pair m = {alpha, alpha};
    for (i = 0; i + 2 <= N; i += 2) {
        const double_pair vi = load_pair(v + i), dvi = load_pair(dv + i), bi = load_pair(b + i);
        const mask_pair moves = abs_of(dvi) > zero;
        // A member that does not move divides by 1 instead of its zero (or
        // NaN) direction: its ratio is not used, and no division by zero
        // is raised that the member-by-member form would not raise.
        const double_pair div = select(moves, dvi, one);
        const double_pair ratio =
            sd == side::upper ? (bi - vi) * t2 / div : (vi - bi) * (-t2) / div;
        if (in_order) {
            for (int l = 0; l < 2; ++l) {
                if (moves[l] && ratio[l] >= 0.0 && ratio[l] < alpha) alpha = ratio[l];
            }
        } else {
            m = fold_ratios(m, ratio, moves);
        }
    }
    if (!in_order && !smallest_lane(m, m, alpha)) {
        limit_group<N, sd>(v, dv, b, tau, alpha, true);
        return;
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
    limit_group<n_ineq_stage, side::upper>(s, ds, ineq_ub.data(), w.tau, alpha);
    limit_group<n_ineq_stage, side::lower>(s, ds, ineq_lb.data(), w.tau, alpha);
    limit_group<N, side::upper>(w.z.data() + zo, w.dz.data() + zo, stage_ub.data(), w.tau, alpha);
    limit_group<N, side::lower>(w.z.data() + zo, w.dz.data() + zo, stage_lb.data(), w.tau, alpha);
}

// The ratios are formed two at a time and folded in two pairs of lanes, or
// one by one in increasing i when in_order.
template <int N>
void limit_dual(const std::array<double, N>& lam, const std::array<double, N>& dlam, double tau,
                double& alpha, bool in_order = false) {
    static_assert(N % 4 == 0, "groups of four");
    const double_pair minus_tau = {-tau, -tau};
    const double_pair lo = {-min_dual_direction, -min_dual_direction};
    const double_pair hi = {min_dual_direction, min_dual_direction};
    const double_pair one = {1.0, 1.0};
    // Skipped members divide by 1: their ratios are not used, and no
    // division by a zero or tiny direction is raised.
    auto ratios = [&](int i, mask_pair& skipped) {
        const double_pair dl = load_pair(dlam.data() + i);
        skipped = (lo < dl) & (dl < hi);
        return minus_tau * load_pair(lam.data() + i) / select(skipped, one, dl);
    };
    if (in_order) {
        for (int i = 0; i < N; i += 2) {
            mask_pair skipped;
            const double_pair ratio = ratios(i, skipped);
            for (int l = 0; l < 2; ++l) {
                if (skipped[l]) continue;
                if (ratio[l] >= 0.0 && ratio[l] < alpha) alpha = ratio[l];
            }
        }
        return;
    }
    double_pair m0 = {alpha, alpha}, m1 = m0;
    for (int i = 0; i < N; i += 4) {
        mask_pair s0, s1;
        const double_pair r0 = ratios(i, s0), r1 = ratios(i + 2, s1);
        m0 = fold_ratios(m0, r0, ~s0);
        m1 = fold_ratios(m1, r1, ~s1);
    }
    if (!smallest_lane(m0, m1, alpha)) limit_dual<N>(lam, dlam, tau, alpha, true);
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
