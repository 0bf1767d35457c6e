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

// Fraction-to-the-boundary ratio of one member against bound b: the step
// that keeps the gap a fraction tau open.
template <side sd, class T>
QUOLEX3_ALWAYS_INLINE T bound_ratio(T v, T dv, T b, T tau) {
    return sd == side::upper ? (b - v) * tau / dv : (v - b) * (-tau) / dv;
}

// One primal group of N members (values v, directions dv, bounds b) member
// by member in increasing i: the first smallest accepted ratio below alpha.
template <int N, side sd>
void limit_group_in_order(const double* v, const double* dv, const double* b, double tau,
                          double& alpha) {
    for (int i = 0; i < N; ++i) {
        const double adv = std::fabs(dv[i]);
        if (!(adv > 0.0)) continue;
        const double ratio = bound_ratio<sd>(v[i], dv[i], b[i], tau);
        if (ratio >= 0.0 && ratio < alpha) alpha = ratio;
    }
}

// The upper and then the lower bound group of the same N members: values v,
// directions dv, bounds ub and lb. Lowers alpha to the largest step that
// keeps each gap a fraction tau open. The relative direction size eta (a
// maximum, order-free) decides for both groups. The ratios against both
// bounds share their loads with eta and the test of the direction; they are
// formed two at a time and folded in one pair of lanes per bound, or, when a
// lane result is a zero, member by member in the order of the groups.
template <int N>
void limit_bounds(const double* v, const double* dv, const double* ub, const double* lb,
                  double tau, double& alpha) {
    const double_pair t2 = {tau, tau};
    const double_pair zero = {0.0, 0.0};
    constexpr int pairs_end = N - N % 2;
    double_pair eta2 = zero;
    double_pair mu = {alpha, alpha}, ml = mu;
    for (int i = 0; i < pairs_end; i += 2) {
        const double_pair vi = load_pair(v + i), dvi = load_pair(dv + i);
        const double_pair rel = relative_sizes(vi, dvi);
        eta2 = select(rel > eta2, rel, eta2);
        // A member that does not move is left out (a NaN direction gives a
        // NaN ratio by itself).
        const double_pair div = divisor(dvi == zero, dvi);
        mu = fold_ratios(mu, bound_ratio<side::upper>(vi, div, load_pair(ub + i), t2));
        ml = fold_ratios(ml, bound_ratio<side::lower>(vi, div, load_pair(lb + i), t2));
    }
    double eta = eta2[0] > eta2[1] ? eta2[0] : eta2[1];
    if constexpr (pairs_end < N) {
        eta = fold_abs_max(eta, std::fabs(dv[N - 1]) / (std::fabs(v[N - 1]) + 1.0));
    }
    if (eta > 0.0 && eta < min_relative_step) return;

    if (!smallest_lane(mu, ml, alpha)) {
        limit_group_in_order<N, side::upper>(v, dv, ub, tau, alpha);
        limit_group_in_order<N, side::lower>(v, dv, lb, tau, alpha);
        return;
    }
    if constexpr (pairs_end < N) {
        const int t = N - 1;
        const double adv = std::fabs(dv[t]);
        if (!(adv > 0.0)) return;
        const double ru = bound_ratio<side::upper>(v[t], dv[t], ub[t], tau);
        if (ru >= 0.0 && ru < alpha) alpha = ru;
        const double rl = bound_ratio<side::lower>(v[t], dv[t], lb[t], tau);
        if (rl >= 0.0 && rl < alpha) alpha = rl;
    }
}

// The four groups of stage k (order N): slack limits, then stage bounds.
template <int N>
void limit_stage(const workspace& w, int k, double& alpha) {
    const int so = ineq_offset(k);
    const int zo = stage_offset(k);
    limit_bounds<n_ineq_stage>(w.s.data() + so, w.ds.data() + so, ineq_ub.data(), ineq_lb.data(),
                               w.tau, alpha);
    limit_bounds<N>(w.z.data() + zo, w.dz.data() + zo, stage_ub.data(), stage_lb.data(), w.tau,
                    alpha);
}

// Ratios -tau lam / dlam of multiplier members i, i + 1: NaN for a member
// with |dlam| below min_dual_direction (not NaN), which is left out.
struct dual_ratios {
    double_pair minus_tau, hi;
    QUOLEX3_ALWAYS_INLINE double_pair operator()(const double* lam, const double* dlam,
                                                 int i) const {
        const double_pair dl = load_pair(dlam + i);
        return minus_tau * load_pair(lam + i) / divisor(lane_fabs(dl) < hi, dl);
    }
};

// The first smallest accepted ratio of the N members of one group below
// alpha, member by member in increasing i.
template <int N>
void limit_dual_in_order(const dual_ratios& ratios, const std::array<double, N>& lam,
                         const std::array<double, N>& dlam, double& alpha) {
    for (int i = 0; i < N; i += 2) {
        const double_pair ratio = ratios(lam.data(), dlam.data(), i);
        for (int l = 0; l < 2; ++l) {
            if (ratio[l] >= 0.0 && ratio[l] < alpha) alpha = ratio[l];
        }
    }
}

// x_i := x_i + a dx_i, four or two entries at a time, unrolled.
template <int N>
void axpy(std::array<double, N>& x, double a, const std::array<double, N>& dx) {
    static_assert(N % 2 == 0, "groups of pairs");
    double* const p = x.data();
    const double* const d = dx.data();
    int i = 0;
    if constexpr (quad_lanes) {
        const double_quad a4 = {a, a, a, a};
        QUOLEX3_UNROLL(4)
        for (; i + 4 <= N; i += 4) store_quad(p + i, load_quad(p + i) + a4 * load_quad(d + i));
    }
    const double_pair a2 = {a, a};
    QUOLEX3_UNROLL(4)
    for (; i < N; i += 2) store_pair(p + i, load_pair(p + i) + a2 * load_pair(d + i));
}
}  // namespace

double primal_step_length(const workspace& w) {
    double alpha = 1.0;
    limit_stage<n_free_stage0>(w, 0, alpha);
    for (int k = 1; k < n_stages; ++k) limit_stage<n_var_stage>(w, k, alpha);
    return alpha;
}

double dual_step_length(const workspace& w) {
    // The four groups side by side in two pairs of lanes (hl with lb, hu with
    // ub); when the smallest lane is a zero, member by member in the order
    // hl, hu, lb, ub.
    const dual_ratios ratios = {{-w.tau, -w.tau}, {min_dual_direction, min_dual_direction}};
    double_pair m0 = {1.0, 1.0}, m1 = m0;
    QUOLEX3_UNROLL(2)
    for (int i = 0; i < n_ineq; i += 2) {
        m0 = fold_ratios(m0, ratios(w.lam.hl.data(), w.dlam.hl.data(), i));
        m1 = fold_ratios(m1, ratios(w.lam.hu.data(), w.dlam.hu.data(), i));
        m0 = fold_ratios(m0, ratios(w.lam.lb.data(), w.dlam.lb.data(), i));
        m1 = fold_ratios(m1, ratios(w.lam.ub.data(), w.dlam.ub.data(), i));
    }
    for (int i = n_ineq; i < n_var; i += 2) {
        m0 = fold_ratios(m0, ratios(w.lam.lb.data(), w.dlam.lb.data(), i));
        m1 = fold_ratios(m1, ratios(w.lam.ub.data(), w.dlam.ub.data(), i));
    }
    double alpha = 1.0;
    if (smallest_lane(m0, m1, alpha)) return alpha;
    limit_dual_in_order<n_ineq>(ratios, w.lam.hl, w.dlam.hl, alpha);
    limit_dual_in_order<n_ineq>(ratios, w.lam.hu, w.dlam.hu, alpha);
    limit_dual_in_order<n_var>(ratios, w.lam.lb, w.dlam.lb, alpha);
    limit_dual_in_order<n_var>(ratios, w.lam.ub, w.dlam.ub, alpha);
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
