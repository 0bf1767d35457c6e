// SPDX-License-Identifier: BSD-2-Clause
// Residuals of the optimality conditions, the measures of the info record,
// the convergence test, the best iterate and the iteration limit.
#include "solver/iteration.h"

#include "linalg/vector_ops.h"
#include "model/model.h"
#include "solver/settings.h"

namespace quolex3 {

namespace {

// Running results of the gap scan: the largest |product| (a maximum,
// order-free) in a pair of lanes per bound and a scalar for the odd last
// members, and whether a gap is negative.
struct gap_scan {
    double_pair m_lo = {0.0, 0.0}, m_hi = {0.0, 0.0};
    mask_pair negative = {0, 0};
    double m = 0.0;
    bool negative_last = false;
};

// Gaps d of N members v to their bounds lo and hi and the products q with
// the bound multipliers lam, two members at a time, into scan. A gap is NaN
// only where its member is, and then both are: the smaller of the two gaps
// is below zero exactly when one of them is.
template <int N>
QUOLEX3_FORCE_INLINE void scan_gaps(const double* v, const double* lo, const double* hi,
                                    const double* lam_lo, const double* lam_hi, double* d_lo,
                                    double* d_hi, double* q_lo, double* q_hi, gap_scan& scan) {
    const double_pair zero = {0.0, 0.0};
    int i = 0;
    QUOLEX3_UNROLL(8)
    for (; i + 2 <= N; i += 2) {
        const double_pair vi = load_pair(v + i);
        const double_pair dl = vi - load_pair(lo + i), dh = load_pair(hi + i) - vi;
        store_pair(d_lo + i, dl);
        store_pair(d_hi + i, dh);
        const double_pair ql = dl * load_pair(lam_lo + i), qh = dh * load_pair(lam_hi + i);
        store_pair(q_lo + i, ql);
        store_pair(q_hi + i, qh);
        scan.m_lo = fold_abs_max(scan.m_lo, ql);
        scan.m_hi = fold_abs_max(scan.m_hi, qh);
        scan.negative = scan.negative | (select(dh < dl, dh, dl) < zero);
    }
    if constexpr (N % 2 != 0) {
        const double dl = v[i] - lo[i], dh = hi[i] - v[i];
        d_lo[i] = dl;
        d_hi[i] = dh;
        q_lo[i] = dl * lam_lo[i];
        q_hi[i] = dh * lam_hi[i];
        scan.m = fold_abs_max(fold_abs_max(scan.m, q_lo[i]), q_hi[i]);
        scan.negative_last = scan.negative_last || dl < 0.0 || dh < 0.0;
    }
}

// The gaps and products of stage k (order N): stage bounds, then slack limits.
template <int N>
QUOLEX3_FORCE_INLINE void scan_stage(workspace& w, int k, gap_scan& scan) {
    const int o = stage_offset(k);
    scan_gaps<N>(w.z.data() + o, stage_lb.data(), stage_ub.data(), w.lam.lb.data() + o,
                 w.lam.ub.data() + o, w.d.lb.data() + o, w.d.ub.data() + o, w.q.lb.data() + o,
                 w.q.ub.data() + o, scan);
    const int so = ineq_offset(k);
    scan_gaps<n_ineq_stage>(w.s.data() + so, ineq_lb.data(), ineq_ub.data(), w.lam.hl.data() + so,
                            w.lam.hu.data() + so, w.d.hl.data() + so, w.d.hu.data() + so,
                            w.q.hl.data() + so, w.q.hu.data() + so, scan);
}

void report_best(const best_record& best, solver_QUOLEX3_info& info) {
    info.res_eq = best.res_eq;
    info.res_ineq = best.res_ineq;
    info.rcompnorm = best.rcompnorm;
    info.rsnorm = best.rsnorm;
}

}  // namespace

void compute_residuals(workspace& w, solver_QUOLEX3_info& info) {
    info.res_eq = abs_max_skip_nan<n_dyn>(w.c);

    const double res_ineq = difference_abs_max<n_ineq>(w.h, w.s, w.r_h, 0.0);
    info.res_ineq = res_ineq;
    w.theta = fold_abs_max(fold_abs_max(0.0, info.res_eq), res_ineq);

    lagrangian_gradient(w.C_set[w.jac_cur], w.G_set[w.jac_cur], w.flags, w.grad, w.nu, w.y, w.r_z);
    // r_z0 keeps the sum; r_z and r_s take the bound multipliers, each pass
    // folding the largest magnitude of its results into rsnorm (a maximum,
    // order-free).
    const double rz = fold_abs_max_lanes<n_var>(0.0, [&](int i) {
        const double_pair g = load_pair(w.r_z.data() + i);
        store_pair(w.r_z0.data() + i, g);
        const double_pair r = g + (load_pair(w.lam.ub.data() + i) - load_pair(w.lam.lb.data() + i));
        store_pair(w.r_z.data() + i, r);
        return r;
    });
    info.rsnorm = fold_abs_max_lanes<n_ineq>(rz, [&](int i) {
        const double_pair r = (-load_pair(w.y.data() + i) + load_pair(w.lam.hu.data() + i)) -
                              load_pair(w.lam.hl.data() + i);
        store_pair(w.r_s.data() + i, r);
        return r;
    });
}

phase_status test_convergence(workspace& w, const solver_QUOLEX3_params& params,
                              solver_QUOLEX3_info& info, solver_QUOLEX3_output& output) {
    // Bound gaps from the current iterate, the uncentred products and their
    // largest magnitude, in one pass.
    gap_scan scan;
    scan_stage<n_free_stage0>(w, 0, scan);
    for (int k = 1; k < n_stages; ++k) scan_stage<n_var_stage>(w, k, scan);
    info.rcompnorm = fold_lanes(fold_lanes(scan.m, scan.m_lo), scan.m_hi);
    const bool negative_gap = any_lane(scan.negative) || scan.negative_last;

    if (info.pobj != info.pobj) {
        report_best(w.best, info);
        return phase_status::no_progress;
    }

    const bool optimal = info.it >= 1 && info.rcompnorm < tol_comp && info.rsnorm < tol_stat &&
                         info.res_eq < tol_eq && !negative_gap && info.res_ineq < tol_ineq;
    if (optimal) {
        write_output(w, params, output);
        return phase_status::optimal;
    }

    if (info.res_eq + info.res_ineq < w.best.res_eq + w.best.res_ineq) {
        write_output(w, params, output);
        w.best = best_record{info.res_eq, info.res_ineq, info.rcompnorm, info.rsnorm};
    }

    if (info.it == max_iterations) {
        report_best(w.best, info);
        return phase_status::max_iterations_reached;
    }
    return phase_status::in_progress;
}

}  // namespace quolex3
