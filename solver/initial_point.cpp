// SPDX-License-Identifier: BSD-2-Clause
// The initial point: the guess moved inside the
// bounds, slacks inside the limits, unit bound multipliers and a regularised
// least-squares estimate of the equality multipliers from one Newton solve.
#include "solver/iteration.h"

#include <array>
#include <cstddef>

#include "linalg/column_ops.h"
#include "model/model.h"
#include "solver/settings.h"

namespace quolex3 {

namespace {

// Zeroes the callback buffers so that entries written by an earlier solve
// outside the structural pattern cannot leak into this one.
void clear_evaluation_buffers(workspace& w) {
    w.h.fill(0.0);
    w.grad.fill(0.0);
    w.c.fill(0.0);
    for (auto& set : w.C_set) {
        for (auto& m : set) m.fill(0.0);
    }
    for (auto& set : w.G_set) {
        for (auto& m : set) m.fill(0.0);
    }
    w.jac_cur = 0;
    w.jac_prev = 1;
    w.grad0_buf.fill(0.0);
}

template <int N>
void zero_if_above_cap(std::array<double, N>& v) {
    if (abs_max_skip_nan<N>(v) > multiplier_cap) v.fill(0.0);
}

// The interval strictly inside [l, u] that project_interior moves a value
// into. A constant expression for the fixed bounds: each operation is the
// correctly rounded one, as at run time.
struct interior {
    double lo, hi;
};

// |x| as a constant expression (-0 stays -0: it is only compared with 1).
constexpr double magnitude(double x) { return x < 0.0 ? -x : x; }

constexpr interior interior_of(double l, double u) {
    const double al = magnitude(l);
    const double au = magnitude(u);
    const double ml = al > 1.0 ? interior_margin * al : interior_margin;
    const double mu = au > 1.0 ? interior_margin * au : interior_margin;
    const double g = interior_width_fraction * (u - l);
    return {l + (ml < g ? ml : g), u - (mu < g ? mu : g)};
}

QUOLEX3_ALWAYS_INLINE void move_inside(double& v, interior in) {
    if (v < in.lo) {
        v = in.lo;
    } else if (v > in.hi) {
        v = in.hi;
    }
}

template <std::size_t N>
constexpr std::array<interior, N> interiors(const std::array<double, N>& l,
                                            const std::array<double, N>& u) {
    std::array<interior, N> r{};
    for (std::size_t i = 0; i < N; ++i) r[i] = interior_of(l[i], u[i]);
    return r;
}

constexpr std::array<interior, n_var_stage> stage_interior = interiors(stage_lb, stage_ub);
constexpr std::array<interior, n_ineq_stage> ineq_interior = interiors(ineq_lb, ineq_ub);

template <std::size_t N>
void move_inside(double* v, int n, const std::array<interior, N>& in) {
    for (int i = 0; i < n; ++i) move_inside(v[i], in[i]);
}

// Right-hand side g of the estimate and its Newton solve; false when a pivot
// block cannot be factored.
bool estimate_multipliers(workspace& w) {
    for (int i = 0; i < n_var; ++i) w.g[i] = (w.grad[i] + w.lam.ub[i]) - w.lam.lb[i];
    for (int i = 0; i < n_ineq; ++i) {
        w.r_h[i] = 0.0;
        w.r_s[i] = (0.0 + w.lam.hu[i]) - w.lam.hl[i];
        w.sigma_s[i] = 1.0;
        w.slack_rhs[i] = w.sigma_s[i] * w.r_h[i] + w.r_s[i];
    }
    add_gt_times(w.G_set[w.jac_cur], w.flags, w.slack_rhs, w.g);

    kkt_assemble_identity(w.kkt);
    assemble_gterms(w.kkt, w.G_set[w.jac_cur], w.flags, nullptr);
    if (!kkt_factor(w.kkt, w.C_set[w.jac_cur], w.delta_p, w.delta_d)) return false;
    const nuvec zero_rhs{};
    kkt_forward(w.kkt, w.g, zero_rhs);
    kkt_backward(w.kkt, w.dz, w.nu);

    g_times(w.G_set[w.jac_cur], w.flags, w.dz, w.gdz);
    for (int i = 0; i < n_ineq; ++i) w.y[i] = w.sigma_s[i] * w.gdz[i] + w.slack_rhs[i];

    zero_if_above_cap<n_dyn>(w.nu);
    zero_if_above_cap<n_ineq>(w.y);
    return true;
}

}  // namespace

void project_interior(double* v, int n, const double* l, const double* u) {
    for (int i = 0; i < n; ++i) move_inside(v[i], interior_of(l[i], u[i]));
}

void write_output(const workspace& w, const solver_QUOLEX3_params& params,
                  solver_QUOLEX3_output& output) {
    double* const x0 = solver_QUOLEX3_output_stage(&output, 0);
    for (int j = 0; j < n_free_stage0; ++j) x0[j] = w.z[j];
    for (int i = 0; i < n_states; ++i) x0[first_state + i] = params.xinit[i];
    for (int k = 1; k < n_stages; ++k) {
        double* const xk = solver_QUOLEX3_output_stage(&output, k);
        for (int j = 0; j < n_var_stage; ++j) xk[j] = w.z[stage_offset(k) + j];
    }
}

phase_status set_initial_point(workspace& w, const solver_QUOLEX3_params& params,
                               solver_QUOLEX3_info& info, solver_QUOLEX3_stage_eval_fn stage_eval) {
    clear_evaluation_buffers(w);

    // Stage vectors from the guess; x0[11 ... 16] is not read.
    for (int j = 0; j < n_free_stage0; ++j) w.z[j] = params.x0[j];
    for (int k = 1; k < n_stages; ++k) {
        for (int j = 0; j < n_var_stage; ++j)
            w.z[stage_offset(k) + j] = params.x0[n_var_stage * k + j];
    }
    for (int i = 0; i < n_states; ++i) w.eval0[first_state + i] = params.xinit[i];
    for (int k = 0; k < n_stages; ++k) {
        move_inside(w.z.data() + stage_offset(k), stage_size(k), stage_interior);
    }

    if (!evaluate_stages(w, params, info, stage_eval, false)) return phase_status::invalid_number;

    // Slacks inside the limits; h keeps the unmoved values.
    w.s = w.h;
    for (int k = 0; k < n_stages; ++k) {
        move_inside(w.s.data() + ineq_offset(k), n_ineq_stage, ineq_interior);
    }

    w.lam.lb.fill(initial_bound_multiplier);
    w.lam.ub.fill(initial_bound_multiplier);
    w.lam.hl.fill(initial_bound_multiplier);
    w.lam.hu.fill(initial_bound_multiplier);

    w.delta_p = estimate_regularisation;
    w.delta_d = estimate_regularisation;
    if (!estimate_multipliers(w)) return phase_status::kkt_failure;

    hessian_setup(w);

    w.mu = initial_mu;
    info.mu = w.mu;
    w.filter_theta[0] = filter_initial_entry;
    w.filter_psi[0] = filter_initial_entry;
    w.filter_count = 1;
    w.best = best_record{best_initial_measure, best_initial_measure, best_initial_measure,
                         best_initial_measure};
    return phase_status::in_progress;
}

}  // namespace quolex3
