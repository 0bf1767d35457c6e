// SPDX-License-Identifier: BSD-2-Clause
#include "criteria.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>


namespace quolex3::closed_loop {

namespace {

// Scores a sampled sine-with-dwell run from its rows alone. The yaw rates are reduced to a signed
// peak and two later ratios, while the path is integrated from yaw rate, speed and sideslip to
// give a lateral displacement. Both parts read values between samples by linear interpolation, and
// a time beyond the samples becomes NaN, which the yaw verdict then counts as not met.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Value of the sampled signal at time T (linear between samples); NaN
// outside the rows.
double at_time(const std::vector<sample_row>& rows, const std::vector<double>& v, double T) {
    if (rows.empty() || T < rows.front().t || T > rows.back().t) return nan;
    size_t i = 0;
    while (i + 1 < rows.size() && rows[i + 1].t <= T) ++i;
    // T equal to the last sample's time has no next row to interpolate towards.
    if (i + 1 == rows.size()) return v[i];
    const double w = (T - rows[i].t) / (rows[i + 1].t - rows[i].t);
    return v[i] + w * (v[i + 1] - v[i]);
}

}  // namespace

std::vector<double> lateral_positions(const std::vector<sample_row>& rows) {
    std::vector<double> y(rows.size(), 0.0);
    double heading = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& a = rows[i - 1].state;
        const auto& b = rows[i].state;
        const double h = rows[i].t - rows[i - 1].t;
        // The trapezoid needs the heading at both ends of the interval, so the old one is kept
        // before the update.
        const double previous_heading = heading;
        heading += 0.5 * h * (a[5] + b[5]);
        y[i] = y[i - 1] + 0.5 * h * (a[4] * std::sin(previous_heading + a[3]) +
                                     b[4] * std::sin(heading + b[3]));
    }
    return y;
}

dwell_criteria sine_with_dwell_criteria(const std::vector<sample_row>& rows,
                                        const driver_settings& d) {
    dwell_criteria c;
    const double sign_change = d.start + 0.5 / d.sine_frequency;
    const double end_of_steer = manoeuvre_end(d);
    std::vector<double> yaw(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        yaw[i] = rows[i].state[5];
        // Magnitudes are compared but the signed value is stored, so the ratios can tell a
        // continued turn from a reversed one. With the default settings the search starts at 1.0 +
        // 0.5 / 0.7 = 1.71 s.
        if (rows[i].t >= sign_change && std::fabs(yaw[i]) > std::fabs(c.peak_yaw_rate))
            c.peak_yaw_rate = yaw[i];
    }
    // Both ratios need the later reading: a run that reaches only the 1.0 s point gets NaN for
    // both.
    const bool covered = !rows.empty() && rows.back().t >= end_of_steer + 1.75;
    c.yaw_ratio_1000 = covered ? at_time(rows, yaw, end_of_steer + 1.0) / c.peak_yaw_rate : nan;
    c.yaw_ratio_1750 = covered ? at_time(rows, yaw, end_of_steer + 1.75) / c.peak_yaw_rate : nan;
    c.lateral_displacement =
        std::fabs(at_time(rows, lateral_positions(rows), d.start + lateral_displacement_time));
    return c;
}

bool yaw_criteria_met(const dwell_criteria& c) {
    // A NaN ratio compares false and fails; a negative ratio passes.
    return c.yaw_ratio_1000 <= yaw_ratio_1000_limit && c.yaw_ratio_1750 <= yaw_ratio_1750_limit;
}

}  // namespace quolex3::closed_loop
