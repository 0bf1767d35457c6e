// SPDX-License-Identifier: BSD-2-Clause
// Barrier update (filter, centring and monotone rules, floor), the
// regularisations, the condensed Newton system and the recovery of the full
// search direction.
#include "platform/elementary.h"
#include "solver/iteration.h"

#include <cmath>

#include "linalg/vector_ops.h"
#include "solver/settings.h"

namespace quolex3 {

namespace {

// The smallest of the 648 products, member by member in the order of the
// groups: the first smallest below product_min_start (NaN skipped).
double first_smallest_product(const pair_groups& q) {
    double m = product_min_start;
    for (const double* g : {q.lb.data(), q.ub.data()}) {
        for (int i = 0; i < n_var; ++i) m = g[i] < m ? g[i] : m;
    }
    for (const double* g : {q.hl.data(), q.hu.data()}) {
        for (int i = 0; i < n_ineq; ++i) m = g[i] < m ? g[i] : m;
    }
    return m;
}

QUOLEX3_ALWAYS_INLINE double_pair smaller(double_pair m, double_pair x) {
    return select(x < m, x, m);
}

// Smallest product and average product over the 648 pairs. Each group's sum
// runs in order; the four run side by side. The smallest is a minimum in
// lanes: a non-zero one has one set of bits whatever the order, a zero is
// found again member by member (the first of +0 and -0 decides).
void product_statistics(const pair_groups& q, double& min_product, double& average) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    const double_pair start = {product_min_start, product_min_start};
    double_pair m0 = start, m1 = start;
    QUOLEX3_UNROLL(2)
    for (int i = 0; i < n_ineq; i += 2) {
        s0 = (s0 + q.lb[i]) + q.lb[i + 1];
        s1 = (s1 + q.ub[i]) + q.ub[i + 1];
        s2 = (s2 + q.hl[i]) + q.hl[i + 1];
        s3 = (s3 + q.hu[i]) + q.hu[i + 1];
        m0 = smaller(smaller(m0, load_pair(q.lb.data() + i)), load_pair(q.hl.data() + i));
        m1 = smaller(smaller(m1, load_pair(q.ub.data() + i)), load_pair(q.hu.data() + i));
    }
    for (int i = n_ineq; i < n_var; i += 2) {
        s0 = (s0 + q.lb[i]) + q.lb[i + 1];
        s1 = (s1 + q.ub[i]) + q.ub[i + 1];
        m0 = smaller(m0, load_pair(q.lb.data() + i));
        m1 = smaller(m1, load_pair(q.ub.data() + i));
    }
    average = (((s0 + s1) + s2) + s3) / n_pairs;
    const double_pair m = smaller(m0, m1);
    min_product = m[1] < m[0] ? m[1] : m[0];
    if (min_product == 0.0) min_product = first_smallest_product(q);
}

// r_c = q - mu from the uncentred products; returns max |r_c|.
double centred_residual(workspace& w, double mu) {
    double m = 0.0;
    m = shift_abs_max<n_var>(w.q.lb, mu, w.rc.lb, m);
    m = shift_abs_max<n_var>(w.q.ub, mu, w.rc.ub, m);
    m = shift_abs_max<n_ineq>(w.q.hl, mu, w.rc.hl, m);
    m = shift_abs_max<n_ineq>(w.q.hu, mu, w.rc.hu, m);
    return m;
}

void set_mu(workspace& w, solver_QUOLEX3_info& info, double mu) {
    w.tau = floor_mu(mu);
    w.mu = mu;
    info.mu = mu;
}

// Monotone rule: a fixed fraction of the average, lowered once more when the
// iterate is already close to the current barrier problem's solution.
void monotone_rule(workspace& w, solver_QUOLEX3_info& info, double average) {
    set_mu(w, info, monotone_factor * average);
    info.rcompnorm = centred_residual(w, w.mu);
    double omega = w.theta;
    if (info.rsnorm > omega) omega = info.rsnorm;
    if (info.rcompnorm > omega) omega = info.rcompnorm;
    if (omega < monotone_near_factor * w.mu) {
        const double lowered = monotone_lowering * w.mu;
        const double power = elementary::pow(w.mu, monotone_power);
        set_mu(w, info, lowered < power ? lowered : power);
    }
}

// The centred residual r_c = q - mu from the uncentred products, and from it
// the barrier terms, the modified residuals and the slack terms slack_rhs,
// in one pass; returns max |r_c|.
double centred_barrier_terms(workspace& w, double mu) {
    lane_maxima m;
    for_each_lanes<n_var>([&](int i, auto lanes) {
        auto at = [&](const zvec& v) { return load_lanes(v.data() + i, lanes); };
        const auto mu_lanes = broadcast(mu, lanes);
        const auto rl = at(w.q.lb) - mu_lanes, ru = at(w.q.ub) - mu_lanes;
        store_lanes(w.rc.lb.data() + i, rl);
        store_lanes(w.rc.ub.data() + i, ru);
        m.fold(rl);
        m.fold(ru);
        const auto dl = at(w.d.lb), du = at(w.d.ub);
        store_lanes(w.rz_mod.data() + i, (at(w.r_z) + rl / dl) - ru / du);
        store_lanes(w.sigma_z.data() + i, at(w.lam.lb) / dl + at(w.lam.ub) / du);
    });
    for_each_lanes<n_ineq>([&](int i, auto lanes) {
        auto at = [&](const svec& v) { return load_lanes(v.data() + i, lanes); };
        const auto mu_lanes = broadcast(mu, lanes);
        const auto rl = at(w.q.hl) - mu_lanes, ru = at(w.q.hu) - mu_lanes;
        store_lanes(w.rc.hl.data() + i, rl);
        store_lanes(w.rc.hu.data() + i, ru);
        m.fold(rl);
        m.fold(ru);
        const auto dl = at(w.d.hl), du = at(w.d.hu);
        const auto rs = (at(w.r_s) + rl / dl) - ru / du;
        const auto sigma = at(w.lam.hl) / dl + at(w.lam.hu) / du;
        store_lanes(w.rs_mod.data() + i, rs);
        store_lanes(w.sigma_s.data() + i, sigma);
        store_lanes(w.slack_rhs.data() + i, sigma * at(w.r_h) + rs);
    });
    return m.join(0.0);
}

// The slack, slack-multiplier and bound-multiplier parts of the direction.
void recover_direction(workspace& w) {
    g_times(w.G_set[w.jac_cur], w.flags, w.dz, w.gdz);
    for_each_lanes<n_var>([&](int i, auto lanes) {
        auto at = [&](const zvec& v) { return load_lanes(v.data() + i, lanes); };
        const auto dz = at(w.dz);
        store_lanes(w.dlam.lb.data() + i, (-at(w.rc.lb) - at(w.lam.lb) * dz) / at(w.d.lb));
        store_lanes(w.dlam.ub.data() + i, (at(w.lam.ub) * dz - at(w.rc.ub)) / at(w.d.ub));
    });
    // The slack step, its multiplier step and the limit multiplier steps
    // from it, in one pass.
    for_each_lanes<n_ineq>([&](int i, auto lanes) {
        auto at = [&](const svec& v) { return load_lanes(v.data() + i, lanes); };
        const auto gdz = at(w.gdz);
        const auto ds = at(w.r_h) + gdz;
        store_lanes(w.ds.data() + i, ds);
        store_lanes(w.dy.data() + i, at(w.sigma_s) * gdz + at(w.slack_rhs));
        store_lanes(w.dlam.hl.data() + i, (-at(w.rc.hl) - at(w.lam.hl) * ds) / at(w.d.hl));
        store_lanes(w.dlam.hu.data() + i, (at(w.lam.hu) * ds - at(w.rc.hu)) / at(w.d.hu));
    });
}

}  // namespace

bool filter_dominates(const workspace& w, double theta, double pobj, double beta) {
    for (int i = 0; i < w.filter_count; ++i) {
        if (theta + beta >= w.filter_theta[i] && pobj + beta >= w.filter_psi[i]) return true;
    }
    return false;
}

double centring_mu(double min_product, double average) {
    const double xi = min_product / average;
    double r = centring_scale * (1.0 - xi) / xi;
    if (!(r < centring_cap)) r = centring_cap;
    const double sigma = centring_sigma_factor * (r * r * r);
    return sigma * average;
}

double floor_mu(double& mu) {
    if (mu < mu_floor) {
        mu = mu_floor;
        return tau_at_floor;
    }
    const double t = 1.0 - mu;
    return t > tau_min ? t : tau_min;
}

double regularisation(double res_eq, double mu, int it) {
    const double m = res_eq < mu ? res_eq : mu;
    return regularisation_scale * elementary::pow(m, regularisation_power) /
               elementary::pow(static_cast<double>(it + 1), regularisation_decay) +
           regularisation_min;
}

void update_barrier(workspace& w, solver_QUOLEX3_info& info) {
    // Rule: centring in the first iteration and for iterates the filter accepts.
    bool centring = true;
    if (info.it > 0) {
        const double sq = w.theta * w.theta + info.rsnorm * info.rsnorm +
                          info.rcompnorm * info.rcompnorm;
        const double beta =
            filter_margin_factor * (sq < filter_margin_cap ? sq : filter_margin_cap);
        if (filter_dominates(w, w.theta, info.pobj, beta)) {
            centring = false;
        } else if (w.filter_count < filter_capacity) {
            w.filter_theta[w.filter_count] = filter_theta_factor * w.theta;
            w.filter_psi[w.filter_count] = info.pobj - filter_psi_shift * w.theta;
            ++w.filter_count;
        }
    }

    double min_product = 0.0, average = 0.0;
    product_statistics(w.q, min_product, average);
    if (centring) {
        set_mu(w, info, centring_mu(min_product, average));
    } else {
        monotone_rule(w, info, average);
    }
    // Centred residual for the final mu, always from the uncentred products,
    // with the barrier terms.
    info.rcompnorm = centred_barrier_terms(w, w.mu);
}

void barrier_and_regularisation(workspace& w, solver_QUOLEX3_info& info) {
    update_barrier(w, info);

    const double delta = regularisation(info.res_eq, w.mu, info.it);
    w.delta_p = delta;
    w.delta_d = delta;
}

void assemble_newton_system(workspace& w) {
    kkt_assemble_working(w.kkt, w.B, w.sigma_z);
    assemble_gterms(w.kkt, w.G_set[w.jac_cur], w.flags, w.sigma_s.data());
    w.g = w.rz_mod;
    add_gt_times(w.G_set[w.jac_cur], w.flags, w.slack_rhs, w.g);
}

bool factor_newton_system(workspace& w) {
    return kkt_factor(w.kkt, w.C_set[w.jac_cur], w.delta_p, w.delta_d);
}

void solve_newton_system(workspace& w) {
    kkt_forward(w.kkt, w.g, w.c);
    kkt_backward(w.kkt, w.dz, w.dnu);
    recover_direction(w);
}

phase_status barrier_and_direction(workspace& w, solver_QUOLEX3_info& info) {
    barrier_and_regularisation(w, info);
    assemble_newton_system(w);
    if (!factor_newton_system(w)) return phase_status::kkt_failure;
    solve_newton_system(w);
    return phase_status::in_progress;
}

}  // namespace quolex3
