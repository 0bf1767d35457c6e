// SPDX-License-Identifier: BSD-2-Clause
// The sine-with-dwell criteria of a closed-loop run.
#pragma once

#include <vector>

#include "manoeuvre.h"
#include "simulation.h"

namespace quolex3::closed_loop {

// What stability-control tests measure on a sine-with-dwell run. The yaw
// rate ratios are the yaw rate 1.0 s and 1.75 s after the end of the steer
// over its peak after the steer's sign change (signed: above 0 the car still
// turns the way of the dwell). The lateral displacement is that of the
// centre of gravity from the initial path 1.07 s after the steer begins.
// Values are NaN where the run ends too early.
struct dwell_criteria {
    double peak_yaw_rate = 0;         // rad/s, signed
    double yaw_ratio_1000 = 0;        // 1.0 s after the end of steer
    double yaw_ratio_1750 = 0;        // 1.75 s after the end of steer
    double lateral_displacement = 0;  // m, magnitude
};

constexpr double yaw_ratio_1000_limit = 0.35;
constexpr double yaw_ratio_1750_limit = 0.20;
constexpr double lateral_displacement_min = 1.83;  // m
constexpr double lateral_displacement_time = 1.07;  // s after the steer begins

// Heading and lateral position of the centre of gravity over the rows
// (trapezoidal rule on the sampled yaw rate, speed and sideslip; the initial
// heading is the path's direction).
std::vector<double> lateral_positions(const std::vector<sample_row>& rows);

dwell_criteria sine_with_dwell_criteria(const std::vector<sample_row>& rows,
                                        const driver_settings& d);

bool yaw_criteria_met(const dwell_criteria& c);

}  // namespace quolex3::closed_loop
