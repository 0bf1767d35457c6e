// SPDX-License-Identifier: BSD-2-Clause
// The model-predictive controller of the demo: one warm-started solve per
// sample. xinit comes from the plant, x0 is the previous plan shifted by one
// stage (the last stage repeated), and the first stage's inputs are applied.
#pragma once

#include <array>

#include <solver_QUOLEX3.h>

#include "manoeuvre.h"
#include "plant.h"

namespace quolex3::closed_loop {

struct mpc_settings {
    double drive_gain = 1000.0;  // p[3], N m of drive torque at full throttle
    double slip_bound = 0.1;     // p[4], rad, bound on the front slip angle
    double timeout = 0.0;        // solver_timeout, s (0: no budget)
};

using plan = std::array<double, SOLVER_QUOLEX3_X0_SIZE>;

// Solver records and the plan; they persist across samples (the solver
// writes its records only in part, so they stay in one place).
struct mpc_controller {
    solver_QUOLEX3_workspace* workspace = nullptr;  // null: the library's own static one
    solver_QUOLEX3_params params{};
    solver_QUOLEX3_output output{};
    solver_QUOLEX3_info info{};
    plan current{};      // the plan the last sample acted on
    bool has_plan = false;
};

struct mpc_step {
    plant_input applied;
    int exitflag;
    int iterations;
    double solvetime;    // s; wall clock where the solver does not write it
    double fevalstime;   // s
    double pobj;
    bool fallback;       // the solve gave no usable output: shifted plan applied
};

// Per-stage parameters for the request (the same for all ten stages: the
// controller has no preview of the driver).
std::array<double, SOLVER_QUOLEX3_N_PARAMETERS> stage_parameters(const driver_request& r,
                                                                 const mpc_settings& s);

// x0 for the next solve: plan stage k + 1 into stage k, the last stage repeated.
plan shift_plan(const plan& p);

// Plan for the first solve: every stage at the measured state, inputs at the
// request, slacks small.
plan initial_plan(const plant_state& x, const driver_request& r);

// The input record of one solve: the guess, the measured state, the stage
// parameters of the request and the time budget.
void fill_params(solver_QUOLEX3_params& params, const plan& guess, const plant_state& x,
                 const driver_request& r, const mpc_settings& s);

mpc_step mpc_control(mpc_controller& c, const plant_state& x, const driver_request& r,
                     const mpc_settings& s);

// The output record as one 170-entry plan (stage k at 17k).
plan output_plan(const solver_QUOLEX3_output& out);

}  // namespace quolex3::closed_loop
