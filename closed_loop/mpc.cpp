// SPDX-License-Identifier: BSD-2-Clause
#include "mpc.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quolex3::closed_loop {

namespace {

// Computes one control step per call: a guess is built from the last plan, or from the measured
// state on the first call, then solved, checked and reduced to the first stage's inputs. The plan
// stored in the controller links each call to the next, so a controller serves one loop and its
// calls must follow the order of the samples. When a solve yields nothing usable, the guess takes
// its place and the loop carries on.
constexpr int nz = SOLVER_QUOLEX3_STAGE_SIZE;
constexpr int nstages = SOLVER_QUOLEX3_N_STAGES;
constexpr double max_steering = SOLVER_QUOLEX3_MAX_STEERING;

double clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// Exits whose output record holds an iterate of this solve.
bool output_written(int flag) {
    // Stopping at the iteration or time limit still counts as usable, though not optimal. After
    // other flags the record may hold values from an earlier call, so mpc_control falls back.
    return flag == SOLVER_QUOLEX3_OPTIMAL || flag == SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED ||
           flag == SOLVER_QUOLEX3_TIMEOUT || flag == SOLVER_QUOLEX3_TIMEOUT_AT_INIT;
}

}  // namespace

std::array<double, SOLVER_QUOLEX3_N_PARAMETERS> stage_parameters(const driver_request& r,
                                                                 const mpc_settings& s) {
    std::array<double, SOLVER_QUOLEX3_N_PARAMETERS> p{};
    for (int k = 0; k < nstages; ++k) {
        double* pk = p.data() + SOLVER_QUOLEX3_N_PARAMS_STAGE * k;
        pk[0] = r.throttle;
        pk[1] = r.brake;
        pk[2] = r.steering;
        pk[3] = s.drive_gain;
        pk[4] = s.slip_bound;
    }
    return p;
}

plan shift_plan(const plan& p) {
    plan q;
    for (int k = 0; k < nstages; ++k) {
        // With ten stages, stage 8 takes old stage 9 and stage 9 takes it too, since there is
        // nothing beyond the horizon to copy.
        const int from = std::min(k + 1, nstages - 1);
        std::copy_n(p.begin() + nz * from, nz, q.begin() + nz * k);
    }
    return q;
}

plan initial_plan(const plant_state& x, const driver_request& r) {
    plan q{};
    for (int k = 0; k < nstages; ++k) {
        double* z = q.data() + nz * k;
        for (int i = 0; i < 8; ++i) z[i] = 1e-3;
        z[8] = r.throttle;
        z[9] = r.brake;
        z[10] = r.steering;
        // A stage is 8 slacks, 3 inputs and 6 states, so the states start at entry 11.
        for (int i = 0; i < 6; ++i) z[11 + i] = x[i];
    }
    return q;
}

plan output_plan(const solver_QUOLEX3_output& out) {
    plan q;
    for (int k = 0; k < nstages; ++k) {
        std::copy_n(solver_QUOLEX3_output_stage_const(&out, k), nz, q.begin() + nz * k);
    }
    return q;
}

void fill_params(solver_QUOLEX3_params& params, const plan& guess, const plant_state& x,
                 const driver_request& r, const mpc_settings& s) {
    std::copy(guess.begin(), guess.end(), params.x0);
    std::copy(x.begin(), x.end(), params.xinit);
    const auto p = stage_parameters(r, s);
    std::copy(p.begin(), p.end(), params.all_parameters);
    params.solver_timeout = s.timeout;
}

mpc_step mpc_control(mpc_controller& c, const plant_state& x, const driver_request& r,
                     const mpc_settings& s) {
    // The guess is held in its own copy because it may have to serve as the plan after the solve.
    const plan guess = c.has_plan ? shift_plan(c.current) : initial_plan(x, r);
    fill_params(c.params, guess, x, r, s);

    // solvetime is not written at some exits: mark it to tell.
    c.info.solvetime = -1.0;
    const auto start = std::chrono::steady_clock::now();
    const int flag =
        c.workspace ? solver_QUOLEX3_solve_ws(c.workspace, &c.params, &c.output, &c.info, nullptr,
                                              solver_QUOLEX3_stage_eval)
                    : solver_QUOLEX3_solve(&c.params, &c.output, &c.info, nullptr,
                                           solver_QUOLEX3_stage_eval);
    const auto stop = std::chrono::steady_clock::now();

    mpc_step step{};
    step.exitflag = flag;
    step.iterations = c.info.it;
    step.solvetime = c.info.solvetime >= 0 ? c.info.solvetime
                                           : std::chrono::duration<double>(stop - start).count();
    step.fevalstime = c.info.fevalstime;
    step.pobj = c.info.pobj;
    const plan solved = output_plan(c.output);
    // The whole plan is checked, not just the inputs applied now, because the later stages become
    // the next guess and a NaN there would carry into the following solve.
    step.fallback = !output_written(flag) ||
                    !std::all_of(solved.begin(), solved.end(), [](double v) { return std::isfinite(v); });
    // Repeated failures keep shifting the same plan: after one failure its second stage is
    // applied, and after nine in a row the last stage, which then repeats until a solve succeeds.
    c.current = step.fallback ? guess : solved;
    c.has_plan = true;

    // First stage's inputs, kept inside their bounds.
    const double* u = c.current.data() + 8;
    // Only the applied copy is clamped; the stored plan keeps the solver's values for the next
    // guess.
    step.applied = {clamp(u[0], 0.0, 1.0), clamp(u[1], 0.0, 1.0),
                    clamp(u[2], -max_steering, max_steering)};
    return step;
}

}  // namespace quolex3::closed_loop
