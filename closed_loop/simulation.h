// SPDX-License-Identifier: BSD-2-Clause
// The closed loop: driver, controller and plant, one row per 20 ms sample.
#pragma once

#include <functional>
#include <vector>

#include "manoeuvre.h"
#include "mpc.h"
#include "plant.h"

namespace quolex3::closed_loop {

struct sample_row {
    double t;               // s, start of the sample
    driver_request request;
    plant_state state;      // measured at t, handed to the solve as xinit
    mpc_step step;          // the solve at t and the inputs held over the sample
    solver_QUOLEX3_params params;  // what that solve was given
};

struct simulation_settings {
    driver_settings driver;
    mpc_settings mpc;
    double duration = 5.0;  // s
    int substeps = 10;      // RK4 steps per sample (2 ms)
    bool open_loop = false; // apply the driver's requests directly, no solves
    // The solver's workspace for this loop; null: the library's static one
    // (one loop at a time). Loops on their own workspaces may run in parallel.
    solver_QUOLEX3_workspace* workspace = nullptr;
};

// Runs the loop; `progress` (may be empty) is called after every sample with
// the row and the number of samples in all.
std::vector<sample_row> run_closed_loop(
    const simulation_settings& s,
    const std::function<void(const sample_row&, int)>& progress = {});

}  // namespace quolex3::closed_loop
