// SPDX-License-Identifier: BSD-2-Clause
// The solve routine: timers and time budget, the stage evaluation with its
// invalid-number check, and the interior-point loop in its fixed order of
// phases; the entry points with their workspaces. All state of a solve is
// its workspace.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "solver/iteration.h"

#include "linalg/vector_ops.h"
#include "platform/process.h"
#include "platform/unwind_guard.h"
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

// The busy flag's values. Zero bytes are an idle workspace; a running solve
// writes a pattern rather than 1, so that storage never initialised is
// unlikely to read as solving and is reported as such.
constexpr int idle = 0;
constexpr int solving = 0x5017e5a1;

// What a solver_QUOLEX3_workspace holds: the busy flag and the workspace
// proper. All-zero bytes are an idle instance.
struct instance {
    std::atomic<int> busy;
    workspace w;
};

static_assert(std::atomic<int>::is_always_lock_free, "the busy flag must not need a lock");
static_assert(sizeof(instance) <= sizeof(solver_QUOLEX3_workspace),
              "SOLVER_QUOLEX3_WORKSPACE_SIZE is too small for the workspace");
static_assert(alignof(instance) <= alignof(solver_QUOLEX3_workspace),
              "the public workspace type is not aligned enough");

// A workspace at an address its type does not allow (a byte offset, a packed
// struct member): refused before any access, since the busy flag's atomic
// exchange traps there on strict-alignment machines.
bool misaligned(const solver_QUOLEX3_workspace* ws) {
    return reinterpret_cast<std::uintptr_t>(ws) % alignof(solver_QUOLEX3_workspace) != 0;
}

instance& instance_of(solver_QUOLEX3_workspace* ws) {
    return *reinterpret_cast<instance*>(ws->bytes);
}

// The workspace of solver_QUOLEX3_solve: static, zero-filled, so idle.
solver_QUOLEX3_workspace default_workspace;

// One compare-exchange claims an idle workspace; a solving one, or one whose
// flag holds neither value, is left alone. Returns 0 when claimed.
int claim(instance& inst) {
    int seen = idle;
    if (inst.busy.compare_exchange_strong(seen, solving, std::memory_order_acquire,
                                          std::memory_order_relaxed))
        return 0;
    return seen == solving ? SOLVER_QUOLEX3_BUSY : SOLVER_QUOLEX3_NOT_INITIALISED;
}

void release(instance& inst) { inst.busy.store(idle, std::memory_order_release); }

// Zero bytes after the flag, then the flag: an idle workspace.
void clear(solver_QUOLEX3_workspace* ws) {
    constexpr std::size_t flag = sizeof(std::atomic<int>);
    static_assert(offsetof(instance, busy) == 0 && offsetof(instance, w) >= flag,
                  "instance layout");
    std::memset(ws->bytes + flag, 0, sizeof ws->bytes - flag);
    release(instance_of(ws));
}

// The thread solving on the static workspace, 0 when none: after fork() the
// child's only thread finds the flag set by a thread it does not have, and
// makes the workspace idle unless it is that thread itself (a fork from
// inside the stage callback, whose solve goes on in the child).
std::atomic<std::uintptr_t> default_owner{0};

void default_workspace_after_fork() {
    instance& inst = instance_of(&default_workspace);
    if (inst.busy.load(std::memory_order_acquire) == solving &&
        default_owner.load(std::memory_order_acquire) != thread_identity())
        clear(&default_workspace);
}

[[maybe_unused]] const bool fork_handler_registered =
    has_fork && at_fork_in_child(default_workspace_after_fork);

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

// A solve on a claimed workspace, with what its release needs.
struct claimed_solve {
    instance& inst;
    std::atomic<std::uintptr_t>* owner;  // cleared before the release when given
    const solver_QUOLEX3_params* params;
    solver_QUOLEX3_output* output;
    solver_QUOLEX3_info* info;
    solver_QUOLEX3_stage_eval_fn stage_eval;
};

// Solves and releases the workspace, on every way out: a C++ exception from
// the stage callback unwinds through the solve and the workspace is released
// on the way, so the next solve is not refused.
int solve_claimed(claimed_solve c) {
    const auto body = [](void* p) {
        claimed_solve& s = *static_cast<claimed_solve*>(p);
        return solve(s.inst.w, s.params, s.output, s.info, s.stage_eval);
    };
    const auto finish = [](void* p) {
        claimed_solve& s = *static_cast<claimed_solve*>(p);
        if (s.owner) s.owner->store(0, std::memory_order_release);
        release(s.inst);
    };
    return quolex3_call_then_release(body, finish, &c);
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

    // Stage 0 writes its Jacobians in place; its columns of the initial state
    // (after the first 11) are cleared again, so that the blocks keep their
    // zeros there.
    auto& C = w.C_set[w.jac_cur];
    auto& G = w.G_set[w.jac_cur];
    stage_eval(w.eval0.data(), nullptr, nullptr, params.all_parameters, &info.pobj,
               w.grad0_buf.data(), w.c.data(), C[0].data(), w.h.data(), G[0].data(), nullptr, 0,
               info.it, 0);
    for (int j = 0; j < n_free_stage0; ++j) w.grad[j] = w.grad0_buf[j];
    std::fill(C[0].begin() + n_states * n_free_stage0, C[0].end(), 0.0);
    std::fill(G[0].begin() + n_ineq_stage * n_free_stage0, G[0].end(), 0.0);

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

extern "C" int solver_QUOLEX3_workspace_init(solver_QUOLEX3_workspace* ws) {
    if (quolex3::misaligned(ws)) return SOLVER_QUOLEX3_MISALIGNED;
    // Storage never initialised may hold any flag: only a running solve's
    // pattern is taken as one, and that workspace is left alone.
    quolex3::instance& inst = quolex3::instance_of(ws);
    int seen = inst.busy.load(std::memory_order_relaxed);
    do {
        if (seen == quolex3::solving) return SOLVER_QUOLEX3_BUSY;
    } while (!inst.busy.compare_exchange_weak(seen, quolex3::solving, std::memory_order_acquire,
                                              std::memory_order_relaxed));
    quolex3::clear(ws);
    return 0;
}

extern "C" void solver_QUOLEX3_workspace_reset(solver_QUOLEX3_workspace* ws) {
    if (!ws) ws = &quolex3::default_workspace;
    if (!quolex3::misaligned(ws)) quolex3::clear(ws);
}

extern "C" int solver_QUOLEX3_solve_ws(solver_QUOLEX3_workspace* ws,
                                       const solver_QUOLEX3_params* params,
                                       solver_QUOLEX3_output* output, solver_QUOLEX3_info* info,
                                       void* reserved, solver_QUOLEX3_stage_eval_fn stage_eval) {
    (void)reserved;
    if (quolex3::misaligned(ws)) return SOLVER_QUOLEX3_MISALIGNED;
    quolex3::instance& inst = quolex3::instance_of(ws);
    if (const int refused = quolex3::claim(inst)) return refused;
    return quolex3::solve_claimed({inst, nullptr, params, output, info, stage_eval});
}

extern "C" int solver_QUOLEX3_solve(const solver_QUOLEX3_params* params,
                                    solver_QUOLEX3_output* output, solver_QUOLEX3_info* info,
                                    void* reserved, solver_QUOLEX3_stage_eval_fn stage_eval) {
    (void)reserved;
    quolex3::instance& inst = quolex3::instance_of(&quolex3::default_workspace);
    if (const int refused = quolex3::claim(inst)) return refused;
    quolex3::default_owner.store(quolex3::thread_identity(), std::memory_order_release);
    return quolex3::solve_claimed(
        {inst, &quolex3::default_owner, params, output, info, stage_eval});
}
