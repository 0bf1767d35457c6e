// SPDX-License-Identifier: BSD-2-Clause
// Residuals of the optimality conditions, the measures of the info record,
// the convergence test, the best iterate and the iteration limit.
#include "solver/iteration.h"

#include "linalg/vector_ops.h"
#include "model/model.h"
#include "solver/settings.h"

namespace quolex3 {

namespace {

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
    w.r_z0 = w.r_z;
    for (int i = 0; i < n_var; ++i) w.r_z[i] = w.r_z[i] + (w.lam.ub[i] - w.lam.lb[i]);

    for (int i = 0; i < n_ineq; ++i) w.r_s[i] = (-w.y[i] + w.lam.hu[i]) - w.lam.hl[i];

    const double rz = abs_max_skip_nan<n_var>(w.r_z);
    const double rs = abs_max_skip_nan<n_ineq>(w.r_s);
    info.rsnorm = rs > rz ? rs : rz;
}

phase_status test_convergence(workspace& w, const solver_QUOLEX3_params& params,
                              solver_QUOLEX3_info& info, solver_QUOLEX3_output& output) {
    // Bound gaps from the current iterate.
    for (int k = 0; k < n_stages; ++k) {
        const int o = stage_offset(k);
        for (int j = 0; j < stage_size(k); ++j) {
            w.d.lb[o + j] = w.z[o + j] - stage_lb[j];
            w.d.ub[o + j] = stage_ub[j] - w.z[o + j];
        }
        for (int i = 0; i < n_ineq_stage; ++i) {
            w.d.hl[ineq_offset(k) + i] = w.s[ineq_offset(k) + i] - ineq_lb[i];
            w.d.hu[ineq_offset(k) + i] = ineq_ub[i] - w.s[ineq_offset(k) + i];
        }
    }

    // Uncentred products and their largest magnitude.
    double rcomp = 0.0;
    rcomp = product_abs_max<n_var>(w.d.lb, w.lam.lb, w.q.lb, rcomp);
    rcomp = product_abs_max<n_var>(w.d.ub, w.lam.ub, w.q.ub, rcomp);
    rcomp = product_abs_max<n_ineq>(w.d.hl, w.lam.hl, w.q.hl, rcomp);
    rcomp = product_abs_max<n_ineq>(w.d.hu, w.lam.hu, w.q.hu, rcomp);
    info.rcompnorm = rcomp;

    const bool negative_gap = any_negative<n_ineq>(w.d.hl) || any_negative<n_ineq>(w.d.hu) ||
                              any_negative<n_var>(w.d.lb) || any_negative<n_var>(w.d.ub);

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
