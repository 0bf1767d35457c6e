// SPDX-License-Identifier: BSD-2-Clause
// Continuous-time vehicle plant for the closed-loop demo. It integrates the
// same rates as the solver's model: the model's dynamics are one Euler step
// of 0.02 s, so rate = (phi(z) - state) / 0.02 with phi from the stage
// callback. The previous-steering state z[11] is a shift, not a rate: it is
// held during a sample and takes the applied steering at its end.
#pragma once

#include <array>

#include "solver_QUOLEX3_model.h"

namespace quolex3::closed_loop {

constexpr double sample_time = SOLVER_QUOLEX3_MODEL_STEP;  // controller period
constexpr double wheel_radius = SOLVER_QUOLEX3_WHEEL_RADIUS;

// States z[11] ... z[16]: previous steering, two wheel speeds (rad/s),
// sideslip angle, speed (m/s), yaw rate.
using plant_state = std::array<double, 6>;
// Inputs z[8] ... z[10]: throttle, brake, steering angle.
using plant_input = std::array<double, 3>;
// Stage parameters p[0] ... p[4] (only p[3], the drive-torque gain, enters
// the rates).
using stage_params = std::array<double, 5>;

// Rates of z[12] ... z[16] at (x, u); entry 0 (z[11]) is 0.
plant_state plant_rates(const plant_state& x, const plant_input& u, const stage_params& p);

// One sample of length sample_time with u held: classical RK4 with
// `substeps` equal steps for z[12] ... z[16], then z[11] = u[2].
plant_state plant_sample(const plant_state& x, const plant_input& u, const stage_params& p,
                         int substeps = 10);

// Straight running at `speed`: no sideslip, no yaw, wheels rolling.
plant_state rolling_state(double speed);

}  // namespace quolex3::closed_loop
