// SPDX-License-Identifier: BSD-2-Clause
#include "plant.h"

#include <solver_QUOLEX3.h>

namespace quolex3::closed_loop {

// Advances the vehicle through one controller sample with rates recovered from the solver's own
// stage callback. The rate function undoes that model's Euler step, and the sampling function
// evaluates it four times per Runge-Kutta substep with the inputs held constant.
plant_state plant_rates(const plant_state& x, const plant_input& u, const stage_params& p) {
    double z[SOLVER_QUOLEX3_STAGE_SIZE] = {};
    z[8] = u[0];
    z[9] = u[1];
    z[10] = u[2];
    for (int i = 0; i < 6; ++i) z[11 + i] = x[i];
    double phi[SOLVER_QUOLEX3_N_STATES] = {};
    solver_QUOLEX3_stage_eval(z, nullptr, nullptr, p.data(), nullptr, nullptr, phi, nullptr,
                              nullptr, nullptr, nullptr, 0, 0, 0);
    plant_state rate{};
    // Starting at 1 leaves the rate of the previous steering at zero, so the integration can't
    // move it.
    for (int i = 1; i < 6; ++i) rate[i] = (phi[i] - x[i]) / sample_time;
    return rate;
}

namespace {

plant_state axpy(const plant_state& x, double h, const plant_state& r) {
    plant_state y;
    for (int i = 0; i < 6; ++i) y[i] = x[i] + h * r[i];
    return y;
}

}  // namespace

plant_state plant_sample(const plant_state& x0, const plant_input& u, const stage_params& p,
                         int substeps) {
    const double h = sample_time / substeps;
    plant_state x = x0;
    for (int n = 0; n < substeps; ++n) {
        const plant_state k1 = plant_rates(x, u, p);
        const plant_state k2 = plant_rates(axpy(x, 0.5 * h, k1), u, p);
        const plant_state k3 = plant_rates(axpy(x, 0.5 * h, k2), u, p);
        const plant_state k4 = plant_rates(axpy(x, h, k3), u, p);
        // The weights add up to 6, so a constant rate r advances the state by exactly h * r.
        for (int i = 0; i < 6; ++i) x[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    }
    // This has to follow the loop, as every substep must see the steering of the sample before.
    x[0] = u[2];
    return x;
}

plant_state rolling_state(double speed) {
    return {0.0, speed / wheel_radius, speed / wheel_radius, 0.0, speed, 0.0};
}

}  // namespace quolex3::closed_loop
