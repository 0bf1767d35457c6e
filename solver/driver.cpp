// SPDX-License-Identifier: BSD-2-Clause
// The solve routine: timers and time budget, the stage evaluation with its
// invalid-number check, and the interior-point loop in its fixed order of
// phases; the entry points with their workspaces. All state of a solve is
// its workspace.
#include <atomic>
#include <cstring>

#include "solver/iteration.h"

#include "linalg/vector_ops.h"
#include "solver/settings.h"

namespace quolex3 {

namespace {

// NaN among the dynamics values (before the residual is formed), the
// inequality values, the Jacobians and, from the loop, the B_k. The scan of
// the Jacobians also marks the blocks that keep to the model's patterns.
bool invalid_numbers(workspace& w, bool check_hessian) {
    if (has_nan<n_dyn>(w.c.data()) || has_nan<n_ineq>(w.h.data())) return true;
    if (scan_jacobians(w.C_set[w.jac_cur], w.G_set[w.jac_cur], w.flags)) return true;
    if (check_hessian) {
        if (has_nan<packed_size(n_free_stage0)>(w.B[0].data())) return true;
        for (int k = 1; k < n_stages; ++k) {
            if (has_nan<packed_size(n_var_stage)>(w.B[k].data())) return true;
        }
    }
    return false;
}

// Budget test at the start of an iteration: true when budget_safety times the
// longest iteration so far no longer fits the remaining budget.
bool budget_exhausted(workspace& w) {
    if (!w.budget_set) return false;
    if (budget_safety * w.iteration_estimate > w.remaining_budget) return true;
    w.iteration_estimate = 0.0;
    timer_start(w.budget_timer);
    return false;
}

void charge_iteration(workspace& w) {
    if (!w.budget_set) return;
    const double e = timer_stop(w.budget_timer);
    if (e > w.longest_iteration) w.longest_iteration = e;
    w.remaining_budget = w.remaining_budget - e;
    w.iteration_estimate = w.iteration_estimate + w.longest_iteration;
}

// The loop of the interior-point iteration; returns the exit flag.
// Every exit except -5 goes on to the normal finish.
int iterate(workspace& w, const solver_QUOLEX3_params& params, solver_QUOLEX3_output& output,
            solver_QUOLEX3_info& info, solver_QUOLEX3_stage_eval_fn stage_eval) {
    int exitflag = SOLVER_QUOLEX3_TIMEOUT_AT_INIT;
    info.it = 0;
    for (;;) {
        // Budget: the exit writes the current iterate (-12 in the first pass, else 2).
        if (budget_exhausted(w)) {
            write_output(w, params, output);
            return exitflag;
        }
        // Residuals and measures, with the BFGS update from the second pass on.
        if (info.it > 0) hessian_previous_gradient(w);
        compute_residuals(w, info);
        if (info.it > 0) hessian_update(w);
        hessian_save(w);

        // Convergence test, best iterate and iteration limit.
        phase_status status = test_convergence(w, params, info, output);
        if (status != phase_status::in_progress) return exit_flag(status);

        // Barrier parameter, Newton system and direction; then the step.
        status = barrier_and_direction(w, info);
        if (status != phase_status::in_progress) return exit_flag(status);
        status = step_and_update(w);
        if (status != phase_status::in_progress) return exit_flag(status);

        // The model at the new iterate, with the check of the B_k.
        if (!evaluate_stages(w, params, info, stage_eval, true))
            return SOLVER_QUOLEX3_INVALID_NUMBER;

        // Time accounting.
        if (w.budget_set) {
            charge_iteration(w);
            exitflag = SOLVER_QUOLEX3_TIMEOUT;
        }
        info.it = info.it + 1;
    }
}

// What a solver_QUOLEX3_workspace holds: the busy flag (0 idle, 1 solving)
// and the workspace proper. All-zero bytes are an idle instance.
struct instance {
    std::atomic<int> busy;
    workspace w;
};

static_assert(std::atomic<int>::is_always_lock_free, "the busy flag must not need a lock");
static_assert(sizeof(instance) <= sizeof(solver_QUOLEX3_workspace),
              "SOLVER_QUOLEX3_WORKSPACE_SIZE is too small for the workspace");
static_assert(alignof(instance) <= alignof(solver_QUOLEX3_workspace),
              "the public workspace type is not aligned enough");

instance& instance_of(solver_QUOLEX3_workspace* ws) {
    return *reinterpret_cast<instance*>(ws->bytes);
}

// The workspace of solver_QUOLEX3_solve: static, zero-filled, so idle.
solver_QUOLEX3_workspace default_workspace;

int solve(workspace& w, const solver_QUOLEX3_params* params, solver_QUOLEX3_output* output,
          solver_QUOLEX3_info* info, solver_QUOLEX3_stage_eval_fn stage_eval) {
    info->fevalstime = 0.0;
    timer_start(w.solve_timer);

    w.longest_iteration = 0.0;
    w.iteration_estimate = 0.0;
    w.budget_set = !(params->solver_timeout < no_budget_below);
    if (w.budget_set) {
        w.remaining_budget = params->solver_timeout;
        timer_start(w.budget_timer);
    } else {
        w.remaining_budget = -1.0;
    }
    info->it = 0;

    const phase_status init = set_initial_point(w, *params, *info, stage_eval);
    if (init != phase_status::in_progress) return exit_flag(init);

    if (w.budget_set) w.remaining_budget = w.remaining_budget - timer_stop(w.budget_timer);

    const int exitflag = iterate(w, *params, *output, *info, stage_eval);
    // A Newton system that cannot be factored returns at once, without solvetime.
    if (exitflag == SOLVER_QUOLEX3_KKT_FAILURE) return exitflag;

    info->solvetime = timer_stop(w.solve_timer);
    return exitflag;
}

}  // namespace

bool evaluate_stages(workspace& w, const solver_QUOLEX3_params& params,
                     solver_QUOLEX3_info& info, solver_QUOLEX3_stage_eval_fn stage_eval,
                     bool check_hessian) {
    // Write into the set not saved for the BFGS update. Both sets hold zeros
    // outside the structural nonzeros, which are all that an evaluation writes.
    w.jac_cur = 1 - w.jac_prev;
    for (int j = 0; j < n_free_stage0; ++j) w.eval0[j] = w.z[j];
    info.pobj = 0.0;
    timer_start(w.eval_timer);

    stage_eval(w.eval0.data(), nullptr, nullptr, params.all_parameters, &info.pobj,
               w.grad0_buf.data(), w.c.data(), w.C0_buf.data(), w.h.data(), w.G0_buf.data(),
               nullptr, 0, info.it, 0);
    for (int j = 0; j < n_free_stage0; ++j) w.grad[j] = w.grad0_buf[j];
    auto& C = w.C_set[w.jac_cur];
    auto& G = w.G_set[w.jac_cur];
    for (int i = 0; i < n_states * n_free_stage0; ++i) C[0][i] = w.C0_buf[i];
    for (int i = 0; i < n_ineq_stage * n_free_stage0; ++i) G[0][i] = w.G0_buf[i];

    for (int k = 1; k < n_stages; ++k) {
        const bool dyn = k < n_dyn_stages;
        stage_eval(w.z.data() + stage_offset(k), nullptr, nullptr,
                   params.all_parameters + n_param_stage * k, &info.pobj,
                   w.grad.data() + stage_offset(k), dyn ? w.c.data() + dyn_offset(k) : nullptr,
                   dyn ? C[k].data() : nullptr, w.h.data() + ineq_offset(k), G[k].data(), nullptr,
                   k, info.it, 0);
    }

    if (invalid_numbers(w, check_hessian)) return false;

    // Dynamics residual phi_k(z_k) - x_{k+1}.
    for (int k = 0; k < n_dyn_stages; ++k) {
        const double* next_state = w.z.data() + stage_offset(k + 1) + first_state;
        for (int i = 0; i < n_states; ++i)
            w.c[dyn_offset(k) + i] = w.c[dyn_offset(k) + i] - next_state[i];
    }

    info.fevalstime = info.fevalstime + timer_stop(w.eval_timer);
    return true;
}

}  // namespace quolex3

extern "C" void solver_QUOLEX3_workspace_init(solver_QUOLEX3_workspace* ws) {
    std::memset(ws, 0, sizeof *ws);
}

// One atomic exchange claims the workspace; a claimed one is left alone.
extern "C" int solver_QUOLEX3_solve_ws(solver_QUOLEX3_workspace* ws,
                                       const solver_QUOLEX3_params* params,
                                       solver_QUOLEX3_output* output, solver_QUOLEX3_info* info,
                                       void* reserved, solver_QUOLEX3_stage_eval_fn stage_eval) {
    (void)reserved;
    quolex3::instance& inst = quolex3::instance_of(ws);
    if (inst.busy.exchange(1, std::memory_order_acquire) != 0) return SOLVER_QUOLEX3_BUSY;
    const int exitflag = quolex3::solve(inst.w, params, output, info, stage_eval);
    inst.busy.store(0, std::memory_order_release);
    return exitflag;
}

extern "C" int solver_QUOLEX3_solve(const solver_QUOLEX3_params* params,
                                    solver_QUOLEX3_output* output, solver_QUOLEX3_info* info,
                                    void* reserved, solver_QUOLEX3_stage_eval_fn stage_eval) {
    return solver_QUOLEX3_solve_ws(&quolex3::default_workspace, params, output, info, reserved,
                                   stage_eval);
}
