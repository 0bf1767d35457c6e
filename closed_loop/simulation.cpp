// SPDX-License-Identifier: BSD-2-Clause
#include "simulation.h"

#include <cmath>

namespace quolex3::closed_loop {

// Simulates one run by repeating a fixed cycle: the driver reacts to the measured speed, the
// controller or the bare request sets the inputs, and the plant advances with them held. Each row
// pairs the state at the start of a sample with the inputs chosen from it, so the state after the
// final sample is not recorded. One controller lives through the whole run and carries its plan
// from sample to sample.
std::vector<sample_row> run_closed_loop(const simulation_settings& s,
                                        const std::function<void(const sample_row&, int)>& progress) {
    // Rounding guards against a quotient just below a whole number: 5.0 / 0.02 must give 250
    // samples, not 249.
    const int n = static_cast<int>(std::lround(s.duration / sample_time));
    std::vector<sample_row> rows;
    rows.reserve(n);
    mpc_controller controller;
    controller.workspace = s.workspace;
    plant_state x = rolling_state(s.driver.set_speed);
    for (int i = 0; i < n; ++i) {
        const double t = i * sample_time;
        sample_row row{};
        row.t = t;
        row.state = x;
        row.request = driver_at(s.driver, t, x[4]);
        if (s.open_loop) {
            row.step.applied = {row.request.throttle, row.request.brake, row.request.steering};
        } else {
            row.step = mpc_control(controller, x, row.request, s.mpc);
            row.params = controller.params;
        }
        const auto params = stage_parameters(row.request, s.mpc);
        const stage_params p0 = {params[0], params[1], params[2], params[3], params[4]};
        x = plant_sample(x, row.step.applied, p0, s.substeps);
        rows.push_back(row);
        if (progress) progress(rows.back(), n);
    }
    return rows;
}

}  // namespace quolex3::closed_loop
