// The initial point: the guess moved inside the
// bounds, slacks inside the limits, unit bound multipliers and a regularised
// least-squares estimate of the equality multipliers from one Newton solve.
#include "solver/workspace.h"

#include "model/model.h"

namespace quolex3 {

namespace {

// Regularisation of the estimate: the rule of the barrier update at it = 0
// with min(res_eq, mu) = 0.1.
constexpr double estimate_regularisation = 0.000015849931924611133;

constexpr double multiplier_cap = 1000.0;

const double* lower_bounds(int k) { return k == 0 ? stage0_lb.data() : stage_lb.data(); }
const double* upper_bounds(int k) { return k == 0 ? stage0_ub.data() : stage_ub.data(); }

// Zeroes the callback buffers so that entries written by an earlier solve
// outside the structural pattern cannot leak into this one.
void clear_evaluation_buffers(workspace& w) {
    w.h.fill(0.0);
    w.grad.fill(0.0);
    w.c.fill(0.0);
    for (auto& m : w.C) m.fill(0.0);
    for (auto& m : w.G) m.fill(0.0);
    w.grad0_buf.fill(0.0);
    w.C0_buf.fill(0.0);
    w.G0_buf.fill(0.0);
}

template <int N>
void zero_if_above_cap(std::array<double, N>& v) {
    if (abs_max<N>(v) > multiplier_cap) v.fill(0.0);
}

// Right-hand side g of the estimate and its Newton solve; false when a pivot
// block cannot be factored.
bool estimate_multipliers(workspace& w) {
    for (int i = 0; i < n_z; ++i) w.g[i] = (w.grad[i] + w.lam.ub[i]) - w.lam.lb[i];
    for (int i = 0; i < n_s; ++i) {
        w.r_h[i] = 0.0;
        w.r_s[i] = (0.0 + w.lam.hu[i]) - w.lam.hl[i];
        w.sigma_s[i] = 1.0;
        w.w[i] = w.sigma_s[i] * w.r_h[i] + w.r_s[i];
    }
    add_gt_times(w.G, w.flags, w.w, w.g);

    kkt_assemble_identity(w.kkt);
    assemble_gterms(w.kkt, w.G, w.flags, nullptr);
    if (!kkt_factor(w.kkt, w.C, w.delta_p, w.delta_d)) return false;
    const nuvec zero_rhs{};
    kkt_forward(w.kkt, w.g, zero_rhs);
    kkt_backward(w.kkt, w.dz, w.nu);

    g_times(w.G, w.flags, w.dz, w.gdz);
    for (int i = 0; i < n_s; ++i) w.y[i] = w.sigma_s[i] * w.gdz[i] + w.w[i];

    zero_if_above_cap<n_nu>(w.nu);
    zero_if_above_cap<n_s>(w.y);
    return true;
}

}  // namespace

void project_interior(double* v, int n, const double* l, const double* u) {
    for (int i = 0; i < n; ++i) {
        const double al = l[i] < 0 ? -l[i] : l[i];
        const double au = u[i] < 0 ? -u[i] : u[i];
        const double ml = al > 1.0 ? 0.01 * al : 0.01;
        const double mu = au > 1.0 ? 0.01 * au : 0.01;
        const double g = 0.01 * (u[i] - l[i]);
        const double lo = l[i] + (ml < g ? ml : g);
        const double hi = u[i] - (mu < g ? mu : g);
        if (v[i] < lo) {
            v[i] = lo;
        } else if (v[i] > hi) {
            v[i] = hi;
        }
    }
}

void write_output(const workspace& w, const solver_QUOLEX3_params& params,
                  solver_QUOLEX3_output& output) {
    double* const x0 = solver_QUOLEX3_output_stage(&output, 0);
    for (int j = 0; j < nx0; ++j) x0[j] = w.z[j];
    for (int i = 0; i < ns; ++i) x0[nx0 + i] = params.xinit[i];
    for (int k = 1; k < n_stages; ++k) {
        double* const xk = solver_QUOLEX3_output_stage(&output, k);
        for (int j = 0; j < nx; ++j) xk[j] = w.z[stage_offset(k) + j];
    }
}

int set_initial_point(workspace& w, const solver_QUOLEX3_params& params,
                      solver_QUOLEX3_info& info, solver_QUOLEX3_stage_eval_fn stage_eval) {
    clear_evaluation_buffers(w);

    // Stage vectors from the guess; x0[11 ... 16] is not read.
    for (int j = 0; j < nx0; ++j) w.z[j] = params.x0[j];
    for (int k = 1; k < n_stages; ++k) {
        for (int j = 0; j < nx; ++j) w.z[stage_offset(k) + j] = params.x0[nx * k + j];
    }
    for (int i = 0; i < ns; ++i) w.eval0[nx0 + i] = params.xinit[i];
    for (int k = 0; k < n_stages; ++k) {
        project_interior(w.z.data() + stage_offset(k), stage_size(k), lower_bounds(k),
                         upper_bounds(k));
    }

    if (!evaluate_stages(w, params, info, stage_eval, false)) return SOLVER_QUOLEX3_INVALID_NUMBER;

    // Slacks inside the limits; h keeps the unmoved values.
    w.s = w.h;
    for (int k = 0; k < n_stages; ++k) {
        project_interior(w.s.data() + ineq_offset(k), nh, ineq_lb.data(), ineq_ub.data());
    }

    w.lam.lb.fill(1.0);
    w.lam.ub.fill(1.0);
    w.lam.hl.fill(1.0);
    w.lam.hu.fill(1.0);

    w.delta_p = estimate_regularisation;
    w.delta_d = estimate_regularisation;
    if (!estimate_multipliers(w)) return SOLVER_QUOLEX3_KKT_FAILURE;

    hessian_setup(w);

    w.mu = 0.1;
    info.mu = w.mu;
    w.filter_theta[0] = 1e11;
    w.filter_psi[0] = 1e11;
    w.filter_count = 1;
    w.best = best_record{1000.0, 1000.0, 1000.0, 1000.0};
    return phase_continue;
}

}  // namespace quolex3
