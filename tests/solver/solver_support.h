// SPDX-License-Identifier: BSD-2-Clause
// Test support for the solve routine: a stage callback that wraps the real
// one and injects faults, and checks of a returned iterate against the model.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "solver_QUOLEX3.h"
#include "model/model.h"
#include "fixtures/stage_hook.h"

namespace solver_test {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// What the wrapping callback does. Rounds count evaluations of all ten
// stages: round 0 is the initial point, round n the evaluation after step n.
enum class fault {
    none,
    nan_dynamics_value,     // dynamics value of the target stage
    nan_dynamics_jacobian,  // dynamics Jacobian entry (1, 8) of the target stage
    nan_ineq_value,         // inequality 4 of the target stage
    nan_ineq_jacobian,      // inequality Jacobian entry (0, 1) of the target stage
    inf_ineq_jacobian,      // infinite entry (0, 1): the pivot block cannot be factored
    nan_cost,               // NaN added to the objective by the target stage
    huge_ineq_value,        // inequality 0 of the target stage set to 1e12
    gradient_wobble,        // +-1 on a gradient entry, alternating with the round
    slow,                   // busy-waits slow_seconds once per round
    nan_state_column,       // dynamics Jacobian entry (1, 12): unused for stage 0
    inf_structural_zero,    // dynamics Jacobian entry (0, 0), outside the pattern
    scaled_gradient,        // every gradient entry of every stage times 1e7
    nan_gradient,           // gradient entry 16 of the target stage
};

struct injection {
    fault kind = fault::none;
    int stage = 3;
    int from_round = 0;
    double slow_seconds = 0.0;
    // Observed.
    int rounds = 0;
    int iteration_args[600] = {};
};

inline injection& current() {
    static injection inj;
    return inj;
}

inline void reset(fault kind = fault::none, int from_round = 0, int stage = 3) {
    current() = injection{};
    current().kind = kind;
    current().from_round = from_round;
    current().stage = stage;
}

inline void busy_wait(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    }
}

inline void record_iteration(const stage_hook::call& c) {
    injection& inj = current();
    if (c.stage == 0 && inj.rounds < 600) inj.iteration_args[inj.rounds] = c.iteration;
}

inline void inject_fault(const stage_hook::call& c) {
    injection& inj = current();
    const int round = inj.rounds;
    const int32_t stage = c.stage;
    double* const gradient = c.gradient;
    double* const dyn = c.dynamics;
    double* const dyn_jac = c.dynamics_jacobian;
    double* const ineq = c.inequalities;
    double* const ineq_jac = c.inequalities_jacobian;
    if (inj.kind == fault::scaled_gradient && round >= inj.from_round) {
        for (int j = 0; j < 17; ++j) gradient[j] *= 1e7;
    }
    const bool active = round >= inj.from_round && stage == inj.stage;
    if (active) {
        switch (inj.kind) {
            case fault::nan_dynamics_value: dyn[2] = nan_value; break;
            case fault::nan_dynamics_jacobian: dyn_jac[6 * 8 + 1] = nan_value; break;
            case fault::nan_ineq_value: ineq[4] = nan_value; break;
            case fault::nan_ineq_jacobian: ineq_jac[16 * 1 + 0] = nan_value; break;
            case fault::inf_ineq_jacobian: ineq_jac[16 * 1 + 0] = inf; break;
            case fault::nan_cost: *c.objective += nan_value; break;
            case fault::huge_ineq_value: ineq[0] = 1e12; break;
            case fault::nan_gradient: gradient[16] = nan_value; break;
            case fault::nan_state_column: dyn_jac[6 * 12 + 1] = nan_value; break;
            case fault::inf_structural_zero: dyn_jac[0] = inf; break;
            case fault::gradient_wobble: gradient[16] += (round % 2 == 0) ? 1.0 : -1.0; break;
            default: break;
        }
    }
    if (stage == 0 && inj.kind == fault::slow) busy_wait(inj.slow_seconds);
    if (stage == 9) ++inj.rounds;
}

// The model's callback with the fault of current() injected after it.
constexpr solver_QUOLEX3_stage_eval_fn faulty_stage_eval =
    stage_hook::hooked<record_iteration, inject_fault>;

// Largest dynamics residual of an output record, formed as the solver forms it.
inline double dynamics_residual(const solver_QUOLEX3_output& out, const solver_QUOLEX3_params& p) {
    double m = 0.0;
    for (int k = 0; k < 9; ++k) {
        const double* z = solver_QUOLEX3_output_stage_const(&out, k);
        const double* next = solver_QUOLEX3_output_stage_const(&out, k + 1);
        double phi[6] = {};
        solver_QUOLEX3_stage_eval(z, nullptr, nullptr, p.all_parameters + 5 * k, nullptr, nullptr,
                                  phi, nullptr, nullptr, nullptr, nullptr, k, 0, 0);
        for (int i = 0; i < 6; ++i) m = std::fmax(m, std::fabs(phi[i] - next[11 + i]));
    }
    return m;
}

// Objective of an output record, accumulated as the solver accumulates it.
inline double objective(const solver_QUOLEX3_output& out, const solver_QUOLEX3_params& p) {
    double f = 0.0;
    for (int k = 0; k < 10; ++k) {
        solver_QUOLEX3_stage_eval(solver_QUOLEX3_output_stage_const(&out, k), nullptr, nullptr,
                                  p.all_parameters + 5 * k, &f, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, k, 0, 0);
    }
    return f;
}

// The returned iterate satisfies the dynamics, the inequality limits and the
// variable bounds to the solver's tolerance, checked through the model.
inline void expect_feasible(const solver_QUOLEX3_output& out, const solver_QUOLEX3_params& p,
                            double tol) {
    using namespace quolex3;
    EXPECT_LT(dynamics_residual(out, p), tol);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out.x01[11 + i], p.xinit[i]);
    for (int k = 0; k < 10; ++k) {
        const double* z = solver_QUOLEX3_output_stage_const(&out, k);
        double h[16] = {};
        solver_QUOLEX3_stage_eval(z, nullptr, nullptr, p.all_parameters + 5 * k, nullptr, nullptr,
                                  nullptr, nullptr, h, nullptr, nullptr, k, 0, 0);
        for (int i = 0; i < 16; ++i) {
            EXPECT_GE(h[i], ineq_lb[i] - tol) << "stage " << k << " inequality " << i;
            EXPECT_LE(h[i], ineq_ub[i] + tol) << "stage " << k << " inequality " << i;
        }
        const int n = k == 0 ? 11 : 17;
        for (int j = 0; j < n; ++j) {
            const double lb = stage_lb[j];
            const double ub = stage_ub[j];
            EXPECT_GE(z[j], lb) << "stage " << k << " entry " << j;
            EXPECT_LE(z[j], ub) << "stage " << k << " entry " << j;
        }
    }
}

// Info record with recognisable values in every field.
inline solver_QUOLEX3_info sentinel_info() {
    solver_QUOLEX3_info info{};
    info.it = -99;
    info.it2opt = 0;
    info.res_eq = 11.0;
    info.res_ineq = 12.0;
    info.rsnorm = 13.0;
    info.rcompnorm = 14.0;
    info.pobj = 15.0;
    info.mu = 16.0;
    info.solvetime = 17.0;
    info.fevalstime = 18.0;
    return info;
}

inline solver_QUOLEX3_output sentinel_output() {
    solver_QUOLEX3_output out;
    for (int k = 0; k < 10; ++k) {
        double* xk = solver_QUOLEX3_output_stage(&out, k);
        for (int j = 0; j < 17; ++j) xk[j] = -1234.5 + (17 * k + j);
    }
    return out;
}

inline bool same_output(const solver_QUOLEX3_output& a, const solver_QUOLEX3_output& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace solver_test
